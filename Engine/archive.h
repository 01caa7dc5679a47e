// The archive stream: the flat little-endian encoding of every stored object,
// with length-prefixed strings, counts, raw blocks and tagged objects that
// share one class/object numbering per stream.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/serial_object.h"
#include "platform/errors.h"
#include "platform/file.h"

namespace korvan {

class CArchiveException : public std::runtime_error {
  public:
    enum Kind { endOfFile, badClass, badSchema, badIndex };
    explicit CArchiveException(Kind kind);
    Kind kind;
};

class CArchive {
  public:
    enum Mode { store, load };
    static constexpr size_t kStoreBufferSize = 4096;
    static constexpr size_t kMixLoadBufferSize = 16382;

    // The stream does not own `file`. `bufferSize` applies when loading; the
    // store buffer is always 4096 bytes.
    CArchive(CFile* file, Mode mode, size_t bufferSize = kStoreBufferSize);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsStoring() const { return mode_ == store; }
    bool IsLoading() const { return mode_ == load; }
    CFile* GetFile() const { return file_; }
    // Storing: passes the pending bytes to the file. Loading: nothing.
    void Flush();
    // Storing flushes; afterwards the stream can no longer be used.
    void Close();

    // Bytes left to read: buffered and still in the file.
    uint64_t Remaining() const;

    // Primitives, little-endian.
    void WriteByte(uint8_t v) { WriteRaw(&v, 1); }
    void WriteWord(uint16_t v);
    void WriteShort(int16_t v) { WriteWord(static_cast<uint16_t>(v)); }
    void WriteLong(int32_t v) { WriteDword(static_cast<uint32_t>(v)); }
    void WriteDword(uint32_t v);
    void WriteBool(bool v) { WriteLong(v ? 1 : 0); }
    void WriteFloat(float v);
    void WriteDouble(double v);

    uint8_t ReadByte();
    uint16_t ReadWord();
    int16_t ReadShort() { return static_cast<int16_t>(ReadWord()); }
    int32_t ReadLong() { return static_cast<int32_t>(ReadDword()); }
    uint32_t ReadDword();
    bool ReadBool() { return ReadLong() != 0; }
    float ReadFloat();
    double ReadDouble();

    // One call for both directions, so a record's field order stands once.
    void Io(uint8_t& v) { IsStoring() ? WriteByte(v) : void(v = ReadByte()); }
    void Io(int8_t& v);
    void Io(char& v);
    void Io(uint16_t& v) { IsStoring() ? WriteWord(v) : void(v = ReadWord()); }
    void Io(int16_t& v) { IsStoring() ? WriteShort(v) : void(v = ReadShort()); }
    void Io(uint32_t& v) { IsStoring() ? WriteDword(v) : void(v = ReadDword()); }
    void Io(int32_t& v) { IsStoring() ? WriteLong(v) : void(v = ReadLong()); }
    void Io(float& v) { IsStoring() ? WriteFloat(v) : void(v = ReadFloat()); }
    void Io(double& v) { IsStoring() ? WriteDouble(v) : void(v = ReadDouble()); }
    void Io(std::string& s) { IsStoring() ? WriteString(s) : void(s = ReadString()); }
    void IoBool(bool& v) { IsStoring() ? WriteBool(v) : void(v = ReadBool()); }

    // Strings: length prefix in its shortest form, then the 8-bit characters.
    void WriteString(const std::string& s);
    std::string ReadString();

    // Collection counts: a word, or 0xFFFF and a dword from 65535 on.
    void WriteCount(uint32_t n);
    uint32_t ReadCount();

    // Raw blocks: no prefix; the owner stored the length earlier.
    void WriteRaw(const void* data, size_t count);
    void ReadRaw(void* out, size_t count);
    // Throws end of file unless `count` more bytes can be read; call before
    // allocating for a stored length.
    void RequireBytes(uint64_t count) const;

    // Tagged objects. Reading returns a new object (or one read earlier in this
    // stream for a reference tag) of class `expected` or one derived from it;
    // null for the null tag. A new object belongs to the caller. With
    // `newOnly` a reference tag is refused as a bad index, so a collection that
    // owns its elements never receives one object twice.
    void WriteObject(const CObject* obj);
    CObject* ReadObject(const CRuntimeClass* expected, bool newOnly = false);
    template <class T>
    T* ReadObjectOf(bool newOnly = false) {
        return static_cast<T*>(ReadObject(T::StaticClass(), newOnly));
    }

    static constexpr uint32_t kMaxMapCount = 0x3FFFFFFD;

  private:
    void FillBuffer(size_t need);
    uint32_t ReadTagValue(uint16_t& rawTag);
    void WriteTagNumber(uint32_t number, bool isClass);
    uint32_t NextNumber();

    CFile* file_;
    Mode mode_;
    std::vector<uint8_t> buffer_;
    size_t bufCur_ = 0;  // next byte to read or write
    size_t bufEnd_ = 0;  // loading: end of valid bytes
    bool closed_ = false;

    // Numbering shared by classes and objects; number 0 is the null tag.
    uint32_t nextNumber_ = 1;
    std::unordered_map<const void*, uint32_t> storeMap_;
    struct LoadEntry {
        const CRuntimeClass* cls;  // set for a class entry
        CObject* obj;              // set for an object entry
    };
    std::vector<LoadEntry> loadMap_;  // index = number
};

// Object lists and arrays: a count, then each element as a tagged object.
template <class T>
void SerializeObjects(CArchive& ar, std::vector<std::unique_ptr<T>>& items) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<uint32_t>(items.size()));
        for (const auto& item : items) ar.WriteObject(item.get());
        return;
    }
    uint32_t n = ar.ReadCount();
    for (uint32_t i = 0; i < n; ++i) items.emplace_back(ar.ReadObjectOf<T>(true));
}

}  // namespace korvan
