/*
 * Turns a button target and its press or release into the key messages that stand for it. KeyOf
 * picks the key, and KeysForTarget adds what tells apart targets sharing one: Shift for storing a
 * scene, the system flag for a knob jump.
 */
#include "ui/midi_keys.h"

#include "platform/virtual_keys.h"
#include "ui/key_map.h"

namespace korvan {

namespace {
using T = CMidiTarget;

uint32_t KeyOf(const CMidiTarget& t) {
    switch (t.kind) {
        case T::pad:
            return PadKey(t.index);
        case T::centrePad:
            return '5';
        case T::lock:
            return VK_SPACE;
        case T::modifierA:
            return VK_SUBTRACT;
        case T::modifierB:
            return VK_TAB;
        case T::modifierC:
            return VK_DIVIDE;
        case T::play:
            return VK_RETURN;
        case T::stop:
            return VK_ESCAPE;
        // Index 0 is F1 and index 7 is F8, the last variant key of the key map.
        case T::scene:
        case T::storeScene:
            return VK_F1 + uint32_t(t.index);
        case T::timingStart:
            return VK_OEM_3;
        case T::leftKnobLeft:
        case T::leftKnobJumpLeft:
            return VK_LEFT;
        case T::leftKnobRight:
        case T::leftKnobJumpRight:
            return VK_RIGHT;
        case T::rightKnobDown:
        case T::rightKnobJumpDown:
            return VK_DOWN;
        case T::rightKnobUp:
        case T::rightKnobJumpUp:
            return VK_UP;
        case T::panMode:
            return VK_DELETE;
        case T::tempoMode:
            return VK_INSERT;
        case T::volumeMode:
            return VK_PRIOR;
        case T::pitchMode:
            return VK_NEXT;
        case T::clearPerformance:
            return 'Y';
        case T::record:
            return 'R';
        default:
            return 0;
    }
}

// A range test, so the jump kinds must stay contiguous in the enumeration, from leftKnobJumpLeft
// to rightKnobJumpUp.
bool IsJump(T::Kind k) {
    return k >= T::leftKnobJumpLeft && k <= T::rightKnobJumpUp;
}
}  // namespace

std::vector<CTargetKey> KeysForTarget(const CMidiTarget& t, bool down, bool playing) {
    const uint32_t key = KeyOf(t);
    if (key == 0) return {};
    if (t.kind == T::storeScene || t.kind == T::record) {
        if (!down || (t.kind == T::record && playing)) return {};
        const uint32_t held = t.kind == T::record ? VK_CONTROL : VK_SHIFT;
        // The modifier goes down first and up last, so that it is held for both messages of the
        // key.
        return {{held, true}, {key, true}, {key, false}, {held, false}};
    }
    // A jump's release carries the system flag too, matching its press.
    return {{key, down, IsJump(t.kind)}};
}

}  // namespace korvan
