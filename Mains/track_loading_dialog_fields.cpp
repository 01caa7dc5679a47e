// The track loading dialog's text fields and the four messages it sends
// itself: the half steps and the time ratio with their limits, time shift,
// loop length and the wave fields, read into the state and shown from the
// dialog's track.
#include <algorithm>
#include <cmath>
#include <string>

#include "Engine/song.h"
#include "Engine/track_loader.h"
#include "Engine/trk.h"
#include "Mains/mix_commands.h"
#include "Mains/track_loading_dialog.h"

namespace korvan {

// ---- fields --------------------------------------------------------------------

void CTrackLoadingDialog::ShowHalfSteps(double h) {
    fields_[halfSteps] = Shown("%3.2f", h);
}

void CTrackLoadingDialog::ShowRatio(double r) {
    fields_[ratio] = Shown("%5.4f", r);
}

// A text that does not parse gives `fallback` with no sign of failure, so callers that rewrite bad
// entries ask Readable as well.
double CTrackLoadingDialog::ReadField(Field field, double fallback) const {
    double value = 0;
    return ParseNumber(fields_[field], value) ? value : fallback;
}

bool CTrackLoadingDialog::Readable(Field field) const {
    double value = 0;
    return ParseNumber(fields_[field], value);
}

// Keeps the raw text without limiting it, so a half-typed entry is not rewritten while typing goes
// on; CommitField or GetDsp turns it into a number. The loop length is marked as typed so that a
// load with the dialog's settings puts it on the new track.
void CTrackLoadingDialog::SetFieldText(Field field, const std::string& text) {
    if (field < 0 || field >= kFieldCount) return;
    fields_[field] = text;
    if (field == loopLength) loopEdited_ = true;
    MarkChanged();
}

void CTrackLoadingDialog::CommitField(Field field) {
    switch (field) {
        case halfSteps: {
            const double h = ReadField(halfSteps, 0.0);
            const double limited = LimitHalfSteps(h);
            // A text that is no number reads as 0.0, which can pass the limits unchanged; without
            // the Readable test it would stay in the field.
            if (limited != h || !Readable(halfSteps)) ShowHalfSteps(limited);
            if (!state_.autoPitch) state_.pitchRatio = HalfStepsToPitchRatio(limited);
            break;
        }
        case ratio: {
            const double r = ReadField(ratio, 1.0);
            const double limited = LimitTimeRatio(r);
            if (limited != r || !Readable(ratio)) ShowRatio(limited);
            if (!state_.autoTime) state_.timeRatio = limited;
            break;
        }
        case timeShift: {
            // The limits are symmetric because the track holds the shift negated, and -2147483648
            // has no positive counterpart in 32 bits. Fractions are dropped: 12.9 becomes 12.
            const double t =
                std::clamp(std::trunc(ReadField(timeShift, 0.0)), -2147483647.0, 2147483647.0);
            state_.timeShift = int32_t(t);
            fields_[timeShift] = std::to_string(state_.timeShift);
            break;
        }
        case loopLength: {
            // Zero is allowed and asks for no length: UpdateMessage then leaves the track's own.
            // An entry of 12000 becomes 9999.
            const double b =
                std::clamp(std::trunc(ReadField(loopLength, 0.0)), 0.0, double(kMostLoopBeats));
            state_.loopBeats = uint16_t(b);
            fields_[loopLength] = std::to_string(state_.loopBeats);
            break;
        }
        case wavTempo: {
            // An unreadable entry falls back to the tempo last held. The field shows one decimal,
            // so 120.26 is stored but shown as 120.3, and the next commit reads 120.3 back.
            const double t = std::clamp(ReadField(wavTempo, double(state_.wavTempo)),
                                        double(CSong::kTempoLow), double(CSong::kTempoHigh));
            state_.wavTempo = float(t);
            fields_[wavTempo] = Shown("%5.1f", t);
            break;
        }
        case wavLoop: {
            // At least one beat, because Load can pass this count negated as the wave tempo, where
            // 0.0 is what it passes with the tempo switched off.
            const double b =
                std::clamp(std::trunc(ReadField(wavLoop, 1.0)), 1.0, double(kMostLoopBeats));
            state_.wavLoopBeats = uint16_t(b);
            fields_[wavLoop] = std::to_string(state_.wavLoopBeats);
            break;
        }
        default:
            break;
    }
}

// ---- the four messages ---------------------------------------------------------

void CTrackLoadingDialog::Send(uint32_t message) {
    if (message == getDsp_)
        GetDsp();
    else if (message == setDsp_)
        SetDsp();
    else if (message == update_)
        UpdateMessage();
    else if (message == new_)
        NewMessage();
}

// Unlike CommitField, this sets both ratios even when they are automatic, so Load and FieldsDiffer
// work from a settled state. Automatic pitch counts as zero half steps and its field is rewritten
// to say so.
void CTrackLoadingDialog::GetDsp() {
    double h = 0.0;
    if (state_.autoPitch) {
        fields_[halfSteps] = "0.0";
    } else {
        h = ReadField(halfSteps, 0.0);
        const double limited = LimitHalfSteps(h);
        if (limited != h || !Readable(halfSteps)) ShowHalfSteps(limited);
        h = limited;
    }
    if (state_.autoTime) {
        // The field's text is not touched here, so a GetDsp after automatic time is switched off
        // reads it again.
        state_.timeRatio = 1.0;
    } else {
        const double r = ReadField(ratio, 1.0);
        const double limited = LimitTimeRatio(r);
        if (limited != r || !Readable(ratio)) ShowRatio(limited);
        state_.timeRatio = limited;
    }
    state_.pitchRatio = HalfStepsToPitchRatio(h);
    // The other fields as they were last typed.
    for (Field f : {timeShift, loopLength, wavTempo, wavLoop}) CommitField(f);
}

// Takes the two automatic settings from the track as well, which is why Load saves and restores
// them around this call when it loads with the dialog's settings. Without a track the state's own
// ratios are shown.
void CTrackLoadingDialog::SetDsp() {
    const CTrk* track = state_.dlgTrack;
    if (track) {
        state_.pitchRatio = track->pitchRatio;
        state_.timeRatio = track->timeRatio;
        state_.autoPitch = track->autoPitch != 0;
        state_.autoTime = track->autoTime != 0;
    }
    ShowHalfSteps(PitchRatioToHalfSteps(state_.pitchRatio));
    ShowRatio(state_.timeRatio);
    // The state holds exactly what is shown.
    state_.pitchRatio = HalfStepsToPitchRatio(LimitHalfSteps(ReadField(halfSteps, 0.0)));
    // A ratio of 1.23456 is shown as 1.2346 and held as 1.2346, so reading the untouched field
    // again gives the same number.
    state_.timeRatio = LimitTimeRatio(ReadField(ratio, 1.0));
}

void CTrackLoadingDialog::SetLongReleaseOnTrack() {
    CTrk* track = state_.dlgTrack;
    if (!track) return;
    const int32_t on = state_.longRelease ? 1 : 0;
    if (track->direction) track->direction->longRelease = on;
    if (track->player) track->player->longRelease = on;
}

// When both messages are sent this one goes first, as in Preview: NewMessage would otherwise
// replace the state with the track's old values before they were applied.
void CTrackLoadingDialog::UpdateMessage() {
    CTrk* track = state_.dlgTrack;
    if (!HasData(track)) return;
    track->SetTimeShift(-state_.timeShift);
    if (state_.loopBeats > 0 && state_.loopBeats != track->LoopBeats())
        track->SetLoopBeats(state_.loopBeats);
    SetLongReleaseOnTrack();
    CSong* song = host_.mix ? host_.mix->Song() : nullptr;
    const float tempo = song && song->tempoSet ? song->tempo : track->tempo;
    track->SetSyncStart(state_.syncStart ? 1 : 0, tempo);
}

void CTrackLoadingDialog::NewMessage() {
    const CTrk* track = state_.dlgTrack;
    if (HasData(track)) {
        state_.timeShift = -track->timeShift;
        // Capped before narrowing: 70000 beats would wrap to 4464 in 16 bits, but become 9999
        // here.
        state_.loopBeats = uint16_t(std::min<uint32_t>(track->LoopBeats(), kMostLoopBeats));
        state_.longRelease = track->direction && track->direction->longRelease != 0;
        if (track->fromWave == 1) {
            state_.wavTempo = track->tempo;
            state_.wavLoopBeats = std::max<uint16_t>(state_.loopBeats, 1);
        }
    }
    fields_[timeShift] = std::to_string(state_.timeShift);
    fields_[loopLength] = std::to_string(state_.loopBeats);
    // The length now shown was not typed, so a later load must not put it on another track.
    loopEdited_ = false;
    fields_[wavTempo] = Shown("%5.1f", double(state_.wavTempo));
    fields_[wavLoop] = std::to_string(state_.wavLoopBeats);
}

}  // namespace korvan
