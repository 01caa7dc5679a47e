/*
 * Turns knob commands, button codes and mouse drags into calls on the song, with the screen's two
 * knob modes deciding which value a knob changes. Perform follows those modes, while
 * PerformButtonCode takes codes that already name the value. A drag works in two parts: Capture
 * stores the values at the press, then Drag computes each new value from that record. The modes
 * and song_.knobTrack are read afresh on each call, and the track may be null.
 */
#include "ui/knob_actions.h"

#include <algorithm>
#include <cmath>

#include "Engine/song.h"
#include "Engine/trk.h"
#include "ui/key_map.h"
#include "ui/mixing_screen.h"

namespace korvan {

namespace {
constexpr int kLeftPan = 0, kLeftTempo = 1;
constexpr int kRightVolume = 0, kRightPitch = 1;
constexpr int kVolumeSteps[] = {25, 50, 75};

// Returns the first step strictly above the volume, so a volume already on a step moves on to the
// next: 50 and 60 both give 75, and 75 or more gives 100. The steps must stay in ascending order
// for this.
int JumpVolumeUp(int v) {
    for (int step : kVolumeSteps)
        if (v < step) return step;
    return CKnobActions::kVolumeHigh;
}

// Walks the same steps from the top and returns the first one strictly below: 60 gives 50, 50
// gives 25, and 25 or less gives 0.
int JumpVolumeDown(int v) {
    for (auto it = std::rbegin(kVolumeSteps); it != std::rend(kVolumeSteps); ++it)
        if (v > *it) return *it;
    return 0;
}
}  // namespace

bool CKnobActions::IsKnobCommand(uint32_t c) {
    // The range test relies on kLeft to kPitchMode being consecutive command numbers; the rest are
    // tested one by one.
    return c == cmd::kUp || c == cmd::kDown || (c >= cmd::kLeft && c <= cmd::kPitchMode) ||
           c == cmd::kPanMode || c == cmd::kTempoMode;
}

bool CKnobActions::IsStep(uint32_t c) {
    return c == cmd::kUp || c == cmd::kDown || c == cmd::kLeft || c == cmd::kRight;
}

void CKnobActions::Perform(uint32_t command) {
    const bool tempoMode = screen_.LeftKnobMode() == kLeftTempo;
    const bool pitchMode = screen_.RightKnobMode() == kRightPitch;
    // Pan and volume jumps start from the current track's value, so they do nothing without a
    // track; tempo jumps don't need one.
    const CTrk* track = song_.knobTrack;
    switch (command) {
        case cmd::kLeft:
            if (tempoMode)
                song_.TempoDown(1.0f);
            else
                song_.PanLeft();
            break;
        case cmd::kRight:
            if (tempoMode)
                song_.TempoUp(1.0f);
            else
                song_.PanRight();
            break;
        // The jump stops at the centre first: pan 100 goes to 63, and from 63 or below it goes to
        // 0. The jump right mirrors this, with 127 as its end.
        case cmd::kJumpLeft:
            if (tempoMode)
                song_.TempoDown(kTempoJump);
            else if (track)
                song_.SetPan(track->pan > kPanCentre ? kPanCentre : 0, CSong::Show::yes);
            break;
        case cmd::kJumpRight:
            if (tempoMode)
                song_.TempoUp(kTempoJump);
            else if (track)
                song_.SetPan(track->pan < kPanCentre ? kPanCentre : kPanHigh, CSong::Show::yes);
            break;
        case cmd::kUp:
            if (pitchMode)
                song_.PitchUp(1);
            else
                song_.VolumeUp(1);
            break;
        case cmd::kDown:
            if (pitchMode)
                song_.PitchDown(1);
            else
                song_.VolumeDown(1);
            break;
        case cmd::kJumpUp:
            if (pitchMode)
                song_.SetPitch(0, CSong::Show::yes);
            else if (track)
                song_.SetVolume(JumpVolumeUp(track->volume), CSong::Show::yes);
            break;
        case cmd::kJumpDown:
            if (pitchMode)
                song_.SetPitch(0, CSong::Show::yes);
            else if (track)
                song_.SetVolume(JumpVolumeDown(track->volume), CSong::Show::yes);
            break;
        case cmd::kVolumeMode:
            screen_.SetRightKnobMode(kRightVolume);
            ShowRight();
            break;
        case cmd::kPitchMode:
            screen_.SetRightKnobMode(kRightPitch);
            ShowRight();
            break;
        case cmd::kPanMode:
            screen_.SetLeftKnobMode(kLeftPan);
            ShowLeft();
            break;
        case cmd::kTempoMode:
            screen_.SetLeftKnobMode(kLeftTempo);
            ShowLeft();
            break;
        default:
            break;
    }
}

// Ignores the knob modes, since the code itself says which value moves; CMixingInput::KnobStepCode
// has already looked at the mode when it chose the code.
void CKnobActions::PerformButtonCode(uint32_t code) {
    switch (code) {
        case cmd::kTempoUpButton:
            song_.TempoUp(1.0f);
            break;
        case cmd::kTempoDownButton:
            song_.TempoDown(1.0f);
            break;
        case cmd::kPanRightButton:
            song_.PanRight();
            break;
        case cmd::kPanLeftButton:
            song_.PanLeft();
            break;
        case cmd::kVolumeUpButton:
            song_.VolumeUp(1);
            break;
        case cmd::kVolumeDownButton:
            song_.VolumeDown(1);
            break;
        case cmd::kPitchUpButton:
            song_.PitchUp(1);
            break;
        case cmd::kPitchDownButton:
            song_.PitchDown(1);
            break;
        default:
            break;
    }
}

// The tempo is cut to a whole number for display only, so 120.9 shows as 120; with no current
// track the pan shows as centred.
void CKnobActions::ShowLeft() {
    if (screen_.LeftKnobMode() == kLeftTempo)
        screen_.ShowTempo(static_cast<int>(std::trunc(song_.tempo)));
    else
        screen_.ShowPan(song_.knobTrack ? song_.knobTrack->pan : kPanCentre);
}

void CKnobActions::ShowRight() {
    const CTrk* t = song_.knobTrack;
    if (screen_.RightKnobMode() == kRightPitch)
        screen_.ShowPitch(t ? t->pitch : 0);
    else
        screen_.ShowVolume(t ? t->volume : CTrk::kDefaultVolume);
}

// With no current track the pan, volume and pitch keep the defaults of CPress; the tempo belongs
// to the song and is taken in either case.
CKnobActions::CPress CKnobActions::Capture(int x) const {
    CPress p;
    p.x = x;
    p.tempo = song_.tempo;
    if (const CTrk* t = song_.knobTrack) {
        p.pan = t->pan;
        p.volume = t->volume;
        p.pitch = t->pitch;
    }
    return p;
}

// Values are counted from the press record rather than from the last move, so repeated calls in
// one drag don't add up. From volume 75, 20 pixels right gives 85 and 60 pixels gives 105, clamped
// to 100. The song is called only if the clamped value differs from the current one.
void CKnobActions::Drag(int control, const CPress& press, int x) {
    const int d = x - press.x;
    const CTrk* t = song_.knobTrack;
    // The right knob and the tempo move one unit for two pixels; the pan one for one.
    const int half = d / 2;
    if (control == CMixingScreen::leftKnobLeft || control == CMixingScreen::leftKnobRight) {
        if (screen_.LeftKnobMode() == kLeftTempo) {
            const float v = std::clamp(press.tempo + static_cast<float>(half), CSong::kTempoLow,
                                       CSong::kTempoHigh);
            if (half != 0 && v != song_.tempo) song_.SetTempo(v, 1);
        } else if (t) {
            const int v = std::clamp(press.pan + d, 0, kPanHigh);
            if (d != 0 && v != t->pan) song_.SetPan(v, CSong::Show::yes);
        }
    } else if (control == CMixingScreen::rightKnobDown || control == CMixingScreen::rightKnobUp) {
        if (!t) return;
        if (screen_.RightKnobMode() == kRightPitch) {
            const int v = std::clamp(press.pitch + half, -kPitchRange, kPitchRange);
            if (half != 0 && v != t->pitch) song_.SetPitch(v, CSong::Show::yes);
        } else {
            const int v = std::clamp(press.volume + half, 0, kVolumeHigh);
            if (half != 0 && v != t->volume) song_.SetVolume(v, CSong::Show::yes);
        }
    }
}

}  // namespace korvan
