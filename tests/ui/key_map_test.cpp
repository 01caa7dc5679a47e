/*
 * Checks the translation of a key, a phase and a keyboard state into a command number and an
 * action for the caller to carry out. Small builder functions set just the flags a case needs, so
 * a held Shift or a set latch has to be written into the state that is passed in. One table test
 * covers single keys phase by phase. The other tests loop over groups that follow a rule, such as
 * pads, function keys and Ctrl letters, or compare whole results where the action matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/virtual_keys.h"
#include "ui/key_map.h"

namespace korvan {
namespace {

// One-letter names keep a table row on one line. The third phase is a key pressed with Alt, which
// may give a different command from a plain press: left gives 83 down but 84 with Alt.
constexpr uint32_t D = kPhaseDown, U = kPhaseUp, A = kPhaseAlt;
constexpr uint32_t N = cmd::kNone;

// One key under one state, with the command expected in each of the three phases. The text in what
// is added to a failure message, since the loop would otherwise not show which row broke.
struct Row {
    const char* what;
    uint32_t key;
    uint32_t down, up, alt;
    CKeyMapState state;
};

CKeyMapState Stopped() {
    return {};
}
CKeyMapState Playing() {
    CKeyMapState s;
    s.playing = true;
    return s;
}
CKeyMapState Shift() {
    CKeyMapState s;
    s.shiftHeld = true;
    return s;
}
CKeyMapState Ctrl() {
    CKeyMapState s;
    s.ctrlHeld = true;
    return s;
}
// The bank flag is set together with playing, so that the same keypad digit can be compared with
// and without the bank while the song plays.
CKeyMapState Bank() {
    CKeyMapState s;
    s.playing = true;
    s.keypadBank = true;
    return s;
}

// Three equal numbers in a row mean that press, release and Alt press all report the command, as
// for tab. A number followed by N, N means that only the press counts, as for backspace.
TEST(KeyMap, EveryRowInItsThreePhases) {
    const std::vector<Row> rows = {
        {"backspace", VK_BACK, 69, N, N, Stopped()},
        {"tab", VK_TAB, 19, 19, 19, Stopped()},
        {"zero", '0', 19, 19, 19, Stopped()},
        {"numeric *", VK_MULTIPLY, 19, 19, 19, Stopped()},
        {"enter", VK_RETURN, 21, N, N, Stopped()},
        {"esc", VK_ESCAPE, 22, N, N, Stopped()},
        {"space", VK_SPACE, 17, 17, 17, Stopped()},
        {"numeric +", VK_ADD, 17, 17, 17, Playing()},
        {"page up", VK_PRIOR, 89, N, N, Stopped()},
        {"page down", VK_NEXT, 90, N, N, Stopped()},
        {"left", VK_LEFT, 83, N, 84, Stopped()},
        {"up", VK_UP, 24, N, 87, Stopped()},
        {"right", VK_RIGHT, 85, N, 86, Stopped()},
        {"down", VK_DOWN, 25, N, 88, Playing()},
        {"insert", VK_INSERT, 94, N, N, Stopped()},
        {"delete", VK_DELETE, 93, N, N, Stopped()},
        {"five", '5', 16, 16, 16, Stopped()},
        {"numeric 5", VK_NUMPAD0 + 5, 16, 16, 16, Playing()},
        {"numeric -", VK_SUBTRACT, 18, 18, 18, Stopped()},
        {"numeric /", VK_DIVIDE, 20, 20, 20, Stopped()},
        {"grave", VK_OEM_3, 82, N, N, Stopped()},
        {"Y", 'Y', 99, N, N, Stopped()},
        {"Ctrl+Y", 'Y', 99, N, N, Ctrl()},
        {"ctrl while playing", VK_CONTROL, 18, 18, 18, Playing()},
        {"shift+8", '8', 19, 19, 19, Shift()},
        {"shift+numeric 8", VK_NUMPAD0 + 8, 19, 19, 19, Shift()},
        {"shift+/", VK_OEM_2, 29, N, N, Shift()},
        {"plain /", VK_OEM_2, N, N, N, Stopped()},
        {"unknown key", VK_HOME, N, N, N, Stopped()},
        {"F9", VK_F1 + 8, N, N, N, Stopped()},
        // Button codes of the on-screen controls.
        {"export", 32775, 32775, 32775, 32775, Stopped()},
        {"play button", 32787, 32787, 32787, 32787, Stopped()},
        {"load button", 32777, 63, 63, 63, Stopped()},
        {"delete button", 32778, 67, 67, 67, Stopped()},
        {"tempo up", 32779, 85, 85, 85, Stopped()},
        {"pan right", 32781, 85, 85, 85, Stopped()},
        {"tempo down", 32780, 83, 83, 83, Stopped()},
        {"pan left", 32782, 83, 83, 83, Stopped()},
        {"volume up", 32783, 24, 24, 24, Stopped()},
        {"pitch up", 32785, 24, 24, 24, Stopped()},
        {"volume down", 32784, 25, 25, 25, Stopped()},
        {"pitch down", 32786, 25, 25, 25, Stopped()},
        {"stop button", 32788, 22, 22, 22, Playing()},
    };
    // Only the command is compared here. A row whose key also returns an action passes whatever
    // that action is.
    for (const Row& r : rows) {
        EXPECT_EQ(TranslateKey(r.key, D, r.state).command, r.down) << r.what;
        EXPECT_EQ(TranslateKey(r.key, U, r.state).command, r.up) << r.what;
        EXPECT_EQ(TranslateKey(r.key, A, r.state).command, r.alt) << r.what;
        // A phase outside the three must give no command, even for button codes such as 32775 that
        // return the same number in D, U and A.
        EXPECT_EQ(TranslateKey(r.key, 7, r.state).command, N) << r.what << ": unknown phase";
    }
}

TEST(KeyMap, PadLettersInBothRingsAndNotWithCtrl) {
    const uint32_t keys[16] = {'I', 'O', 'L', VK_OEM_PERIOD, VK_OEM_COMMA, 'M', 'J', 'U',
                               'E', 'R', 'F', 'V',           'C',          'X', 'S', 'W'};
    for (uint32_t pad = 0; pad < 16; ++pad) {
        for (uint32_t phase : {D, U, A}) {
            EXPECT_EQ(TranslateKey(keys[pad], phase, Stopped()).command, pad) << pad;
            EXPECT_EQ(TranslateKey(keys[pad], phase, Playing()).command, pad) << pad;
        }
        EXPECT_EQ(PadKey(int(pad)), keys[pad]);
        const uint32_t withCtrl = TranslateKey(keys[pad], U, Ctrl()).command;
        EXPECT_EQ(withCtrl, N) << "no pad with Ctrl, pad " << pad;
    }
    EXPECT_EQ(TranslateKey('E', D, Ctrl()).command, N);
    // 16 is one past the last pad, and 0 stands for no key.
    EXPECT_EQ(PadKey(16), 0u);
}

TEST(KeyMap, KeypadRingWithTheBankOffset) {
    // Keypad digit -> pad: 8 at the top, clockwise.
    const std::pair<int, uint32_t> ring[] = {{8, 0}, {9, 1}, {6, 2}, {3, 3},
                                             {2, 4}, {1, 5}, {4, 6}, {7, 7}};
    for (auto [digit, pad] : ring) {
        // The digit row and the numeric keypad must agree. Digit 9 gives pad 1 from either key,
        // and pad 9 with the bank on.
        for (uint32_t vk : {uint32_t('0' + digit), uint32_t(VK_NUMPAD0 + digit)}) {
            for (uint32_t phase : {D, U, A}) {
                EXPECT_EQ(TranslateKey(vk, phase, Playing()).command, pad) << digit;
                EXPECT_EQ(TranslateKey(vk, phase, Bank()).command, pad + 8) << digit;
            }
        }
    }
    // Shift turns only 8 into modifier B.
    EXPECT_EQ(TranslateKey('9', D, Shift()).command, 1u);
}

TEST(KeyMap, FKeysAndShiftedFKeys) {
    // Eight keys fill two adjoining ranges: F1 to F8 give 34 to 41, and with Shift 42 to 49. F3 is
    // 34 + 2 = 36.
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(TranslateKey(VK_F1 + i, D, Stopped()).command, 34 + i);
        EXPECT_EQ(TranslateKey(VK_F1 + i, D, Shift()).command, 42 + i);
        EXPECT_EQ(TranslateKey(VK_F1 + i, U, Stopped()).command, N);
    }
}

TEST(KeyMap, CtrlCommandsGoDownOnly) {
    const std::pair<char, uint32_t> table[] = {
        {'A', 62},    {'B', 99},    {'C', 64},    {'D', 67}, {'F', 32773}, {'I', 63},
        {'N', 59},    {'O', 32771}, {'P', 74},    {'Q', 69}, {'R', 77},    {'S', 32772},
        {'T', 32769}, {'V', 65},    {'W', 32774}, {'X', 66}, {'Z', 68},
    };
    for (auto [key, command] : table) {
        EXPECT_EQ(TranslateKey(uint32_t(key), D, Ctrl()).command, command) << key;
        EXPECT_EQ(TranslateKey(uint32_t(key), A, Ctrl()).command, N) << key;
        // Q is left out because its release has an action of its own, checked in the modifier
        // test. The other letters must return the default result on release, so a stray action
        // fails as well.
        if (key != 'Q') {
            EXPECT_EQ(TranslateKey(uint32_t(key), U, Ctrl()), CKeyResult{}) << key;
        }
    }
    // Without Ctrl the letters that are no pads give nothing.
    EXPECT_EQ(TranslateKey('A', D, Stopped()).command, N);
    EXPECT_EQ(TranslateKey('Z', D, Stopped()).command, N);
}

TEST(KeyMap, ModifierKeysReportWhatTheyChange) {
    EXPECT_EQ(TranslateKey(VK_SHIFT, D, Stopped()), (CKeyResult{N, KeyAction::setShift}));
    EXPECT_EQ(TranslateKey(VK_SHIFT, U, Shift()), (CKeyResult{N, KeyAction::clearShift}));
    EXPECT_EQ(TranslateKey(VK_CONTROL, D, Stopped()), (CKeyResult{N, KeyAction::setCtrl}));
    EXPECT_EQ(TranslateKey(VK_CONTROL, U, Ctrl()), (CKeyResult{N, KeyAction::clearCtrl}));
    // While the song plays Ctrl is a command key, so it returns 18 and leaves the Ctrl flag alone.
    EXPECT_EQ(TranslateKey(VK_CONTROL, D, Playing()), (CKeyResult{18, KeyAction::none}));

    // Shift+"=" is the lock key and its key-up follows the latch.
    CKeyMapState shiftPlay = Shift();
    shiftPlay.playing = true;
    EXPECT_EQ(TranslateKey(VK_OEM_PLUS, D, shiftPlay), (CKeyResult{17, KeyAction::setPlusLatch}));
    // Shift is not set here: once latched, the release still gives 17 even if Shift was let go
    // first. Without the latch the same release gives nothing.
    CKeyMapState latched = Playing();
    latched.plusLatch = true;
    EXPECT_EQ(TranslateKey(VK_OEM_PLUS, U, latched), (CKeyResult{17, KeyAction::clearPlusLatch}));
    EXPECT_EQ(TranslateKey(VK_OEM_PLUS, U, Playing()), CKeyResult{});
    EXPECT_EQ(TranslateKey(VK_OEM_PLUS, D, Playing()), CKeyResult{});

    EXPECT_EQ(TranslateKey('K', U, Ctrl()), (CKeyResult{N, KeyAction::optionsThenClearCtrl}));
    EXPECT_EQ(TranslateKey('K', U, Stopped()), CKeyResult{});
    EXPECT_EQ(TranslateKey('Q', U, Stopped()), (CKeyResult{N, KeyAction::fxParameterDialog}));
    EXPECT_EQ(TranslateKey('Q', U, Playing()), CKeyResult{});
}

TEST(KeyMap, NumLockIsSwitchedBackOnOnlyOnEnhancedKeyboards) {
    CKeyMapState enhanced;
    enhanced.enhancedKeyboard = true;
    // The state decides here, not the phase: an enhanced keyboard gets the action in all three
    // phases, another one gets the default result.
    for (uint32_t phase : {D, U, A}) {
        EXPECT_EQ(TranslateKey(VK_NUMLOCK, phase, enhanced), (CKeyResult{N, KeyAction::numLockOn}));
        EXPECT_EQ(TranslateKey(VK_NUMLOCK, phase, Stopped()), CKeyResult{});
    }
}

}  // namespace
}  // namespace korvan
