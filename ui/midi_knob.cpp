/*
 * Applies a MIDI controller's value to the song's tempo or to the pan, volume or pitch of its knob
 * track. Apply reads the present value through Current, works out the new one and hands it to Set
 * if it differs. Absolute controls are scaled to the knob's range and must first be caught by a
 * CKnobPickup, which prevents jumps; encoders add a signed step to the present value.
 */
#include "ui/midi_knob.h"

#include <algorithm>
#include <cmath>

#include "Engine/song.h"
#include "Engine/trk.h"

namespace korvan {

namespace {
constexpr int kControlHigh = 127;
constexpr int kEncoderCentre = 64;
constexpr int kTempoLowest = 60;
}  // namespace

CKnobRange KnobRange(CMidiTarget::Kind knob) {
    switch (knob) {
        case CMidiTarget::knobTempo:
            // 60 to 187, so one control step is one unit of tempo.
            return {kTempoLowest, kTempoLowest + kControlHigh};
        case CMidiTarget::knobVolume:
            return {0, 100};
        case CMidiTarget::knobPitch:
            return {-24, 24};
        default:
            return {0, kControlHigh};
    }
}

int AbsoluteKnobValue(CMidiTarget::Kind knob, int controlValue) {
    const CKnobRange r = KnobRange(knob);
    const int v = std::clamp(controlValue, 0, kControlHigh);
    // For pitch, 63 and 64 both round to 24 steps above -24, so the middle of the control gives 0.
    return r.low + int(std::lround(double(v) * (r.high - r.low) / kControlHigh));
}

int EncoderDelta(CMidiSource::Mode mode, int controlValue) {
    const int v = std::clamp(controlValue, 0, kControlHigh);
    switch (mode) {
        case CMidiSource::relative:
            // Seven-bit two's complement: 1 is one step up, 127 is 127 - 128 = -1.
            return v < kEncoderCentre ? v : v - 128;
        case CMidiSource::offset:
            return v - kEncoderCentre;
        default:
            return 0;
    }
}

// With the song at 50, a first value of 30 is refused. A following 55 has passed 50 and is taken.
// If the song then moves to 80 by other means, the control has to reach or pass 80 again.
std::optional<int> CKnobPickup::Take(int wanted, int current) {
    const bool passed = heard_ && std::min(lastWanted_, wanted) <= current &&
                        current <= std::max(lastWanted_, wanted);
    const bool kept = caught_ && current == lastSet_;
    heard_ = true;
    lastWanted_ = wanted;
    caught_ = kept || passed || wanted == current;
    if (!caught_) return std::nullopt;
    lastSet_ = wanted;
    return wanted;
}

std::optional<int> CMidiKnobs::Current(const CSong& song, CMidiTarget::Kind knob) {
    // Tempo needs no track. Rounding means that a tempo of 120.4 counts as 120, and a control
    // asking for 120 leaves the fraction alone.
    if (knob == CMidiTarget::knobTempo) return int(std::lround(song.tempo));
    const CTrk* t = song.knobTrack;
    if (!t) return std::nullopt;
    switch (knob) {
        case CMidiTarget::knobPan:
            return int(t->pan);
        case CMidiTarget::knobVolume:
            return int(t->volume);
        case CMidiTarget::knobPitch:
            return int(t->pitch);
        default:
            return std::nullopt;
    }
}

void CMidiKnobs::Set(CSong& song, CMidiTarget::Kind knob, int value) {
    switch (knob) {
        case CMidiTarget::knobTempo:
            song.SetTempo(std::clamp(float(value), CSong::kTempoLow, CSong::kTempoHigh), 1);
            break;
        case CMidiTarget::knobPan:
            song.SetPan(std::clamp(value, 0, 127), CSong::Show::yes);
            break;
        case CMidiTarget::knobVolume:
            song.SetVolume(std::clamp(value, 0, 100), CSong::Show::yes);
            break;
        case CMidiTarget::knobPitch:
            song.SetPitch(std::clamp(value, -24, 24), CSong::Show::yes);
            break;
        default:
            break;
    }
}

void CMidiKnobs::Apply(CSong& song, const CMidiBinding& binding, int controlValue) {
    const CMidiTarget::Kind knob = binding.target.kind;
    if (!binding.target.IsKnob()) return;
    const std::optional<int> current = Current(song, knob);
    if (!current) return;
    int value = 0;
    if (binding.source.mode == CMidiSource::absolute) {
        // One pickup per knob, shared by all bindings to it. The index needs the knob kinds to be
        // consecutive from knobTempo.
        const std::optional<int> taken = pickups_[knob - CMidiTarget::knobTempo].Take(
            AbsoluteKnobValue(knob, controlValue), *current);
        if (!taken) return;
        value = *taken;
    } else {
        const CKnobRange r = KnobRange(knob);
        // An encoder steps over the whole range the knob has, not only the
        // part an absolute control covers.
        const int low = knob == CMidiTarget::knobTempo ? int(CSong::kTempoLow) : r.low;
        const int high = knob == CMidiTarget::knobTempo ? int(CSong::kTempoHigh) : r.high;
        value = std::clamp(*current + EncoderDelta(binding.source.mode, controlValue), low, high);
    }
    // At volume 100 a step of +3 is clamped back to 100, and the song is not called.
    if (value != *current) Set(song, knob, value);
}

}  // namespace korvan
