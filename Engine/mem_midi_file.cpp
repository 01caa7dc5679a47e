/*
 * Keeps MIDI records in one buffer from a memory pool: a big-endian length word, then for each
 * record a variable-length time, counted from the start and not from the record before, and three
 * message bytes. A writer calls Reset, WriteRecord and Finalise; a reader calls Rewind, then
 * ReadRecord until it returns false. Reading and writing share position_, so the two cannot be
 * interleaved without moving it. size_ counts the bytes in use, allocated_ those the buffer really
 * has, and capacity_ the figure that is saved.
 */
#include "Engine/mem_midi_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Engine/archive.h"
#include "Engine/midi_event.h"
#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/message_box.h"
#include "platform/v_global.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CMemMidiFile, CObject, 9)

namespace {

constexpr uint32_t kLengthWordBytes = 4;
// A loaded stream gets its stored capacity only when that is at most this far
// beyond its size; a larger spare is not allocated until writes need it.
constexpr uint32_t kMaxLoadedSpare = 1u << 20;
constexpr const char* kGrowFailedText =
    "From CMemMF::Realloc -- cannot fullfill GlobalReAlloc() request.";

[[noreturn]] void StreamAssertFailed(const char* what) {
    std::fprintf(stderr, "Assertion failed: %s, file Engine\\Cmemmf.cpp\n", what);
    std::abort();
}

// Looks at the upper four bits only, so the channel does not matter and a velocity of 0 still
// counts as a note-on.
bool IsNoteOn(uint8_t status) {
    return (status & 0xF0) == 0x90;
}

// A time already on a bar line stays as it is, 0 included. The sum is made in 64 bits so that it
// cannot wrap.
uint32_t RoundUpToBar(uint32_t time) {
    uint64_t bars = (uint64_t(time) + CMemMidiFile::kBarTicks - 1) / CMemMidiFile::kBarTicks;
    return static_cast<uint32_t>(bars * CMemMidiFile::kBarTicks);
}

// Seven bits a byte, most significant group first, top bit on all but the last.
size_t EncodeVarLen(uint32_t value, uint8_t out[5]) {
    // 200 splits into the groups 0x48 and 0x01 and is written as 0x81 0x48. The value 0 still
    // gives one byte, and a full 32-bit value needs all five.
    uint8_t groups[5];
    size_t n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    for (size_t i = 0; i < n; ++i) {
        uint8_t g = groups[n - 1 - i];
        out[i] = i + 1 < n ? uint8_t(g | 0x80) : g;
    }
    return n;
}

// Reads one record without touching any stream state (for the dumps).
bool PeekRecord(const uint8_t* bytes, uint32_t size, uint32_t& pos, uint32_t& time,
                uint8_t msg[3]) {
    uint32_t value = 0;
    uint8_t c;
    do {
        if (pos >= size) return false;
        c = bytes[pos++];
        value = value << 7 | (c & 0x7F);
    } while (c & 0x80);
    // pos never exceeds size here, so the unsigned subtraction cannot wrap.
    if (size - pos < 3) return false;
    std::memcpy(msg, bytes + pos, 3);
    pos += 3;
    time = value;
    return true;
}

}  // namespace

CMemMidiFile::CMemMidiFile() = default;

CMemMidiFile::~CMemMidiFile() {
    FreeBuffer();
}

// The buffer goes back to the pool it came from, which need not be the current one. size_ and
// capacity_ are left alone: EnsureRoom still needs them, and the other callers set them
// afterwards.
void CMemMidiFile::FreeBuffer() {
    if (buffer_ != nullptr) bufferPool_->VFree(buffer_);
    buffer_ = nullptr;
    bufferPool_ = nullptr;
    allocated_ = 0;
}

// The new buffer is obtained before the old one is freed, so a failed allocation throws with this
// stream unchanged. The read position and error text are copied too.
void CMemMidiFile::CopyFrom(const CMemMidiFile& other) {
    if (this == &other) return;
    uint8_t* fresh = nullptr;
    CVGlobal* pool = nullptr;
    if (other.buffer_ != nullptr && other.allocated_ > 0) {
        pool = GetCurrentPool();
        fresh = static_cast<uint8_t*>(pool->VAlloc(other.allocated_));
        if (fresh == nullptr) throw CMemoryException();
        std::memset(fresh, 0, other.allocated_);
        std::memcpy(fresh, other.buffer_, other.size_);
    }
    FreeBuffer();
    buffer_ = fresh;
    bufferPool_ = pool;
    allocated_ = fresh != nullptr ? other.allocated_ : 0;
    capacity_ = other.capacity_;
    size_ = other.size_;
    position_ = other.position_;
    growSize_ = other.growSize_;
    format = other.format;
    ntrks = other.ntrks;
    ppq = other.ppq;
    remaining_ = other.remaining_;
    lastReadTime_ = other.lastReadTime_;
    errorText_ = other.errorText_;
    valid_ = other.valid_;
}

// Makes the buffer at least `end` bytes long, in whole grow steps: with 100 allocated, a step of
// 64 and an end of 200, two steps give 228. The bytes may move, so a pointer into buffer_ taken
// earlier is no longer good. size_ and position_ do not change.
void CMemMidiFile::EnsureRoom(uint64_t end) {
    if (end <= allocated_) return;
    // A grow size of 0 can only come from a stored stream; it would never fit.
    const uint64_t step = growSize_ != 0 ? growSize_ : kDefaultGrowSize;
    const uint64_t steps = (end - allocated_ + step - 1) / step;
    const uint64_t wanted = allocated_ + steps * step;
    const bool growing = buffer_ != nullptr;
    CVGlobal* pool = GetCurrentPool();
    uint8_t* fresh = nullptr;
    // A size beyond 32 bits is never asked for and ends as a failed allocation.
    if (wanted <= UINT32_MAX) fresh = static_cast<uint8_t*>(pool->VAlloc(uint32_t(wanted)));
    if (fresh == nullptr) {
        // The first buffer's failure has been reported by the pool.
        if (growing) ShowMessage("Korvan Error", kGrowFailedText);
        throw CMemoryException();
    }
    std::memset(fresh, 0, size_t(wanted));
    if (growing) std::memcpy(fresh, buffer_, size_);
    FreeBuffer();
    buffer_ = fresh;
    bufferPool_ = pool;
    allocated_ = uint32_t(wanted);
    // After a load capacity_ can be larger than the buffer, so it is only ever raised here.
    capacity_ = std::max(capacity_, allocated_);
}

// Keeps the buffer already allocated and leaves the length word at 0 until Finalise fills it in.
void CMemMidiFile::Reset(uint16_t newFormat, uint16_t newNtrks, uint16_t newPpq) {
    format = newFormat;
    ntrks = newNtrks;
    ppq = newPpq;
    EnsureRoom(kLengthWordBytes);
    std::memset(buffer_, 0, kLengthWordBytes);
    size_ = kLengthWordBytes;
    position_ = kLengthWordBytes;
    remaining_ = 0;
}

// The length leaves out the word itself: two records of four bytes make size_ 12 and the stored
// length 8. Afterwards the position is at the first record, so a write without SetPosition would
// overwrite from there.
void CMemMidiFile::Finalise() {
    if (size_ < kLengthWordBytes) {  // never reset: give it its length word
        EnsureRoom(kLengthWordBytes);
        std::memset(buffer_ + size_, 0, kLengthWordBytes - size_);
        size_ = kLengthWordBytes;
    }
    const uint32_t length = size_ - kLengthWordBytes;
    PutBe32(buffer_, length);
    position_ = kLengthWordBytes;
}

// Returns false when there is no record to read. It also sets ppq to kDefaultPpq, whatever Reset
// or a load had put there.
bool CMemMidiFile::Rewind() {
    errorText_.clear();
    remaining_ = 0;
    lastReadTime_ = 0;
    ppq = kDefaultPpq;
    position_ = 0;
    if (size_ <= kLengthWordBytes) {
        // An empty stream stands after its length word, so a write that follows
        // adds a record instead of overwriting the word.
        if (size_ == kLengthWordBytes) position_ = kLengthWordBytes;
        return false;
    }
    remaining_ = static_cast<int32_t>(GetBe32(buffer_));
    position_ = kLengthWordBytes;
    return true;
}

// The end is decided by size_; remaining_ is only counted down. A clean end returns false without
// a message, while a record cut short adds to errorText_ and moves the position to the end, so the
// next call returns false at once. `time` and lastReadTime_ change only when a whole record was
// read.
bool CMemMidiFile::ReadRecord(uint32_t& time, uint8_t msg[3]) {
    uint32_t pos = position_;
    if (pos >= size_) return false;
    const uint8_t* bytes = buffer_;
    uint32_t value = 0;
    uint8_t c;
    do {
        if (pos >= size_) {  // the time is cut off by the end
            errorText_ += kPrematureEof;
            position_ = pos;
            return false;
        }
        c = bytes[pos++];
        --remaining_;
        // The reverse of EncodeVarLen: 0x81 gives 1, then 0x48 gives 1 * 128 + 72 = 200.
        value = value << 7 | (c & 0x7F);
    } while (c & 0x80);
    const uint32_t left = size_ - pos;
    if (left < 3) {
        // One message for each missing byte: with one byte left of the three, two are added.
        for (uint32_t i = left; i < 3; ++i) errorText_ += kPrematureEof;
        remaining_ -= static_cast<int32_t>(left);
        position_ = size_;
        return false;
    }
    msg[0] = bytes[pos];
    msg[1] = bytes[pos + 1];
    msg[2] = bytes[pos + 2];
    position_ = pos + 3;
    remaining_ -= 3;
    lastReadTime_ = value;
    time = value;
    return true;
}

bool CMemMidiFile::ReadEvent(CMidiEvent& event) {
    uint32_t time;
    uint8_t msg[3];
    if (!ReadRecord(time, msg)) return false;
    event.SetMessage(3, msg);
    event.ticks = static_cast<int32_t>(time);
    return true;
}

void CMemMidiFile::WriteRecord(uint32_t time, const uint8_t msg[3]) {
    // Room for the longest record, five time bytes and three message bytes.
    uint8_t record[8];
    size_t n = EncodeVarLen(time, record);
    std::memcpy(record + n, msg, 3);
    n += 3;
    EnsureRoom(uint64_t(position_) + n);
    std::memcpy(buffer_ + position_, record, n);
    position_ += uint32_t(n);
    // A write inside the stream replaces bytes in place and moves nothing behind it, so a record
    // of another length there would put the following ones out of step.
    size_ = std::max(size_, position_);
}

void CMemMidiFile::WriteRecord(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2) {
    const uint8_t msg[3] = {status, data1, data2};
    WriteRecord(time, msg);
}

void CMemMidiFile::WriteEvent(const CMidiEvent& event) {
    if (event.Length() > CMidiEvent::kInlineBytes) StreamAssertFailed("event.Length() <= 3");
    const uint8_t msg[3] = {event.Status(), event.Data1(), event.Data2()};
    WriteRecord(static_cast<uint32_t>(event.ticks), msg);
}

void CMemMidiFile::WriteEvent(const CMidiEvent* event) {
    if (event == nullptr) StreamAssertFailed("event != NULL");
    WriteEvent(*event);
}

// Limits the position to the bytes in use but does not look for record borders; the caller has to
// pass the start of a record.
void CMemMidiFile::SetPosition(uint32_t position) {
    position_ = std::min(position, size_);
}

// Looks ahead and then puts the read state back, so the caller goes on at the same record. With no
// note-on left, the time is that of the last record passed, or fallbackTime if there was none,
// rounded up to a bar.
bool CMemMidiFile::NextNoteOnFrom(uint32_t fallbackTime, uint32_t& time) {
    const uint32_t savedPosition = position_;
    const int32_t savedRemaining = remaining_;
    const uint32_t savedLastRead = lastReadTime_;
    uint32_t last = fallbackTime, t;
    uint8_t msg[3];
    bool found = false;
    while (ReadRecord(t, msg)) {
        last = t;
        if (IsNoteOn(msg[0])) {
            found = true;
            break;
        }
    }
    position_ = savedPosition;
    remaining_ = savedRemaining;
    lastReadTime_ = savedLastRead;
    time = found ? last : RoundUpToBar(last);
    return found;
}

uint32_t CMemMidiFile::NextNoteOnTime() {
    uint32_t time;
    NextNoteOnFrom(lastReadTime_, time);
    return time;
}

// Gives the time of the last whole record, 0 for an empty stream, and leaves the position behind
// it; read on only after a Rewind.
uint32_t CMemMidiFile::LastTime() {
    uint32_t last = 0, t;
    uint8_t msg[3];
    if (Rewind())
        while (ReadRecord(t, msg)) last = t;
    return last;
}

// A limit of 0 means no limit, and a note-on exactly at the limit counts. Like LastTime it moves
// the position.
uint32_t CMemMidiFile::CountNoteOns(uint32_t limit) {
    uint32_t count = 0, t;
    uint8_t msg[3];
    if (Rewind())
        while (ReadRecord(t, msg))
            if (IsNoteOn(msg[0]) && (limit == 0 || t <= limit)) ++count;
    return count;
}

// The length runs to the next note-on, not to a note-off: note-ons at 0 and 96 give the first a
// length of 96. The last note runs to the bar line at or after the final record. The position ends
// just behind the note's own record, so repeated calls walk through the notes.
bool CMemMidiFile::NextNote(uint32_t& onTime, uint32_t& length, uint8_t& key) {
    uint32_t t;
    uint8_t msg[3];
    do {
        if (!ReadRecord(t, msg)) return false;
    } while (!IsNoteOn(msg[0]));
    uint32_t next;
    NextNoteOnFrom(t, next);
    onTime = t;
    key = msg[1];
    // Times never fall in a well-formed stream; a stored one may lie.
    length = next >= t ? next - t : 0;
    return true;
}

// Counts first, then takes that many note-ons from the start, which matches the limit because
// times do not fall. The times are added to whatever the vector already holds.
bool CMemMidiFile::NoteOnTimes(std::vector<uint32_t>& times, uint32_t limit) {
    const uint32_t count = CountNoteOns(limit);
    Rewind();
    uint32_t onTime, length;
    uint8_t key;
    for (uint32_t i = 0; i < count; ++i) {
        if (!NextNote(onTime, length, key)) return false;
        times.push_back(onTime);
    }
    return true;
}

void CMemMidiFile::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteWord(static_cast<uint16_t>(growSize_));
        // The capacity is stored, not the bytes allocated, so a large spare left out by a load is
        // still there after the next save.
        ar.WriteDword(capacity_);
        ar.WriteDword(size_);
        ar.WriteWord(format);
        ar.WriteWord(ntrks);
        ar.WriteWord(ppq);
        // The bytes go straight to the file, right after the pending fields.
        ar.Flush();
        if (size_ > 0) ar.GetFile()->Write(buffer_, size_);
        return;
    }

    // Everything is read into locals first, so a load that throws leaves the old buffer and fields
    // in place, apart from valid_ when memory runs out.
    const uint16_t grow = ar.ReadWord();
    const uint32_t capacity = ar.ReadDword();
    const uint32_t size = ar.ReadDword();
    const uint16_t newFormat = ar.ReadWord();
    const uint16_t newNtrks = ar.ReadWord();
    const uint16_t newPpq = ar.ReadWord();
    // Stored lengths are outside input: a size beyond the capacity or beyond
    // the file is a cut-off stream.
    if (size > capacity) throw CArchiveException(CArchiveException::endOfFile);
    // Comes before the allocation, so that a false size fails here and does not claim memory
    // first.
    ar.RequireBytes(size);

    uint8_t* fresh = nullptr;
    CVGlobal* pool = nullptr;
    uint32_t allocate = capacity;
    if (capacity - size > kMaxLoadedSpare) {
        // Keep the stored capacity for the next save, but allocate only the
        // bytes in use, rounded up to whole grow steps.
        const uint64_t step = grow != 0 ? grow : kDefaultGrowSize;
        // A size of 1000 with a grow step of 256 allocates 1024. A size of 0 allocates nothing,
        // and EnsureRoom makes the buffer at the first write.
        allocate = uint32_t((uint64_t(size) + step - 1) / step * step);
    }
    if (allocate > 0) {
        pool = GetCurrentPool();
        fresh = static_cast<uint8_t*>(pool->VAlloc(allocate));
        if (fresh == nullptr) {
            valid_ = 0;
            throw CMemoryException();
        }
        std::memset(fresh, 0, allocate);
        try {
            ar.ReadRaw(fresh, size);
        } catch (...) {
            // The stream does not own the new buffer yet, so it has to be given back here.
            pool->VFree(fresh);
            throw;
        }
    }

    FreeBuffer();
    buffer_ = fresh;
    bufferPool_ = pool;
    allocated_ = fresh != nullptr ? allocate : 0;
    capacity_ = capacity;
    size_ = size;
    // This is in front of the length word, so Rewind has to come before the first ReadRecord.
    position_ = 0;
    growSize_ = grow;
    format = newFormat;
    ntrks = newNtrks;
    ppq = newPpq;
    remaining_ = 0;
    lastReadTime_ = 0;
    errorText_.clear();
    valid_ = 1;
}

void CMemMidiFile::Dump(std::ostream& out) const {
    Dump(out, false);
}

void CMemMidiFile::Dump(std::ostream& out, bool longForm) const {
    out << "CMemMidiFile:Format: " << format << " Ntrks: " << ntrks << " ppq: " << ppq << '\n';
    if (!longForm || size_ <= kLengthWordBytes) return;
    uint32_t pos = kLengthWordBytes, time;
    uint8_t msg[3];
    CMidiEvent event;
    // Walks with its own pos through PeekRecord, so dumping in the middle of a read does not
    // disturb it. It stops after kDumpRecords records or at the first incomplete one.
    for (int i = 0; i < kDumpRecords && PeekRecord(buffer_, size_, pos, time, msg); ++i) {
        event.SetMessage(3, msg);
        event.ticks = static_cast<int32_t>(time);
        event.Dump(out);
    }
}

}  // namespace korvan
