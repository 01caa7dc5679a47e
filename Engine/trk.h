// One track as the user thinks of it: its samples, its two pattern players
// (the direction player with the main pattern and the break player), the
// settings it was made with, and normally a memory pool of its own that holds
// all of its audio, so that destroying the track frees that audio at once.
// Used on the user-interface thread; the preview operations run on the track
// preview's thread while the song is stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/direction_track.h"
#include "Engine/korvan_event.h"
#include "Engine/sample.h"
#include "Engine/serial_object.h"
#include "Engine/track.h"
#include "platform/v_global.h"

namespace korvan {

class CArchive;
class CSynth;

class CTrk : public CObject {
    KORVAN_DECLARE_SERIAL(CTrk)

  public:
    // The layout version the writer produces and the range the reader takes.
    static constexpr uint16_t kFileVersion = 8;
    static constexpr uint16_t kOldestFileVersion = 4;
    static constexpr uint16_t kNewestFileVersion = 9;
    static constexpr int kChainValues = 256;
    static constexpr int kChainCodes = 25;
    // The terminator word the writer puts after the 24 empty effect codes.
    static constexpr uint16_t kChainTerminator = 2;
    static constexpr int32_t kTicksPerBeat = 480;
    static constexpr uint8_t kDefaultVolume = 75;
    static constexpr uint8_t kCentrePan = 63;
    // Memory estimate: what a sample costs beside its sound block.
    static constexpr uint32_t kSampleOverhead = 292;
    // Room a loaded track gets beyond its stored estimate: the silent tails of
    // up to 128 samples.
    static constexpr uint32_t kLoadAllowance = 24576;
    static constexpr int kMaxPerNoteSamples = 128;
    static constexpr uint8_t kWaveKey = 60;
    static constexpr uint8_t kWaveVelocity = 127;

    CTrk();
    ~CTrk() override;
    CTrk(const CTrk&) = delete;
    CTrk& operator=(const CTrk&) = delete;

    // The track file layout: version 8 when storing (after SetChannel(0) and a
    // fresh poolSize), versions 4 to 9 when loading into a new, empty track.
    // Loading reserves the track's pool and takes every object and sound block
    // from it; the pool current before is current again afterwards, also when
    // the load fails.
    void Serialize(CArchive& ar) override;
    bool AssertValid() const override;
    void Dump(std::ostream& out) const override;

    // A one-sample track from a wave file: the tempo follows from `beats`.
    // 0; -1 no locked memory; -2, -3 the sample loader's errors.
    int CreateFromWave(const std::string& wavePath, uint32_t beats);
    // As CreateFromWave at a given tempo; the length follows from the audio.
    int CreateFromWaveAtTempo(const std::string& wavePath, double atTempo);

    // Both players put their events on channel `c`, and every sample is
    // filed under it.
    void SetChannel(uint8_t c);
    // 0 to 100; the players' velocity factor is v / 100 (1.0 from 100 on).
    void SetVolume(uint32_t v);
    // Moves every sample from its own position by p - 63.
    void SetPan(uint32_t p);
    void SetAutoPanSpeed(int32_t s);
    // For every note-on the track plays: one step of the automatic pan sweep.
    void AutoPanStep();
    void SetPitch(int16_t h);
    void SetSwing(uint32_t s);
    void SetTimeShift(int32_t t);
    // The direction loop length in whole beats, rounded.
    uint32_t LoopBeats() const;
    // Cuts or extends both patterns to b beats (nothing for 0 or no change).
    void SetLoopBeats(uint32_t b);
    // Bytes the track's data needs: patterns, the players, and every sample's
    // block scaled by `scale`.
    uint32_t MemoryEstimate(double scale) const;
    // A full copy in a new pool of its own (when this track has one); null
    // after message 133 when the pool cannot be had. A sample that cannot be
    // copied is left out after message 238.
    std::unique_ptr<CTrk> Copy() const;
    void SetNamesFromPath(const std::string& fullPath);
    void SetName(const std::string& n);
    // Only for a wave-made track: its one sample starts in mid-loop at the
    // matching point. The number of samples, 0 for other tracks.
    size_t SetSyncStart(int32_t on, float syncAtTempo);
    void SetLengthsFromTempo();
    // The one-note pattern of a wave track, from the first sample's length at
    // the track tempo.
    void RebuildWavePattern();
    // A wave track whose audio, without its silent tail, lasts whole beats
    // at `atTempo` to within four mixer blocks: its note ends a tick before the
    // last of them, so the loop is those beats (with the tail counted, a loop
    // fitted to the bar would run a bar longer). 1 when it did so, else 0.
    int SnapWavePatternToBeats(float atTempo);
    // Writes sample `index` as a wave file (no path: the track path with
    // ".wav"). 1 written, 0 after the error box, -1 no such sample.
    int SaveSampleWave(const std::string& wavePath, size_t index) const;
    // Gives every note of both patterns before `length` a copy of its sample
    // on a key of its own. 1 done, 0 nothing done (a wave track, already done
    // for `length`, or after message 243 or 68, the track as it was).
    int PreparePerNoteSamples(uint32_t length);

    // Applies the stored chain (chainCodes with their values in chainValues)
    // in order at `chainTempo`, the song's; the mix reader calls it after it
    // has read a chain. 1 when every effect was applied or had nothing to do,
    // 0 at the first that failed.
    int ApplyEffectChain(double chainTempo);

    // Preview, on the track preview's thread while the song is stopped.
    void SetPreviewTempo(float previewTempo);
    // 1 started; 0 without a synthesiser or a direction player.
    int StartPreview(float previewTempo);
    // Fills the mixer and sends the notes due; 0 when no preview runs.
    int PreviewStep();
    void StopPreview();
    uint32_t ElapsedPreviewTicks() const;

    // Forwarders to the direction player; nothing unless `loaded` is 1.
    CTrackStateChange Start();
    CTrackStateChange Stop();
    CTrackStateChange Lock();
    CTrackStateChange Unlock();
    CTrackStateChange BreakOn();
    CTrackStateChange BreakOff();
    // Only when the track has a pitch.
    CTrackStateChange EffectOn();
    CTrackStateChange EffectOff();
    CTrackStateChange KeyDown();
    CTrackStateChange KeyUp();
    uint16_t StateWord() const;
    int IsPlaying() const;
    int IsLocked() const;
    int IsBreakOn() const;
    int IsFxOn() const;
    int IsKeyDown() const;
    int IsLoaded() const;
    int IsSelected() const;

    // The pool the track's objects and audio come from now.
    CVGlobal* DataPool() const;
    // Raw views of the samples, for the synthesiser's key map.
    std::vector<CSample*> SamplePointers() const;

    // Declared first so that it goes last: every buffer of the players and
    // samples below may have come from it.
    std::unique_ptr<CVGlobal> trackPool;
    uint32_t poolSize = 0;
    int32_t ownsPool = 1;
    uint16_t fileVersion = kFileVersion;
    uint16_t chainMark = kChainTerminator;
    int32_t loaded = 0;
    uint16_t key = 0;
    float tempo = 120.0f;
    float savedTempo = 120.0f;
    float fileTempo = 120.0f;
    int32_t ticksPerBeat = kTicksPerBeat;
    uint16_t sampleRate = kMixerRate;
    uint16_t sampleBits = 16;
    uint8_t volume = kDefaultVolume;
    uint8_t pan = kCentrePan;
    std::unique_ptr<CTrack> player;
    std::unique_ptr<CDirectionTrack> direction;
    CTrack previewPlayer;
    std::vector<std::unique_ptr<CSample>> samples;
    std::string name = "noname";
    std::string fileName = "unnamed.trk";
    std::string folder;
    std::string path;
    uint16_t convertedFromMix = 0;
    CSynth* synthRef = nullptr;
    int32_t previewing = 0;
    uint16_t pitchOn = 1;
    int16_t pitch = 0;
    uint16_t swing = 50;
    int32_t timeShift = 0;
    double appliedPitchRatio = 1.0;
    double appliedTimeRatio = 1.0;
    double spareRatio1 = 0.0;
    double spareRatio2 = 1.0;
    double pitchRatio = 1.0;
    double timeRatio = 1.0;
    int32_t autoPitch = 1;
    int32_t autoTime = 0;
    int32_t syncSample = 0;
    int32_t spareInt = 0;
    double chainValues[kChainValues] = {};
    uint16_t chainCodes[kChainCodes] = {};
    int32_t chainCodeIndex = 0;
    int32_t chainValueIndex = 0;
    std::string wavePath;
    int32_t fromWave = 0;
    int32_t effectsApplied = 0;
    int32_t autoPanSpeed = 0;
    std::string comment;
    int32_t perNoteReady = 0;
    uint32_t perNoteLength = 0;
    int32_t chainStored = 0;

    // The sweep direction of the automatic pan, one for all tracks.
    static bool autoPanUp;

  private:
    void StoreFields(CArchive& ar);
    void LoadFields(CArchive& ar);
    void LoadSamples(CArchive& ar);
    // Pool room for a load of the stored `estimate`, never more than the
    // `remaining` file bytes can need.
    static uint64_t LoadReservation(uint64_t estimate, uint64_t remaining);
    int MakeFromWave(const std::string& wavePath, uint32_t beats, double atTempo,
                     bool atGivenTempo);
    void WriteWavePattern(uint32_t noteOffTick);
    void MarkLoaded();
    // Frees the samples, the players and the preview pattern (not the pool).
    void ReleaseContents();
    void ReleasePreviewPattern();
    void EnsurePlayers();
    // Sends the messages of one preview step at position `p` to the synthesiser.
    void PreviewMessages(uint32_t p);
    void Dispatch(const uint8_t* messages, uint32_t length, uint32_t p);

    std::chrono::steady_clock::time_point previewStart_{};
    uint64_t previewBlocks_ = 0;
    uint64_t previewSteps_ = 0;
    uint32_t previewRate_ = 0;  // ticks per millisecond in 8.8 fixed point
};

// The bytes a track's pool needs for work beyond the stored estimate: the
// players' working queues and each sample object's own room.
uint32_t TrackWorkingBytes(size_t sampleCount);

}  // namespace korvan
