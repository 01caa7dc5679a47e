/*
 * Turns one key event and the held-key state into a command code and an action, changing nothing
 * itself. TranslateKey tries groups of keys in a fixed order and returns at the first match:
 * button codes, keys that ignore the phase, digits, modifier keys, keys that act on press, Alt
 * arrows, and last the letters. The caller must apply the returned action to its state before the
 * next key, since Shift, Ctrl and the plus latch are read from there.
 */
#include "ui/key_map.h"

#include "platform/virtual_keys.h"

namespace korvan {

namespace {

// Tracks 0 to 7 are the right ring, 8 to 15 the left ring, each clockwise from the top.
constexpr uint32_t kPadKeys[cmd::kPadCount] = {
    'I', 'O', 'L', VK_OEM_PERIOD, VK_OEM_COMMA, 'M', 'J', 'U',
    'E', 'R', 'F', 'V',           'C',          'X', 'S', 'W',
};

// Returns -1 for a key that plays no pad, since 0 is itself a pad.
int PadOfKey(uint32_t vk) {
    for (uint32_t i = 0; i < cmd::kPadCount; ++i)
        if (kPadKeys[i] == vk) return int(i);
    return -1;
}

// The keypad's digits laid out as the right ring: 8 at the top, clockwise.
// -1 for "5" and "0", which are not pads.
constexpr int kKeypadPad[10] = {-1, 5, 4, 3, 6, -1, 2, 7, 0, 1};

struct CtrlCommand {
    uint32_t key;
    uint32_t command;
};
// Searched only for presses with ctrlHeld set; a letter absent here, such as Ctrl+E, then does
// nothing rather than play its pad.
constexpr CtrlCommand kCtrlCommands[] = {
    {'A', cmd::kSelectAll}, {'B', cmd::kClearPerformance},
    {'C', cmd::kCopyTrack}, {'D', cmd::kDeleteTrack},
    {'F', cmd::kOptions},   {'I', cmd::kLoadTrack},
    {'N', cmd::kNewMix},    {'O', cmd::kOpenMix},
    {'P', cmd::kCtrlP},     {'Q', cmd::kRedrawPage},
    {'R', cmd::kRecord},    {'S', cmd::kSaveMix},
    {'T', cmd::kCtrlT},     {'V', cmd::kPasteTrack},
    {'W', cmd::kSaveMixAs}, {'X', cmd::kCutTrack},
    {'Z', cmd::kCtrlZ},
};

// The button codes that stand for a command in every phase.
struct ButtonCode {
    uint32_t code;
    uint32_t command;
};
// These codes start at 32775, above the virtual-key range, so both kinds can share the vk
// argument. Several buttons may give one command: tempo up and pan right both become kRight.
constexpr ButtonCode kButtonCodes[] = {
    {cmd::kExport, cmd::kExport},         {cmd::kPlayButton, cmd::kPlayButton},
    {cmd::kLoadButton, cmd::kLoadTrack},  {cmd::kDeleteButton, cmd::kDeleteTrack},
    {cmd::kTempoUpButton, cmd::kRight},   {cmd::kPanRightButton, cmd::kRight},
    {cmd::kTempoDownButton, cmd::kLeft},  {cmd::kPanLeftButton, cmd::kLeft},
    {cmd::kVolumeUpButton, cmd::kUp},     {cmd::kPitchUpButton, cmd::kUp},
    {cmd::kVolumeDownButton, cmd::kDown}, {cmd::kPitchDownButton, cmd::kDown},
    {cmd::kStopButton, cmd::kStop},
};

constexpr bool ValidPhase(uint32_t phase) {
    return phase == kPhaseDown || phase == kPhaseUp || phase == kPhaseAlt;
}

CKeyResult Command(uint32_t c) {
    return {c, KeyAction::none};
}

// Carries kNone (26) rather than 0, because command 0 is the first pad.
const CKeyResult kNothing{};

}  // namespace

uint32_t PadKey(int pad) {
    return pad >= 0 && pad < int(cmd::kPadCount) ? kPadKeys[pad] : 0;
}

CKeyResult TranslateKey(uint32_t vk, uint32_t phase, const CKeyMapState& s) {
    if (!ValidPhase(phase)) return kNothing;
    const bool down = phase == kPhaseDown;
    const bool up = phase == kPhaseUp;
    const bool alt = phase == kPhaseAlt;

    for (const ButtonCode& b : kButtonCodes)
        if (b.code == vk) return Command(b.command);

    // Keys that give the same command in every phase.
    switch (vk) {
        case VK_TAB:
        case VK_0:
        case VK_MULTIPLY:
            return Command(cmd::kModifierB);
        case VK_SPACE:
        case VK_ADD:
            return Command(cmd::kLock);
        case '5':
        case VK_NUMPAD0 + 5:
            return Command(cmd::kCentrePad);
        case VK_SUBTRACT:
            return Command(cmd::kModifierA);
        case VK_DIVIDE:
            return Command(cmd::kModifierC);
        case VK_NUMLOCK:
            // Asks the caller to switch Num Lock on again; with it off, Windows sends the keypad
            // digits as arrow and navigation codes.
            return {cmd::kNone, s.enhancedKeyboard ? KeyAction::numLockOn : KeyAction::none};
        default:
            break;
    }

    // The keypad digits and the digit row: pads of the keypad ring.
    int digit = -1;
    // 5 has already returned as the centre pad and 0 is not matched, so only ring digits reach the
    // table.
    if (vk >= '1' && vk <= '9') digit = int(vk - '0');
    if (vk >= VK_NUMPAD0 + 1 && vk <= VK_NUMPAD0 + 9) digit = int(vk - VK_NUMPAD0);
    if (digit > 0) {
        // Shift+8 gives the same command as VK_MULTIPLY, so this test must come before the pad
        // lookup.
        if (digit == 8 && s.shiftHeld) return Command(cmd::kModifierB);
        const int pad = kKeypadPad[digit];
        if (pad < 0) return kNothing;
        // Digit 6 is pad 2, or pad 10 with the keypad bank set.
        return Command(uint32_t(pad + (s.keypadBank ? 8 : 0)));
    }

    switch (vk) {
        case VK_SHIFT:
            if (down) return {cmd::kNone, KeyAction::setShift};
            if (up) return {cmd::kNone, KeyAction::clearShift};
            return kNothing;
        case VK_CONTROL:
            // While playing Ctrl is modifier A; while stopped it only makes
            // the letters Ctrl commands.
            if (s.playing) return Command(cmd::kModifierA);
            if (down) return {cmd::kNone, KeyAction::setCtrl};
            if (up) return {cmd::kNone, KeyAction::clearCtrl};
            return kNothing;
        case VK_OEM_PLUS:
            // The latch pairs the release with the press: if Shift is let go first, releasing plus
            // still sends kLock. Plus pressed without Shift sets no latch and sends nothing.
            if (down && s.shiftHeld) return {cmd::kLock, KeyAction::setPlusLatch};
            if (up && s.plusLatch) return {cmd::kLock, KeyAction::clearPlusLatch};
            return kNothing;
        default:
            break;
    }

    // Tested before the Ctrl branch, so these keys act the same with Ctrl held.
    if (down) {
        switch (vk) {
            case VK_BACK:
                return Command(cmd::kRedrawPage);
            case VK_RETURN:
                return Command(cmd::kPlay);
            case VK_ESCAPE:
                return Command(cmd::kStop);
            case VK_PRIOR:
                return Command(cmd::kVolumeMode);
            case VK_NEXT:
                return Command(cmd::kPitchMode);
            case VK_LEFT:
                return Command(cmd::kLeft);
            case VK_UP:
                return Command(cmd::kUp);
            case VK_RIGHT:
                return Command(cmd::kRight);
            case VK_DOWN:
                return Command(cmd::kDown);
            case VK_INSERT:
                return Command(cmd::kTempoMode);
            case VK_DELETE:
                return Command(cmd::kPanMode);
            case VK_OEM_2:
                return s.shiftHeld ? Command(cmd::kHelpPicture) : kNothing;
            case VK_OEM_3:
                return Command(cmd::kGrave);
            case 'Y':
                return Command(cmd::kClearPerformance);
            default:
                break;
        }
        // F3 gives 34 + 2 = 36 and Shift+F3 gives 42 + 2 = 44; F9 and above are not taken.
        if (vk >= VK_F1 && vk < VK_F1 + cmd::kVariants)
            return Command((s.shiftHeld ? cmd::kShiftedFFirst : cmd::kPlayVariantFirst) +
                           (vk - VK_F1));
    }
    if (alt) {
        switch (vk) {
            case VK_LEFT:
                return Command(cmd::kJumpLeft);
            case VK_UP:
                return Command(cmd::kJumpUp);
            case VK_RIGHT:
                return Command(cmd::kJumpRight);
            case VK_DOWN:
                return Command(cmd::kJumpDown);
            default:
                break;
        }
    }

    if (s.ctrlHeld) {
        if (down)
            for (const CtrlCommand& c : kCtrlCommands)
                if (c.key == vk) return Command(c.command);
        if (up && vk == 'K' && !s.playing) return {cmd::kNone, KeyAction::optionsThenClearCtrl};
    } else {
        // There is no phase test here: press, release and Alt press all send the pad's code, so
        // the result alone does not tell them apart.
        const int pad = PadOfKey(vk);
        if (pad >= 0) return Command(uint32_t(pad));
    }
    // Q is not a pad letter, so its release gets this far; pressing it without Ctrl does nothing.
    if (up && vk == 'Q' && !s.playing) return {cmd::kNone, KeyAction::fxParameterDialog};
    return kNothing;
}

}  // namespace korvan
