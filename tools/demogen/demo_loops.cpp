/*
 * Synthesises the sixteen demo loops and writes such loops as mono 16-bit wave files.
 * MakeDemoLoops hands each builder to Make, which gives it an empty CLoopBuffer to add its sounds
 * to, sample by sample. The buffer wraps whatever runs past its end, and its Finish then scales,
 * fades and rounds the sum to PCM. The noise seeds are fixed, so a repeated run makes the same
 * noise. Bass, chords, pad, arpeggio and hook follow one progression of four bars, which is why
 * those loops are 16 beats long.
 */
#include "demo_loops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/byte_order.h"

namespace korvan::demo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStepSeconds = 0.125;  // a sixteenth at 120 bpm
// Integer division, so a remainder would be dropped and sixteen steps would fall short of a bar.
constexpr int kStepFrames = kFramesPerBeat / 4;
// Swung sixteenths: every second one comes this much late.
constexpr double kSwing = 0.16;

// Note 69 is 440 Hz and twelve notes make an octave, so 57 gives 220. Fractions of a note work
// too.
double MidiHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// Repeatable noise, one stream per instrument.
class CNoise {
  public:
    // A zero state would stay zero through every shift and xor, so seed 0 is replaced by 1.
    explicit CNoise(uint32_t seed) : state_(seed ? seed : 1) {}
    // Three shift-and-xor steps advance the state, which is then scaled to lie between -1 and 1.
    // The state never reaches 0, so neither does the result reach -1.
    double Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return double(state_) / 2147483648.0 - 1.0;
    }

  private:
    uint32_t state_;
};

// Two-pole state-variable filter (trapezoidal), retunable every sample.
class CFilter {
  public:
    // Turns cutoff and resonance into the coefficients Run uses, and must be called before the
    // first Run. The filter's memory is left alone, so retuning in the middle of a sound causes no
    // restart. The cutoff is clamped because the tangent grows without bound towards half the
    // sample rate. q must be above zero.
    void Set(double hz, double q) {
        hz = std::clamp(hz, 20.0, kRate * 0.45);
        const double g = std::tan(kPi * hz / kRate);
        k_ = 1.0 / q;
        a1_ = 1.0 / (1.0 + g * (g + k_));
        a2_ = g * a1_;
        a3_ = g * a2_;
    }
    // Takes one sample and updates all three outputs from it, so a caller reads low, band or high
    // after each call.
    void Run(double x) {
        const double v3 = x - ic2_;
        const double v1 = a1_ * ic1_ + a2_ * v3;
        const double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
        ic1_ = 2.0 * v1 - ic1_;
        ic2_ = 2.0 * v2 - ic2_;
        low = v2;
        band = v1;
        high = x - k_ * v1 - v2;
    }
    // band is not evened out for resonance: at the tuned frequency its gain equals q, so q = 3
    // makes it three times as loud there.
    double low = 0.0, band = 0.0, high = 0.0;

  private:
    double k_ = 1.0, a1_ = 0.0, a2_ = 0.0, a3_ = 0.0, ic1_ = 0.0, ic2_ = 0.0;
};

// Band-limited sawtooth.
class CSaw {
  public:
    explicit CSaw(double phase = 0.0) : phase_(phase) {}
    // The phase runs from 0 to 1 and gives a plain ramp from -1 to 1. Near the jump the ramp is
    // bent to soften the aliasing a hard step would cause. hz may differ from call to call, but
    // must be positive and well below the sample rate.
    double Next(double hz) {
        const double dt = hz / kRate;
        double v = 2.0 * phase_ - 1.0;
        // Within one sample of the jump a curve is subtracted. At phase 0 the ramp's -1 becomes 0,
        // and just below phase 1 its value near 1 also becomes 0, so the two sides meet.
        if (phase_ < dt) {
            const double x = phase_ / dt;
            v -= x + x - x * x - 1.0;
        } else if (phase_ > 1.0 - dt) {
            const double x = (phase_ - 1.0) / dt;
            v -= x * x + x + x + 1.0;
        }
        phase_ += dt;
        if (phase_ >= 1.0) phase_ -= 1.0;
        return v;
    }

  private:
    double phase_;
};

// A loop being built: sounds that run past the end come round to the start,
// as they would when the loop plays again.
class CLoopBuffer {
  public:
    // data_ is sized from length_, so length_ must stay declared first. beats must not be 0, as
    // Add and At take the remainder by the length.
    explicit CLoopBuffer(uint32_t beats)
        : length_(size_t(beats) * kFramesPerBeat), data_(length_) {}
    size_t Length() const { return length_; }
    // Sums into what is there, so voices and overlapping notes mix. In a buffer of 1000 frames,
    // frame 1010 lands on frame 10.
    void Add(size_t frame, double v) { data_[frame % length_] += v; }
    double At(size_t frame) const { return data_[frame % length_]; }
    std::vector<double>& Data() { return data_; }

    // Scaled so the loudest sample is `peak` of full scale, with the ends
    // faded over a few milliseconds so the seam never clicks.
    std::vector<int16_t> Finish(double peak) const {
        // The tiny floor keeps the division below defined for a silent buffer, which then comes
        // out as zeros.
        double most = 1e-9;
        for (double v : data_) most = std::max(most, std::abs(v));
        // For a peak of 0.35 the loudest sample becomes 0.35 * 32767, which rounds to 11468,
        // unless it lies within a fade.
        const double gain = peak * 32767.0 / most;
        std::vector<int16_t> pcm(length_);
        constexpr size_t kFadeIn = 24, kFadeOut = 256;
        for (size_t i = 0; i < length_; ++i) {
            double g = gain;
            if (i < kFadeIn) g *= double(i) / kFadeIn;
            // Written as a sum because length_ - kFadeOut is unsigned and would wrap for a very
            // short buffer. The last frame keeps 1/256 of its level.
            if (i + kFadeOut > length_) g *= double(length_ - i) / kFadeOut;
            pcm[i] = int16_t(std::lround(std::clamp(data_[i] * g, -32767.0, 32767.0)));
        }
        return pcm;
    }

  private:
    size_t length_;
    std::vector<double> data_;
};

// Steps count sixteenths from the start of the bar and may run past 16. Odd ones come 0.16 of a
// step late, 20 ms at 120 bpm, so step 3 falls at 3.16 steps.
size_t StepFrame(int step) {
    double at = step * double(kStepFrames);
    if (step % 2 == 1) at += kSwing * kStepFrames;
    return size_t(std::lround(at));
}

size_t Seconds(double s) {
    return size_t(s * kRate);
}

// ---- drums ----

void Kick(CLoopBuffer& b, size_t at, double amp) {
    CNoise noise(0x1234);
    double phase = 0.0;
    for (size_t i = 0; i < Seconds(0.5); ++i) {
        const double t = double(i) / kRate;
        // The pitch drops from 176 Hz to about 94 after 28 ms and settles towards 46.
        const double hz = 46.0 + 130.0 * std::exp(-t / 0.028);
        // The phase is summed sample by sample because the pitch changes; computing it as pitch
        // times t would bend the sweep.
        phase += 2.0 * kPi * hz / kRate;
        const double env = std::min(1.0, t / 0.001) * std::exp(-t / 0.30);
        double v = std::tanh(1.8 * std::sin(phase)) * env;
        // The noise click skips the envelope above, whose 1 ms rise would swallow much of it.
        v += 0.25 * noise.Next() * std::exp(-t / 0.0015);
        b.Add(at + i, amp * v);
    }
}

// Two decaying sines make the drum's body and high-passed noise its rattle. Callers pass different
// seeds so that the hits are not copies of one another.
void Snare(CLoopBuffer& b, size_t at, double amp, uint32_t seed) {
    CNoise noise(seed);
    CFilter hp;
    hp.Set(1800.0, 0.8);
    for (size_t i = 0; i < Seconds(0.35); ++i) {
        const double t = double(i) / kRate;
        const double tone = 0.55 * std::sin(2 * kPi * 185.0 * t) * std::exp(-t / 0.055) +
                            0.3 * std::sin(2 * kPi * 332.0 * t) * std::exp(-t / 0.035);
        hp.Run(noise.Next());
        const double rattle = 0.8 * hp.high * std::exp(-t / 0.11);
        b.Add(at + i, amp * std::min(1.0, t / 0.0008) * (tone + rattle));
    }
}

void Clap(CLoopBuffer& b, size_t at, double amp) {
    CNoise noise(0xC1A9);
    CFilter bp;
    bp.Set(1250.0, 1.6);
    for (size_t i = 0; i < Seconds(0.4); ++i) {
        const double t = double(i) / kRate;
        double env = 0.0;
        // Three short bursts at 0, 10 and 21 ms sound like several hands. Taking the largest
        // instead of the sum keeps the envelope at or below 1 where they overlap.
        for (double burst : {0.0, 0.010, 0.021})
            if (t >= burst) env = std::max(env, std::exp(-(t - burst) / 0.0045));
        if (t >= 0.030) env = std::max(env, 0.75 * std::exp(-(t - 0.030) / 0.10));
        bp.Run(noise.Next());
        b.Add(at + i, amp * env * bp.band * 2.5);
    }
}

// decay also sets the length: after seven time constants the level is below a thousandth, so the
// cut is not heard. With 0.16 the sound lasts 1.12 s, and a late hit comes round to the loop's
// start.
void Hat(CLoopBuffer& b, size_t at, double amp, double decay, uint32_t seed) {
    CNoise noise(seed);
    CFilter hp, bp;
    hp.Set(7000.0, 0.7);
    bp.Set(10500.0, 1.2);
    // A metallic edge from a few inharmonic squares, as cymbals have.
    static constexpr std::array<double, 6> kRing = {3520.0, 4290.0, 5340.0, 6280.0, 7910.0, 8460.0};
    for (size_t i = 0; i < Seconds(decay * 7.0); ++i) {
        const double t = double(i) / kRate;
        double metal = 0.0;
        for (double hz : kRing) metal += std::sin(2 * kPi * hz * t) > 0 ? 1.0 : -1.0;
        hp.Run(noise.Next() + 0.12 * metal);
        // Runs on the output of the high pass, so the order of the two calls matters.
        bp.Run(hp.high);
        const double env = std::min(1.0, t / 0.0005) * std::exp(-t / decay);
        b.Add(at + i, amp * env * (0.6 * hp.high + 0.6 * bp.band));
    }
}

void Shake(CLoopBuffer& b, size_t at, double amp, uint32_t seed) {
    CNoise noise(seed);
    CFilter bp;
    bp.Set(6200.0, 1.5);
    for (size_t i = 0; i < Seconds(0.12); ++i) {
        const double t = double(i) / kRate;
        // The 12 ms rise is much slower than the hats' half millisecond, which gives a soft start.
        const double env = std::min(1.0, t / 0.012) * std::exp(-t / 0.035);
        bp.Run(noise.Next());
        b.Add(at + i, amp * env * bp.band);
    }
}

void Conga(CLoopBuffer& b, size_t at, double hz, double amp) {
    double phase = 0.0;
    for (size_t i = 0; i < Seconds(0.45); ++i) {
        const double t = double(i) / kRate;
        // The pitch starts 35 percent high and falls within a few milliseconds: 330 Hz begins at
        // 445.5.
        phase += 2 * kPi * hz * (1.0 + 0.35 * std::exp(-t / 0.012)) / kRate;
        const double env = std::min(1.0, t / 0.001) * std::exp(-t / 0.11);
        b.Add(at + i, amp * env * (std::sin(phase) + 0.18 * std::sin(2.0 * phase)));
    }
}

// ---- harmony: Am F C G, a bar each ----

struct CChord {
    double root;                  // bass note (A2 = 45)
    // The fourth note is the first an octave up. Stabs play all four; Pad and Arp use the first
    // three, and Arp adds octaves itself.
    std::array<double, 4> notes;  // a mid voicing
};

// One chord for each bar, indexed by bar number; Hook keeps its own table of notes, which has to
// be changed along with this one.
constexpr std::array<CChord, 4> kChords = {{
    {45, {57, 60, 64, 69}},  // Am: A C E A
    {41, {57, 60, 65, 69}},  // F: A C F A
    {48, {55, 60, 64, 67}},  // C: G C E G
    {43, {55, 59, 62, 67}},  // G: G B D G
}};

// Bar 4 of a 16-beat loop is its length, so a sound placed there would come round to bar 0.
size_t BarFrame(int bar) {
    return size_t(bar) * kBeatsPerBar * kFramesPerBeat;
}

void BassNote(CLoopBuffer& b, size_t at, double note, double gateSeconds, double amp) {
    // The saws start half a cycle apart and the second runs 0.4 percent sharp, so the tone moves
    // slowly: at 110 Hz they drift by 0.44 Hz.
    CSaw saw(0.0), saw2(0.5);
    CFilter lp;
    const double hz = MidiHz(note);
    // The extra 30 ms leave room for the release, which begins when the gate closes and has died
    // to about 2 percent at the cut.
    const size_t frames = Seconds(gateSeconds + 0.03);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // Retuned for each sample: the cutoff falls from 2080 Hz towards 180, the pluck at the
        // front of the note.
        lp.Set(180.0 + 1900.0 * std::exp(-t / 0.07), 2.6);
        lp.Run(0.6 * saw.Next(hz) + 0.4 * saw2.Next(hz * 1.004));
        double env = std::min(1.0, t / 0.003) * (0.65 + 0.35 * std::exp(-t / 0.1));
        if (t > gateSeconds) env *= std::exp(-(t - gateSeconds) / 0.008);
        b.Add(at + i, amp * env * (lp.low + 0.35 * std::sin(2 * kPi * hz * t)));
    }
}

void Bass(CLoopBuffer& b) {
    struct Step {
        int step, octave, length;
    };
    // Each entry is step, octave and length in sixteenths. {6, 1, 1} in the first bar is note 45 +
    // 12 = 57, held for 0.8 of a step, or 0.1 s, so that a gap follows.
    static constexpr std::array<Step, 7> kPattern = {
        {{0, 0, 2}, {3, 0, 1}, {6, 1, 1}, {8, 0, 2}, {11, 0, 1}, {12, 1, 1}, {14, 0, 2}}};
    for (int bar = 0; bar < 4; ++bar)
        for (const Step& s : kPattern)
            BassNote(b, BarFrame(bar) + StepFrame(s.step), kChords[bar].root + 12.0 * s.octave,
                     s.length * kStepSeconds * 0.8, 1.0);
}

void SubBass(CLoopBuffer& b) {
    for (int bar = 0; bar < 4; ++bar) {
        const double hz = MidiHz(kChords[bar].root - 12.0);
        // Starting anew in each bar makes no click, because the duck level is 0 on the beat.
        double phase = 0.0;
        for (size_t i = 0; i < BarFrame(1); ++i) {
            const double t = double(i) / kRate;
            // Half a second is a beat at 120 bpm; a different tempo would put the ducking out of
            // step with the kick.
            const double sinceBeat = std::fmod(t, 0.5);
            // Ducks under every kick and swells back: the pump of the groove.
            const double duck = 1.0 - std::exp(-sinceBeat / 0.09);
            phase += 2 * kPi * hz / kRate;
            b.Add(BarFrame(bar) + i, duck * duck * std::tanh(1.3 * std::sin(phase)));
        }
    }
}

void ChordStab(CLoopBuffer& b, size_t at, const CChord& chord, double amp) {
    for (size_t n = 0; n < chord.notes.size(); ++n) {
        // Start phases differ from note to note, so the saws of a chord don't all jump together at
        // its first sample.
        CSaw a(0.1 * double(n)), c(0.6 + 0.07 * double(n));
        CFilter lp;
        const double hz = MidiHz(chord.notes[n]);
        for (size_t i = 0; i < Seconds(0.4); ++i) {
            const double t = double(i) / kRate;
            lp.Set(500.0 + 3200.0 * std::exp(-t / 0.045), 1.4);
            lp.Run(a.Next(hz * 0.997) + c.Next(hz * 1.003));
            const double env = std::min(1.0, t / 0.002) * std::exp(-t / 0.12);
            b.Add(at + i, amp * env * lp.low);
        }
    }
}

void Stabs(CLoopBuffer& b) {
    for (int bar = 0; bar < 4; ++bar)
        for (int step : {3, 6, 11})
            ChordStab(b, BarFrame(bar) + StepFrame(step), kChords[bar], 1.0);
}

void Pad(CLoopBuffer& b) {
    const size_t bar = BarFrame(1);
    for (int c = 0; c < 4; ++c) {
        const CChord& chord = kChords[c];
        for (size_t n = 0; n < 3; ++n) {
            const double hz = MidiHz(chord.notes[n]);
            for (int voice = 0; voice < 3; ++voice) {
                CSaw saw(0.31 * voice + 0.17 * double(n));
                CFilter lp;
                // The three voices lie 9 cents below, on and above the note, a ratio of about
                // 1.005 to either side.
                const double detune = std::pow(2.0, (voice - 1) * 9.0 / 1200.0);
                // Each chord rings 0.6 s into the next bar, so chords overlap as they change and
                // the last one fades under the first.
                const size_t frames = bar + Seconds(0.6);
                for (size_t i = 0; i < frames; ++i) {
                    const double t = double(i) / kRate;
                    // The filter sweep follows the time in the loop, not in the chord, so it runs
                    // on across chord changes. One cycle at 0.125 Hz lasts 8 s, exactly the four
                    // bars, and therefore meets itself at the seam.
                    const double songT = double(BarFrame(c) + i) / kRate;
                    lp.Set(1100.0 + 500.0 * std::sin(2 * kPi * 0.125 * songT), 0.8);
                    lp.Run(saw.Next(hz * detune));
                    double env = 1.0 - std::exp(-t / 0.18);
                    const double held = double(bar) / kRate;
                    if (t > held) env *= std::exp(-(t - held) / 0.15);
                    b.Add(BarFrame(c) + i, env * lp.low);
                }
            }
        }
    }
}

void Arp(CLoopBuffer& b) {
    static constexpr std::array<int, 16> kOrder = {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 2, 3, 4, 5, 4, 3};
    // The notes go into a buffer of their own so that the echoes read sound without echoes. Its 16
    // beats must match the length of b.
    CLoopBuffer dry(16);
    for (int bar = 0; bar < 4; ++bar) {
        const CChord& chord = kChords[bar];
        // Three chord notes in two octaves, low to high; for Am that is 69, 72, 76, 81, 84, 88.
        // kOrder climbs and descends through these six.
        const std::array<double, 6> tones = {chord.notes[0] + 12, chord.notes[1] + 12,
                                             chord.notes[2] + 12, chord.notes[0] + 24,
                                             chord.notes[1] + 24, chord.notes[2] + 24};
        for (int step = 0; step < 16; ++step) {
            const double hz = MidiHz(tones[size_t(kOrder[size_t(step)])]);
            const size_t at = BarFrame(bar) + StepFrame(step);
            CFilter lp;
            lp.Set(2600.0, 0.9);
            double phase = 0.0;
            for (size_t i = 0; i < Seconds(0.2); ++i) {
                const double t = double(i) / kRate;
                phase += hz / kRate;
                phase -= std::floor(phase);
                // The pulse is high for 30 percent of the cycle, and 0.3 * 1 - 0.7 * 0.43 is about
                // 0, so it adds hardly any constant offset.
                lp.Run(phase < 0.3 ? 1.0 : -0.43);
                const double env = std::min(1.0, t / 0.002) * std::exp(-t / 0.07);
                dry.Add(at + i, env * lp.low);
            }
        }
    }
    // A dotted-eighth echo, twice, as loops come round.
    const size_t echo = 3 * kStepFrames;
    // Adding two lengths keeps the unsigned index from going below zero. At i = 0 the first echo
    // thus reads the end of the loop.
    for (size_t i = 0; i < b.Length(); ++i)
        b.Add(i, dry.At(i) + 0.38 * dry.At(i + 2 * b.Length() - echo) +
                     0.14 * dry.At(i + 2 * b.Length() - 2 * echo));
}

// A plucked string: one period of soft noise circulates and is averaged with its neighbour on each
// pass, so high partials die first.
void Pluck(CLoopBuffer& b, size_t at, double note, double seconds, uint32_t seed) {
    CNoise noise(seed);
    const double hz = MidiHz(note);
    // Rounded to whole frames, so the pitch is slightly off, and more so for high notes, whose
    // period is short.
    const size_t period = size_t(std::lround(kRate / hz));
    std::vector<double> line(period);
    CFilter soft;
    soft.Set(4500.0, 0.7);
    for (double& v : line) {
        soft.Run(noise.Next());
        v = soft.low;
    }
    size_t pos = 0;
    const size_t frames = Seconds(seconds);
    for (size_t i = 0; i < frames; ++i) {
        const double out = line[pos];
        const double next = line[(pos + 1) % period];
        // Twice 0.4985 is 0.997, so even the lowest partials lose a little on each pass.
        line[pos] = 0.4985 * (out + next);
        pos = (pos + 1) % period;
        double env = 1.0;
        const double t = double(i) / kRate;
        // The string may still ring at the cut, so the last 50 ms fade to zero to avoid a click.
        if (t > seconds - 0.05) env = std::max(0.0, (seconds - t) / 0.05);
        b.Add(at + i, env * out);
    }
}

void Hook(CLoopBuffer& b) {
    static constexpr std::array<int, 6> kSteps = {0, 3, 6, 8, 11, 14};
    // A row for each bar and a column for each entry of kSteps, as MIDI notes.
    static constexpr std::array<std::array<double, 6>, 4> kNotes = {{
        {76, 74, 72, 76, 69, 72},  // Am
        {77, 76, 72, 77, 69, 72},  // F
        {79, 76, 72, 79, 76, 74},  // C
        {74, 71, 67, 71, 74, 76},  // G, leading back to E
    }};
    uint32_t seed = 0x5EED;
    for (int bar = 0; bar < 4; ++bar)
        for (size_t n = 0; n < kSteps.size(); ++n) {
            // The last note has no successor in the bar and is measured to step 16. Each note
            // rings a quarter second into the next: the one on step 14 lasts 2 * 0.125 + 0.25 =
            // 0.5 s.
            const int nextStep = n + 1 < kSteps.size() ? kSteps[n + 1] : 16;
            const double seconds = (nextStep - kSteps[n]) * kStepSeconds + 0.25;
            Pluck(b, BarFrame(bar) + StepFrame(kSteps[n]), kNotes[size_t(bar)][n], seconds, ++seed);
        }
}

void Bell(CLoopBuffer& b) {
    struct Note {
        int bar, step;
        double note;
    };
    static constexpr std::array<Note, 7> kNotes = {
        {{0, 0, 81}, {0, 10, 76}, {1, 4, 77}, {2, 0, 79}, {2, 10, 76}, {3, 4, 74}, {3, 12, 71}}};
    for (const Note& n : kNotes) {
        const double hz = MidiHz(n.note);
        const size_t at = BarFrame(n.bar) + StepFrame(n.step);
        // The last bell starts 7.5 s into the 8 s loop, so most of its tail sounds over the start.
        for (size_t i = 0; i < Seconds(2.2); ++i) {
            const double t = double(i) / kRate;
            // The modulator runs at 3.5 times the note, which gives partials outside the harmonic
            // series. Its depth falls from 2.6 towards 0.4, so the strike is bright and the tail
            // nearly pure.
            const double index = 0.4 + 2.2 * std::exp(-t / 0.25);
            const double mod = index * std::sin(2 * kPi * hz * 3.5 * t);
            const double env = std::min(1.0, t / 0.002) * std::exp(-t / 0.7);
            b.Add(at + i, env * std::sin(2 * kPi * hz * t + mod));
        }
    }
}

void Riser(CLoopBuffer& b) {
    CNoise noise(0x0515E);
    CFilter bp;
    const double seconds = double(b.Length()) / kRate;
    double phase = 0.0;
    for (size_t i = 0; i < b.Length(); ++i) {
        const double t = double(i) / kRate;
        const double x = t / seconds;
        // Climbs by equal ratios, as the ear hears pitch: 250 Hz at the start, about 1581 halfway
        // and 10000 at the end.
        bp.Set(250.0 * std::pow(40.0, x), 3.0);
        bp.Run(noise.Next());
        phase += 2 * kPi * (180.0 * std::pow(6.0, x)) / kRate;
        // Squared, so the level is only a quarter halfway through and most of the swell comes
        // late.
        const double level = x * x;
        b.Add(i, level * (bp.band * 1.6 + 0.25 * std::sin(phase)));
    }
}

void Impact(CLoopBuffer& b) {
    CNoise noise(0x1A2B);
    CFilter hp;
    hp.Set(4800.0, 0.7);
    double phase = 0.0;
    static constexpr std::array<double, 6> kRing = {3110.0, 4370.0, 5020.0, 6630.0, 7260.0, 8890.0};
    for (size_t i = 0; i < b.Length(); ++i) {
        const double t = double(i) / kRate;
        double metal = 0.0;
        for (double hz : kRing) metal += std::sin(2 * kPi * hz * t);
        hp.Run(noise.Next() + 0.08 * metal);
        const double crash = hp.high * std::min(1.0, t / 0.001) * std::exp(-t / 0.55);
        // The low drop falls from 76 Hz towards 36; the phase is summed for the same reason as in
        // Kick.
        phase += 2 * kPi * (36.0 + 40.0 * std::exp(-t / 0.12)) / kRate;
        const double drop = std::sin(phase) * std::min(1.0, t / 0.002) * std::exp(-t / 0.45);
        b.Add(i, 0.55 * crash + drop);
    }
}

// Runs a builder on an empty buffer and packs the result. build is a plain function pointer, so
// the lambdas passed in cannot capture anything.
CDemoLoop Make(const char* name, uint32_t beats, uint8_t pan, uint8_t volume, double peak,
               void (*build)(CLoopBuffer&)) {
    // The whole mix sits this much below the loops' own peaks, so that the
    // loudest moments, with every drum on a beat at once, stay clear of
    // full scale.
    constexpr double kMixGain = 0.7;
    CLoopBuffer b(beats);
    build(b);
    // Finish scales to the given peak, so amplitudes inside a builder matter only relative to each
    // other. Kick's 0.50 becomes 0.35 of full scale here.
    return CDemoLoop{name, beats, pan, volume, b.Finish(peak * kMixGain)};
}

}  // namespace

// The order of the pushes is the slot order that the track writer and the arrangement rely on, so
// a new loop cannot simply go in between.
std::vector<CDemoLoop> MakeDemoLoops() {
    std::vector<CDemoLoop> loops;
    loops.reserve(kDemoSlots);
    // Peaks are fractions of full scale, chosen so that the full mix stays
    // clear of clipping with every track in.
    loops.push_back(Make("Kick", 4, 63, 100, 0.50, [](CLoopBuffer& b) {
        for (int beat = 0; beat < 4; ++beat) Kick(b, size_t(beat) * kFramesPerBeat, 1.0);
    }));
    loops.push_back(Make("Snare", 4, 60, 100, 0.30, [](CLoopBuffer& b) {
        Snare(b, 1 * kFramesPerBeat, 1.0, 11);
        Snare(b, 3 * kFramesPerBeat, 1.0, 12);
        // Step 15 is odd and therefore swung, like the hats around it.
        Snare(b, StepFrame(15), 0.22, 13);  // a ghost note into the bar
    }));
    loops.push_back(Make("Clap", 4, 68, 100, 0.22, [](CLoopBuffer& b) {
        Clap(b, 1 * kFramesPerBeat, 1.0);
        Clap(b, 3 * kFramesPerBeat, 1.0);
    }));
    loops.push_back(Make("Closed Hat", 4, 50, 100, 0.13, [](CLoopBuffer& b) {
        static constexpr std::array<double, 16> kAccent = {
            0.55, 0.3, 0.9, 0.35, 0.5, 0.3, 0.95, 0.4, 0.55, 0.3, 0.9, 0.35, 0.5, 0.35, 1.0, 0.45};
        // A separate seed for each step keeps the sixteen hats from sounding like one repeated
        // sample.
        for (int step = 0; step < 16; ++step)
            Hat(b, StepFrame(step), kAccent[size_t(step)], 0.028, 100u + uint32_t(step));
    }));
    loops.push_back(Make("Open Hat", 4, 78, 100, 0.10, [](CLoopBuffer& b) {
        for (int beat = 0; beat < 4; ++beat)
            Hat(b, size_t(beat) * kFramesPerBeat + 2 * kStepFrames, 1.0, 0.16,
                200u + uint32_t(beat));
    }));
    loops.push_back(Make("Shaker", 4, 84, 100, 0.08, [](CLoopBuffer& b) {
        for (int step = 0; step < 16; ++step)
            Shake(b, StepFrame(step), step % 4 == 2 ? 1.0 : 0.55, 300u + uint32_t(step));
    }));
    // Two bars long, so its steps run to 31 and StepFrame is given numbers beyond 16.
    loops.push_back(Make("Congas", 8, 40, 100, 0.18, [](CLoopBuffer& b) {
        struct Hit {
            int step;
            double hz, amp;
        };
        static constexpr std::array<Hit, 11> kHits = {{{0, 330, 0.8},
                                                       {3, 220, 1.0},
                                                       {6, 330, 0.6},
                                                       {7, 330, 0.9},
                                                       {10, 220, 1.0},
                                                       {14, 247, 0.7},
                                                       {16, 330, 0.8},
                                                       {19, 220, 1.0},
                                                       {22, 330, 0.7},
                                                       {26, 247, 1.0},
                                                       {29, 330, 0.8}}};
        for (const Hit& h : kHits) Conga(b, StepFrame(h.step), h.hz, h.amp);
    }));
    loops.push_back(Make("Bass", 16, 63, 100, 0.30, Bass));
    loops.push_back(Make("Sub Bass", 16, 63, 100, 0.26, SubBass));
    loops.push_back(Make("Chord Stabs", 16, 72, 100, 0.16, Stabs));
    loops.push_back(Make("Pad", 16, 56, 100, 0.14, Pad));
    loops.push_back(Make("Arpeggio", 16, 88, 100, 0.12, Arp));
    loops.push_back(Make("Hook", 16, 44, 100, 0.20, Hook));
    loops.push_back(Make("Bell", 16, 76, 100, 0.10, Bell));
    // Sixteen beats fill the break of bars 16 to 20 exactly, so the rise is heard once and peaks
    // as the drop begins.
    loops.push_back(Make("Riser", 16, 63, 100, 0.18, Riser));
    loops.push_back(Make("Impact", 4, 63, 100, 0.32, Impact));
    return loops;
}

// Builds a 44-byte header and the samples in memory, then writes them in one go. The byte count is
// held in 32 bits, which bounds the length of pcm.
bool WriteMonoWave(const std::string& path, const std::vector<int16_t>& pcm) {
    const uint32_t dataBytes = uint32_t(pcm.size() * 2);
    uint8_t h[44] = {};
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so the 44 of the header count as 36.
    PutLe32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1);
    PutLe16(h + 22, 1);
    PutLe32(h + 24, kRate);
    // Bytes per second: one channel of two bytes for each frame.
    PutLe32(h + 28, kRate * 2);
    PutLe16(h + 32, 2);
    PutLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, dataBytes);
    std::vector<uint8_t> bytes(h, h + 44);
    bytes.resize(44 + dataBytes);
    // The cast keeps the bit pattern of negative samples: -1 is stored as FF FF.
    for (size_t i = 0; i < pcm.size(); ++i) PutLe16(&bytes[44 + 2 * i], uint16_t(pcm[i]));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushed before the test, so that a write that fails only on leaving the buffer is reported
    // too.
    return bool(out.flush());
}

}  // namespace korvan::demo
