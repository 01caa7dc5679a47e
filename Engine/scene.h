// A scene record: a snapshot of the live state of all 16 slots as 79 signed
// 16-bit values. The song keeps eight of them for the F-keys, one that the
// break modifier restores, and one live record the screen draws from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvan {

class CScene {
  public:
    static constexpr int kValues = 79;
    static constexpr int kSlots = 16;

    // Value indices.
    static constexpr int kStateWord = 0;  // 0 to 15: each slot's state word
    static constexpr int kTimingState = 16;
    static constexpr int kCurrentTrack = 17;
    static constexpr int kFxOn = 18;  // held or latched
    static constexpr int kFxLatched = 19;
    static constexpr int kFxHeld = 20;
    static constexpr int kBankOn = 21;
    static constexpr int kBankLatched = 22;
    static constexpr int kBankHeld = 23;
    static constexpr int kBreakOn = 24;
    static constexpr int kBreakLatched = 25;
    static constexpr int kBreakHeld = 26;
    static constexpr int kLockHeld = 27;
    static constexpr int kVolume = 28;  // 28 to 43
    static constexpr int kPan = 44;     // 44 to 59
    static constexpr int kPitch = 60;   // 60 to 75
    static constexpr int kTempo = 76;

    static constexpr int16_t kNewTimingState = 1;
    static constexpr int16_t kNewVolume = 75;
    static constexpr int16_t kNewPan = 63;
    static constexpr int16_t kNewPitch = 0;

    // The live modifiers a capture records.
    struct Modifiers {
        int32_t fxHeld = 0, fxLatched = 0;
        int32_t bankHeld = 0, bankLatched = 0;
        int32_t breakHeld = 0, breakLatched = 0;
        int32_t lockHeld = 0;
    };

    CScene() { values.fill(0); }

    // A new record: the slots' state words, timing state 1, the default
    // volumes, pans and pitches, the tempo as a whole number, zeros elsewhere.
    void MakeNew(const std::array<uint16_t, kSlots>& stateWords, float tempo);
    // Values 0 to 27: state words, timing track state, current track and the
    // modifier flags.
    void Capture(const std::array<uint16_t, kSlots>& stateWords, uint16_t timingState,
                 uint16_t currentTrack, const Modifiers& modifiers);
    // True when at least one state word has `loaded`: only then may the
    // record be applied.
    bool AnyLoaded() const;

    uint16_t StateWord(int slot) const { return static_cast<uint16_t>(values[kStateWord + slot]); }
    int16_t Volume(int slot) const { return values[kVolume + slot]; }
    int16_t Pan(int slot) const { return values[kPan + slot]; }
    int16_t Pitch(int slot) const { return values[kPitch + slot]; }
    int16_t Tempo() const { return values[kTempo]; }

    int16_t& operator[](int i) { return values[static_cast<size_t>(i)]; }
    int16_t operator[](int i) const { return values[static_cast<size_t>(i)]; }
    bool operator==(const CScene&) const = default;

    std::array<int16_t, kValues> values;
};

// The whole-number tempo a scene holds, within what 16 bits carry.
int16_t SceneTempo(float tempo);

}  // namespace korvan
