// The song's track loader: makes a track from a track file or a wave file and
// fits it to the mix by pitch shifting and time scaling, by ratios given or
// chosen from the tempos. The mix reader, the track loading dialog and the
// quick-browse menu all load through here. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Engine/half_step.h"
#include "Engine/trk.h"

namespace korvan {

class CSong;

// Messages of a failed load (a track file's own read problems are reported by
// ReadTrackFile).
inline constexpr int kMsgBadWaveFile = 157;        // "Unrecognized .wav file format."
inline constexpr int kMsgPitchShiftMemory = 130;   // "Out of Memory during Pitch Shifting!"
inline constexpr int kMsgTimeStretchMemory = 131;  // "Out of memory during Time Stretching!"

inline constexpr double kHalfStepsLow = -96.0;
inline constexpr double kHalfStepsHigh = 96.0;
inline constexpr double kTimeRatioLow = 0.00390625;
inline constexpr double kTimeRatioHigh = 8.0;

// h half steps up as a pitch ratio: kHalfStepFactor to the power -h.
double HalfStepsToPitchRatio(double halfSteps);
// The inverse; exactly 0 for a ratio of 1.0 (and 0 for a ratio that is not
// a positive number).
double PitchRatioToHalfSteps(double pitchRatio);
// Into kHalfStepsLow ... kHalfStepsHigh (a value that is not a number: 0).
double LimitHalfSteps(double halfSteps);
// Into kTimeRatioLow ... kTimeRatioHigh (a value that is not a number: 1.0).
double LimitTimeRatio(double timeRatio);

// The two ratios a track is processed with.
struct CTrackRatios {
    double pitchRatio = 1.0;
    double timeRatio = 1.0;
};

// The automatic rules: from the ratios asked for, the automatic choices, the
// track's tempo and the reference tempo (the song's, or the track's own while
// the song has none), the ratios the track is processed with. Automatic
// pitch wins over automatic time; the time ratio comes back limited.
CTrackRatios ChooseTrackRatios(double trackTempo, double referenceTempo, double pitchRatio,
                               double timeRatio, bool autoPitch, bool autoTime);

// The fitting steps of the loader on a track already read: the ratios by
// the automatic rules against `referenceTempo` (from the track's own ratios
// and choices), the audio pitch-shifted and then time-scaled, and a wave
// track's one-note pattern rewritten to its new length at `songTempo`. False
// after message 130 or 131.
bool FitTrack(CTrk& track, double referenceTempo, float songTempo, bool fromWave);

// What the caller gives the loader: the mix it loads for and how to fit.
struct CTrackLoadSettings {
    enum class Use {
        plain,        // pitch 1, time 1, nothing automatic, nothing applied after
        ownSettings,  // the file's own ratios and choices, then its stored effects
        given,        // the ratios and choices below
    };
    Use use = Use::plain;

    // For a wave file: 0 makes the track at the song tempo, above 0 at that
    // tempo, below 0 a loop of -waveTempo beats (the tempo follows).
    double waveTempo = 0.0;
    // With Use::given.
    double pitchRatio = 1.0;
    double timeRatio = 1.0;
    int32_t autoPitch = 0;
    int32_t autoTime = 0;

    // The mix: its tempo, whether it has taken one yet, and whether its
    // tracks keep their data in the song's pool instead of pools of their own.
    float songTempo = 120.0f;
    int32_t songHasTempo = 0;
    bool ownPool = true;

    // Fills the mix fields from `song`.
    void TakeMix(const CSong& song);
};

// Loads the track at `path` (a path whose extension contains ".WAV", in any
// case, is a wave file; anything else a track file) and fits it by
// `settings`. Null after the failure's message, with everything the load had
// taken freed again; the current pool is the same afterwards.
std::unique_ptr<CTrk> LoadTrackWithSettings(const std::string& path,
                                            const CTrackLoadSettings& settings);

}  // namespace korvan
