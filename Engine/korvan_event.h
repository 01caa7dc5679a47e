// One performance event, and the track state word it carries. A direction
// track embeds one of these as its live state; the recorder writes lists of
// them and playback turns them back into track commands.
#pragma once

#include <cstdint>
#include <ostream>

#include "Engine/serial_object.h"

namespace korvan {

class CArchive;

class CKorvanEvent : public CObject {
    KORVAN_DECLARE_SERIAL(CKorvanEvent)

  public:
    // Event types.
    static constexpr uint16_t typeState = 1;   // value: the track's state word
    static constexpr uint16_t typeTempo = 2;   // tempo: beats per minute, 0.0 ends the performance
    static constexpr uint16_t typePan = 3;     // value: 0 to 127
    static constexpr uint16_t typeVolume = 4;  // value: 0 to 100
    static constexpr uint16_t typePitch = 5;   // value: -24 to +24 semitones

    // State word bits. The low byte is the playing state, the high byte the slot.
    static constexpr uint16_t playingBit = 0x0001;
    static constexpr uint16_t lockedBit = 0x0002;
    static constexpr uint16_t breakOnBit = 0x0004;
    static constexpr uint16_t fxOnBit = 0x0008;
    static constexpr uint16_t keyDownBit = 0x0010;
    static constexpr uint16_t loadedBit = 0x0100;
    static constexpr uint16_t selectedBit = 0x0200;
    static constexpr uint16_t playStateMask = 0x00FF;

    static constexpr uint16_t currentVersion = 1;

    CKorvanEvent() = default;
    // Types 1, 3, 4 and 5; `value` is the state word or the signed setting.
    CKorvanEvent(int32_t ticks, uint16_t type, uint16_t track, int32_t value);
    // Type 2.
    CKorvanEvent(int32_t ticks, uint16_t type, double tempo);
    CKorvanEvent(const CKorvanEvent&) = default;
    CKorvanEvent& operator=(const CKorvanEvent&) = default;

    uint16_t GetVersion() const { return version; }
    bool IsValid() const { return valid; }
    uint16_t GetType() const { return type; }
    uint16_t GetTrack() const { return track; }
    // The state word (type 1), or pan and volume (types 3, 4).
    uint16_t GetValue() const { return value; }
    // The value read as signed: the pitch of a type-5 event.
    int16_t GetSignedValue() const { return static_cast<int16_t>(value); }
    double GetTempo() const { return tempo; }
    int32_t GetTicks() const { return ticks; }

    // Bit tests on the state word, each 0 or 1.
    int IsPlaying() const { return (value & playingBit) ? 1 : 0; }
    int IsLocked() const { return (value & lockedBit) ? 1 : 0; }
    int IsBreakOn() const { return (value & breakOnBit) ? 1 : 0; }
    int IsFxOn() const { return (value & fxOnBit) ? 1 : 0; }
    int IsKeyDown() const { return (value & keyDownBit) ? 1 : 0; }
    int IsLoaded() const { return (value & loadedBit) ? 1 : 0; }
    int IsSelected() const { return (value & selectedBit) ? 1 : 0; }

    // Bit changes. Lock, break and pitch effect change only a playing track.
    void SetPlaying() { value |= playingBit; }
    void ClearPlayState() { value &= static_cast<uint16_t>(~playStateMask); }
    void SetLocked();
    void ClearLocked();
    void SetBreakOn();
    void ClearBreakOn();
    void SetFxOn();
    void ClearFxOn();
    void SetKeyDown() { value |= keyDownBit; }
    void ClearKeyDown() { value &= static_cast<uint16_t>(~keyDownBit); }
    void SetLoaded() { value |= loadedBit; }
    void ClearLoaded() { value &= static_cast<uint16_t>(~loadedBit); }
    void SetSelected() { value |= selectedBit; }
    void ClearSelected() { value &= static_cast<uint16_t>(~selectedBit); }
    // Clears the playing state and the slot bits.
    void Reset();

    // Takes type, track, value, tempo and ticks; keeps its own version and valid.
    void CopyFrom(const CKorvanEvent& other);

    // The indicator light (1 to 9) the screen shows for this state word.
    int LightIndex() const { return LightIndexOf(value); }
    static int LightIndexOf(uint16_t stateWord);

    void Serialize(CArchive& ar) override;
    void Dump(std::ostream& out) const override;

    // Compares the five event fields (not version or valid).
    bool SameEventAs(const CKorvanEvent& other) const;

  private:
    uint16_t version = currentVersion;
    bool valid = true;
    uint16_t type = 0;
    uint16_t track = 0;
    uint16_t value = 0;
    double tempo = 0.0;
    int32_t ticks = 0;
};

// Play states the track operations leave in the direction track's `playState`.
constexpr uint16_t kPlayStateFromTop = 0;  // start again from the top of the pattern
constexpr uint16_t kPlayStatePlaying = 1;
constexpr uint16_t kPlayStateStopping = 7;  // note-offs go out, then silent

// What one track operation did.
struct CTrackStateChange {
    bool performed = false;  // the operation's condition held (lock only while playing, ...)
    bool wordChanged = false;
    bool playStateChanged = false;
};

// The ten track operations: the only ways a track's live state word changes.
// The direction track calls them on its embedded event and its `playState`;
// its own lock and pitch-effect flags follow `performed`.
struct CTrackStateOps {
    static CTrackStateChange Start(CKorvanEvent& state, uint16_t& playState);
    static CTrackStateChange Stop(CKorvanEvent& state, uint16_t& playState);
    static CTrackStateChange KeyDown(CKorvanEvent& state, uint16_t& playState);
    static CTrackStateChange KeyUp(CKorvanEvent& state, uint16_t& playState);
    static CTrackStateChange Lock(CKorvanEvent& state, uint16_t& playState);
    static CTrackStateChange Unlock(CKorvanEvent& state, uint16_t& playState);
    static CTrackStateChange BreakOn(CKorvanEvent& state, uint16_t& playState);
    static CTrackStateChange BreakOff(CKorvanEvent& state, uint16_t& playState);
    // The track object checks that its pitch is not 0 before it calls this.
    static CTrackStateChange PitchEffectOn(CKorvanEvent& state, uint16_t& playState);
    static CTrackStateChange PitchEffectOff(CKorvanEvent& state, uint16_t& playState);
};

}  // namespace korvan
