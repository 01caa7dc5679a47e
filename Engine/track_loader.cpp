/*
 * Builds a track from a wave or track file and then fits it to the song: LoadTrackWithSettings
 * makes the track, settles which ratios apply and hands it to FitTrack, which lets
 * ChooseTrackRatios work out the final ratios and then changes the audio. When making or fitting
 * fails, the unfinished track is dropped and the caller gets null. The caller's current pool is
 * put back at the end of the load.
 */
#include "Engine/track_loader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/sound_file_extensions.h"
#include "Engine/sample_processor.h"
#include "Engine/song.h"
#include "Engine/track_file.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/string_table.h"
#include "platform/v_global.h"

namespace korvan {

namespace {

// The caption of the numbered error boxes, "Korvan Studio Error Message #%d".
constexpr int kMsgErrorCaption = 236;

// Wave loops are counted in 16-bit beats.
constexpr double kMaxWaveBeats = 65535.0;

std::unique_ptr<CTrk> MakeWaveTrack(const std::string& path, const CTrackLoadSettings& s) {
    std::unique_ptr<CTrk> track;
    int result = -1;
    try {
        track = std::make_unique<CTrk>();
        if (!s.ownPool) track->ownsPool = 0;
        const double given = s.waveTempo;
        // A waveTempo of -4.4 rounds to a loop of 4 beats, and -0.3, which rounds to 0, is raised
        // to 1.
        if (given < 0) {
            // A loop of so many beats; the tempo follows from the audio.
            const double beats = std::clamp(std::round(-given), 1.0, kMaxWaveBeats);
            result = track->CreateFromWave(path, uint32_t(beats));
        } else {
            const double at = given > 0 ? given : double(s.songTempo);
            result = track->CreateFromWaveAtTempo(
                path, std::clamp(at, double(CSong::kTempoLow), double(CSong::kTempoHigh)));
        }
    } catch (const CMemoryException&) {
        result = -1;
    } catch (const std::bad_alloc&) {
        result = -1;
    }
    if (result != 0) {
        track.reset();
        // Lack of memory and a result of -1 share the plain message; another code adds the reason
        // why the file was refused.
        if (result == -1) {
            ShowErrorById(kMsgBadWaveFile);
        } else {
            // The box's own text, then why this file is refused.
            ShowMessage(FormatStringById(kMsgErrorCaption, kMsgBadWaveFile),
                        LoadStringById(kMsgBadWaveFile) + "\n" +
                            FileProblemText(path, SoundFileRefusalText(path)));
        }
        return nullptr;
    }
    // Kept with the track so that a mix saved with it makes it the same way again.
    track->spareRatio1 = s.waveTempo;
    return track;
}

// The one-note pattern of a scaled wave track: as long as its sample now
// lasts at the song tempo.
void RewriteWavePattern(CTrk& track, float songTempo) {
    // The song tempo stands in track.tempo only while the two calls run; the track then gets its
    // own tempo back.
    const float own = track.tempo;
    track.tempo = songTempo;
    track.RebuildWavePattern();
    track.SnapWavePatternToBeats(songTempo);
    track.tempo = own;
}

}  // namespace

double HalfStepsToPitchRatio(double halfSteps) {
    return std::pow(kHalfStepFactor, -halfSteps);
}

double PitchRatioToHalfSteps(double pitchRatio) {
    // The negated comparison also catches a NaN. The test for 1.0 keeps the result from coming out
    // as a negative zero.
    if (pitchRatio == 1.0 || !(pitchRatio > 0) || !std::isfinite(pitchRatio)) return 0.0;
    return -std::log(pitchRatio) / std::log(kHalfStepFactor);
}

double LimitHalfSteps(double halfSteps) {
    // std::clamp would hand a NaN back unchanged, so it is caught first.
    if (std::isnan(halfSteps)) return 0.0;
    return std::clamp(halfSteps, kHalfStepsLow, kHalfStepsHigh);
}

double LimitTimeRatio(double timeRatio) {
    if (std::isnan(timeRatio)) return 1.0;
    return std::clamp(timeRatio, kTimeRatioLow, kTimeRatioHigh);
}

// Each automatic rule compares the reference with m, the tempo left after the other ratio, or the
// track's own tempo when both rules are on. With both on, 150 against 120 gives a pitch ratio of
// 1.25 and leaves the time ratio as asked for. With automatic time alone and a pitch ratio of
// 1.25, a tempo of 125 gives m = 100 and a time ratio of 100 / 120, about 0.83.
CTrackRatios ChooseTrackRatios(double trackTempo, double referenceTempo, double pitchRatio,
                               double timeRatio, bool autoPitch, bool autoTime) {
    CTrackRatios r{pitchRatio, timeRatio};
    bool pitchChosen = false;
    if (autoPitch) {
        const double m = autoTime ? trackTempo : trackTempo / r.timeRatio;
        if (m != referenceTempo && m > 0 && std::isfinite(m)) {
            r.pitchRatio = m / referenceTempo;
            pitchChosen = true;
        }
    }
    if (autoTime && !pitchChosen) {
        const double m = autoPitch ? trackTempo : trackTempo / r.pitchRatio;
        if (m != referenceTempo && m > 0 && std::isfinite(m)) r.timeRatio = m / referenceTempo;
    }
    r.timeRatio = LimitTimeRatio(r.timeRatio);
    return r;
}

void CTrackLoadSettings::TakeMix(const CSong& song) {
    songTempo = song.tempo;
    songHasTempo = song.tempoSet;
    ownPool = song.tracksInSongPool == 0;
}

bool FitTrack(CTrk& track, double referenceTempo, float songTempo, bool fromWave) {
    const CTrackRatios r =
        ChooseTrackRatios(double(track.tempo), referenceTempo, track.pitchRatio, track.timeRatio,
                          track.autoPitch != 0, track.autoTime != 0);
    track.pitchRatio = r.pitchRatio;
    track.timeRatio = r.timeRatio;

    CSampleProcessor processor;
    if (track.pitchRatio != 1.0) {
        if (processor.PitchShiftCSample(track, track.pitchRatio) != 0) {
            ShowErrorById(kMsgPitchShiftMemory);
            return false;
        }
        // Recorded only once the audio has really been changed, so a ratio of 1.0 or a failure
        // leaves the applied value alone.
        track.appliedPitchRatio = track.pitchRatio;
    }
    if (track.timeRatio != 1.0) {
        if (processor.TimeScaleCSample(track, track.timeRatio) != 0) {
            ShowErrorById(kMsgTimeStretchMemory);
            return false;
        }
        track.appliedTimeRatio = track.timeRatio;
        if (fromWave) RewriteWavePattern(track, songTempo);
    }
    return true;
}

std::unique_ptr<CTrk> LoadTrackWithSettings(const std::string& path,
                                            const CTrackLoadSettings& settings) {
    // Whatever a step leaves current, the caller gets its own pool back.
    CCurrentPoolScope keep(GetCurrentPool());

    const bool fromWave = IsSoundFilePath(path);
    std::unique_ptr<CTrk> track =
        fromWave ? MakeWaveTrack(path, settings) : ReadTrackFile(path, settings.ownPool);
    if (!track) return nullptr;

    using Use = CTrackLoadSettings::Use;
    // Use::ownSettings has no branch here: the ratios and choices already in the track stand.
    if (settings.use == Use::given) {
        track->pitchRatio = settings.pitchRatio;
        track->timeRatio = settings.timeRatio;
        track->autoPitch = settings.autoPitch;
        track->autoTime = settings.autoTime;
    } else if (settings.use == Use::plain) {
        track->pitchRatio = track->timeRatio = 1.0;
        track->autoPitch = track->autoTime = 0;
    }

    // Without a song tempo the reference is the track's own, so an automatic rule whose other
    // ratio is 1.0 finds m equal to it and changes nothing.
    const double reference =
        settings.songHasTempo ? double(settings.songTempo) : double(track->tempo);
    // On failure the track is destroyed before keep, which was declared first, so its clean-up
    // runs before the pool is restored.
    if (!FitTrack(*track, reference, settings.songTempo, fromWave)) return nullptr;

    // A chain effect that fails has shown its own message; the track stays
    // with the effects applied so far.
    if (settings.use == Use::ownSettings) track->ApplyEffectChain(double(settings.songTempo));
    return track;
}

}  // namespace korvan
