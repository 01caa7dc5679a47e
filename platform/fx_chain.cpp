#include "fx_chain.h"

#include <algorithm>
#include <cmath>

#include "fx_delay.h"
#include "fx_distortion.h"
#include "fx_filter.h"
#include "fx_flange.h"
#include "fx_reverb.h"

namespace korvan {

namespace {

// Frames handled at a time; the scratch buffers hold one such run.
constexpr int runFrames = 64;
constexpr float sampleScale = 32768.0f;
// A slot changing algorithm crossfades from the old sound to the new.
constexpr float slotFadeSeconds = 0.01f;
// Parallel members come and go with this glide.
constexpr float presenceSeconds = 0.01f;
// Switching the chain in or out, and the send and mix controls.
constexpr float switchSeconds = 0.01f;
constexpr float controlSeconds = 0.02f;
// A geometry change dips the wet sound for this long on each side of the
// rewiring, instead of jumping.
constexpr float rewireSeconds = 0.004f;
// Tails are followed for at most this long after the chain goes out, and
// faded away over the last part of that time, so a tail that outlasts its
// estimate still ends without a click.
constexpr float maxTailSeconds = 30.0f;
constexpr float tailFadeSeconds = 0.05f;

// The stages of each geometry: one slot is a series step, several slots are
// a parallel group whose outputs are averaged.
struct CStage {
    int first;
    int count;
};
struct CLayout {
    int stageCount;
    CStage stages[CFxChain::slotCount];
};
constexpr CLayout layouts[CFxChain::geometryCount] = {
    {5, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},  // "5S"
    {3, {{0, 1}, {1, 1}, {2, 3}}},                  // "2S, 3P"
    {3, {{0, 1}, {1, 3}, {4, 1}}},                  // "1S3P1S"
    {3, {{0, 3}, {3, 1}, {4, 1}}},                  // "3P, 2S"
    {1, {{0, 5}}},                                  // "5P"
    {3, {{0, 2}, {2, 2}, {4, 1}}},                  // "2P,2P,1S"
};

struct CStereoRun {
    float left[runFrames];
    float right[runFrames];
};

int16_t ToSample(float v) {
    float scaled = v * sampleScale;
    if (!(scaled > -32768.0f)) return scaled != scaled ? 0 : -32768;
    if (scaled >= 32767.0f) return 32767;
    return static_cast<int16_t>(std::lrint(scaled));
}

// One slot: an instance of every algorithm, so a change of algorithm needs
// no allocation, and the crossfade from the one that ran before.
struct CFxSlot {
    CFxFilter lowPass{CFxFilter::lowPass};
    CFxFilter bandPass{CFxFilter::bandPass};
    CFxFilter highPass{CFxFilter::highPass};
    CFxFlange flange;
    CFxDistortion distortion;
    CFxDelay delay;
    CFxReverb reverb;

    int algorithm = CFxChain::algorithmNone;
    CFxUnit* current = nullptr;   // null: the slot passes its input on
    CFxUnit* previous = nullptr;  // fading out while `fadePos` < `fadeLength`
    int fadePos = 0;
    int fadeLength = 1;
    CFxSmoother presence;

    CFxUnit* UnitFor(int code) {
        switch (code) {
            case CFxChain::algorithmLowPass:
                return &lowPass;
            case CFxChain::algorithmBandPass:
                return &bandPass;
            case CFxChain::algorithmHighPass:
                return &highPass;
            case CFxChain::algorithmFlange:
                return &flange;
            case CFxChain::algorithmDistortion:
                return &distortion;
            case CFxChain::algorithmDelay:
                return &delay;
            case CFxChain::algorithmReverb:
                return &reverb;
            default:
                return nullptr;
        }
    }

    void ForEachUnit(auto&& f) {
        f(lowPass);
        f(bandPass);
        f(highPass);
        f(flange);
        f(distortion);
        f(delay);
        f(reverb);
    }

    bool Fading() const { return fadePos < fadeLength; }

    float TailSeconds() const {
        float tail = current ? current->TailSeconds() : 0.0f;
        if (Fading() && previous) tail = std::max(tail, previous->TailSeconds());
        return tail;
    }

    // In place over `n` frames.
    void Process(float* left, float* right, int n, CStereoRun& scratch) {
        if (!Fading()) {
            if (current) current->Process(left, right, n);
            return;
        }
        std::copy(left, left + n, scratch.left);
        std::copy(right, right + n, scratch.right);
        if (previous) previous->Process(scratch.left, scratch.right, n);
        if (current) current->Process(left, right, n);
        for (int i = 0; i < n; ++i) {
            float t = fadePos < fadeLength ? static_cast<float>(fadePos) / fadeLength : 1.0f;
            if (fadePos < fadeLength) ++fadePos;
            left[i] = scratch.left[i] + t * (left[i] - scratch.left[i]);
            right[i] = scratch.right[i] + t * (right[i] - scratch.right[i]);
        }
        if (!Fading()) previous = nullptr;
    }
};

}  // namespace

struct CFxChain::State {
    int sampleRate = kMixerRate;
    CFxSlot slots[slotCount];

    int geometry = geometry5S;
    int pendingGeometry = geometry5S;
    // Rewiring: the wet sound ramps down over `rewireLength` frames, the
    // geometry changes, and it ramps up again. 0 to 2 * rewireLength.
    int rewirePos = 0;
    int rewireLength = 1;
    bool rewiring = false;

    CFxSmoother send, mix, onAmount;
    bool on = false;
    // Frames still to run after the chain went out; at 0 with the chain out,
    // blocks pass through untouched.
    long tailFrames = 0;
    long tailFadeLength = 1;
    int currentPreset = -1;

    CStereoRun dry, wet, stageInput, member, slotScratch, sum;

    bool Idle() const { return !on && tailFrames <= 0; }

    // Series steps add their tails, a parallel group takes its longest; for
    // the wiring in force and the one coming, whichever is longer.
    float ChainTailSeconds() const {
        return std::min(maxTailSeconds,
                        std::max(LayoutTailSeconds(geometry), LayoutTailSeconds(pendingGeometry)));
    }

    float LayoutTailSeconds(int wiring) const {
        float total = 0.0f;
        const CLayout& layout = layouts[wiring];
        for (int s = 0; s < layout.stageCount; ++s) {
            float longest = 0.0f;
            for (int k = 0; k < layout.stages[s].count; ++k)
                longest = std::max(longest, slots[layout.stages[s].first + k].TailSeconds());
            total += longest;
        }
        return total;
    }

    // Frames to follow the tails for, from now.
    long TailFrames() const {
        // The switch glide takes about ten time constants to land.
        float seconds = 10.0f * switchSeconds + ChainTailSeconds() + tailFadeSeconds;
        return static_cast<long>(seconds * sampleRate) + 1;
    }

    // Settings changed while tails ring: give them the longer of the two.
    void ExtendTail() {
        if (!on && tailFrames > 0) tailFrames = std::max(tailFrames, TailFrames());
    }

    // Clears the sound state of every unit, or only of those that ran (the
    // others are cleared when a slot picks them).
    void ResetSound(bool everyUnit) {
        for (CFxSlot& slot : slots) {
            if (everyUnit) {
                slot.ForEachUnit([](CFxUnit& unit) { unit.Reset(); });
            } else {
                if (slot.current) slot.current->Reset();
                if (slot.previous) slot.previous->Reset();
            }
            slot.previous = nullptr;
            slot.fadePos = slot.fadeLength;
            slot.presence.Snap();
        }
        if (rewiring) geometry = pendingGeometry;
        rewiring = false;
        rewirePos = 0;
        send.Snap();
        mix.Snap();
        onAmount.Snap();
    }

    // Runs the slots over `n` frames of `wet`, in place.
    void RunGeometry(int n) {
        const CLayout& layout = layouts[geometry];
        for (int s = 0; s < layout.stageCount; ++s) {
            const CStage& stage = layout.stages[s];
            std::copy(wet.left, wet.left + n, stageInput.left);
            std::copy(wet.right, wet.right + n, stageInput.right);
            std::fill(sum.left, sum.left + n, 0.0f);
            std::fill(sum.right, sum.right + n, 0.0f);
            // Sum of the members' presence, per frame.
            float weight[runFrames] = {};
            for (int k = 0; k < stage.count; ++k) {
                CFxSlot& slot = slots[stage.first + k];
                std::copy(stageInput.left, stageInput.left + n, member.left);
                std::copy(stageInput.right, stageInput.right + n, member.right);
                slot.Process(member.left, member.right, n, slotScratch);
                for (int i = 0; i < n; ++i) {
                    float p = slot.presence.Next();
                    weight[i] += p;
                    sum.left[i] += p * member.left[i];
                    sum.right[i] += p * member.right[i];
                }
            }
            // Below a total weight of 1 the input makes up the rest, so an
            // empty stage passes its input on and a member fades in from it.
            for (int i = 0; i < n; ++i) {
                float total = weight[i];
                if (total >= 1.0f) {
                    wet.left[i] = sum.left[i] / total;
                    wet.right[i] = sum.right[i] / total;
                } else {
                    wet.left[i] = sum.left[i] + (1.0f - total) * stageInput.left[i];
                    wet.right[i] = sum.right[i] + (1.0f - total) * stageInput.right[i];
                }
            }
        }
    }

    // One run of at most runFrames frames, in place; never crosses the
    // moment of a rewiring.
    void ProcessRun(int16_t* frames, int n) {
        // Halfway through a rewiring, with the wet sound down, the new wiring
        // takes over.
        if (rewiring && rewirePos >= rewireLength) geometry = pendingGeometry;
        for (int i = 0; i < n; ++i) {
            dry.left[i] = frames[2 * i] / sampleScale;
            dry.right[i] = frames[2 * i + 1] / sampleScale;
        }
        float mixAt[runFrames];
        for (int i = 0; i < n; ++i) {
            float amount = onAmount.Next();
            float sendGain = send.Next() * amount;
            wet.left[i] = dry.left[i] * sendGain;
            wet.right[i] = dry.right[i] * sendGain;
            mixAt[i] = mix.Next();
            // The dry part gives way to the wet only while the chain is in;
            // going out, the dry returns in full and the tails ring on top.
            dry.left[i] *= 1.0f - mixAt[i] * amount;
            dry.right[i] *= 1.0f - mixAt[i] * amount;
        }
        RunGeometry(n);
        for (int i = 0; i < n; ++i) {
            float duck = 1.0f;
            if (rewiring) {
                int fromEdge =
                    rewirePos < rewireLength ? rewireLength - rewirePos : rewirePos - rewireLength;
                duck = static_cast<float>(fromEdge) / rewireLength;
                if (++rewirePos >= 2 * rewireLength) rewiring = false;
            }
            if (!on && tailFrames - i < tailFadeLength)
                duck *= static_cast<float>(tailFrames - i) / tailFadeLength;
            float w = mixAt[i] * duck;
            frames[2 * i] = ToSample(dry.left[i] + w * wet.left[i]);
            frames[2 * i + 1] = ToSample(dry.right[i] + w * wet.right[i]);
        }
        if (!on) tailFrames -= n;
    }
};

CFxChain::CFxChain() : state(std::make_unique<State>()) {
    Prepare(kMixerRate);
    Init();
}

CFxChain::~CFxChain() = default;

void CFxChain::Prepare(int sampleRate) {
    State& s = *state;
    s.sampleRate = std::clamp(sampleRate, 8000, 48000);
    int rate = s.sampleRate;
    for (CFxSlot& slot : s.slots) {
        slot.ForEachUnit([rate](CFxUnit& unit) { unit.Prepare(rate); });
        slot.fadeLength = std::max(1, static_cast<int>(slotFadeSeconds * rate));
        slot.presence.SetTime(presenceSeconds, rate);
    }
    s.rewireLength = std::max(1, static_cast<int>(rewireSeconds * rate));
    s.tailFadeLength = std::max(1L, static_cast<long>(tailFadeSeconds * rate));
    s.send.SetTime(controlSeconds, rate);
    s.mix.SetTime(controlSeconds, rate);
    s.onAmount.SetTime(switchSeconds, rate);
    s.ResetSound(true);
    s.tailFrames = 0;
}

int CFxChain::SampleRate() const {
    return state->sampleRate;
}

void CFxChain::Init() {
    State& s = *state;
    for (CFxSlot& slot : s.slots) {
        slot.algorithm = algorithmNone;
        slot.current = nullptr;
        slot.ForEachUnit([](CFxUnit& unit) { unit.SetParams(nullptr); });
        slot.presence.Snap(0.0f);
    }
    s.geometry = s.pendingGeometry = geometry5S;
    s.send.Snap(1.0f);
    s.mix.Snap(1.0f);
    s.onAmount.Snap(0.0f);
    s.on = false;
    s.tailFrames = 0;
    s.ResetSound(true);
}

void CFxChain::SetSlot(int slot, int algorithm, const float params[paramCount]) {
    if (slot < 0 || slot >= slotCount) return;
    State& s = *state;
    CFxSlot& target = s.slots[slot];
    CFxUnit* unit = target.UnitFor(algorithm);
    if (!unit) algorithm = algorithmNone;
    if (unit) unit->SetParams(params);
    target.presence.SetTarget(unit ? 1.0f : 0.0f);
    if (algorithm == target.algorithm) return s.ExtendTail();

    target.algorithm = algorithm;
    if (s.Idle()) {
        // Nothing sounds: start the new algorithm clean, without a fade.
        if (unit) unit->Reset();
        target.current = unit;
        target.previous = nullptr;
        target.fadePos = target.fadeLength;
        target.presence.Snap();
        return;
    }
    if (unit && unit == target.previous) {
        // Back to the algorithm still fading out: it carries on from where
        // it is, and the fade turns round.
        target.previous = target.current;
        target.current = unit;
        target.fadePos = target.fadeLength - target.fadePos;
        return s.ExtendTail();
    }
    if (unit) unit->Reset();
    target.previous = target.current;
    target.current = unit;
    target.fadePos = 0;
    s.ExtendTail();
}

int CFxChain::SlotAlgorithm(int slot) const {
    if (slot < 0 || slot >= slotCount) return algorithmNone;
    return state->slots[slot].algorithm;
}

void CFxChain::SetSendGain(float gain) {
    if (!std::isfinite(gain)) return;
    state->send.SetTarget(std::clamp(gain, 0.0f, 1.0f));
}

void CFxChain::SetMix(float mix) {
    if (!std::isfinite(mix)) return;
    state->mix.SetTarget(std::clamp(mix, 0.0f, 1.0f));
}

void CFxChain::SetGeometry(int geometry) {
    if (geometry < 0 || geometry >= geometryCount) return;
    State& s = *state;
    if (s.Idle()) {
        s.geometry = s.pendingGeometry = geometry;
        s.rewiring = false;
        return;
    }
    if (geometry == s.pendingGeometry) return;
    s.pendingGeometry = geometry;
    s.ExtendTail();
    if (!s.rewiring) {
        s.rewiring = true;
        s.rewirePos = 0;
    } else if (s.rewirePos > s.rewireLength) {
        // Already wired and ramping up: ramp down again from the same level.
        s.rewirePos = 2 * s.rewireLength - s.rewirePos;
    }
}

int CFxChain::Geometry() const {
    return state->pendingGeometry;
}

void CFxChain::SetOn(bool on) {
    State& s = *state;
    if (on == s.on) return;
    if (on) {
        // Coming back from silence: clear what the tails left behind.
        if (s.tailFrames <= 0) {
            s.ResetSound(false);
            s.onAmount.Snap(0.0f);
        }
        s.on = true;
        s.onAmount.SetTarget(1.0f);
        return;
    }
    s.on = false;
    s.onAmount.SetTarget(0.0f);
    s.tailFrames = s.TailFrames();
}

bool CFxChain::IsOn() const {
    return state->on;
}

int CFxChain::InitPreset(int index) {
    return index >= 0 && index < presetCount ? 1 : 0;
}

void CFxChain::SetPreset(int index) {
    if (index < 0 || index >= presetCount) return;
    state->currentPreset = index;
}

int CFxChain::CurrentPreset() const {
    return state->currentPreset;
}

void CFxChain::Process(int16_t* stereoFrames, int frameCount) {
    if (!stereoFrames || frameCount <= 0) return;
    State& s = *state;
    while (frameCount > 0) {
        if (s.Idle()) return;
        int n = std::min(frameCount, runFrames);
        if (!s.on) n = static_cast<int>(std::min<long>(n, s.tailFrames));
        if (s.rewiring && s.rewirePos < s.rewireLength)
            n = std::min(n, s.rewireLength - s.rewirePos);
        s.ProcessRun(stereoFrames, n);
        stereoFrames += 2 * n;
        frameCount -= n;
    }
}

}  // namespace korvan
