// The frame every offline routine shares: object checks, empty sources,
// channels, and the fixed destination buffer running out.
#include "Engine/audio/routine_io.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/audio/delay_effect.h"
#include "Engine/audio/distortion.h"
#include "Engine/audio/envelope_follower.h"
#include "Engine/audio/filter_sweep.h"
#include "Engine/audio/mod_delay.h"
#include "Engine/audio/phase_vocoder.h"
#include "Engine/audio/resonator.h"
#include "Engine/audio/reverb_effect.h"
#include "Engine/audio/time_stretch.h"
#include "Engine/audio/wah_wah.h"
#include "dsp_test_signals.h"

namespace korvan {
namespace {

using namespace dsp_test;

// One offline routine with its parameters bound, so that every test can run it on just a source
// and a destination. keepsLength is true where the output must have as many frames as the input.
struct Routine {
    std::string name;
    std::function<int(CAudioObject*, CAudioObject*)> run;
    bool keepsLength;
};

std::vector<Routine> Routines() {
    // Static storage lets the lambdas name these objects without capturing them and keeps them
    // alive after the return. Both are created anew on each call, but runs made from one returned
    // list share them.
    static CModulatedDelay flanger, chorus;
    AudioFlangerCreate(flanger, kRate, 0.5, 0.0012);
    AudioChorusCreate(chorus, kRate, 0.010);
    return {
        {"filter", [](auto s, auto d) { return AudioObjectFilter(s, d, 1, 1000, 2, 1); }, true},
        {"sweep", [](auto s, auto d) { return AudioObjectFilterSweep(s, d, 0, 2000, 500, 4, 1); },
         true},
        {"envelope", [](auto s, auto d) { return AudioObjectEnvFollow(s, d, 0, 100, 5, 1, 5000); },
         true},
        {"wah", [](auto s, auto d) { return AudioObjectWahWah(s, d, 1000, 5, 1, 2, 450, 0); },
         true},
        {"distortion", [](auto s, auto d) { return AudioObjectDistortion(s, d, 8, 0.2); }, true},
        {"flanger",
         [](auto s, auto d) {
             return AudioObjectFlanger(s, d, flanger, 0.33, 0.5, 0.0012, 0.5, 0);
         },
         true},
        {"chorus",
         [](auto s, auto d) { return AudioObjectChorus(s, d, chorus, 4, 0.07, 0.010, 50, 0.1); },
         true},
        {"delay", [](auto s, auto d) { return AudioObjectDelayProcess(s, d, 0.01, 0.5, 0.5); },
         false},
        {"reverb",
         [](auto s, auto d) { return AudioObjectReverb(s, d, 3, 0.01, 0.78, 0.5, 0.5, 1, 10000); },
         false},
        {"stretch", [](auto s, auto d) { return AudioObjectTimeStretch(s, d, 1.5); }, false},
        {"vocoder", [](auto s, auto d) { return AudioObjectPhaseVocoder(s, d, 1.5, 1, 2048); },
         false},
    };
}

// A missing destination gives 8, while a missing source or an object of the wrong direction gives
// 4. These checks must come before any reading or writing.
TEST(OfflineRoutines, ObjectChecksComeFirst) {
    const std::vector<int32_t> pcm = Sine(440, kRate, 0.5, 1000);
    const CSoundInfo format = MakeSoundInfo(kRate, -1, kStyleSignedLinear, 1);
    for (const Routine& r : Routines()) {
        // Fresh objects for each routine keep one routine's reads or writes from showing up in the
        // next one's checks.
        CAudioObject* in = AudioObjectCreateMemIn(format, pcm.data(), pcm.size());
        CAudioObject* out = AudioObjectCreateMemOut(format, nullptr, 0);
        EXPECT_EQ(r.run(in, nullptr), 8) << r.name;
        EXPECT_EQ(r.run(nullptr, out), 4) << r.name;
        EXPECT_EQ(r.run(out, out), 4) << r.name;  // a destination as the source
        EXPECT_EQ(r.run(in, in), 4) << r.name;    // a source as the destination
        EXPECT_EQ(out->valueCount, 0u) << r.name;
        // The source has been through three refused calls by now, so a single frame read by any of
        // them would show here.
        EXPECT_EQ(in->position, 0u) << r.name;  // nothing read either
        AudioObjectClose(in);
        AudioObjectClose(out);
    }
}

TEST(OfflineRoutines, EmptySourceGivesAnEmptyOrSilentResult) {
    for (const Routine& r : Routines()) {
        std::vector<int32_t> out;
        EXPECT_EQ(RunOverMemory({}, kRate, 1, r.run, out), 0) << r.name;
        // Stretch and vocoder scale the input length, and 1.5 x 0 is still 0. Delay and reverb may
        // append a tail even to an empty source, so their output may have frames, but silent ones.
        if (r.keepsLength || r.name == "stretch" || r.name == "vocoder") {
            EXPECT_TRUE(out.empty()) << r.name;
        } else {
            for (int32_t v : out) ASSERT_EQ(v, 0) << r.name;  // only the silent tail
        }
    }
}

TEST(OfflineRoutines, StereoIsProcessedPerChannel) {
    // The same signal on both channels gives the same result on both.
    const std::vector<int32_t> mono = Noise(6000, 0.5);
    std::vector<int32_t> stereo;
    for (int32_t v : mono) {
        stereo.push_back(v);
        stereo.push_back(v);
    }
    // The mono and stereo runs use the same flanger and chorus objects, so equal output also
    // requires that nothing from the first run leaks into the second.
    for (const Routine& r : Routines()) {
        std::vector<int32_t> one, two;
        ASSERT_EQ(RunOverMemory(mono, kRate, 1, r.run, one), 0) << r.name;
        ASSERT_EQ(RunOverMemory(stereo, kRate, 2, r.run, two), 0) << r.name;
        // Comparing the lengths first keeps the indexing below in range, since the routines that
        // change the length give no size known in advance.
        ASSERT_EQ(two.size(), 2 * one.size()) << r.name;
        if (r.keepsLength) {
            EXPECT_EQ(one.size(), mono.size()) << r.name;
        }
        for (size_t n = 0; n < one.size(); ++n) {
            ASSERT_EQ(two[2 * n], one[n]) << r.name << " " << n;
            ASSERT_EQ(two[2 * n + 1], one[n]) << r.name << " " << n;
        }
    }
}

TEST(OfflineRoutines, FullFixedDestinationIsOutOfMemory) {
    const std::vector<int32_t> pcm = Sine(440, kRate, 0.5, 1000);
    const CSoundInfo format = MakeSoundInfo(kRate, -1, kStyleSignedLinear, 1);
    for (const Routine& r : Routines()) {
        // Declared before the destination because the object writes into this memory, which must
        // stay valid until the object is closed.
        std::vector<int32_t> small(10);
        CAudioObject* in = AudioObjectCreateMemIn(format, pcm.data(), pcm.size());
        // The destination's size is given in bytes, 10 x 4 = 40, whereas the source above counts
        // values. Passing a buffer makes the capacity fixed; the null buffer used in the other
        // tests grows instead. Ten values cannot hold the result of 1000 frames, so each routine
        // must return 2.
        CAudioObject* out = AudioObjectCreateMemOut(format, small.data(), small.size() * 4);
        EXPECT_EQ(r.run(in, out), 2) << r.name;
        AudioObjectClose(in);
        AudioObjectClose(out);
    }
}

}  // namespace
}  // namespace korvan
