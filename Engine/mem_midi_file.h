// The memory MIDI stream: a growable byte stream of timed three-byte MIDI
// messages behind a big-endian length word. Every track pattern, break pattern
// and working note queue is one of these.
//
// Bytes: length word (size - 4, or 0 until finalised), then records, each a
// variable-length absolute time in ticks and exactly three message bytes.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/serial_object.h"

namespace korvan {

class CMidiEvent;
class CVGlobal;

class CMemMidiFile : public CObject {
    KORVAN_DECLARE_SERIAL(CMemMidiFile)
  public:
    static constexpr uint32_t kDefaultGrowSize = 1024;
    static constexpr uint16_t kDefaultPpq = 480;
    // One 4/4 bar at 480 ticks per quarter.
    static constexpr uint32_t kBarTicks = 1920;
    static constexpr uint32_t kMaxVarLen = 0x0FFFFFFF;
    static constexpr const char* kPrematureEof = "Premature EOF";

    CMemMidiFile();
    ~CMemMidiFile() override;
    CMemMidiFile(const CMemMidiFile&) = delete;
    CMemMidiFile& operator=(const CMemMidiFile&) = delete;

    // A byte copy of another stream: bytes, header fields, grow size, reading
    // state and position.
    void CopyFrom(const CMemMidiFile& other);

    // Empties the stream and writes a zero length word; size and position 4.
    void Reset(uint16_t format, uint16_t ntrks, uint16_t ppq);
    // Writes the length word (size - 4); the position is left at 4.
    void Finalise();
    // Clears the reading state, sets ppq back to 480 and stands at the first
    // record. False at once when the stream holds no record.
    bool Rewind();
    bool HasEvents() const { return size_ > 4; }

    // Sequencer-tick path: no allocation unless the stream is cut short.
    // False at the end of the stream (or when fewer than three message bytes
    // are left).
    bool ReadRecord(uint32_t& time, uint8_t msg[3]);
    // As ReadRecord, into an event with a three-byte message.
    bool ReadEvent(CMidiEvent& event);

    // Writes at the position; the stream grows by the grow size as needed.
    // Throws CMemoryException when no memory can be had.
    void WriteRecord(uint32_t time, const uint8_t msg[3]);
    void WriteRecord(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2);
    // The event's message must be at most three bytes long.
    void WriteEvent(const CMidiEvent& event);
    void WriteEvent(const CMidiEvent* event);

    // From the position: the time of the next note-on; without one, the time of
    // the last record read rounded up to a whole bar. The position is restored.
    uint32_t NextNoteOnTime();
    // Rewinds and reads to the end; the time of the last record (0 if none).
    uint32_t LastTime();
    // Rewinds and counts the note-ons at or before `limit` (0: all).
    uint32_t CountNoteOns(uint32_t limit);
    // From the position: skips up to and including the next note-on and gives
    // its time, key and length (next note-on time after it minus its time).
    // False when the stream ends first.
    bool NextNote(uint32_t& onTime, uint32_t& length, uint8_t& key);
    // Appends the on-times of the note-ons up to `limit` (0: all). False when
    // the stream ends early.
    bool NoteOnTimes(std::vector<uint32_t>& times, uint32_t limit);

    uint16_t GetFormat() const { return format; }
    void SetFormat(uint16_t v) { format = v; }
    uint16_t GetNtrks() const { return ntrks; }
    void SetNtrks(uint16_t v) { ntrks = v; }
    uint16_t GetPpq() const { return ppq; }
    void SetPpq(uint16_t v) { ppq = v; }
    uint32_t GetGrowSize() const { return growSize_; }
    void SetGrowSize(uint32_t v) { growSize_ = v; }

    uint32_t Size() const { return size_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t Position() const { return position_; }
    // Clamped to the size.
    void SetPosition(uint32_t position);
    // The stream's bytes (Size() of them); null for a stream never written.
    const uint8_t* Bytes() const { return buffer_; }
    int32_t Remaining() const { return remaining_; }
    const std::string& ErrorText() const { return errorText_; }
    bool IsValid() const { return valid_ != 0; }

    // Stored form: grow size (16 bits), capacity, size, format, ntrks, ppq,
    // then the size raw stream bytes. A load leaves the position at 0.
    void Serialize(CArchive& ar) override;
    // "CMemMidiFile:Format: f Ntrks: n ppq: p"; the long form adds the first 20
    // records as event dumps.
    void Dump(std::ostream& out) const override;
    void Dump(std::ostream& out, bool longForm) const;

    static constexpr int kDumpRecords = 20;

    uint16_t format = 0;
    uint16_t ntrks = 0;
    uint16_t ppq = kDefaultPpq;

  private:
    void EnsureRoom(uint64_t end);
    void FreeBuffer();
    void PutByte(uint8_t b);
    bool NextNoteOnFrom(uint32_t fallbackTime, uint32_t& time);

    uint8_t* buffer_ = nullptr;
    CVGlobal* bufferPool_ = nullptr;  // the pool the buffer came from
    uint32_t allocated_ = 0;          // bytes in buffer_
    uint32_t capacity_ = 0;
    uint32_t size_ = 0;
    uint32_t position_ = 0;
    uint32_t growSize_ = kDefaultGrowSize;
    int32_t remaining_ = 0;
    uint32_t lastReadTime_ = 0;
    std::string errorText_;
    int32_t valid_ = 1;
};

}  // namespace korvan
