// The mixer's voices: a fixed pool of playing samples, each read at its own
// pitch step with linear interpolation and mixed with its left and right gains
// into 64-frame blocks. The plain path and the vectorised kernels give the
// same output bit for bit: all work in the same integer steps.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mixer.h"
#include "platform/mixer_kernels.h"

namespace korvan {

class CMixerVoices {
  public:
    // Gains are fixed point with this as unity.
    static constexpr int kUnityGain = 1 << 14;

    struct Voice {
        const int16_t* data = nullptr;
        uint32_t frameCount = 0;
        uint64_t position = 0;  // 32.32 frames into `data`
        uint64_t step = 0;      // 32.32 frames per output frame
        int16_t gainLeft = 0;
        int16_t gainRight = 0;
        uint16_t syncWords[3] = {0, 0, 0};
        uint8_t generation = 0;
        bool active = false;
    };

    // Empties the pool and sizes it; `outputRate` 44100 or 22050.
    void Reset(int maxVoices, int outputRate);
    int MaxVoices() const { return static_cast<int>(voices.size()); }

    // The handle, or 0 when refused.
    uint16_t Play(const MixerPlayRequest& request);
    // False when the handle names no sounding voice.
    bool Stop(uint16_t handle);
    void StopAll();
    int ActiveCount() const;
    // Null when the handle names no sounding voice.
    const Voice* Find(uint16_t handle) const;

    // The vectorised path is the widest kernel the processor runs.
    void SetVectorised(bool on) { SetKernel(on ? BestMixKernel() : MixKernel::plain); }
    bool IsVectorised() const { return kernel != MixKernel::plain; }
    // A kernel this processor lacks mixes with the plain loop.
    void SetKernel(MixKernel k) {
        kernel = MixKernelRuns(k) ? k : MixKernel::plain;
        mixFrames = MixFramesFor(kernel);
    }
    MixKernel Kernel() const { return kernel; }

    // Mixes the next block into `block` (interleaved, saturated) and returns
    // its left and right peaks.
    void MixBlock(int16_t* block, int& peakLeft, int& peakRight);

    // Gain for a log level: unity at 0 and above, halved every 2048 lower,
    // 0 at -32767 and below.
    static int16_t GainForLevel(int level);
    // Left and right levels of a volume and pan level pair.
    static void SideLevels(int volumeLevel, int panLevel, int& left, int& right);

  private:
    void MixVoice(Voice& voice, int32_t* sum);

    std::vector<Voice> voices;
    int outputRate = kMixerRate;
    MixKernel kernel = BestMixKernel();
    MixFramesFunction mixFrames = MixFramesFor(BestMixKernel());
};

}  // namespace korvan
