/*
 * Moves values, strings and object graphs between memory and a CFile through one byte buffer,
 * which holds pending output when storing and read-ahead when loading. The primitives rest on
 * WriteRaw when storing and on FillBuffer when loading; strings, counts and tags are built from
 * them. WriteObject and ReadObject draw numbers from the same counter in the same order, so a
 * later tag can name an earlier class or object by its number. Loading must therefore repeat the
 * sequence of calls that stored the data.
 */
#include "Engine/archive.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/byte_order.h"

namespace korvan {

namespace {

const char* KindText(CArchiveException::Kind kind) {
    switch (kind) {
        case CArchiveException::endOfFile:
            return "archive: unexpected end of file";
        case CArchiveException::badClass:
            return "archive: bad class";
        case CArchiveException::badSchema:
            return "archive: bad schema";
        case CArchiveException::badIndex:
            return "archive: bad index";
    }
    return "archive error";
}

constexpr uint16_t kNullTag = 0x0000;
constexpr uint16_t kNewClassTag = 0xFFFF;
// Numbers from 0x7FFF on do not fit beside the class flag in a word, so this word announces a
// dword that holds the number.
constexpr uint16_t kBigTag = 0x7FFF;
constexpr uint32_t kClassBit = 0x80000000u;
constexpr size_t kMaxClassName = 64;

// UTF-16 code units that the 8-bit code page holds above 0x7F and below 0xA0.
constexpr uint16_t kCodePageHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ASCII and 0xA0 to 0xFF keep their value. Others are looked up and the index gives the byte:
// 0x20AC stands at index 0 and becomes 0x80. The zero entries never match, because unit 0 has
// already returned. A unit not found becomes '?', so a surrogate pair yields two.
char ToCodePage(uint16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
    for (int i = 0; i < 32; ++i)
        if (kCodePageHigh[i] == unit) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

CArchiveException::CArchiveException(Kind kind) : std::runtime_error(KindText(kind)), kind(kind) {}

// The minimum of 16 bytes when loading covers the primitives, which ask FillBuffer for at most 4.
CArchive::CArchive(CFile* file, Mode mode, size_t bufferSize)
    : file_(file),
      mode_(mode),
      buffer_(mode == store ? kStoreBufferSize : std::max<size_t>(bufferSize, 16)) {
    loadMap_.push_back({nullptr, nullptr});  // number 0: the null tag
}

CArchive::~CArchive() {
    // A stream abandoned by an exception must not throw again here.
    if (!closed_ && mode_ == store) {
        // A write error is lost here; call Close first to learn of it.
        try {
            Flush();
        } catch (...) {
        }
    }
}

void CArchive::Flush() {
    if (mode_ == store && bufCur_ > 0) {
        size_t n = bufCur_;
        // Emptied before the write, so when the write throws, the destructor does not send the
        // same bytes again.
        bufCur_ = 0;
        file_->Write(buffer_.data(), n);
    }
}

void CArchive::Close() {
    Flush();
    file_->Flush();
    closed_ = true;
}

uint64_t CArchive::Remaining() const {
    return (bufEnd_ - bufCur_) + file_->Remaining();
}

void CArchive::RequireBytes(uint64_t count) const {
    if (count > Remaining()) throw CArchiveException(CArchiveException::endOfFile);
}

// Makes at least `need` (<= buffer size) bytes available at bufCur_.
void CArchive::FillBuffer(size_t need) {
    size_t have = bufEnd_ - bufCur_;
    if (have >= need) return;
    // Unread bytes move to the front to make room behind them, and the ranges may overlap. With a
    // 16-byte buffer, 2 bytes left at offset 14 and a need of 4, those 2 go to offset 0 and
    // reading continues at offset 2.
    std::memmove(buffer_.data(), buffer_.data() + bufCur_, have);
    bufCur_ = 0;
    bufEnd_ = have;
    while (bufEnd_ < need) {
        size_t n = file_->Read(buffer_.data() + bufEnd_, buffer_.size() - bufEnd_);
        if (n == 0) throw CArchiveException(CArchiveException::endOfFile);
        bufEnd_ += n;
    }
}

void CArchive::WriteRaw(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    // Pending bytes go out before data that does not fit, which keeps the file in call order. With
    // 4000 of 4096 bytes used, 100 more cause a flush and then start the buffer at 0.
    if (count > buffer_.size() - bufCur_) {
        Flush();
        if (count >= buffer_.size()) {  // larger than the buffer: straight to the file
            file_->Write(p, count);
            return;
        }
    }
    std::memcpy(buffer_.data() + bufCur_, p, count);
    bufCur_ += count;
}

void CArchive::ReadRaw(void* out, size_t count) {
    auto* p = static_cast<uint8_t*>(out);
    size_t have = bufEnd_ - bufCur_;
    if (count <= have) {
        std::memcpy(p, buffer_.data() + bufCur_, count);
        bufCur_ += count;
        return;
    }
    // Takes what is buffered first. A rest of buffer size or more is then read directly into
    // `out`, a smaller one through a fresh fill that also reads ahead.
    std::memcpy(p, buffer_.data() + bufCur_, have);
    bufCur_ = bufEnd_ = 0;
    size_t left = count - have;
    if (left >= buffer_.size()) {
        if (file_->Read(p + have, left) != left)
            throw CArchiveException(CArchiveException::endOfFile);
        return;
    }
    FillBuffer(left);
    std::memcpy(p + have, buffer_.data(), left);
    bufCur_ = left;
}

void CArchive::WriteWord(uint16_t v) {
    uint8_t b[2];
    PutLe16(b, v);
    WriteRaw(b, 2);
}

void CArchive::WriteDword(uint32_t v) {
    uint8_t b[4];
    PutLe32(b, v);
    WriteRaw(b, 4);
}

void CArchive::WriteFloat(float v) {
    WriteDword(std::bit_cast<uint32_t>(v));
}

void CArchive::WriteDouble(double v) {
    uint64_t bits = std::bit_cast<uint64_t>(v);
    // Low half first, which makes all eight bytes little-endian: 1.0 goes out as dword 0, then
    // 0x3FF00000.
    WriteDword(static_cast<uint32_t>(bits));
    WriteDword(static_cast<uint32_t>(bits >> 32));
}

uint8_t CArchive::ReadByte() {
    if (bufCur_ == bufEnd_) FillBuffer(1);
    return buffer_[bufCur_++];
}

uint16_t CArchive::ReadWord() {
    FillBuffer(2);
    const uint16_t v = GetLe16(buffer_.data() + bufCur_);
    bufCur_ += 2;
    return v;
}

uint32_t CArchive::ReadDword() {
    FillBuffer(4);
    const uint32_t v = GetLe32(buffer_.data() + bufCur_);
    bufCur_ += 4;
    return v;
}

float CArchive::ReadFloat() {
    return std::bit_cast<float>(ReadDword());
}

double CArchive::ReadDouble() {
    // Two statements fix the order of the reads; within one expression it would be unspecified.
    uint64_t lo = ReadDword();
    uint64_t hi = ReadDword();
    return std::bit_cast<double>(lo | hi << 32);
}

void CArchive::Io(int8_t& v) {
    if (IsStoring())
        WriteByte(static_cast<uint8_t>(v));
    else
        v = static_cast<int8_t>(ReadByte());
}

void CArchive::Io(char& v) {
    if (IsStoring())
        WriteByte(static_cast<uint8_t>(v));
    else
        v = static_cast<char>(ReadByte());
}

void CArchive::WriteString(const std::string& s) {
    size_t n = s.size();
    // Byte 0xFF is the escape to a word, so 255 already needs the longer form. The word form stops
    // at 0xFFFD, since 0xFFFE marks wide characters and 0xFFFF announces a dword: 300 becomes FF
    // 2C 01, and 65534 becomes FF FF FF FE FF 00 00.
    if (n < 255) {
        WriteByte(static_cast<uint8_t>(n));
    } else if (n < 0xFFFE) {
        WriteByte(0xFF);
        WriteWord(static_cast<uint16_t>(n));
    } else {
        WriteByte(0xFF);
        WriteWord(0xFFFF);
        WriteDword(static_cast<uint32_t>(n));
    }
    WriteRaw(s.data(), n);
}

std::string CArchive::ReadString() {
    // Returns the length; sets `wide` for the 0xFF 0xFFFE marker.
    auto readLength = [this](bool* wide) -> uint32_t {
        uint8_t b = ReadByte();
        if (b < 0xFF) return b;
        uint16_t w = ReadWord();
        if (w == 0xFFFE && wide) {
            *wide = true;
            return 0;
        }
        if (w < 0xFFFF) return w;
        return ReadDword();
    };
    bool wide = false;
    uint32_t length = readLength(&wide);
    if (!wide) {
        // Checked before the allocation, so a damaged length ends in an exception and not in a
        // huge request for memory.
        RequireBytes(length);
        std::string s(length, '\0');
        ReadRaw(s.data(), length);
        return s;
    }
    // The marker is followed by a second, complete length that counts UTF-16 units.
    length = readLength(nullptr);
    RequireBytes(uint64_t(length) * 2);
    std::string s;
    s.reserve(length);
    for (uint32_t i = 0; i < length; ++i) s.push_back(ToCodePage(ReadWord()));
    return s;
}

void CArchive::WriteCount(uint32_t n) {
    if (n < 0xFFFF) {
        WriteWord(static_cast<uint16_t>(n));
    } else {
        WriteWord(0xFFFF);
        WriteDword(n);
    }
}

uint32_t CArchive::ReadCount() {
    uint16_t w = ReadWord();
    return w == 0xFFFF ? ReadDword() : w;
}

uint32_t CArchive::NextNumber() {
    // The cap keeps numbers below 0x40000000, clear of kClassBit.
    if (nextNumber_ > kMaxMapCount) throw CArchiveException(CArchiveException::badIndex);
    return nextNumber_++;
}

void CArchive::WriteTagNumber(uint32_t number, bool isClass) {
    // Class 5 becomes the word 0x8005 and object 5 the word 0x0005; class 0x7FFF becomes 0x7FFF
    // and the dword 0x80007FFF.
    if (number < kBigTag) {
        WriteWord(static_cast<uint16_t>(isClass ? (0x8000 | number) : number));
    } else {
        WriteWord(kBigTag);
        WriteDword(isClass ? (kClassBit | number) : number);
    }
}

void CArchive::WriteObject(const CObject* obj) {
    if (!obj) {
        WriteWord(kNullTag);
        return;
    }
    // Identity is the address, so objects must stay alive while the stream is storing; a new one
    // at a freed address would be written as a reference.
    auto found = storeMap_.find(obj);
    if (found != storeMap_.end()) {
        WriteTagNumber(found->second, false);
        return;
    }
    const CRuntimeClass* cls = obj->GetRuntimeClass();
    auto known = storeMap_.find(cls);
    if (known != storeMap_.end()) {
        WriteTagNumber(known->second, true);
    } else {
        size_t nameLength = std::strlen(cls->className);
        WriteWord(kNewClassTag);
        WriteWord(cls->schema);
        WriteWord(static_cast<uint16_t>(nameLength));
        WriteRaw(cls->className, nameLength);
        // The class takes its number before the object does: in a fresh stream the first class is
        // 1 and its object 2, and ReadObject counts the same way.
        storeMap_[cls] = NextNumber();
    }
    // Registered before its contents are written, so a pointer back to it from inside becomes a
    // reference and not endless recursion.
    storeMap_[obj] = NextNumber();
    const_cast<CObject*>(obj)->Serialize(*this);
}

// Brings both tag forms to one layout with the class flag in bit 31. The raw word is handed out
// too, because tag 0xFFFF and a dword tag for class 0x7FFF both yield 0x80007FFF.
uint32_t CArchive::ReadTagValue(uint16_t& rawTag) {
    rawTag = ReadWord();
    if (rawTag == kBigTag) return ReadDword();
    return (rawTag & 0x7FFF) | (uint32_t(rawTag & 0x8000) << 16);
}

CObject* CArchive::ReadObject(const CRuntimeClass* expected, bool newOnly) {
    uint16_t rawTag = 0;
    uint32_t value = ReadTagValue(rawTag);

    if (!(value & kClassBit)) {
        if (value == 0) return nullptr;
        if (value >= nextNumber_ || !loadMap_[value].obj || newOnly)
            throw CArchiveException(CArchiveException::badIndex);
        CObject* obj = loadMap_[value].obj;
        if (expected && !obj->IsKindOf(expected))
            throw CArchiveException(CArchiveException::badClass);
        return obj;
    }

    const CRuntimeClass* cls = nullptr;
    if (rawTag == kNewClassTag) {
        uint16_t schema = ReadWord();
        uint16_t nameLength = ReadWord();
        // Keeps the name within the array; it is not terminated, so the lookup gets its length.
        if (nameLength >= kMaxClassName) throw CArchiveException(CArchiveException::badClass);
        char name[kMaxClassName];
        ReadRaw(name, nameLength);
        cls = FindRuntimeClass(name, nameLength);
        if (!cls || !cls->create) throw CArchiveException(CArchiveException::badClass);
        if (cls->schema != schema) throw CArchiveException(CArchiveException::badSchema);
        uint32_t number = NextNumber();
        loadMap_.resize(number + 1);
        loadMap_[number] = {cls, nullptr};
    } else {
        uint32_t number = value & ~kClassBit;
        if (number == 0 || number >= nextNumber_ || !loadMap_[number].cls)
            throw CArchiveException(CArchiveException::badIndex);
        cls = loadMap_[number].cls;
    }
    // Tested before `create` runs, so no object of an unwanted class is built.
    if (expected && !cls->IsDerivedFrom(expected))
        throw CArchiveException(CArchiveException::badClass);

    std::unique_ptr<CObject> obj(cls->create());
    // Entered before Serialize, so references from within the object resolve to it. The map holds
    // a plain pointer; the unique_ptr frees the object if Serialize throws.
    uint32_t number = NextNumber();
    loadMap_.resize(number + 1);
    loadMap_[number] = {nullptr, obj.get()};
    obj->Serialize(*this);
    return obj.release();
}

}  // namespace korvan
