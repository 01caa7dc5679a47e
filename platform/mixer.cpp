#include "platform/mixer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/fx_chain.h"
#include "platform/mixer_output.h"
#include "platform/mixer_voices.h"

namespace korvan {

namespace {

constexpr int kDefaultRate = 44100;
constexpr int kDefaultDeviceBufferFrames = 256;
constexpr int kLowLatencyDeviceBufferFrames = 128;

struct MixerState {
    ~MixerState() { StopFillThread(); }

    void StopFillThread() {
        if (!fillThread.joinable()) return;
        stopFill = true;
        fillThread.join();
        stopFill = false;
    }

    std::mutex lock;
    int type = kMixerTypeDefault;
    int waveDevice = -1;
    int waveBufferMs = 12;
    int waveQueueMs = 12;
    int lowLatencyPosition = 0;
    int lowLatencyBufferMs = 16;
    int rate = kDefaultRate;
    int error = kMixerOk;
    int peakLeft = 0;
    int peakRight = 0;
    CMixerVoices voices;
    std::unique_ptr<CFxChain> chain;
    CMixerOutput output;
    // Runs only with the numbered device, which fills itself.
    std::thread fillThread;
    std::atomic<bool> stopFill{false};
};

MixerState& State() {
    static MixerState state;
    return state;
}

// The chain is made on first use, so a mixer that never runs effects never
// allocates their delay lines.
CFxChain& Chain(MixerState& s) {
    if (!s.chain) {
        s.chain = std::make_unique<CFxChain>();
        s.chain->Prepare(s.rate);
    }
    return *s.chain;
}

void SynthesizeLocked(MixerState& s, int16_t* block) {
    int left = 0, right = 0;
    s.voices.MixBlock(block, left, right);
    s.peakLeft = std::max(s.peakLeft, left);
    s.peakRight = std::max(s.peakRight, right);
}

void ProcessLocked(MixerState& s, int16_t* block) {
    if (s.chain) s.chain->Process(block, kMixerBlockFrames);
}

int FramesForMs(int ms, int rate) {
    return static_cast<int>(static_cast<long>(ms) * rate / 1000);
}

int FillLocked(MixerState& s, int amountMs, int targetMs) {
    if (!s.output.IsOpen()) {
        s.error = kMixerErrorOutputClosed;
        return 0;
    }
    s.error = kMixerOk;
    const int rate = s.output.Rate();
    const long target = FramesForMs(targetMs, rate);
    const long queued = s.output.QueuedFrames();
    if (queued >= target) return 0;
    const long needed = (target - queued + kMixerBlockFrames - 1) / kMixerBlockFrames;
    const long most = std::max<long>(
        1, (FramesForMs(amountMs, rate) + kMixerBlockFrames - 1) / kMixerBlockFrames);
    const int blocks = static_cast<int>(std::min(needed, most));
    alignas(16) int16_t block[kMixerBlockFrames * 2];
    for (int i = 0; i < blocks; ++i) {
        SynthesizeLocked(s, block);
        ProcessLocked(s, block);
        if (!s.output.Queue(block, kMixerBlockFrames)) {
            s.error = kMixerErrorQueue;
            return i;
        }
    }
    return blocks;
}

// Thread: the mixer's own audio thread, only while the numbered device is
// open. Keeps the queue at the set length.
void SelfFill(MixerState* s) {
    const int queueMs = std::max(1, s->waveQueueMs);
    const auto pause = std::chrono::milliseconds(std::max(1, queueMs / 4));
    while (!s->stopFill) {
        {
            std::lock_guard<std::mutex> guard(s->lock);
            FillLocked(*s, queueMs, queueMs);
        }
        std::this_thread::sleep_for(pause);
    }
}

// Stops the fill thread (which takes the lock) before closing the device.
void CloseStream(MixerState& s) {
    s.StopFillThread();
    std::lock_guard<std::mutex> guard(s.lock);
    s.output.Close();
}

}  // namespace

void SetMixerType(int type) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.type = type;
}

int GetMixerType() {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.type;
}

void WAVE_SetMixerParams(int device, int bufferMs, int queueMs, int) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // A 16-bit -1 arrives as 0xFFFF.
    s.waveDevice = (device < 0 || device == 0xFFFF) ? -1 : device;
    s.waveBufferMs = std::max(1, bufferMs);
    s.waveQueueMs = std::max(1, queueMs);
}

void ASIO_SetMixerParams(int position, int bufferMs, int, int) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.lowLatencyPosition = position == 0xFFFF ? -1 : position;
    s.lowLatencyBufferMs = std::max(1, bufferMs);
}

void MixerOpen(int maxVoices, int rate) {
    MixerState& s = State();
    CloseStream(s);
    std::lock_guard<std::mutex> guard(s.lock);
    const int voices = maxVoices & 0xFF;
    if ((rate != 44100 && rate != 22050) || voices == 0) {
        s.voices.Reset(0, s.rate);
        s.error = kMixerErrorBadOpen;
        return;
    }
    s.rate = rate;
    s.voices.Reset(voices, rate);
    s.voices.SetVectorised(true);
    s.peakLeft = s.peakRight = 0;
    if (s.chain) s.chain->Prepare(rate);
    s.error = kMixerOk;
}

void MixerClose() {
    MixerState& s = State();
    CloseStream(s);
    std::lock_guard<std::mutex> guard(s.lock);
    s.voices.Reset(0, s.rate);
}

void MixerEnableMMX() {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.voices.SetVectorised(true);
}

void MixerDisableMMX() {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.voices.SetVectorised(false);
}

int MixerError() {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.error;
}

void MixerOpenDS(void*) {
    MixerState& s = State();
    CloseStream(s);
    std::lock_guard<std::mutex> guard(s.lock);
    switch (s.type) {
        case kMixerTypeNumbered:
            s.error =
                s.output.Open(s.waveDevice, s.rate, DeviceBufferFrames(s.waveBufferMs / 2, s.rate));
            if (s.error == kMixerOk) s.fillThread = std::thread(SelfFill, &s);
            break;
        case kMixerTypeLowLatency:
            s.error = s.output.Open(s.lowLatencyPosition, s.rate, kLowLatencyDeviceBufferFrames);
            break;
        default:
            s.error = s.output.Open(-1, s.rate, kDefaultDeviceBufferFrames);
            break;
    }
}

void MixerCloseDS() {
    CloseStream(State());
}

int MixerFillDS(uint16_t amountMs, uint16_t targetMs) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return FillLocked(s, amountMs, targetMs);
}

uint16_t MixerPlaySample(const MixerPlayRequest* request, int) {
    if (request == nullptr) return 0;
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.voices.Play(*request);
}

void MixerStopSample(uint16_t handle, int mode) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (handle != 0)
        s.voices.Stop(handle);
    else if (mode == 0)
        s.voices.StopAll();
}

int MixerActiveVoices() {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.voices.ActiveCount();
}

int MixerLeftPeak() {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return std::exchange(s.peakLeft, 0);
}

int MixerRightPeak() {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return std::exchange(s.peakRight, 0);
}

void MixerSynthesizeBlock(void* block) {
    if (block == nullptr) return;
    MixerState& s = State();
    alignas(16) int16_t mixed[kMixerBlockFrames * 2];
    {
        std::lock_guard<std::mutex> guard(s.lock);
        SynthesizeLocked(s, mixed);
    }
    std::memcpy(block, mixed, sizeof(mixed));
}

void MixerProcessBuffer(void* block) {
    if (block == nullptr) return;
    MixerState& s = State();
    alignas(16) int16_t frames[kMixerBlockFrames * 2];
    std::memcpy(frames, block, sizeof(frames));
    {
        std::lock_guard<std::mutex> guard(s.lock);
        ProcessLocked(s, frames);
    }
    std::memcpy(block, frames, sizeof(frames));
}

void MixerInitRealTimeDSP() {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Chain(s).Init();
}

void MixerSetRealTimeDSP(int slot, int algorithm, float p0, float p1, float p2, float p3, float p4,
                         float p5) {
    MixerState& s = State();
    const float params[CFxChain::paramCount] = {p0, p1, p2, p3, p4, p5};
    std::lock_guard<std::mutex> guard(s.lock);
    Chain(s).SetSlot(slot, algorithm, params);
}

void MixerSetFXGain(float gain) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Chain(s).SetSendGain(gain);
}

void MixerSetFXMix(float mix) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Chain(s).SetMix(mix);
}

void MixerSetProcessingGeometry(int geometry) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Chain(s).SetGeometry(geometry);
}

void MixerSetDSPOn() {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Chain(s).SetOn(true);
}

void MixerSetDSPOff() {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Chain(s).SetOn(false);
}

int MixerInitPreset(int preset) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return Chain(s).InitPreset(preset);
}

void MixerSetPreset(int preset) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Chain(s).SetPreset(preset);
}

void MixerDestroyAll() {
    MixerState& s = State();
    CloseStream(s);
    std::lock_guard<std::mutex> guard(s.lock);
    s.voices.StopAll();
    s.chain.reset();
    s.peakLeft = s.peakRight = 0;
}

}  // namespace korvan
