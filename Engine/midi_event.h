// One timed MIDI message as the song engine holds it in memory, and an
// ordered list of references to such messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "Engine/serial_object.h"

namespace korvan {

class CVGlobal;

// A message of up to three bytes is held inline; a longer one (system
// exclusive, meta) lives in a block of its own from the memory pool. A meta
// message is held as 0xFF, the meta type, then the meta data (no length byte).
class CMidiEvent : public CObject {
    KORVAN_DECLARE_SERIAL(CMidiEvent)
  public:
    static constexpr uint16_t kInlineBytes = 3;

    CMidiEvent();
    ~CMidiEvent() override;
    // A copy gets a long message block of its own.
    CMidiEvent(const CMidiEvent& other);
    CMidiEvent& operator=(const CMidiEvent& other);
    void CopyFrom(const CMidiEvent& other);

    // Stored objects of this class carry no data of their own.
    void Serialize(CArchive& ar) override;
    // "Ticks: " ticks " | msg(" length "):" description, line end.
    void Dump(std::ostream& out) const override;

    // Above three bytes the message goes into a new pool block; if the pool has
    // none the length is kept and the event has no bytes.
    void SetMessage(uint16_t length, const uint8_t* bytes);
    // Copies min(Length(), capacity) message bytes to `out`; `length` gets the
    // event's length. Returns the number of bytes copied.
    size_t GetMessage(uint16_t& length, uint8_t* out, size_t capacity) const;
    // The message bytes (inline or long); null when a long message has no block.
    const uint8_t* MessageBytes() const;
    uint16_t Length() const { return length_; }
    bool HasLongMessage() const { return longMessage_ != nullptr; }

    int32_t Ticks() const { return ticks; }
    void SetTicks(int32_t t) { ticks = t; }

    uint8_t Status() const;
    // The status itself from 0xF1 on, else the status without its channel.
    uint8_t Type() const;
    // 0xFF above 0xF0, else the low nibble of the status.
    uint8_t Channel() const;
    uint8_t Data1() const;
    uint8_t Data2() const;
    // Write the inline bytes only; the length stays as it is.
    void SetStatus(uint8_t status) { inline_[0] = status; }
    void SetData1(uint8_t data) { inline_[1] = data; }
    void SetData2(uint8_t data) { inline_[2] = data; }

    // The one-line text of the debug dumps.
    std::string Describe() const;

    int32_t ticks = 0;

  private:
    void ReleaseLong();

    uint8_t inline_[kInlineBytes] = {0, 0, 0};
    uint8_t* longMessage_ = nullptr;
    CVGlobal* longPool_ = nullptr;  // the pool the long block came from
    uint16_t length_ = 0;
};

}  // namespace korvan
