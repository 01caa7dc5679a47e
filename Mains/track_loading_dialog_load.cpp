// The track loading dialog's loading by the reduced and extended rules and
// its preview: the track plays through the synthesiser on the preview's own
// thread, and Stop waits for that thread before this one fills the mixer.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "Engine/sample_processor.h"
#include "Engine/song.h"
#include "Engine/synth.h"
#include "Engine/track_loader.h"
#include "Engine/trk.h"
#include "Mains/mix_commands.h"
#include "Mains/track_loading_dialog.h"
#include "platform/audio_output.h"
#include "platform/message_box.h"
#include "platform/mixer.h"
#include "platform/paths.h"

namespace korvan {

namespace {

constexpr int kMsgNoTrackToLoad = 54;
constexpr int kMsgUsingInMemoryTrack = 55;
constexpr int kMsgNoPlaybackThread = 56;
// The output is kept filled after the preview until its voices have rung
// out, for at most this long.
constexpr int kRingOutMs = 2000;

}  // namespace

// ---- loading -------------------------------------------------------------------

bool CTrackLoadingDialog::LoadSelected() {
    return Load(false);
}

bool CTrackLoadingDialog::Load(bool excludePlain) {
    Stop();
    if (selection_ < 0 || size_t(selection_) >= entries_.size()) {
        ShowErrorById(HasData(state_.dlgTrack) ? kMsgUsingInMemoryTrack : kMsgNoTrackToLoad);
        return false;
    }
    if (IsFolderEntry(selection_)) {
        Navigate(entries_[size_t(selection_)]);
        return false;
    }
    CSong* song = host_.mix ? host_.mix->Song() : nullptr;
    if (!song) return false;
    const std::string path = state_.currentFolder + entries_[size_t(selection_)];
    const bool sameFile =
        state_.dlgTrack && HasData(state_.dlgTrack) && NormalisePath(state_.dlgTrack->path) == path;
    DropOwnTrack();
    GetDsp();

    CTrackLoadSettings settings;
    settings.TakeMix(*song);
    CMadeWith made;
    Rule rule = Rule::ownSettings;
    if (!state_.extended && !excludePlain)
        rule = Rule::plain;
    else if (state_.extended && sameFile)
        rule = Rule::settings;
    if (rule == Rule::settings) {
        if ((state_.wavTempoOn || state_.tempoFromBeats) && !state_.autoPitch && !state_.autoTime) {
            state_.autoPitch = true;
            fields_[halfSteps] = "0.0";
            state_.pitchRatio = 1.0;
        }
        settings.use = CTrackLoadSettings::Use::given;
        settings.pitchRatio = state_.pitchRatio;
        settings.timeRatio = state_.timeRatio;
        settings.autoPitch = state_.autoPitch ? 1 : 0;
        settings.autoTime = state_.autoTime ? 1 : 0;
        settings.waveTempo = state_.wavTempoOn ? double(state_.wavTempo) : 0.0;
        if (state_.wavLoopOn && state_.tempoFromBeats)
            settings.waveTempo = -double(state_.wavLoopBeats);
        made = {state_.pitchRatio,   state_.timeRatio,  state_.wavTempo,
                state_.wavLoopBeats, state_.wavTempoOn, state_.wavLoopOn};
    } else {
        settings.use = rule == Rule::plain ? CTrackLoadSettings::Use::plain
                                           : CTrackLoadSettings::Use::ownSettings;
    }

    CEffectBusyView* busy = EffectBusyView();
    if (busy) busy->ShowWaitCursor();
    std::unique_ptr<CTrk> track = LoadTrackWithSettings(path, settings);
    if (busy) busy->RestoreCursor();
    if (!track) {
        state_.dlgTrack = PadTrack();
        return false;
    }
    if (rule == Rule::settings) {
        if (track->fromWave == 1) track->SetSyncStart(state_.syncStart ? 1 : 0, song->tempo);
        track->SetTimeShift(-state_.timeShift);
        // A loop length typed in; the one shown for the track before is that
        // track's and would undo the fitting.
        if (loopEdited_ && state_.loopBeats > 0) track->SetLoopBeats(state_.loopBeats);
    }
    own_ = std::move(track);
    state_.dlgTrack = own_.get();
    SetLongReleaseOnTrack();
    madeWith_ = made;
    state_.trackLoaded = true;
    state_.newSelection = false;
    state_.settingsChanged = false;
    if (rule == Rule::settings) {
        // Shown again from the new track; what was asked stays in madeWith_.
        const bool autoPitch = state_.autoPitch, autoTime = state_.autoTime;
        SetDsp();
        state_.autoPitch = autoPitch;
        state_.autoTime = autoTime;
        const float wave = state_.wavTempo;
        const uint16_t loop = state_.wavLoopBeats;
        NewMessage();
        if (state_.wavTempoOn) state_.wavTempo = wave;
        if (state_.wavLoopOn) state_.wavLoopBeats = loop;
        fields_[wavTempo] = Shown("%5.1f", double(state_.wavTempo));
        fields_[wavLoop] = std::to_string(state_.wavLoopBeats);
    } else {
        SetDsp();
        NewMessage();
        // Made with what the fields now show.
        GetDsp();
        madeWith_ = CMadeWith{state_.pitchRatio,   state_.timeRatio,  state_.wavTempo,
                              state_.wavLoopBeats, state_.wavTempoOn, state_.wavLoopOn};
    }
    return true;
}

bool CTrackLoadingDialog::FieldsDiffer() {
    GetDsp();
    if (!madeWith_) {
        const CTrk* track = state_.dlgTrack;
        if (!track) return false;
        return std::abs(state_.pitchRatio - track->pitchRatio) > 0.001 ||
               state_.timeRatio != track->timeRatio;
    }
    const CMadeWith& m = *madeWith_;
    if (std::abs(state_.pitchRatio - m.pitchRatio) > 0.001) return true;
    if (state_.timeRatio != m.timeRatio) return true;
    if (state_.wavTempoOn != m.wavTempoOn || state_.wavLoopOn != m.wavLoopOn) {
        if (WaveOptionsEnabled()) return true;
    }
    if (WaveOptionsEnabled()) {
        if (state_.wavTempoOn && state_.wavTempo != m.wavTempo) return true;
        if (state_.wavLoopOn && state_.wavLoopBeats != m.wavLoopBeats) return true;
    }
    return false;
}

// ---- preview -------------------------------------------------------------------

void CTrackLoadingDialog::Preview() {
    if (preview_.Running()) {
        Stop();
        if (!state_.newSelection) return;
    }
    CSong* song = host_.mix ? host_.mix->Song() : nullptr;
    // The preview plays only while the song is stopped.
    if (!song || song->playing) return;
    recordEnabled_ = false;
    if (FieldsDiffer() || state_.newSelection) LoadSelected();
    CTrk* track = state_.dlgTrack;
    if (!HasData(track) || !song->synth) {
        recordEnabled_ = true;
        return;
    }
    Send(update_);
    Send(new_);
    track->synthRef = song->synth;
    if (song->output) song->output->OpenOutput();
    const float tempo =
        song->tempoSet && (state_.autoPitch || state_.autoTime) ? song->tempo : track->tempo;
    if (preview_.Start(*track, tempo, CTrackPreview::Priority::lowest) != 1) {
        ShowErrorById(kMsgNoPlaybackThread);
        if (song->output) song->output->CloseOutput();
        track->SetChannel(uint8_t(state_.dlgPad));
        recordEnabled_ = true;
    }
}

void CTrackLoadingDialog::Stop() {
    if (!preview_.Running()) return;
    // The preview thread stops the track and its voices and ends; only then
    // does this thread fill the mixer, so the two never fill it at once.
    preview_.Stop();
    CSong* song = host_.mix ? host_.mix->Song() : nullptr;
    if (song && song->output) {
        const auto begun = std::chrono::steady_clock::now();
        while (MixerActiveVoices() > 0 &&
               std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(kRingOutMs)) {
            if (song->output->Fill() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        song->output->CloseOutput();
    }
    recordEnabled_ = true;
    if (state_.dlgTrack) state_.dlgTrack->SetChannel(uint8_t(state_.dlgPad));
}

}  // namespace korvan
