// The knob setters: tempo aside, pan, volume and pitch of the track the knobs
// act on, and the messages the MIDI export needs for them.
#include <algorithm>
#include <cmath>

#include "Engine/song.h"
#include "Engine/song_screen.h"
#include "Engine/trk.h"

namespace korvan {

namespace {
constexpr int kPanStep = 9;
constexpr int kPanHigh = 127;
constexpr int kVolumeHigh = 100;
constexpr int kPitchRange = 24;
constexpr uint16_t kBendHigh = 16383;
constexpr uint8_t kPanController = 10;
}  // namespace

// Maps -24..24 semitones onto the 14-bit bend range with 8192 as the centre: 0 gives 24 * 16384 /
// 48 = 8192 and 12 gives 12288. At 24 the result is 16384, one too many for 14 bits, so it is cut
// to 16383.
uint16_t PitchBendValue(int h) {
    h = std::clamp(h, -kPitchRange, kPitchRange);
    const double v = std::round((h + kPitchRange) * 16384.0 / (2 * kPitchRange));
    return static_cast<uint16_t>(std::min(v, static_cast<double>(kBendHigh)));
}

// The knob and the per-track setters both end here, so clamping and export are the same for each;
// only `show` differs. A null or unloaded track is left alone.
void CSong::ApplyPan(CTrk* track, int p, Show show) {
    if (!track || !track->loaded) return;
    p = std::clamp(p, 0, kPanHigh);
    track->SetPan(static_cast<uint32_t>(p));
    if (playing) {
        Fill();
        const int slot = SlotOf(track);
        if (slot >= 0) {
            // The slot number serves as the MIDI channel in the low four bits of the status byte,
            // so a track outside the slots has no channel and sends nothing. DispatchExport drops
            // the message when no export is on.
            const uint8_t msg[3] = {static_cast<uint8_t>(0xB0 | slot), kPanController,
                                    static_cast<uint8_t>(p)};
            DispatchExport(msg, 3, position);
        }
    }
    if (show == Show::yes && screen) screen->ShowPan(p);
}

// Same path as ApplyPan, but no export message is built for a volume change.
void CSong::ApplyVolume(CTrk* track, int v, Show show) {
    if (!track || !track->loaded) return;
    v = std::clamp(v, 0, kVolumeHigh);
    track->SetVolume(static_cast<uint32_t>(v));
    if (playing) Fill();
    if (show == Show::yes && screen) screen->ShowVolume(v);
}

void CSong::ApplyPitch(CTrk* track, int h, Show show) {
    if (!track || !track->loaded) return;
    h = std::clamp(h, -kPitchRange, kPitchRange);
    track->SetPitch(static_cast<int16_t>(h));
    if (playing) {
        Fill();
        const int slot = SlotOf(track);
        if (slot >= 0) {
            const uint16_t bend = PitchBendValue(h);
            // A bend travels as two 7-bit halves, low half first: 12288 becomes 0 and 96, the
            // centre 8192 becomes 0 and 64.
            const uint8_t msg[3] = {static_cast<uint8_t>(0xE0 | slot),
                                    static_cast<uint8_t>(bend & 0x7F),
                                    static_cast<uint8_t>((bend >> 7) & 0x7F)};
            DispatchExport(msg, 3, position);
        }
    }
    // While the pitch effect is held or latched, a new pitch switches it on this track at once: on
    // for any pitch but zero, off at zero. No fresh press of the key is needed.
    if (fxHeld || fxLatched) {
        if (h != 0)
            track->EffectOn();
        else
            track->EffectOff();
    }
    if (show == Show::yes && screen) screen->ShowPitch(h);
}

void CSong::SetPan(int p, Show show) {
    ApplyPan(knobTrack, p, show);
}

void CSong::PanRight() {
    // The step is cut at the end of the range, so 120 goes to 127 and not to 129.
    if (knobTrack) SetPan(std::min(knobTrack->pan + kPanStep, kPanHigh), Show::yes);
}

void CSong::PanLeft() {
    if (knobTrack) SetPan(std::max(knobTrack->pan - kPanStep, 0), Show::yes);
}

void CSong::SetVolume(int v, Show show) {
    ApplyVolume(knobTrack, v, show);
}

// The sum may pass 100 here; ApplyVolume clamps it before it reaches the track.
void CSong::VolumeUp(int n) {
    if (knobTrack) SetVolume(knobTrack->volume + n, Show::yes);
}

void CSong::VolumeDown(int n) {
    if (knobTrack) SetVolume(std::max(knobTrack->volume - n, 0), Show::yes);
}

void CSong::SetPitch(int h, Show show) {
    ApplyPitch(knobTrack, h, show);
}

// Both pitch steps rely on ApplyPitch to hold the result within -24..24.
void CSong::PitchUp(int n) {
    if (knobTrack) SetPitch(knobTrack->pitch + n, Show::yes);
}

void CSong::PitchDown(int n) {
    if (knobTrack) SetPitch(knobTrack->pitch - n, Show::yes);
}

}  // namespace korvan
