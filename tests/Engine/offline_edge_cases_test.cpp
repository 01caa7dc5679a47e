// Offline effects end to end, through the effect table as a track's chain
// calls them: the octave shift and its time correction, the doubled time
// scale, the clipped square of the distortion, delay and reverb tails with
// their fades, the wah-wah's depth, the MIDI echo's velocities and tails,
// and chains stopped by a code without a definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/resampler.h"
#include "Engine/audio/wah_wah.h"
#include "Engine/dsp_effect.h"
#include "Engine/sample.h"
#include "Engine/trk.h"
#include "support/captured_boxes.h"

namespace korvan {
namespace {

using test::CapturedBoxes;

constexpr double kRate = 44100;
constexpr double kPi = std::numbers::pi;

struct Note {
    uint32_t time;
    uint8_t status, key, velocity;
};

void SetHeaderDword(CSample& s, uint32_t offset, uint32_t v) {
    std::memcpy(s.soundBlock + offset, &v, 4);
}

// 16-bit mono PCM from a function of the frame index.
std::vector<int16_t> Pcm16(size_t frames, const std::function<double(size_t)>& shape) {
    std::vector<int16_t> pcm(frames);
    for (size_t n = 0; n < frames; ++n)
        pcm[n] = int16_t(std::clamp(std::lround(shape(n)), -32768L, 32767L));
    return pcm;
}

std::vector<int16_t> SinePcm(double hz, double level, size_t frames) {
    return Pcm16(frames, [=](size_t n) {
        return level * 32767 * std::sin(2 * kPi * hz * double(n) / kRate);
    });
}

// A loaded track without a pool of its own: one 44.1 kHz sample holding
// `pcm`, played by the notes given (one note-on at 0 when none are).
std::unique_ptr<CTrk> TrackOf(const std::vector<int16_t>& pcm, std::vector<Note> notes = {}) {
    if (notes.empty()) notes = {{0, 0x90, 60, 100}, {240, 0x80, 60, 0}};
    auto t = std::make_unique<CTrk>();
    t->ownsPool = 0;
    t->tempo = 120.0f;
    t->player = std::make_unique<CTrack>();
    t->direction = std::make_unique<CDirectionTrack>();
    t->direction->pattern.Reset(0, 1, 480);
    for (const Note& n : notes)
        t->direction->pattern.WriteRecord(n.time, n.status, n.key, n.velocity);
    t->direction->pattern.Finalise();
    t->direction->SetLoopFromPattern();
    CSample seed;
    CSample* s = seed.Copy(reinterpret_cast<uint8_t*>(const_cast<int16_t*>(pcm.data())),
                           uint32_t(pcm.size() * 2), 0);
    SetHeaderDword(*s, CSample::kOffsetRate, 44100);
    SetHeaderDword(*s, CSample::kOffsetBits, 16);
    SetHeaderDword(*s, CSample::kOffsetChannels, 1);
    s->lowKey = s->highKey = 60;
    t->samples.emplace_back(s);
    t->loaded = 1;
    t->direction->stateEvent.SetLoaded();
    return t;
}

std::vector<int16_t> Values(const CSample& s) {
    std::vector<int16_t> v(s.DataLength() / 2);
    std::memcpy(v.data(), s.Data(), v.size() * 2);
    return v;
}

// The frequency of a steady tone from its upward zero crossings in [from, to),
// the crossing times interpolated between values.
double ToneFrequency(const std::vector<int16_t>& v, size_t from, size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t n = std::max<size_t>(from, 1); n < std::min(to, v.size()); ++n) {
        if (v[n - 1] < 0 && v[n] >= 0) {
            const double t = double(n - 1) + double(-v[n - 1]) / (double(v[n]) - v[n - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0;
}

int Peak(const std::vector<int16_t>& v, size_t from, size_t to) {
    int peak = 0;
    for (size_t n = from; n < std::min(to, v.size()); ++n)
        peak = std::max(peak, std::abs(int(v[n])));
    return peak;
}

// Writes effect `e` as chain entry `slot` of the track.
void PutInChain(CTrk& t, int slot, const CDSPEffect& e) {
    t.chainCodes[slot] = e.fxType;
    double* v = t.chainValues + slot * CDSPEffect::kChainValuesPerEffect;
    for (int i = 0; i < CDSPEffect::kParams; ++i) {
        v[i] = e.fxValue[i];
        v[6 + i] = e.fxUnit[i];
        v[12 + i] = e.fxMin[i];
        v[18 + i] = e.fxMax[i];
        v[24 + i] = e.fxKind[i];
    }
}

using Values6 = std::vector<std::pair<int, double>>;

std::unique_ptr<CDSPEffect> Effect(uint16_t code, const Values6& values = {}) {
    auto e = std::make_unique<CDSPEffect>();
    e->SetEffectType(code);
    for (const auto& [index, value] : values) e->fxValue[index] = value;
    return e;
}

// ---- pitch shift and time correction -------------------------------------------------

// Twelve half steps up: the sample is half as long and, played at its old
// rate, an octave higher. With the time correction the length comes back
// (the halving rounds up to a whole frame, so an odd length may come back
// one longer) and the octave stays. The frequency tolerances: 0.1 % for the
// resampler alone (the interpolated zero crossings of a 16-bit tone over a
// quarter second; a half step off is 6 %), 0.3 % after the stretcher, whose
// joins shift the crossings by a fraction of a value each 80 ms block.
TEST(OfflineEdgeCases, OctaveUpHalvesTheLengthAndTimeCorrectionRestoresIt) {
    const double r = std::pow(1.059463094, -12);
    for (size_t frames : {44100u, 44101u, 30001u}) {
        const std::vector<int16_t> pcm = SinePcm(441, 0.5, frames);
        std::unique_ptr<CTrk> shifted = TrackOf(pcm);
        ASSERT_EQ(Effect(1, {{0, 12}, {2, 0}})->ApplyToTrack(*shifted, 0), 1);
        const std::vector<int16_t> half = Values(*shifted->samples[0]);
        EXPECT_EQ(half.size(), CResampler::OutputFrames(frames, r)) << frames;
        EXPECT_EQ(half.size(), (frames + 1) / 2) << frames;
        EXPECT_NEAR(ToneFrequency(half, 2000, half.size() - 2000), 882, 0.001 * 882) << frames;

        std::unique_ptr<CTrk> corrected = TrackOf(pcm);
        ASSERT_EQ(Effect(1, {{0, 12}})->ApplyToTrack(*corrected, 0), 1);  // "Time" is on by default
        const std::vector<int16_t> back = Values(*corrected->samples[0]);
        EXPECT_NEAR(double(back.size()), double(frames), 1.0) << frames;
        EXPECT_NEAR(ToneFrequency(back, 4410, back.size() - 4410), 882, 0.003 * 882) << frames;
    }
}

// ---- time scale ------------------------------------------------------------------------

// 2.0 makes 44100 values into 88200 whichever way the quality sends it:
// the stretcher rounds n x 2, the phase vocoder fills trunc(2 x bytes + 0.5).
// The tone keeps its pitch in the middle (0.3 %, as for the stretcher above;
// the vocoder's bins are finer than that at these window sizes).
TEST(OfflineEdgeCases, TimeScaleByTwoDoublesASecondForEveryQuality) {
    const std::vector<int16_t> pcm = SinePcm(523.25, 0.4, 44100);
    for (double quality : {0.0, 1.0, 2.0}) {
        std::unique_ptr<CTrk> t = TrackOf(pcm);
        ASSERT_EQ(Effect(2, {{0, 2.0}, {1, quality}})->ApplyToTrack(*t, 0), 1) << quality;
        const std::vector<int16_t> out = Values(*t->samples[0]);
        EXPECT_EQ(out.size(), 88200u) << quality;
        EXPECT_NEAR(ToneFrequency(out, 22050, 66150), 523.25, 0.003 * 523.25) << quality;
        EXPECT_EQ(t->direction->longRelease, 1) << quality;
    }
}

// ---- distortion --------------------------------------------------------------------------

// The default drive 8 and gain 0.2 square a full-scale sine off at a fifth
// of full scale: 2^31 x 0.2 rounded to 16 bits is 6554 on both sides (20 %
// of 32768 is 6553.6). Gain 3.0 holds every clipped
// value at the 16-bit limits, never the other sign. A drive-8 clip begins
// where |sin| passes 1/8, so all but 2 x asin(1/8) / pi (8 %) of a cycle sits
// on the plateau; 0.9 of the values leaves room for the sine's rounding.
TEST(OfflineEdgeCases, DistortionSquaresAFullScaleSine) {
    struct Case {
        double gain;
        int16_t top, bottom;
    };
    const Case cases[] = {{0.2, 6554, -6554}, {3.0, 32767, -32768}};
    const std::vector<int16_t> pcm = SinePcm(441, 1.0, 4410);
    for (const Case& c : cases) {
        std::unique_ptr<CTrk> t = TrackOf(pcm);
        ASSERT_EQ(Effect(17, {{1, c.gain}})->ApplyToTrack(*t, 0), 1) << c.gain;
        const std::vector<int16_t> out = Values(*t->samples[0]);
        ASSERT_EQ(out.size(), pcm.size());
        size_t onPlateau = 0;
        for (size_t n = 0; n < out.size(); ++n) {
            ASSERT_LE(out[n], c.top) << n;
            ASSERT_GE(out[n], c.bottom) << n;
            if (pcm[n] > 0) {
                ASSERT_GT(out[n], 0) << n;
            }
            if (pcm[n] < 0) {
                ASSERT_LT(out[n], 0) << n;
            }
            onPlateau += out[n] == c.top || out[n] == c.bottom;
        }
        EXPECT_GT(double(onPlateau) / double(out.size()), 0.9) << c.gain;
    }
}

// ---- delay and reverb tails ----------------------------------------------------------------

// A decaying 1-second tone, so every echo and the reverb's tail have
// something to carry; its own last value is near silence.
std::vector<int16_t> Pluck() {
    return Pcm16(44100, [](size_t n) {
        const double t = double(n) / kRate;
        return 20000 * std::exp(-3 * t) *
               std::sin(2 * kPi * 330 * t + 3 * std::sin(2 * kPi * 5 * t));
    });
}

// The last 1000 frames stay under a line falling from the level just before
// them to zero: 1.5 x the peak of the 2000 frames before the fade (the tail
// still wanders within a line length) plus one 16-bit step of rounding.
void ExpectFadedEnd(const std::vector<int16_t>& out) {
    const size_t m = out.size();
    const double before = Peak(out, m - 3000, m - 1000);
    EXPECT_GT(before, 0);  // there is something left to fade
    for (size_t j = m - 999; j < m; ++j)
        ASSERT_LE(std::abs(int(out[j])), 1.5 * before * double(m - j) / 1000 + 1) << j;
}

TEST(OfflineEdgeCases, DelayAndReverbTailsGrowByTheirRuleAndFade) {
    struct Case {
        const char* name;
        uint16_t code;
        Values6 values;
        size_t frames;
    };
    const Case cases[] = {
        // 2 sixteenths at 120 BPM is 0.25 s; feedback 0.5 gives 4 passes, a second more.
        {"delay 0.25 s", 4, {{0, 2}, {3, 0.5}}, 88200},
        // 0.5 s at 0.9 would want 28 passes (14 s): held to 3 s.
        {"delay 0.5 s", 4, {{0, 4}, {3, 0.9}}, 44100 + 132300},
        // The default reverb: a 0.3 s line at 0.9 rings past the 3-second limit.
        {"reverb", 5, {}, 44100 + 132300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CTrk> t = TrackOf(Pluck());
        ASSERT_EQ(Effect(c.code, c.values)->ApplyToTrack(*t, 120), 1);
        const std::vector<int16_t> out = Values(*t->samples[0]);
        EXPECT_EQ(out.size(), c.frames);
        EXPECT_GT(Peak(out, 44100, 66150), 100);  // the tail sounds
        ExpectFadedEnd(out);
        EXPECT_EQ(t->direction->longRelease, 1);
    }
}

// ---- wah-wah -------------------------------------------------------------------------------

// The effect passes its depth as a share of 0.9 x the centre, so 100 %
// swings from 10 % to 190 % of it: byte for byte the routine with those
// values, at 1 / (one beat at 120 BPM) = 2 Hz, retriggered from the top of
// the sine.
TEST(OfflineEdgeCases, WahWahDepthIsNinetyPercentOfTheCentreAtFull) {
    const std::vector<int16_t> pcm = Pcm16(22050, [](size_t n) {
        return 9000 * std::sin(double(n) * 0.05) + 7000 * std::sin(double(n) * 0.9 + 1);
    });
    for (double depth : {100.0, 50.0}) {
        std::unique_ptr<CTrk> t = TrackOf(pcm);
        ASSERT_EQ(Effect(15, {{1, 1.2}, {4, depth}, {5, 1}})->ApplyToTrack(*t, 120), 1);

        const CSoundInfo format = MakeSoundInfo(kRate, 2, kStyleSignedLinear, 1);
        CAudioObject* in = AudioObjectCreateMemIn(format, pcm.data(), pcm.size());
        CAudioObject* out = AudioObjectCreateMemOut(format, nullptr, 0);
        ASSERT_EQ(AudioObjectWahWah(in, out, 1200, 5, 1, 2, depth * 0.01 * 1200 * 0.9, kPi / 2), 0);
        const std::vector<int16_t> direct(
            reinterpret_cast<const int16_t*>(AudioObjectMemData(out)),
            reinterpret_cast<const int16_t*>(AudioObjectMemData(out) + AudioObjectMemBytes(out)));
        AudioObjectClose(in);
        AudioObjectClose(out);
        EXPECT_EQ(Values(*t->samples[0]), direct) << depth;
    }
    // And the swing itself at full depth: 120 Hz to 2280 Hz around 1200 Hz.
    CWahWah wah;
    ASSERT_EQ(wah.Prepare(1200, 5, 1, 2, 0.9 * 1200, kPi / 2, kRate), 0);
    double low = 1e9, high = 0;
    int32_t v = 0;
    for (int n = 0; n < 22050; ++n) {
        wah.Process(&v, &v, 1);
        low = std::min(low, wah.Frequency() * kRate);
        high = std::max(high, wah.Frequency() * kRate);
    }
    EXPECT_NEAR(low, 120, 0.01);  // the sine's lowest sample lands within 0.01 Hz of its trough
    EXPECT_NEAR(high, 2280, 0.01);
}

// ---- MIDI echo --------------------------------------------------------------------------------

std::vector<Note> NotesOf(CMemMidiFile& pattern) {
    std::vector<Note> out;
    uint32_t time;
    uint8_t msg[3];
    if (!pattern.Rewind()) return out;
    while (pattern.ReadRecord(time, msg)) out.push_back({time, msg[0], msg[1], msg[2]});
    return out;
}

std::vector<std::pair<uint32_t, uint8_t>> NoteOns(CMemMidiFile& pattern, uint8_t key) {
    std::vector<std::pair<uint32_t, uint8_t>> out;
    for (const Note& n : NotesOf(pattern))
        if (n.status == 0x90 && n.key == key) out.push_back({n.time, n.velocity});
    return out;
}

// One sixteenth at 120 BPM (120 ticks), feedback 0.5, repeats worked out
// from the first note of the pattern: 100 gives four echoes, each lowered
// from the one before (50, 12, 1, 0). A note of 10 heading its own pattern
// is already below 12 and gets none; after the 100 in the same pattern it
// takes the four repeats found there (5, 1, 0, 0).
TEST(OfflineEdgeCases, MidiDelayVelocitiesFallByTheFeedbackPowers) {
    using Ons = std::vector<std::pair<uint32_t, uint8_t>>;
    struct Case {
        std::vector<Note> notes;
        Ons loud, quiet;
    };
    const Ons loudEchoes = {{0, 100}, {120, 50}, {240, 12}, {360, 1}, {480, 0}};
    const Case cases[] = {
        {{{0, 0x90, 60, 100}, {60, 0x80, 60, 0}}, loudEchoes, {}},
        {{{960, 0x90, 62, 10}, {1020, 0x80, 62, 0}}, {}, {{960, 10}}},
        {{{0, 0x90, 60, 100}, {60, 0x80, 60, 0}, {960, 0x90, 62, 10}, {1020, 0x80, 62, 0}},
         loudEchoes,
         {{960, 10}, {1080, 5}, {1200, 1}, {1320, 0}, {1440, 0}}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CTrk> t = TrackOf(SinePcm(200, 0.3, 2000), c.notes);
        ASSERT_EQ(Effect(14, {{3, 0.5}, {4, 1}})->ApplyToTrack(*t, 120), 1);
        EXPECT_EQ(NoteOns(t->direction->pattern, 60), c.loud) << c.notes.size();
        EXPECT_EQ(NoteOns(t->direction->pattern, 62), c.quiet) << c.notes.size();
    }
}

// A note 20 ticks before the end of a one-bar loop, echoed each sixteenth:
// "Tail" 0 clips the echoes past 1920, 2 wraps them (the one at 2020 lands
// at 100), 1 keeps them and lengthens the loop; a fractional value counts
// by its whole part.
TEST(OfflineEdgeCases, MidiDelayTailTypes) {
    struct Case {
        double tail;
        std::vector<uint32_t> times;
        bool longer;
    };
    const Case cases[] = {
        {0, {1900}, false},
        {2, {100, 220, 340, 460, 1900}, false},
        {2.9, {100, 220, 340, 460, 1900}, false},
        {1, {1900, 2020, 2140, 2260, 2380}, true},
        {1.5, {1900, 2020, 2140, 2260, 2380}, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CTrk> t =
            TrackOf(SinePcm(200, 0.3, 2000), {{0, 0x90, 50, 1}, {1900, 0x90, 60, 100}});
        ASSERT_EQ(t->direction->LoopTicks(), 1920u);
        ASSERT_EQ(Effect(14, {{3, 0.5}, {4, c.tail}})->ApplyToTrack(*t, 120), 1) << c.tail;
        std::vector<uint32_t> times;
        for (const auto& [time, velocity] : NoteOns(t->direction->pattern, 60))
            times.push_back(time);
        EXPECT_EQ(times, c.times) << c.tail;
        EXPECT_EQ(t->direction->LoopTicks() > 1920, c.longer) << c.tail;
    }
}

// ---- chains and undefined codes ----------------------------------------------------------------

// Every code without a definition stops the chain where it stands, with
// the one message: effects before it keep their work, none after it runs,
// and the track is not marked as changed.
TEST(OfflineEdgeCases, ChainStopsAtAnUndefinedCode) {
    const std::vector<int16_t> pcm = Pcm16(4000, [](size_t n) {
        return 12000 * std::sin(double(n) * 0.04) + 2000 * std::sin(double(n) * 0.7);
    });
    std::unique_ptr<CTrk> driven = TrackOf(pcm);
    ASSERT_EQ(Effect(17)->ApplyToTrack(*driven, 120), 1);
    const std::vector<int16_t> afterDrive = Values(*driven->samples[0]);
    ASSERT_NE(afterDrive, pcm);

    for (uint16_t undefined : {7, 8, 9, 10, 16, 24, 99, 65535}) {
        for (int at : {0, 1}) {
            CapturedBoxes boxes;
            std::unique_ptr<CTrk> t = TrackOf(pcm);
            CDSPEffect blank;
            blank.SetEffectType(undefined);
            if (at == 1) PutInChain(*t, 0, *Effect(17));
            PutInChain(*t, at, blank);
            PutInChain(*t, at + 1, *Effect(19, {{0, 40}}));  // never reached
            EXPECT_EQ(t->ApplyEffectChain(120), 0) << undefined << " at " << at;
            EXPECT_EQ(Values(*t->samples[0]), at == 0 ? pcm : afterDrive) << undefined;
            EXPECT_NE(t->autoPanSpeed, 40) << undefined;
            EXPECT_EQ(t->effectsApplied, 0) << undefined;
            ASSERT_EQ(boxes.boxes.size(), 1u) << undefined;
            EXPECT_EQ(boxes.boxes[0].text, "This Effect Not Implemented.");
        }
    }
}

}  // namespace
}  // namespace korvan
