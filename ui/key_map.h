// The one key map of the mixing page: a virtual-key code (or a button code of
// the on-screen controls) with its phase and the held modifiers becomes one
// command code. Pure: what the key changes in the input state comes back as
// an action for the caller to carry out.
#pragma once

#include <cstdint>

namespace korvan {

// Phases of a key.
inline constexpr uint32_t kPhaseUp = 24;
inline constexpr uint32_t kPhaseDown = 25;
inline constexpr uint32_t kPhaseAlt = 96;  // a system key-down, Alt held

// Command codes of the mixing page.
namespace cmd {
inline constexpr uint32_t kPadFirst = 0;  // 0 to 15: the track pads
inline constexpr uint32_t kPadCount = 16;
inline constexpr uint32_t kCentrePad = 16;
inline constexpr uint32_t kLock = 17;
inline constexpr uint32_t kModifierA = 18;
inline constexpr uint32_t kModifierB = 19;
inline constexpr uint32_t kModifierC = 20;
inline constexpr uint32_t kPlay = 21;
inline constexpr uint32_t kStop = 22;
inline constexpr uint32_t kUp = 24;
inline constexpr uint32_t kDown = 25;
inline constexpr uint32_t kNone = 26;
inline constexpr uint32_t kHelpPicture = 29;
inline constexpr uint32_t kPlayVariantFirst = 34;  // F1 to F8
inline constexpr uint32_t kShiftedFFirst = 42;     // Shift+F1 to Shift+F8
inline constexpr uint32_t kVariants = 8;
inline constexpr uint32_t kNewMix = 59;
inline constexpr uint32_t kSelectAll = 62;
inline constexpr uint32_t kLoadTrack = 63;
inline constexpr uint32_t kCopyTrack = 64;
inline constexpr uint32_t kPasteTrack = 65;
inline constexpr uint32_t kCutTrack = 66;
inline constexpr uint32_t kDeleteTrack = 67;
inline constexpr uint32_t kCtrlZ = 68;
inline constexpr uint32_t kRedrawPage = 69;
inline constexpr uint32_t kCtrlP = 74;
inline constexpr uint32_t kRecord = 77;
inline constexpr uint32_t kGrave = 82;
inline constexpr uint32_t kLeft = 83;
inline constexpr uint32_t kJumpLeft = 84;
inline constexpr uint32_t kRight = 85;
inline constexpr uint32_t kJumpRight = 86;
inline constexpr uint32_t kJumpUp = 87;
inline constexpr uint32_t kJumpDown = 88;
inline constexpr uint32_t kVolumeMode = 89;
inline constexpr uint32_t kPitchMode = 90;
inline constexpr uint32_t kQuit = 91;
inline constexpr uint32_t kPadMarker = 92;
inline constexpr uint32_t kPanMode = 93;
inline constexpr uint32_t kTempoMode = 94;
inline constexpr uint32_t kRedrawFromMouse = 98;
inline constexpr uint32_t kClearPerformance = 99;
inline constexpr uint32_t kCtrlT = 32769;
inline constexpr uint32_t kOpenMix = 32771;
inline constexpr uint32_t kSaveMix = 32772;
inline constexpr uint32_t kOptions = 32773;
inline constexpr uint32_t kSaveMixAs = 32774;
inline constexpr uint32_t kExport = 32775;
// Button codes of the on-screen controls, translated again by the key map.
inline constexpr uint32_t kLoadButton = 32777;
inline constexpr uint32_t kDeleteButton = 32778;
inline constexpr uint32_t kTempoUpButton = 32779;
inline constexpr uint32_t kTempoDownButton = 32780;
inline constexpr uint32_t kPanRightButton = 32781;
inline constexpr uint32_t kPanLeftButton = 32782;
inline constexpr uint32_t kVolumeUpButton = 32783;
inline constexpr uint32_t kVolumeDownButton = 32784;
inline constexpr uint32_t kPitchUpButton = 32785;
inline constexpr uint32_t kPitchDownButton = 32786;
inline constexpr uint32_t kPlayButton = 32787;
inline constexpr uint32_t kStopButton = 32788;
inline constexpr uint32_t kQuitButton = 32804;
}  // namespace cmd

// The input state the key map reads.
struct CKeyMapState {
    bool ctrlHeld = false;
    bool shiftHeld = false;
    bool plusLatch = false;
    bool playing = false;
    // Either of the song's keypad-bank flags is set: the keypad plays pads 8 to 15.
    bool keypadBank = false;
    // The keyboard has a separate Num Lock that is switched back on.
    bool enhancedKeyboard = false;
};

// What the key changes besides its command.
enum class KeyAction : uint8_t {
    none,
    setShift,
    clearShift,
    setCtrl,
    clearCtrl,
    setPlusLatch,
    clearPlusLatch,
    numLockOn,
    // Ctrl+K released while stopped: the Options dialog, then Ctrl counts as released.
    optionsThenClearCtrl,
    // Q released while stopped: the real-time effect parameter dialog.
    fxParameterDialog,
};

struct CKeyResult {
    uint32_t command = cmd::kNone;
    KeyAction action = KeyAction::none;
    bool operator==(const CKeyResult&) const = default;
};

CKeyResult TranslateKey(uint32_t virtualKey, uint32_t phase, const CKeyMapState& state);

// The letter (or "," ".") that plays pad `pad`; 0 for no pad.
uint32_t PadKey(int pad);

}  // namespace korvan
