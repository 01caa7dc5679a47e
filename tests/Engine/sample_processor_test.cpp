// The per-track offline operations: each routine wired with its values, the
// new pool and its size, re-made players, per-note start values, the long
// release and the wave pattern afterwards, a failing sample, and the MIDI
// echo of both patterns.
#include "Engine/sample_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/delay_effect.h"
#include "Engine/audio/distortion.h"
#include "Engine/audio/envelope_follower.h"
#include "Engine/audio/filter_sweep.h"
#include "Engine/audio/lfo.h"
#include "Engine/audio/mod_delay.h"
#include "Engine/audio/phase_vocoder.h"
#include "Engine/audio/resampler.h"
#include "Engine/audio/resonator.h"
#include "Engine/audio/reverb_effect.h"
#include "Engine/audio/time_stretch.h"
#include "Engine/audio/wah_wah.h"
#include "Engine/sample.h"
#include "Engine/trk.h"
#include "platform/v_global.h"
#include "support/captured_boxes.h"

namespace korvan {
namespace {

using test::CapturedBoxes;

// Checks CSampleProcessor by running its operations over small tracks built in memory and
// comparing what comes back with values worked out beside them. MakeTrack builds the track, Pcm
// and StreamBytes copy its audio and patterns, and RunDirect passes the same audio straight to the
// routine an operation should use. The expected bytes have to be taken before the operation runs,
// because it replaces the samples in the track. Track and direct call share this rate, so
// byte-for-byte equality is a fair test. The echo tests compare note times and velocities instead,
// read back with NotesOf.
constexpr double kRate = 44100;
constexpr double kPi = std::numbers::pi;

// One short MIDI record. The time is in ticks from the start of the pattern, 480 to a beat; status
// 0x90 is a note-on and 0x80 a note-off, both on the first channel.
struct Note {
    uint32_t time;
    uint8_t status, key, velocity;
};

// The offset counts bytes from the start of the sound block and is not checked, so callers pass
// the kOffset constants of CSample. Copying with memcpy avoids any demand on the alignment of the
// field.
void SetHeaderDword(CSample& s, uint32_t offset, uint32_t v) {
    std::memcpy(s.soundBlock + offset, &v, 4);
}

// The shape changes the pitch of the first sine and the phase of the second, so samples differ
// from each other. The second sine also swells from zero over every 700 frames, which makes one
// stretch of the tone differ from the next. The sum stays below 12000 in size and so fits 16 bits
// without clipping.
std::vector<int16_t> Tone(uint32_t frames, int shape) {
    std::vector<int16_t> pcm(frames);
    for (uint32_t i = 0; i < frames; ++i)
        pcm[i] = int16_t(std::lround(8000 * std::sin(i * 0.02 * shape) +
                                     4000 * std::sin(i * 0.37 + shape) * (i % 700) / 700.0));
    return pcm;
}

// Notes are written in the order given, with absolute times, so callers list them by rising time.
// Finalise comes after the last record.
void WritePattern(CMemMidiFile& pattern, const std::vector<Note>& notes) {
    pattern.Reset(0, 1, 480);
    for (const Note& n : notes) pattern.WriteRecord(n.time, n.status, n.key, n.velocity);
    pattern.Finalise();
}

// A loaded track: sample k plays key 60 + k and holds a tone of shape k + 1.
std::unique_ptr<CTrk> MakeTrack(int samples, const std::vector<Note>& notes,
                                const std::vector<Note>& breakNotes = {}, bool ownPool = true,
                                uint32_t frames = 3000) {
    auto t = std::make_unique<CTrk>();
    // Set before DataPool is asked for below, together with the pool itself, so that the track is
    // already complete in this respect when its pool is made current.
    t->ownsPool = ownPool ? 1 : 0;
    t->tempo = 120.0f;
    if (ownPool) {
        t->trackPool = std::make_unique<CVGlobal>();
        EXPECT_EQ(t->trackPool->ReserveMemoryPool(2000000), 1);
    }
    // The track's data pool stays current until the function returns, so the players, their
    // patterns and the sample blocks are all made under it. The pool must therefore have been
    // reserved before this point.
    CCurrentPoolScope scope(t->DataPool());
    t->player = std::make_unique<CTrack>();
    t->direction = std::make_unique<CDirectionTrack>();
    WritePattern(t->direction->pattern, notes);
    t->direction->SetLoopFromPattern();
    // Without break notes the player's pattern is never written and holds no events, which the
    // last echo test relies on.
    if (!breakNotes.empty()) {
        WritePattern(t->player->pattern, breakNotes);
        t->player->SetLoopFromPattern();
    }
    for (int k = 0; k < samples; ++k) {
        const std::vector<int16_t> pcm = Tone(frames, k + 1);
        CSample seed;
        // Copy takes its length in bytes, two per frame, and returns a new sample that the track's
        // list takes ownership of below. The cast is there because the parameter is not const.
        CSample* s = seed.Copy(reinterpret_cast<uint8_t*>(const_cast<int16_t*>(pcm.data())),
                               uint32_t(pcm.size() * 2), 0);
        // These three fields describe the audio as 16-bit mono at 44.1 kHz, the format RunDirect
        // gives its memory objects. If they differed, the operation and the direct call would
        // compute different audio.
        SetHeaderDword(*s, CSample::kOffsetRate, 44100);
        SetHeaderDword(*s, CSample::kOffsetBits, 16);
        SetHeaderDword(*s, CSample::kOffsetChannels, 1);
        // A range of one key ties each note to exactly one sample: key 60 plays sample 0, key 61
        // sample 1. The per-note tests use this to say which audio a note started from.
        s->lowKey = s->highKey = uint8_t(60 + k);
        t->samples.emplace_back(s);
    }
    // The track and its direction player are marked loaded last, once patterns and samples are in
    // place. Tests check afterwards that an operation leaves IsLoaded at 1.
    t->loaded = 1;
    t->direction->stateEvent.SetLoaded();
    return t;
}

// One note for each of the first two samples, on beats 0 and 1, each held for 240 ticks or half a
// beat.
const std::vector<Note> kTwoNotes = {
    {0, 0x90, 60, 100}, {240, 0x80, 60, 0}, {480, 0x90, 61, 90}, {720, 0x80, 61, 0}};

// Returns a copy, so the bytes remain usable after an operation has replaced the sample and its
// pool.
std::vector<uint8_t> Pcm(const CSample& s) {
    return std::vector<uint8_t>(s.Data(), s.Data() + s.DataLength());
}

// Takes the whole stream and not just the notes, so a comparison also catches changes in how a
// pattern is stored.
std::vector<uint8_t> StreamBytes(const CMemMidiFile& p) {
    return std::vector<uint8_t>(p.Bytes(), p.Bytes() + p.Size());
}

// Reads every record, controllers included, from the start of the pattern. The pattern is not
// const because reading moves its position.
std::vector<Note> NotesOf(CMemMidiFile& pattern) {
    std::vector<Note> out;
    uint32_t time;
    uint8_t msg[3];
    // A pattern that cannot be rewound counts as having no notes.
    if (!pattern.Rewind()) return out;
    while (pattern.ReadRecord(time, msg)) out.push_back({time, msg[0], msg[1], msg[2]});
    return out;
}

using Direct = std::function<int(CAudioObject*, CAudioObject*)>;

// What a routine makes of `pcm` when called straight, 16-bit mono at 44.1 kHz.
std::vector<uint8_t> RunDirect(const std::vector<uint8_t>& pcm, const Direct& routine) {
    // The 2 is the width of a sample in bytes. The input length below is in frames, hence half the
    // byte count.
    const CSoundInfo format = MakeSoundInfo(kRate, 2, kStyleSignedLinear, 1);
    CAudioObject* in = AudioObjectCreateMemIn(format, pcm.data(), pcm.size() / 2);
    // The output starts without a buffer or a length, so its size afterwards is entirely the
    // routine's doing.
    CAudioObject* out = AudioObjectCreateMemOut(format, nullptr, 0);
    EXPECT_EQ(routine(in, out), 0);
    // The data belongs to the output object, so it is copied out before that object is closed.
    std::vector<uint8_t> bytes(AudioObjectMemData(out),
                               AudioObjectMemData(out) + AudioObjectMemBytes(out));
    AudioObjectClose(in);
    AudioObjectClose(out);
    return bytes;
}

// The resampler as the pitch shift runs it: one signal, flushed at its end.
Direct Resampled(double ratio) {
    // The ratio is captured by value because the returned function is called long after this one
    // has ended.
    return [ratio](CAudioObject* in, CAudioObject* out) {
        std::vector<int32_t> values, result;
        int32_t v;
        while (AudioObjectRead(in, &v) == 0) values.push_back(v);
        CResampler resampler(ratio, 1);
        // Process and Flush append to the same vector, so the frames still held back at the end
        // follow the rest. Without the flush the expected sample would be cut short.
        resampler.Process(values.data(), values.size(), result);
        resampler.Flush(result);
        return AudioObjectWriteBlock(out, result.data(), result.size());
    };
}

// ---- every audio operation ----------------------------------------------------

struct OperationCase {
    const char* name;
    // Must be given the same values as the direct call next to it. The two often take them in a
    // different order, so a change to one has to be matched by meaning and not by position.
    std::function<int(CSampleProcessor&, CTrk&)> run;
    Direct direct;
    std::function<uint64_t(const CTrk&)> poolSize;  // by the operation's table
    // Whether the operation leaves both players with longRelease set. It is true for the time
    // operations and for those that add a tail, and false for the pitch shift although that
    // changes the length too.
    bool after;
};

// Sums the bytes by which samples outgrow their present size. A sample of 3000 frames holds 6000
// bytes; if the routine made 3500 frames of it, 7000 bytes, it would add 1000.
uint64_t Tail(const CTrk& t, const std::function<size_t(size_t)>& outputFrames) {
    uint64_t growth = 0;
    for (const auto& s : t.samples) {
        const uint64_t bytes = 2 * uint64_t(outputFrames(s->DataLength() / 2));
        // Samples that shrink add nothing and do not offset the growth of others. The test also
        // keeps the unsigned subtraction from wrapping.
        if (bytes > s->DataLength()) growth += bytes - s->DataLength();
    }
    return growth;
}

std::vector<OperationCase> Operations() {
    // For operations whose pool follows from a length scale: the track's estimate at that scale
    // times a margin, truncated to whole bytes. The margin is 1.2 where the length changes and 1.0
    // where it stays. Both values are copied into the returned function, which outlives this one.
    auto estimate = [](double scale, double factor) {
        return
            [=](const CTrk& t) { return uint64_t(std::trunc(t.MemoryEstimate(scale) * factor)); };
    };
    // Repeats the values passed to ReverbCSample below, so that OutputFrames predicts the tail of
    // that same reverb. Change both together.
    CReverbEffect::Settings reverb;
    reverb.count = 5;
    reverb.firstDelaySeconds = 0.01;
    reverb.delayRatio = 0.78;
    reverb.wetMix = 0.5;
    reverb.feedback = 0.5;
    reverb.feedbackRatio = 1.0;
    reverb.cutoffHz = 8000;
    return {
        {"PitchShift", [](CSampleProcessor& p, CTrk& t) { return p.PitchShiftCSample(t, 0.75); },
         Resampled(0.75), estimate(0.75, 1.2), false},
        {"TimeScale", [](CSampleProcessor& p, CTrk& t) { return p.TimeScaleCSample(t, 1.5); },
         [](CAudioObject* i, CAudioObject* o) { return AudioObjectTimeStretch(i, o, 1.5); },
         estimate(1.5, 1.2), true},
        {"TimePitch",
         [](CSampleProcessor& p, CTrk& t) { return p.TimePitchCSample(t, 2.0, 1.0, 2048); },
         [](CAudioObject* i, CAudioObject* o) {
             return AudioObjectPhaseVocoder(i, o, 2.0, 1.0, 2048);
         },
         estimate(2.0, 1.2), true},
        {"Flange",
         [](CSampleProcessor& p, CTrk& t) {
             // The last argument is the retrigger flag. With it set, every sample starts its
             // modulation at a quarter cycle, the pi / 2 of the direct call, and notes that share
             // a sample can go on sharing it.
             return p.FlangeCSample(t, 2.0, 0.5, 0.002, 0.3, true);
         },
         [](CAudioObject* i, CAudioObject* o) {
             CModulatedDelay state;
             // The delay state has to be created before the flanger uses it, and is new for each
             // sample so that nothing carries over from the one before.
             EXPECT_EQ(AudioFlangerCreate(state, kRate, 0.5, 0.002), 0);
             return AudioObjectFlanger(i, o, state, 0.3, 0.5, 0.002, 2.0, kPi / 2);
         },
         estimate(1.0, 1.0), false},
        {"Chorus",
         [](CSampleProcessor& p, CTrk& t) { return p.ChorusCSample(t, 4, 0.3, 50, 0.01, 0.07); },
         [](CAudioObject* i, CAudioObject* o) {
             CModulatedDelay state;
             EXPECT_EQ(AudioChorusCreate(state, kRate, 0.01), 0);
             // The last four values run in the opposite order to those of ChorusCSample.
             return AudioObjectChorus(i, o, state, 4, 0.07, 0.01, 50, 0.3);
         },
         estimate(1.0, 1.0), false},
        {"WahWah",
         [](CSampleProcessor& p, CTrk& t) { return p.WahWahCSample(t, 1000, 5, 1, 2, 450, true); },
         [](CAudioObject* i, CAudioObject* o) {
             return AudioObjectWahWah(i, o, 1000, 5, 1, 2, 450, kPi / 2);
         },
         estimate(1.0, 1.0), false},
        {"Distortion", [](CSampleProcessor& p, CTrk& t) { return p.DistortionCSample(t, 8, 0.2); },
         [](CAudioObject* i, CAudioObject* o) { return AudioObjectDistortion(i, o, 8, 0.2); },
         estimate(1.0, 1.0), false},
        {"Filter", [](CSampleProcessor& p, CTrk& t) { return p.FilterCSample(t, 1, 800, 2, 1.5); },
         [](CAudioObject* i, CAudioObject* o) { return AudioObjectFilter(i, o, 1, 800, 2, 1.5); },
         estimate(1.0, 1.0), false},
        {"FilterSweep",
         [](CSampleProcessor& p, CTrk& t) {
             return p.FilterSweepCSample(t, 2000, 500, 0, 8, 1, true);
         },
         [](CAudioObject* i, CAudioObject* o) {
             // With retriggering on, each sample runs through the whole sweep from 2000 to 500.
             // The filter kind, third in the operation's list, is first here.
             return AudioObjectFilterSweep(i, o, 0, 2000, 500, 8, 1);
         },
         estimate(1.0, 1.0), false},
        {"EnvFollow",
         [](CSampleProcessor& p, CTrk& t) { return p.EnvFollowCSample(t, 100, 5, 1, 5000, 2); },
         [](CAudioObject* i, CAudioObject* o) {
             return AudioObjectEnvFollow(i, o, 2, 100, 5, 1, 5000);
         },
         estimate(1.0, 1.0), false},
        {"Delay", [](CSampleProcessor& p, CTrk& t) { return p.DelayCSample(t, 0.01, 0.6, 0.5); },
         [](CAudioObject* i, CAudioObject* o) {
             return AudioObjectDelayProcess(i, o, 0.01, 0.6, 0.5);
         },
         [](const CTrk& t) {
             // The pool holds the track at its present size plus the room the echoes need after
             // the end of each sample.
             return uint64_t(t.MemoryEstimate(1.0)) + Tail(t, [](size_t n) {
                        return CDelayEffect::OutputFrames(n, kRate, 0.01, 0.5);
                    });
         },
         true},
        {"Reverb",
         [](CSampleProcessor& p, CTrk& t) {
             return p.ReverbCSample(t, 5, 0.01, 0.78, 0.5, 0.5, 1.0, 8000);
         },
         [](CAudioObject* i, CAudioObject* o) {
             return AudioObjectReverb(i, o, 5, 0.01, 0.78, 0.5, 0.5, 1.0, 8000);
         },
         [reverb](const CTrk& t) {
             return uint64_t(t.MemoryEstimate(1.0)) + Tail(t, [&](size_t n) {
                        return CReverbEffect::OutputFrames(n, kRate, reverb);
                    });
         },
         true},
    };
}

// Runs the whole table against fresh tracks with two samples and notes in both patterns, so that a
// lost sample, pattern or setting shows for the operation named in the trace.
TEST(SampleOperations, EachRunsItsRoutineInANewPoolWithNewPlayers) {
    for (const OperationCase& op : Operations()) {
        SCOPED_TRACE(op.name);
        CapturedBoxes boxes;
        std::unique_ptr<CTrk> t = MakeTrack(2, kTwoNotes, {{0, 0x90, 61, 70}, {100, 0x80, 61, 0}});
        std::vector<std::vector<uint8_t>> expected;
        for (const auto& s : t->samples) expected.push_back(RunDirect(Pcm(*s), op.direct));
        // Worked out before the run like the expected audio, because the estimate reads the
        // samples at their old lengths.
        const uint64_t poolSize = op.poolSize(*t);
        // The old addresses are kept for comparison only and are not followed after the run, when
        // the objects behind them may be gone.
        const CVGlobal* oldPool = t->trackPool.get();
        const CDirectionTrack* oldDirection = t->direction.get();
        const CTrack* oldPlayer = t->player.get();
        const std::vector<uint8_t> pattern = StreamBytes(t->direction->pattern);
        const std::vector<uint8_t> breakPattern = StreamBytes(t->player->pattern);
        // A setting that is not part of the pattern stream, to show that the re-made direction
        // player takes over more than its notes.
        t->direction->swing = 62;

        CSampleProcessor processor;
        EXPECT_EQ(op.run(processor, *t), 0);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(processor.lastPoolSize, poolSize);
        ASSERT_TRUE(t->trackPool);
        EXPECT_NE(t->trackPool.get(), oldPool);
        // The pool may come out larger than asked for, so only the lower bound is checked; the
        // exact request is in lastPoolSize.
        EXPECT_GE(t->trackPool->poolBytes, poolSize);
        ASSERT_EQ(t->samples.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(Pcm(*t->samples[i]), expected[i]) << "sample " << i;
            EXPECT_EQ(t->samples[i]->BlockPool(), t->trackPool.get());
            EXPECT_EQ(t->samples[i]->lowKey, 60 + i);
        }
        EXPECT_NE(t->direction.get(), oldDirection);
        EXPECT_NE(t->player.get(), oldPlayer);
        EXPECT_EQ(StreamBytes(t->direction->pattern), pattern);
        EXPECT_EQ(StreamBytes(t->player->pattern), breakPattern);
        EXPECT_EQ(t->direction->swing, 62);
        EXPECT_EQ(t->IsLoaded(), 1);
        EXPECT_EQ(t->direction->longRelease, op.after ? 1 : 0);
        EXPECT_EQ(t->player->longRelease, op.after ? 1 : 0);
        EXPECT_TRUE(t->AssertValid());
        // The processor must not keep pointers to audio objects once an operation is over.
        EXPECT_EQ(processor.source, nullptr);
        EXPECT_EQ(processor.destination, nullptr);
    }
}

TEST(SampleOperations, LengthsFollowTheRoutines) {
    // The new lengths in bytes, from the input of 3000 frames.
    struct Case {
        const char* name;
        std::function<int(CSampleProcessor&, CTrk&)> run;
        uint32_t bytes;
    };
    // The input is 6000 bytes, two per frame. A time scale of 2 doubles that to 12000, a time
    // pitch of 0.5 halves it to 3000, and the distortion leaves it alone. For the resampler and
    // the delay the routine's own OutputFrames gives the length.
    const Case cases[] = {
        {"pitch down an octave",
         [](CSampleProcessor& p, CTrk& t) { return p.PitchShiftCSample(t, 2.0); },
         uint32_t(2 * CResampler::OutputFrames(3000, 2.0))},
        {"time scale 2", [](CSampleProcessor& p, CTrk& t) { return p.TimeScaleCSample(t, 2.0); },
         12000},
        {"time pitch 0.5",
         [](CSampleProcessor& p, CTrk& t) { return p.TimePitchCSample(t, 0.5, 1.0, 2048); }, 3000},
        {"delay", [](CSampleProcessor& p, CTrk& t) { return p.DelayCSample(t, 0.02, 0.5, 0.5); },
         uint32_t(2 * CDelayEffect::OutputFrames(3000, kRate, 0.02, 0.5))},
        {"distortion", [](CSampleProcessor& p, CTrk& t) { return p.DistortionCSample(t, 3, 1); },
         6000},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CTrk> t = MakeTrack(1, kTwoNotes);
        CSampleProcessor processor;
        EXPECT_EQ(c.run(processor, *t), 0) << c.name;
        EXPECT_EQ(t->samples[0]->DataLength(), c.bytes) << c.name;
    }
}

TEST(SampleOperations, TrackWithoutItsOwnPoolStaysInTheCurrentPool) {
    // Declared before the scope and the track, so it is destroyed after both; the samples' blocks
    // live in it.
    CVGlobal pool;
    ASSERT_EQ(pool.ReserveMemoryPool(1000000), 1);
    CCurrentPoolScope scope(&pool);
    std::unique_ptr<CTrk> t = MakeTrack(2, kTwoNotes, {}, false);
    const std::vector<uint8_t> expected = RunDirect(
        Pcm(*t->samples[1]),
        [](CAudioObject* i, CAudioObject* o) { return AudioObjectDistortion(i, o, 4, 0.5); });
    CSampleProcessor processor;
    EXPECT_EQ(processor.DistortionCSample(*t, 4, 0.5), 0);
    EXPECT_FALSE(t->trackPool);
    // Zero here means that no pool was requested at all. The samples are replaced within the pool
    // that was current, which is still current afterwards.
    EXPECT_EQ(processor.lastPoolSize, 0u);
    EXPECT_EQ(t->samples[1]->BlockPool(), &pool);
    EXPECT_EQ(Pcm(*t->samples[1]), expected);
    EXPECT_EQ(GetCurrentPool(), &pool);
}

TEST(SampleOperations, PoolThatCannotBeHadLeavesTheTrackAsItWas) {
    CapturedBoxes boxes;
    std::unique_ptr<CTrk> t = MakeTrack(2, kTwoNotes);
    // The same addresses after the calls prove that nothing was re-made, which is stronger than
    // finding equal contents.
    const CSample* first = t->samples[0].get();
    const CDirectionTrack* direction = t->direction.get();
    const CVGlobal* pool = t->trackPool.get();
    CSampleProcessor processor;
    // An estimate beyond any pool, and a reverb that cannot be sized.
    EXPECT_NE(processor.PitchShiftCSample(*t, 1e12), 0);
    // The count of 0 is what makes this reverb impossible to size. Both calls fail before any
    // sample is touched and without a message box, unlike a sample that fails midway.
    EXPECT_NE(processor.ReverbCSample(*t, 0, 0.01, 0.78, 0.5, 0.5, 1.0, 5000), 0);
    EXPECT_EQ(t->samples[0].get(), first);
    EXPECT_EQ(t->direction.get(), direction);
    EXPECT_EQ(t->trackPool.get(), pool);
    EXPECT_TRUE(boxes.boxes.empty());
}

// ---- wait cursor and progress ----------------------------------------------------

class RecordingBusyView : public CEffectBusyView {
  public:
    // Installs itself and remembers the view it displaces, which the destructor puts back. Views
    // may nest, but must be destroyed in the reverse order of their making.
    RecordingBusyView() { previous_ = SetEffectBusyView(this); }
    ~RecordingBusyView() override { SetEffectBusyView(previous_); }
    void ShowWaitCursor() override { calls.push_back("wait"); }
    void RestoreCursor() override { calls.push_back("restore"); }
    // Reports a visible progress bar, so that whether progress calls arrive depends on the
    // processor alone.
    bool ProgressShown() const override { return true; }
    void SetProgressRange(int low, int high) override {
        calls.push_back("range " + std::to_string(low) + " " + std::to_string(high));
    }
    void SetProgressStep(int step) override { calls.push_back("step " + std::to_string(step)); }
    void SetProgressPosition(int p) override { calls.push_back("position " + std::to_string(p)); }
    void StepProgress() override { calls.push_back("stepIt"); }
    // One list for all calls, so the order between cursor and progress calls is checked as well.
    std::vector<std::string> calls;

  private:
    CEffectBusyView* previous_;
};

TEST(SampleOperations, WaitCursorAndProgressFollowTheSamples) {
    struct Case {
        int samples;
        std::vector<std::string> calls;
    };
    // StepProgress comes once per sample, but the top of the range is not the sample count: it is
    // 3 for one sample and 4 for three. The wait cursor encloses everything, and the progress is
    // set up before the first step.
    const Case cases[] = {
        {1, {"wait", "range 0 3", "step 1", "position 0", "stepIt", "restore"}},
        {3, {"wait", "range 0 4", "step 1", "position 0", "stepIt", "stepIt", "stepIt", "restore"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CTrk> t = MakeTrack(c.samples, kTwoNotes);
        RecordingBusyView view;
        CSampleProcessor processor;
        EXPECT_EQ(processor.FilterCSample(*t, 0, 500, 1, 1), 0);
        EXPECT_EQ(view.calls, c.calls);
    }
    // Without progress the cursor still shows, and comes back after a failure.
    std::unique_ptr<CTrk> t = MakeTrack(1, kTwoNotes);
    RecordingBusyView view;
    CSampleProcessor processor;
    // Switches progress off in the processor although the view reports a visible bar, so no range,
    // step or position call may appear.
    processor.progress = 0;
    EXPECT_NE(processor.PitchShiftCSample(*t, 1e12), 0);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"wait", "restore"}));
}

// ---- per-note start values ------------------------------------------------------

// Three direction notes on two samples and one break note: per-note samples
// give four, the direction's first, in pattern order.
const std::vector<Note> kThreeNotes = {{0, 0x90, 60, 100},   {240, 0x80, 60, 0},
                                       {480, 0x90, 61, 90},  {720, 0x80, 61, 0},
                                       {1200, 0x90, 60, 80}, {1440, 0x80, 60, 0}};
// Starts at tick 960, one second into the break pattern, and ends at tick 1100.
const std::vector<Note> kBreakNote = {{960, 0x90, 61, 70}, {1100, 0x80, 61, 0}};

// What is expected of each per-note sample, in the order the track holds them: the three direction
// notes, then the break note.
struct PerNote {
    int original;    // the sample the note played before
    double seconds;  // its time at 120 beats per minute
    // The time of the last record in the note's own pattern, not of its loop: tick 1440 gives 1.5
    // seconds for the direction, tick 1100 gives about 1.146 for the break.
    double patternSeconds;
};
// At 120 beats per minute and 480 ticks per beat a second has 960 ticks. The notes at 480 and 1200
// therefore start at 0.5 and 1.25 seconds.
const PerNote kPerNote[] = {{0, 0.0, 1.5}, {1, 0.5, 1.5}, {0, 1.25, 1.5}, {1, 1.0, 1100.0 / 960}};

TEST(SampleOperationsPerNote, FlangePhaseRunsOnAcrossThePattern) {
    std::unique_ptr<CTrk> t = MakeTrack(2, kThreeNotes, kBreakNote);
    // Copied first, because several new samples are made from one original: the first and third
    // notes both come from sample 0.
    const std::vector<uint8_t> originals[2] = {Pcm(*t->samples[0]), Pcm(*t->samples[1])};
    const double rate = 0.7;
    CSampleProcessor processor;
    EXPECT_EQ(processor.FlangeCSample(*t, rate, 0.4, 0.003, 0.2, false), 0);
    EXPECT_EQ(t->perNoteReady, 1);
    ASSERT_EQ(t->samples.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const double x = kPerNote[i].seconds * rate;
        // The modulation runs on over the pattern, so a note starts at the fraction of a cycle
        // reached by then. At 1.25 seconds and a rate of 0.7 that is 0.875 of a cycle, a phase of
        // 1.75 pi.
        const double phase = 2 * kPi * (x - std::floor(x));
        const std::vector<uint8_t> expected =
            RunDirect(originals[kPerNote[i].original], [&](CAudioObject* in, CAudioObject* out) {
                CModulatedDelay state;
                AudioFlangerCreate(state, kRate, 0.4, 0.003);
                return AudioObjectFlanger(in, out, state, 0.2, 0.4, 0.003, rate, phase);
            });
        EXPECT_EQ(Pcm(*t->samples[i]), expected) << "note " << i;
    }
}

TEST(SampleOperationsPerNote, WahWahPhaseRunsOnAndRetriggerStartsAtTheTop) {
    for (bool retrigger : {false, true}) {
        std::unique_ptr<CTrk> t = MakeTrack(2, kThreeNotes, kBreakNote);
        const std::vector<uint8_t> originals[2] = {Pcm(*t->samples[0]), Pcm(*t->samples[1])};
        CSampleProcessor processor;
        EXPECT_EQ(processor.WahWahCSample(*t, 900, 4, 1, 1.3, 400, retrigger), 0);
        // Retriggering makes all notes of a sample sound the same, so the two samples stay shared.
        // Without it every note starts at its own phase and needs its own sample.
        ASSERT_EQ(t->samples.size(), retrigger ? 2u : 4u);
        for (size_t i = 0; i < t->samples.size(); ++i) {
            const double x = kPerNote[i].seconds * 1.3;
            const double phase = retrigger ? kPi / 2 : 2 * kPi * (x - std::floor(x));
            // With retriggering the samples keep their places, so sample i comes from original i
            // and the note table does not apply.
            const int original = retrigger ? int(i) : kPerNote[i].original;
            const std::vector<uint8_t> expected =
                RunDirect(originals[original], [&](CAudioObject* in, CAudioObject* out) {
                    return AudioObjectWahWah(in, out, 900, 4, 1, 1.3, 400, phase);
                });
            EXPECT_EQ(Pcm(*t->samples[i]), expected) << "retrigger " << retrigger << " note " << i;
        }
    }
}

TEST(SampleOperationsPerNote, FilterSweepTakesEachNotesPartOfThePatternSweep) {
    std::unique_ptr<CTrk> t = MakeTrack(2, kThreeNotes, kBreakNote);
    const std::vector<uint8_t> originals[2] = {Pcm(*t->samples[0]), Pcm(*t->samples[1])};
    const double s = 3000, e = 300;
    CSampleProcessor processor;
    EXPECT_EQ(processor.FilterSweepCSample(*t, s, e, 1, 6, 1, false), 0);
    ASSERT_EQ(t->samples.size(), 4u);
    const double d = 3000 / kRate;  // every sample's duration
    for (size_t i = 0; i < 4; ++i) {
        const PerNote& n = kPerNote[i];
        // The sweep is spread over the pattern and each sample covers its own stretch of it. The
        // note at 0.5 of 1.5 seconds starts a third of the way down, at 3000 - 900 = 2100.
        const double from = s + (e - s) * n.seconds / n.patternSeconds;
        // The stretch ends after the sample's full duration and not at the note-off. At 0.068
        // seconds the note above ends at about 1977.6.
        const double to = s + (e - s) * (n.seconds + d) / n.patternSeconds;
        const std::vector<uint8_t> expected =
            RunDirect(originals[n.original], [&](CAudioObject* in, CAudioObject* out) {
                return AudioObjectFilterSweep(in, out, 1, from, to, 6, 1);
            });
        EXPECT_EQ(Pcm(*t->samples[i]), expected) << "note " << i;
    }
}

TEST(SampleOperationsPerNote, TooManyNotesFailWithTheInternalError) {
    std::vector<Note> notes;
    // 130 short notes on one key, each of which would need a sample of its own. They do not
    // overlap and are in time order, so their number is the only thing unusual about them.
    for (uint32_t i = 0; i < 130; ++i) {
        notes.push_back({i * 10, 0x90, 60, 100});
        notes.push_back({i * 10 + 5, 0x80, 60, 0});
    }
    std::unique_ptr<CTrk> t = MakeTrack(1, notes);
    const std::vector<uint8_t> before = Pcm(*t->samples[0]);
    CapturedBoxes boxes;
    CSampleProcessor processor;
    EXPECT_NE(processor.FlangeCSample(*t, 1, 0.5, 0.002, 0.3, false), 0);
    // The inner failure shows its box first and the operation's own follows. The audio must be
    // unchanged after both.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].caption, "Korvan Studio Error Message #243");
    EXPECT_EQ(boxes.boxes[1].caption, "Korvan Studio Error Message #238");
    EXPECT_EQ(boxes.boxes[1].text, "A Korvan Internal Error has occurred.");
    EXPECT_EQ(Pcm(*t->samples[0]), before);
}

// ---- after the walk: long release and the wave pattern -------------------------------

TEST(SampleOperationsAfter, WaveTrackPatternFollowsTheNewLength) {
    struct Case {
        const char* name;
        std::function<int(CSampleProcessor&, CTrk&)> run;
        bool rebuilt;
    };
    // Only operations that set the long release rebuild the pattern. The pitch shift by 2.0 also
    // lengthens the sample, yet the note keeps its old end.
    const Case cases[] = {
        {"time scale", [](CSampleProcessor& p, CTrk& t) { return p.TimeScaleCSample(t, 2.0); },
         true},
        {"delay", [](CSampleProcessor& p, CTrk& t) { return p.DelayCSample(t, 0.05, 0.5, 0.5); },
         true},
        {"pitch shift", [](CSampleProcessor& p, CTrk& t) { return p.PitchShiftCSample(t, 2.0); },
         false},
        {"filter", [](CSampleProcessor& p, CTrk& t) { return p.FilterCSample(t, 0, 400, 1, 1); },
         false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CTrk> t =
            MakeTrack(1, {{0, 0x90, 60, 127}, {1919, 0x80, 60, 0}}, {}, true, 30000);
        // Marks the track as made from a wave. Its single note spans the bar up to the last tick,
        // 1919, which serves below to tell an untouched pattern from a rebuilt one.
        t->fromWave = 1;
        CSampleProcessor processor;
        EXPECT_EQ(c.run(processor, *t), 0) << c.name;
        const std::vector<Note> notes = NotesOf(t->direction->pattern);
        ASSERT_EQ(notes.size(), 2u) << c.name;
        if (c.rebuilt) {
            // 480 ticks per beat at 120 beats per minute: 960 ticks a second.
            const double seconds = t->samples[0]->DataLength() / 2 / kRate;
            EXPECT_EQ(notes[1].time, t->samples[0]->lengthTicks) << c.name;
            EXPECT_NEAR(notes[1].time, seconds * 960, 2) << c.name;
            EXPECT_EQ(t->direction->LoopTicks(), 1920u) << c.name;
        } else {
            EXPECT_EQ(notes[1].time, 1919u) << c.name;
        }
    }
}

// ---- a failing sample ------------------------------------------------------------

TEST(SampleOperationsFailure, LaterSamplesStayValidAndTheMessagesShow) {
    struct Case {
        const char* name;
        std::function<int(CSampleProcessor&, CTrk&)> run;
        const char* routineMessage;  // null: the operation's box only
        const char* operationMessage;
    };
    // The flanger fails while its delay state is being created, so its message names
    // AudioFlangerCreate. The time scale shows no message of the routine's own, only the
    // operation's.
    const Case cases[] = {
        {"filter", [](CSampleProcessor& p, CTrk& t) { return p.FilterCSample(t, 0, 700, 1, 1); },
         "Error 4 calling AudioObjectFilter", "Error during FilterCSample."},
        {"time scale", [](CSampleProcessor& p, CTrk& t) { return p.TimeScaleCSample(t, 1.25); },
         nullptr, "Error during TimeScaleCSample."},
        {"flange",
         [](CSampleProcessor& p, CTrk& t) { return p.FlangeCSample(t, 1, 0.5, 0.002, 0.3, true); },
         "Error 4 calling AudioFlangerCreate", "Error during FlangeCSample."},
        {"delay", [](CSampleProcessor& p, CTrk& t) { return p.DelayCSample(t, 0.01, 0.5, 0.5); },
         "Error 4 calling AudioObjectDelayProcess", "Error during DelayCSample."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CTrk> t = MakeTrack(3, kTwoNotes);
        SetHeaderDword(*t->samples[1], CSample::kOffsetRate, 0);  // no routine reads this one
        const std::vector<uint8_t> before[3] = {Pcm(*t->samples[0]), Pcm(*t->samples[1]),
                                                Pcm(*t->samples[2])};
        // Starts capturing after the track is built, so the list holds the operation's boxes
        // alone: the routine's, if there is one, and then the operation's.
        CapturedBoxes boxes;
        CSampleProcessor processor;
        EXPECT_NE(c.run(processor, *t), 0);
        std::vector<CapturedBoxes::Box> expected;
        if (c.routineMessage) expected.push_back({"Korvan Zeduzu RI", c.routineMessage});
        expected.push_back({"Korvan Internal Error", c.operationMessage});
        ASSERT_EQ(boxes.boxes.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(boxes.boxes[i].caption, expected[i].caption);
            EXPECT_EQ(boxes.boxes[i].text, expected[i].text);
        }
        ASSERT_EQ(t->samples.size(), 3u);
        // The operation is not undone: the first sample keeps its new audio, while the failing one
        // and those after it keep the old.
        EXPECT_NE(Pcm(*t->samples[0]), before[0]);  // processed before the failure
        EXPECT_EQ(Pcm(*t->samples[1]), before[1]);
        EXPECT_EQ(Pcm(*t->samples[2]), before[2]);
        // Samples that were not processed must still move, because the track's old pool has been
        // replaced by the new one.
        for (const auto& s : t->samples) EXPECT_EQ(s->BlockPool(), t->trackPool.get());
        EXPECT_TRUE(t->AssertValid());
    }
}

TEST(SampleOperationsFailure, UnprocessedSamplesTooBigForTheNewPoolMoveWithEverything) {
    // A pitch shift up an octave sizes its pool for half the audio; the
    // first sample fails, so all of the old audio must find room.
    std::unique_ptr<CTrk> t = MakeTrack(3, kTwoNotes, {}, true, 60000);
    // Makes the very first sample fail, so none of the audio has been shortened. Three samples of
    // 60000 frames hold 360000 bytes, while half of that with the 1.2 margin is about 216000.
    SetHeaderDword(*t->samples[0], CSample::kOffsetRate, 0);
    const std::vector<uint8_t> before[3] = {Pcm(*t->samples[0]), Pcm(*t->samples[1]),
                                            Pcm(*t->samples[2])};
    const std::vector<uint8_t> pattern = StreamBytes(t->direction->pattern);
    CapturedBoxes boxes;
    CSampleProcessor processor;
    EXPECT_NE(processor.PitchShiftCSample(*t, 0.5), 0);
    ASSERT_EQ(t->samples.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Pcm(*t->samples[i]), before[i]);
        // Whatever pool the track ends up with has to hold every sample, and the patterns and the
        // loaded state must survive the larger move too.
        EXPECT_EQ(t->samples[i]->BlockPool(), t->trackPool.get());
    }
    EXPECT_EQ(StreamBytes(t->direction->pattern), pattern);
    EXPECT_EQ(t->IsLoaded(), 1);
    EXPECT_TRUE(t->AssertValid());
}

// ---- the MIDI echo ----------------------------------------------------------------

std::vector<Note> Echoed(const std::vector<Note>& notes, uint32_t delay, double feedback,
                         int repeats, int tail, int velocityMode = 0, bool random = false,
                         uint32_t* loop = nullptr) {
    // The echo works on notes and leaves the audio alone, so one sample is enough even where the
    // notes use other keys.
    std::unique_ptr<CTrk> t = MakeTrack(1, notes);
    CSampleProcessor processor;
    EXPECT_EQ(processor.MidiEchoTrack(*t, delay, feedback, repeats, tail, velocityMode, random), 0);
    // The loop length is read while the track still exists, for the callers that ask for it.
    if (loop) *loop = t->direction->LoopTicks();
    return NotesOf(t->direction->pattern);
}

// The whole status byte is compared, so 0x90 picks note-ons of the first channel, including any
// with velocity 0. Times selects in the same way.
std::vector<uint8_t> Velocities(const std::vector<Note>& notes, uint8_t status) {
    std::vector<uint8_t> out;
    for (const Note& n : notes)
        if (n.status == status) out.push_back(n.velocity);
    return out;
}

std::vector<uint32_t> Times(const std::vector<Note>& notes, uint8_t status) {
    std::vector<uint32_t> out;
    for (const Note& n : notes)
        if (n.status == status) out.push_back(n.time);
    return out;
}

TEST(MidiEcho, ComputedRepeatsFadeByTheFeedbackPowers) {
    const std::vector<Note> notes =
        Echoed({{0, 0x90, 60, 100}, {100, 0x80, 60, 0}}, 200, 0.5, 0, 1);
    // With 0 repeats the number is worked out from the fading. Each echo is the one before times
    // the next power of the feedback: 100 * 0.5 = 50, * 0.25 = 12.5, * 0.125 = 1.56, * 0.0625 =
    // 0.1, stored truncated. Note-offs are echoed at the same distances, so each echo keeps the
    // length of 100 ticks.
    EXPECT_EQ(Velocities(notes, 0x90), (std::vector<uint8_t>{100, 50, 12, 1, 0}));
    EXPECT_EQ(Times(notes, 0x90), (std::vector<uint32_t>{0, 200, 400, 600, 800}));
    EXPECT_EQ(Times(notes, 0x80), (std::vector<uint32_t>{100, 300, 500, 700, 900}));

    const std::vector<Note> quiet = Echoed({{0, 0x90, 60, 10}, {100, 0x80, 60, 0}}, 200, 0.5, 0, 1);
    // A velocity of 10 is too quiet for a single computed echo, so just the original note-on and
    // note-off remain.
    EXPECT_EQ(quiet.size(), 2u);
}

TEST(MidiEcho, GivenRepeatsFadeLinearlyOrKeepTheVelocity) {
    // (v0 - 12) / (R + 1) = 22 per echo for 100 and three repeats.
    const std::vector<Note> linear = Echoed({{0, 0x90, 60, 100}}, 50, 0, 3, 1);
    // One more step would reach 12, the floor in the formula, so the last echo stays above it. The
    // feedback is 0 here and plays no part once the number of repeats is given.
    EXPECT_EQ(Velocities(linear, 0x90), (std::vector<uint8_t>{100, 78, 56, 34}));
    // Velocity mode 2 keeps every echo at the velocity of its note, which the tail tests use to
    // look at times alone.
    const std::vector<Note> kept = Echoed({{0, 0x90, 60, 100}}, 50, 0, 3, 1, 2);
    EXPECT_EQ(Velocities(kept, 0x90), (std::vector<uint8_t>{100, 100, 100, 100}));
    EXPECT_EQ(Times(kept, 0x90), (std::vector<uint32_t>{0, 50, 100, 150}));
}

TEST(MidiEcho, TailTypesClipExtendOrWrap) {
    // The second note lies 20 ticks before the loop end at 1920, so both its echoes, at 2020 and
    // 2140, fall past it. The first note's echoes stay inside under every tail type.
    const std::vector<Note> base = {{0, 0x90, 62, 100}, {1900, 0x90, 60, 100}};
    uint32_t loop = 0;
    // Clip: echoes past the loop (1920) go.
    EXPECT_EQ(Times(Echoed(base, 120, 0, 2, 0, 2, false, &loop), 0x90),
              (std::vector<uint32_t>{0, 120, 240, 1900}));
    EXPECT_EQ(loop, 1920u);
    // Wrap: 2020 is 100 past the end and lands at 100, the next echo follows it.
    EXPECT_EQ(Times(Echoed(base, 120, 0, 2, 2, 2, false, &loop), 0x90),
              (std::vector<uint32_t>{0, 100, 120, 220, 240, 1900}));
    EXPECT_EQ(loop, 1920u);
    // Extend: kept, and the loop grows to whole bars.
    EXPECT_EQ(Times(Echoed(base, 120, 0, 2, 1, 2, false, &loop), 0x90),
              (std::vector<uint32_t>{0, 120, 240, 1900, 2020, 2140}));
    // The last echo is at 2140, beyond one bar of 1920 ticks, so the loop needs at least two bars,
    // 3840.
    EXPECT_GT(loop, 2140u);
    EXPECT_EQ(loop % 1920, 0u);
}

TEST(MidiEcho, SeededRandomGivesTheSamePatternEveryRun) {
    const std::vector<Note> note = {{0, 0x90, 60, 127}};
    const std::vector<Note> first = Echoed(note, 90, 0, 6, 1, 1, true);
    const std::vector<Note> second = Echoed(note, 90, 0, 6, 1, 1, true);
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].time, second[i].time);
        EXPECT_EQ(first[i].velocity, second[i].velocity);
    }
    // The generator seeded with the delay; the velocity's value is drawn
    // before the step's.
    CRandom15 random(90);
    double v = 127;
    uint32_t l = 0;
    for (size_t i = 1; i < first.size(); ++i) {
        const int forVelocity = random.Next();
        const int forStep = random.Next();
        ASSERT_GE(forVelocity, 0);
        ASSERT_LE(forVelocity, 32767);
        ASSERT_GE(forStep, 0);
        ASSERT_LE(forStep, 32767);
        // Each step is a truncated share of the delay, from 0 to 90 ticks. A draw of 16384 gives
        // 45. Steps add up, so times never fall, but two echoes may coincide.
        l += uint32_t(std::trunc(forStep / 32767.0 * 90));
        // The velocity drops by up to 32 per echo and stops at 0. The fraction is carried from
        // echo to echo and cut off only when the value is stored, so rounding does not build up.
        v = std::max(v - forVelocity / 32767.0 * 32, 0.0);
        EXPECT_EQ(first[i].time, l) << i;
        EXPECT_EQ(first[i].velocity, uint8_t(std::trunc(v))) << i;
        EXPECT_LE(first[i].time - first[i - 1].time, 90u);
        EXPECT_LE(first[i - 1].velocity - first[i].velocity, 32);
    }
    // A delay of 91 changes both the seed and the scale of the steps, so the pattern should differ
    // somewhere in the records the two runs share.
    const std::vector<Note> otherSeed = Echoed(note, 91, 0, 6, 1, 1, true);
    bool differs = false;
    for (size_t i = 0; i < otherSeed.size() && i < first.size(); ++i)
        differs = differs || otherSeed[i].time != first[i].time ||
                  otherSeed[i].velocity != first[i].velocity;
    EXPECT_TRUE(differs);
}

TEST(MidiEcho, BothPatternsEchoInANewPoolWithTheSamples) {
    std::unique_ptr<CTrk> t = MakeTrack(2, kTwoNotes, {{0, 0x90, 61, 80}, {60, 0x80, 61, 0}});
    const std::vector<uint8_t> before[2] = {Pcm(*t->samples[0]), Pcm(*t->samples[1])};
    const CVGlobal* oldPool = t->trackPool.get();
    // Four note records in the direction pattern, two in the break pattern.
    const uint64_t poolSize = t->MemoryEstimate(1.0) + (3 * 4 * 3 + 236) + (3 * 2 * 3 + 236);
    CSampleProcessor processor;
    EXPECT_EQ(processor.MidiEchoTrack(*t, 30, 0, 3, 0, 2, false), 0);
    EXPECT_EQ(processor.lastPoolSize, poolSize);
    EXPECT_NE(t->trackPool.get(), oldPool);
    for (size_t i = 0; i < 2; ++i) {
        // The audio is moved to the new pool unchanged.
        EXPECT_EQ(Pcm(*t->samples[i]), before[i]);
        EXPECT_EQ(t->samples[i]->BlockPool(), t->trackPool.get());
    }
    EXPECT_EQ(Times(NotesOf(t->player->pattern), 0x90), (std::vector<uint32_t>{0, 30, 60, 90}));
    EXPECT_EQ(Times(NotesOf(t->direction->pattern), 0x90),
              (std::vector<uint32_t>{0, 30, 60, 90, 480, 510, 540, 570}));
    EXPECT_EQ(t->direction->longRelease, 1);
    EXPECT_EQ(t->player->longRelease, 1);
    EXPECT_EQ(t->IsLoaded(), 1);
    // Equal times keep the order the records were made in: the note-off at
    // 60 before the echo of the note-on that lands there too.
    const std::vector<Note> breakNotes = NotesOf(t->player->pattern);
    // The break pattern begins with the note-on at 0, its echo at 30, then the note-off and the
    // second echo, both at 60. Records 2 and 3 are thus the tied pair. In the other order the
    // note-off would end the echo that has just begun on the same key.
    ASSERT_GE(breakNotes.size(), 4u);
    EXPECT_EQ(breakNotes[2].time, 60u);
    EXPECT_EQ(breakNotes[2].status, 0x80);
    EXPECT_EQ(breakNotes[3].time, 60u);
    EXPECT_EQ(breakNotes[3].status, 0x90);
}

TEST(MidiEcho, OtherRecordsPassAndEmptyPatternsStayEmpty) {
    // A controller record ahead of a single note-on, and no break notes.
    std::unique_ptr<CTrk> t = MakeTrack(1, {{0, 0xB0, 7, 100}, {10, 0x90, 60, 100}});
    CSampleProcessor processor;
    EXPECT_EQ(processor.MidiEchoTrack(*t, 40, 0, 1, 1, 2, false), 0);
    const std::vector<Note> notes = NotesOf(t->direction->pattern);
    // The controller passes through once without an echo, and the note gets its one repeat at 10 +
    // 40 = 50, which makes three records.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].status, 0xB0);
    EXPECT_EQ(notes[2].time, 50u);
    EXPECT_FALSE(t->player->pattern.HasEvents());
}

}  // namespace
}  // namespace korvan
