#include "platform/mixer_voices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvan {

namespace {

// The request's step of 65535 is one source frame per output frame.
constexpr uint64_t kOwnSpeedStep = 65535;
// Beyond this a voice skips 65536 source frames per output frame; nothing
// sensible plays faster, and it keeps the position sums far from overflow.
constexpr uint64_t kMaxStep = uint64_t{1} << 48;
// Positions stay below 2^63 with frame counts under 2^31.
constexpr uint32_t kMaxFrameCount = 0x7FFFFFFF;
constexpr int kGainBits = 14;
constexpr int kLevelPerHalving = 2048;
constexpr int kSilentLevel = -32767;

// Output frames, from `position` on, that lie before source frame `limit`.
int FramesBefore(uint64_t position, uint64_t step, uint32_t limit, int most) {
    uint64_t end = uint64_t{limit} << 32;
    if (position >= end) return 0;
    uint64_t frames = (end - position + step - 1) / step;
    return frames < static_cast<uint64_t>(most) ? static_cast<int>(frames) : most;
}

inline void AddFrame(int32_t* sum, int32_t value, int32_t gainLeft, int32_t gainRight) {
    sum[0] += (value * gainLeft) >> kGainBits;
    sum[1] += (value * gainRight) >> kGainBits;
}

#if defined(__SSE2__)
void SaturateVector(const int32_t* sum, int16_t* block) {
    for (int i = 0; i < kMixerBlockFrames * 2; i += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), _mm_packs_epi32(a, b));
    }
}
#else
void SaturateVector(const int32_t* sum, int16_t* block) {
    for (int i = 0; i < kMixerBlockFrames * 2; ++i)
        block[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
}
#endif

}  // namespace

void CMixerVoices::Reset(int maxVoices, int rate) {
    voices.assign(static_cast<size_t>(std::clamp(maxVoices, 0, kMixerMaxVoices)), Voice{});
    outputRate = rate;
}

int16_t CMixerVoices::GainForLevel(int level) {
    if (level <= kSilentLevel) return 0;
    if (level >= 0) return kUnityGain;
    double gain = std::exp2(static_cast<double>(level) / kLevelPerHalving) * kUnityGain;
    return static_cast<int16_t>(std::lround(gain));
}

void CMixerVoices::SideLevels(int volumeLevel, int panLevel, int& left, int& right) {
    left = volumeLevel;
    right = volumeLevel;
    if (panLevel > 0) right -= panLevel;
    if (panLevel < 0) left += panLevel;
}

uint16_t CMixerVoices::Play(const MixerPlayRequest& request) {
    if (request.start == nullptr || request.frameCount == 0 ||
        request.frameCount > kMaxFrameCount || request.pitchStep == 0)
        return 0;
    auto freeVoice =
        std::find_if(voices.begin(), voices.end(), [](const Voice& v) { return !v.active; });
    if (freeVoice == voices.end()) return 0;

    uint64_t step = ((uint64_t{request.pitchStep} << 32) + kOwnSpeedStep / 2) / kOwnSpeedStep;
    // Steps are given for 44100 Hz output; at a lower rate each output frame
    // covers more of the sample.
    step = std::min(step, kMaxStep) * kMixerRate / static_cast<uint64_t>(outputRate);
    step = std::min(std::max<uint64_t>(step, 1), kMaxStep);

    int left = 0, right = 0;
    SideLevels(request.volumeLevel, request.panLevel, left, right);

    Voice& voice = *freeVoice;
    voice.data = request.start;
    voice.frameCount = request.frameCount;
    voice.position = 0;
    voice.step = step;
    voice.gainLeft = GainForLevel(left);
    voice.gainRight = GainForLevel(right);
    std::copy(std::begin(request.syncWords), std::end(request.syncWords), voice.syncWords);
    voice.active = true;
    // A new generation per start, so a handle kept after its voice ended does
    // not stop the next voice in the same place.
    voice.generation = static_cast<uint8_t>(voice.generation + 1);
    auto slot = static_cast<uint16_t>(freeVoice - voices.begin() + 1);
    return static_cast<uint16_t>(voice.generation << 8 | slot);
}

const CMixerVoices::Voice* CMixerVoices::Find(uint16_t handle) const {
    size_t slot = handle & 0xFF;
    if (slot == 0 || slot > voices.size()) return nullptr;
    const Voice& voice = voices[slot - 1];
    if (!voice.active || voice.generation != handle >> 8) return nullptr;
    return &voice;
}

bool CMixerVoices::Stop(uint16_t handle) {
    const Voice* voice = Find(handle);
    if (voice == nullptr) return false;
    voices[(handle & 0xFF) - 1].active = false;
    return true;
}

void CMixerVoices::StopAll() {
    for (Voice& voice : voices) voice.active = false;
}

int CMixerVoices::ActiveCount() const {
    return static_cast<int>(
        std::count_if(voices.begin(), voices.end(), [](const Voice& v) { return v.active; }));
}

void CMixerVoices::MixVoice(Voice& voice, int32_t* sum) {
    const int frames =
        FramesBefore(voice.position, voice.step, voice.frameCount, kMixerBlockFrames);
    // Frames whose right neighbour is still inside the audio.
    const int inside = FramesBefore(voice.position, voice.step, voice.frameCount - 1, frames);
    CMixSpan span{voice.data, voice.position, voice.step, voice.gainLeft, voice.gainRight};
    int f = mixFrames(span, sum, inside);
    // What is left over a kernel's width.
    if (f < inside) f += MixFramesFor(MixKernel::plain)(span, sum + 2 * f, inside - f);
    voice.position = span.position;
    const int32_t gainLeft = voice.gainLeft, gainRight = voice.gainRight;
    // The last frame has no neighbour to read; it is held.
    for (; f < frames; ++f) {
        AddFrame(sum + 2 * f, voice.data[voice.position >> 32], gainLeft, gainRight);
        voice.position += voice.step;
    }
    if ((voice.position >> 32) >= voice.frameCount) voice.active = false;
}

void CMixerVoices::MixBlock(int16_t* block, int& peakLeft, int& peakRight) {
    alignas(16) int32_t sum[kMixerBlockFrames * 2] = {};
    for (Voice& voice : voices)
        if (voice.active) MixVoice(voice, sum);
    if (kernel != MixKernel::plain) {
        SaturateVector(sum, block);
    } else {
        for (int i = 0; i < kMixerBlockFrames * 2; ++i)
            block[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
    }
    peakLeft = 0;
    peakRight = 0;
    for (int i = 0; i < kMixerBlockFrames * 2; i += 2) {
        peakLeft = std::max(peakLeft, std::min(std::abs(int{block[i]}), 32767));
        peakRight = std::max(peakRight, std::min(std::abs(int{block[i + 1]}), 32767));
    }
}

}  // namespace korvan
