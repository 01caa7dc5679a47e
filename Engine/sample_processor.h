// Carries out one offline effect on one track: walks the track's samples,
// runs a signal-processing routine over the PCM of each and puts a processed
// copy in its place, in a new pool of the track's own when it has one. The
// MIDI echo changes the track's two patterns instead. Made for one
// application of one effect; user-interface thread only, before the track
// plays and never while the mixer renders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/sound_info.h"

namespace korvan {

class CSample;
class CTrk;

// What the user sees while an offline effect runs: the wait cursor and the
// shared progress bar. The studio installs its own; without one nothing shows.
class CEffectBusyView {
  public:
    virtual ~CEffectBusyView() = default;
    virtual void ShowWaitCursor() {}
    virtual void RestoreCursor() {}
    virtual bool ProgressShown() const { return false; }
    virtual void SetProgressRange(int low, int high) { (void)low, (void)high; }
    virtual void SetProgressStep(int step) { (void)step; }
    virtual void SetProgressPosition(int position) { (void)position; }
    virtual void StepProgress() {}
};

// Installs `view` (not owned); null shows nothing. Returns the one in force.
CEffectBusyView* SetEffectBusyView(CEffectBusyView* view);
CEffectBusyView* EffectBusyView();

class CSampleProcessor {
  public:
    // Result of an operation that failed before or outside a routine.
    static constexpr int kFailed = -1;
    // The FFT sizes of the quality choices.
    static constexpr int kWindowNormal = 2048;
    static constexpr int kWindowHigh = 16384;

    // The format the routines see a sample in: its rate, 1 byte per value
    // for 8-bit data (unsigned) and 2 for 16-bit (signed), one channel when
    // the header says so and two otherwise.
    static CSoundInfo SampleFormat(const CSample& sample);
    // Values (all channels) of the sample's PCM in that format.
    static uint64_t SampleValues(const CSample& sample);

    // Each returns 0 on success and a non-zero value on failure; samples
    // processed before a failure keep their new audio, the others stay as
    // they were.
    int PitchShiftCSample(CTrk& track, double ratio);
    int TimeScaleCSample(CTrk& track, double factor);
    int TimePitchCSample(CTrk& track, double timeFactor, double pitchFactor, int windowSize);
    int FlangeCSample(CTrk& track, double lfoRate, double depth, double delaySeconds,
                      double feedback, bool retrigger);
    int ChorusCSample(CTrk& track, double voices, double lfoRate, double amplitudeVariation,
                      double delaySeconds, double feedback);
    int WahWahCSample(CTrk& track, double centreHz, double q, double gain, double lfoRate,
                      double depthHz, bool retrigger);
    int DistortionCSample(CTrk& track, double drive, double gain);
    int FilterCSample(CTrk& track, int type, double frequencyHz, double q, double gain);
    int FilterSweepCSample(CTrk& track, double startHz, double endHz, int type, double q,
                           double gain, bool retrigger);
    int EnvFollowCSample(CTrk& track, double silenceHz, double q, double gain, double maximumHz,
                         int type);
    int DelayCSample(CTrk& track, double delaySeconds, double echoLevel, double feedback);
    int ReverbCSample(CTrk& track, int count, double firstDelaySeconds, double delayRatio,
                      double wetMix, double feedback, double feedbackRatio, double cutoffHz);
    // Echoes the notes of both patterns (no audio changes). Tail type 0 drops
    // echoes past the loop, 1 extends the loop, 2 wraps them round; velocity
    // mode 0 fades, 1 lowers at random, 2 keeps the velocity.
    int MidiEchoTrack(CTrk& track, uint32_t delayTicks, double feedback, int repeats, int tailType,
                      int velocityMode, bool randomDelay);

    // 1: step the progress bar once per sample.
    int32_t progress = 1;
    // 1 when the destination's buffer belongs to the sound library.
    int32_t outputOwned = 1;
    CSoundInfo sourceFormat;
    CSoundInfo destinationFormat;
    // Only while a sample is processed.
    CAudioObject* source = nullptr;
    CAudioObject* destination = nullptr;
    // The size the last operation's table asked for its new pool (0 without
    // one); the reservation adds the objects' own room on this system.
    uint64_t lastPoolSize = 0;

  private:
    // The routine for sample `index`; it may name another message for a
    // working state it could not create.
    using Routine = std::function<int(CAudioObject* from, CAudioObject* to, size_t index,
                                      const char*& message)>;
    // Start values per sample, computed once the players are in place;
    // false to fail the operation.
    using Planner = std::function<bool(CTrk& track, size_t& limit)>;
    struct Frame {
        const char* operationMessage = nullptr;
        const char* routineMessage = nullptr;  // with one %d; null for none
        // The new pool's size by the operation's table; 0 fails the operation.
        std::function<uint64_t(const CTrk&)> poolSize;
        bool perNote = false;       // a retrigger flag of 0 asks for a sample per note
        bool after = false;         // longRelease and the wave pattern afterwards
        bool fixedOutput = false;   // the phase vocoder's zero-filled buffer
        double outputFactor = 1.0;  // its size over the input's
    };

    int RunFrame(CTrk& track, const Frame& frame, const Routine& routine,
                 const Planner& planner = nullptr);
    int ProcessSample(const CSample& sample, size_t index, const Frame& frame,
                      const Routine& routine, CSample*& made);
    // The per-note start times of the samples, in seconds, and the pattern
    // length each belongs to; false after the message when they cannot be read.
    bool NoteTimes(CTrk& track, std::vector<double>& times, std::vector<double>& lengths,
                   size_t& limit) const;
    // Fills `phases` with each sample's LFO start phase at `lfoRate`, from the
    // time its note starts, so a retriggered sweep lines up with the pattern.
    Planner LfoStartPhases(std::vector<double>& phases, double lfoRate) const;
};

}  // namespace korvan
