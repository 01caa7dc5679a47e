/*
 * Turns a touched key or mouse position into the button and continuous control it offers, and
 * pairs that with a MIDI message to make a binding. Keys and clicks end in the same kind of touch,
 * so a control is learned alike from either. While armed, the learner keeps the latest touch and
 * the latest message; whichever comes second triggers the attempt, and success disarms it. The map
 * is only read here, so adding the finished binding is left to the caller.
 */
#include "ui/midi_learn.h"

#include "ui/key_map.h"
#include "ui/mixing_screen.h"

namespace korvan {

namespace {
using T = CMidiTarget;

// Mode 1 selects the tempo; any other value falls back to pan. RightKnob splits pitch and volume
// the same way.
CMidiTarget LeftKnob(int mode) {
    return {mode == 1 ? T::knobTempo : T::knobPan, 0};
}
CMidiTarget RightKnob(int mode) {
    return {mode == 1 ? T::knobPitch : T::knobVolume, 0};
}
CLearnTouch Button(T::Kind kind, int index = 0) {
    return {{kind, index}, {}};
}
}  // namespace

// The three code ranges are tested before the switch, and the index is the distance from the start
// of the range: kPlayVariantFirst + 2 gives scene index 2, which the map writes as "scene 3".
CLearnTouch LearnTouchForCommand(uint32_t c, int leftKnobMode, int rightKnobMode) {
    if (c < cmd::kPadCount) return Button(T::pad, int(c));
    if (c >= cmd::kPlayVariantFirst && c < cmd::kPlayVariantFirst + cmd::kVariants)
        return Button(T::scene, int(c - cmd::kPlayVariantFirst));
    if (c >= cmd::kShiftedFFirst && c < cmd::kShiftedFFirst + cmd::kVariants)
        return Button(T::storeScene, int(c - cmd::kShiftedFFirst));
    switch (c) {
        case cmd::kCentrePad:
            return Button(T::centrePad);
        case cmd::kLock:
            return Button(T::lock);
        case cmd::kModifierA:
            return Button(T::modifierA);
        case cmd::kModifierB:
            return Button(T::modifierB);
        case cmd::kModifierC:
            return Button(T::modifierC);
        case cmd::kPlay:
            return Button(T::play);
        case cmd::kStop:
            return Button(T::stop);
        case cmd::kRecord:
            return Button(T::record);
        case cmd::kGrave:
            return Button(T::timingStart);
        case cmd::kLeft:
            return {{T::leftKnobLeft, 0}, LeftKnob(leftKnobMode)};
        case cmd::kRight:
            return {{T::leftKnobRight, 0}, LeftKnob(leftKnobMode)};
        case cmd::kDown:
            return {{T::rightKnobDown, 0}, RightKnob(rightKnobMode)};
        case cmd::kUp:
            return {{T::rightKnobUp, 0}, RightKnob(rightKnobMode)};
        case cmd::kJumpLeft:
            return Button(T::leftKnobJumpLeft);
        case cmd::kJumpRight:
            return Button(T::leftKnobJumpRight);
        case cmd::kJumpDown:
            return Button(T::rightKnobJumpDown);
        case cmd::kJumpUp:
            return Button(T::rightKnobJumpUp);
        case cmd::kPanMode:
            return Button(T::panMode);
        case cmd::kTempoMode:
            return Button(T::tempoMode);
        case cmd::kVolumeMode:
            return Button(T::volumeMode);
        case cmd::kPitchMode:
            return Button(T::pitchMode);
        case cmd::kClearPerformance:
            return Button(T::clearPerformance);
        default:
            return {};
    }
}

// The areas are tried in a fixed order and the first hit wins. A track control other than the four
// knob buttons falls through to the X/Y pad test and otherwise gives an empty touch.
CLearnTouch LearnTouchAt(const CMixingScreen& screen, int x, int y, const CRect* fxPad) {
    switch (screen.HitTransport(x, y)) {
        case CMixingScreen::stopButton:
            return Button(T::stop);
        case CMixingScreen::playButton:
            return Button(T::play);
        case CMixingScreen::recordButton:
            return Button(T::record);
        default:
            break;
    }
    if (const int pad = screen.HitPad(x, y); pad >= 0) return Button(T::pad, pad);
    const int left = screen.LeftKnobMode(), right = screen.RightKnobMode();
    switch (screen.HitTrackControl(x, y)) {
        case CMixingScreen::leftKnobLeft:
            return {{T::leftKnobLeft, 0}, LeftKnob(left)};
        case CMixingScreen::leftKnobRight:
            return {{T::leftKnobRight, 0}, LeftKnob(left)};
        case CMixingScreen::rightKnobDown:
            return {{T::rightKnobDown, 0}, RightKnob(right)};
        case CMixingScreen::rightKnobUp:
            return {{T::rightKnobUp, 0}, RightKnob(right)};
        default:
            break;
    }
    if (fxPad && fxPad->Contains(x, y)) return {{T::xyPress, 0}, {T::xyX, 0}};
    return {};
}

// Writes `binding` only on the paths that return true, so a caller's value survives a pair that
// does not fit.
bool LearnBinding(const CLearnTouch& touch, const CMidiMessage& message, const CMidiMap& map,
                  CMidiBinding& binding) {
    const CMidiMessage::Kind kind = message.MessageKind();
    if (kind == CMidiMessage::noteOff) return false;
    if (kind == CMidiMessage::noteOn) {
        if (touch.button.kind == T::none) return false;
        binding = {CMidiSource::Of(message), touch.button};
        return true;
    }
    if (touch.control.kind != T::none) {
        CMidiTarget target = touch.control;
        // The pad's second controller is its y.
        if (target.kind == T::xyX && map.HasControlFor(T::xyX)) {
            // Moving the x controller once more must not turn it into y. With controller 16 bound
            // to x, 16 gives x again, while 17 on the same channel gives y. SameInput leaves the
            // mode aside, so an x bound as a relative encoder is recognised too.
            const CMidiSource source = CMidiSource::Of(message, CMidiSource::absolute);
            bool sameAsX = false;
            for (const CMidiBinding& b : map.Bindings())
                sameAsX = sameAsX || (b.target.kind == T::xyX && b.source.SameInput(source));
            if (!sameAsX) target.kind = T::xyY;
        }
        // A learned knob or pad axis is bound as absolute whatever the value was; the encoder
        // modes come from the map's text.
        binding = {CMidiSource::Of(message, CMidiSource::absolute), target};
        return true;
    }
    if (touch.button.kind == T::none) return false;
    binding = {CMidiSource::Of(message, CMidiSource::button), touch.button};
    return true;
}

void CMidiLearn::Arm() {
    armed_ = true;
    touch_.reset();
    heard_.reset();
}

void CMidiLearn::Disarm() {
    armed_ = false;
    touch_.reset();
    heard_.reset();
}

CMidiLearn::Result CMidiLearn::Touch(const CLearnTouch& touch, const CMidiMap& map,
                                     CMidiBinding& binding) {
    if (!armed_ || touch.Empty()) return Result::waiting;
    // A later touch replaces an earlier one, whereas an empty touch has already returned and
    // leaves it in place.
    touch_ = touch;
    return heard_ ? Try(map, binding) : Result::waiting;
}

CMidiLearn::Result CMidiLearn::Hear(const CMidiMessage& message, const CMidiMap& map,
                                    CMidiBinding& binding) {
    if (!armed_ || message.MessageKind() == CMidiMessage::noteOff) return Result::waiting;
    heard_ = message;
    return touch_ ? Try(map, binding) : Result::waiting;
}

CMidiLearn::Result CMidiLearn::Try(const CMidiMap& map, CMidiBinding& binding) {
    // Both optionals are dereferenced unchecked, so Touch and Hear call this only when the other
    // half is present. After a misfit the touch stays, ready for the next message.
    if (!LearnBinding(*touch_, *heard_, map, binding)) {
        heard_.reset();
        return Result::noFit;
    }
    Disarm();
    return Result::bound;
}

namespace {
// Built on first use, so it does not depend on the initialisation order of other statics. The
// getter returns a reference to this one string, which a later set changes in place.
std::string& Hint() {
    static std::string hint;
    return hint;
}
}  // namespace

const std::string& MidiLearnTooltipHint() {
    return Hint();
}

void SetMidiLearnTooltipHint(std::string hint) {
    Hint() = std::move(hint);
}

}  // namespace korvan
