/*
 * Stores one MIDI message either in the three inline bytes or in a pool block, and reads it back
 * from whichever holds it. The length alone decides where to look: above three the readers go to
 * the block, and give 0 or null if there is none. CopyFrom and SetMessage are the two ways a block
 * comes in; both call ReleaseLong first, as does the destructor. Type and Channel are worked out
 * from the status byte, and Describe picks its text by them.
 */
#include "Engine/midi_event.h"

#include <cstdio>
#include <cstring>

#include "platform/v_global.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CMidiEvent, CObject, 9)

CMidiEvent::CMidiEvent() = default;

CMidiEvent::~CMidiEvent() {
    ReleaseLong();
}

CMidiEvent::CMidiEvent(const CMidiEvent& other) : CObject() {
    CopyFrom(other);
}

CMidiEvent& CMidiEvent::operator=(const CMidiEvent& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

void CMidiEvent::CopyFrom(const CMidiEvent& other) {
    // Copying an event onto itself would free the very block that is to be copied from.
    if (this == &other) return;
    ReleaseLong();
    ticks = other.ticks;
    std::memcpy(inline_, other.inline_, kInlineBytes);
    length_ = other.length_;
    // A source without its block passes on just its length, so the copy is also a long event
    // without bytes.
    if (other.longMessage_ != nullptr) {
        // The new block comes from the pool current now, which need not be the source's, so the
        // pool is noted together with the block.
        longPool_ = GetCurrentPool();
        longMessage_ = static_cast<uint8_t*>(longPool_->VAlloc(length_));
        if (longMessage_ != nullptr)
            std::memcpy(longMessage_, other.longMessage_, length_);
        else
            longPool_ = nullptr;
    }
}

void CMidiEvent::ReleaseLong() {
    // The block has to go back to the pool that gave it, not to whichever is current now. Both
    // pointers are then cleared, so a second call does nothing.
    if (longMessage_ != nullptr) longPool_->VFree(longMessage_);
    longMessage_ = nullptr;
    longPool_ = nullptr;
}

void CMidiEvent::Serialize(CArchive&) {}

void CMidiEvent::SetMessage(uint16_t length, const uint8_t* bytes) {
    ReleaseLong();
    length_ = length;
    if (length > kInlineBytes) {
        longPool_ = GetCurrentPool();
        longMessage_ = static_cast<uint8_t*>(longPool_->VAlloc(length));
        // Without a block the length stays and the event has no bytes; the pool
        // has reported the failure.
        if (longMessage_ == nullptr)
            longPool_ = nullptr;
        else if (bytes != nullptr)
            std::memcpy(longMessage_, bytes, length);
        else
            std::memset(longMessage_, 0, length);  // pool blocks are not cleared
        return;
    }
    // Only `length` bytes are written: a one-byte message leaves inline_[1] and inline_[2] as they
    // were, and null `bytes` leaves all three.
    if (bytes != nullptr) std::memcpy(inline_, bytes, length);
}

const uint8_t* CMidiEvent::MessageBytes() const {
    return length_ > kInlineBytes ? longMessage_ : inline_;
}

size_t CMidiEvent::GetMessage(uint16_t& length, uint8_t* out, size_t capacity) const {
    length = length_;
    const uint8_t* bytes = MessageBytes();
    if (bytes == nullptr || out == nullptr) return 0;
    // `length` can exceed the result: a 10-byte message with room for 4 copies 4 and still reports
    // 10, which tells the caller that it was cut.
    size_t n = length_ < capacity ? length_ : capacity;
    std::memcpy(out, bytes, n);
    return n;
}

uint8_t CMidiEvent::Status() const {
    if (length_ > kInlineBytes) return longMessage_ ? longMessage_[0] : 0;
    return inline_[0];
}

uint8_t CMidiEvent::Type() const {
    uint8_t status = Status();
    // 0x93 gives 0x90, and 0xF0 comes through the mask unchanged. From 0xF1 on the low nibble is
    // part of the message kind and must stay.
    return status >= 0xF1 ? status : static_cast<uint8_t>(status & 0xF0);
}

uint8_t CMidiEvent::Channel() const {
    uint8_t status = Status();
    // 0x93 gives 3. 0xF0 still takes the nibble and gives 0.
    return status > 0xF0 ? 0xFF : static_cast<uint8_t>(status & 0x0F);
}

uint8_t CMidiEvent::Data1() const {
    // A block has at least four bytes, so the indexes 1 and 2 used here and in Data2 are inside
    // it.
    if (length_ > kInlineBytes) return longMessage_ ? longMessage_[1] : 0;
    return inline_[1];
}

uint8_t CMidiEvent::Data2() const {
    if (length_ > kInlineBytes) return longMessage_ ? longMessage_[2] : 0;
    return inline_[2];
}

namespace {

// The system types whose text is their own status in hexadecimal.
bool IsHexNamedSystemType(uint8_t type) {
    return type == 0xF1 || type == 0xF4 || type == 0xF5 || (type >= 0xF8 && type <= 0xFE);
}

}  // namespace

std::string CMidiEvent::Describe() const {
    char text[96];
    const long t = ticks;
    const int chan = Channel(), d1 = Data1(), d2 = Data2();
    const uint8_t type = Type();
    switch (type) {
        case 0x80:
            std::snprintf(text, sizeof text, "%ld Chan %d NoteOff Key %d Vel %d", t, chan, d1, d2);
            return text;
        case 0x90:
            std::snprintf(text, sizeof text, "%ld Chan %d NoteOn Key %d Vel %d", t, chan, d1, d2);
            return text;
        case 0xA0:
            std::snprintf(text, sizeof text, "%ld Chan %d PolyAftertouch Key %d Vel %d ", t, chan,
                          d1, d2);
            return text;
        case 0xB0:
            std::snprintf(text, sizeof text, "%ld Chan %d ControlChange Controller %d Val %d", t,
                          chan, d1, d2);
            return text;
        case 0xC0:
            std::snprintf(text, sizeof text, "%ld Chan %d ProgramChange Patch %d", t, chan, d1);
            return text;
        case 0xD0:
            std::snprintf(text, sizeof text, "%ld Chan %d ChannelAftertouch Val %d", t, chan, d1);
            return text;
        case 0xE0:
            std::snprintf(text, sizeof text, "%ld Chan %d PitchChange hi %d lo %d", t, chan, d1,
                          d2);
            return text;
        case 0xF0:
            return "Sysex ";
        case 0xF2:
            std::snprintf(text, sizeof text, "SongPos lsb: %d msb: %d", d1, d2);
            return text;
        case 0xF3:
            std::snprintf(text, sizeof text, "SongSelect Song %d", d1);
            return text;
        case 0xF6:
            return "TuneRequest";
        case 0xF7:
            return "EOX ";
        case 0xFF: {
            // The status and the meta type are not counted: 0xFF, 0x03 and five letters have
            // length 7 and give 5.
            const int dataLength = static_cast<int>(length_) - 2;
            // Text is added only from a block; a meta message that fits inline shows just its type
            // number.
            if (length_ > kInlineBytes && longMessage_ != nullptr) {
                const int metaType = longMessage_[1];
                std::snprintf(text, sizeof text, "Meta(%d): type: %d, ", dataLength, metaType);
                std::string s = text;
                // Meta types 1 to 7 carry text.
                if (metaType <= 7)
                    s.append(reinterpret_cast<const char*>(longMessage_ + 2), length_ - 2);
                return s;
            }
            std::snprintf(text, sizeof text, "Meta(%d): type: %d, ", dataLength, d1);
            return text;
        }
        // Statuses below 0x80 end here, as does a long event without a block, whose status reads
        // as 0.
        default:
            if (IsHexNamedSystemType(type)) {
                std::snprintf(text, sizeof text, "%02X", type);
                return text;
            }
            return "undefined MIDI message";
    }
}

void CMidiEvent::Dump(std::ostream& out) const {
    out << "Ticks: " << ticks << " | msg(" << length_ << "):" << Describe() << '\n';
}

}  // namespace korvan
