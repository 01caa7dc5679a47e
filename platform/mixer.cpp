#include "platform/mixer.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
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

constexpr int kDefaultDeviceBufferFrames = 256;
constexpr int kLowLatencyDeviceBufferFrames = 128;
// The largest device buffer (4096 frames) in blocks.
constexpr int kMixerBatchBlocks = 64;

// Thread: the user-interface thread (or the track preview thread) calls the
// operations; the mixer's one audio thread runs beside it while the output
// stream is open. Every voice, effect and queue access is under `lock`.
struct MixerState {
    ~MixerState() { StopAudioThread(); }

    void StartAudioThread(void (*run)(MixerState*)) {
        {
            std::lock_guard<std::mutex> guard(wakeLock);
            stopAudio = false;
        }
        audioThread = std::thread(run, this);
    }

    // Called without `lock` held: the audio thread takes it on every round.
    void StopAudioThread() {
        if (!audioThread.joinable()) return;
        {
            std::lock_guard<std::mutex> guard(wakeLock);
            stopAudio = true;
        }
        wake.notify_all();
        audioThread.join();
    }

    // The audio thread's sleep between rounds, never with `lock` held; false
    // once the thread is to end.
    bool Pause(std::chrono::microseconds pause) {
        std::unique_lock<std::mutex> guard(wakeLock);
        return !wake.wait_for(guard, pause, [this] { return stopAudio; });
    }

    std::mutex lock;
    int type = kMixerTypeDefault;
    int waveDevice = -1;
    int waveBufferMs = 12;
    int waveQueueMs = 12;
    int lowLatencyPosition = 0;
    int lowLatencyBufferMs = 16;
    int rate = kMixerRate;
    int error = kMixerOk;
    int peakLeft = 0;
    int peakRight = 0;
    CMixerVoices voices;
    std::unique_ptr<CFxChain> chain;
    CMixerOutput output;
    // Frames the underrun guard keeps queued; 0 until the first fill of the
    // stream, so the guard never starts the audio ahead of its caller.
    int guardFloorFrames = 0;
    std::chrono::steady_clock::time_point lastFill;  // the caller's last fill
    int64_t guardBlocks = 0;                         // since the stream was opened
    uint64_t framesQueued = 0;                       // since the stream was opened
    // Times the guard found the queue run dry while a stream ran, over the
    // whole process; a dry queue is what the listener hears as a drop-out.
    int64_t dryQueues = 0;
    bool queueDry = false;
    alignas(16) int16_t batch[kMixerBatchBlocks * kMixerBlockFrames * 2];

    // The mixer's one audio thread, only while the output stream is open: the
    // numbered device's own fill, or the underrun guard of the other types.
    std::thread audioThread;
    std::mutex wakeLock;
    std::condition_variable wake;
    bool stopAudio = false;  // under wakeLock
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

// Mixes `blocks` blocks, runs the chain over them and queues them; returns
// the blocks queued, fewer when the device refuses some. The device takes
// from the queue on its own thread whenever it likes, so the blocks go in
// together, a batch as long as the largest device buffer at a time: a queue
// that is short when a fill begins is never caught holding part of it.
int MixIntoQueueLocked(MixerState& s, int blocks) {
    int queued = 0;
    while (queued < blocks) {
        const int batch = std::min(blocks - queued, kMixerBatchBlocks);
        for (int i = 0; i < batch; ++i) {
            int16_t* block = s.batch + i * kMixerBlockFrames * 2;
            SynthesizeLocked(s, block);
            ProcessLocked(s, block);
        }
        if (!s.output.Queue(s.batch, batch * kMixerBlockFrames)) break;
        s.framesQueued += uint64_t(batch) * kMixerBlockFrames;
        queued += batch;
    }
    return queued;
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
    const int queuedBlocks = MixIntoQueueLocked(s, blocks);
    if (queuedBlocks < blocks) s.error = kMixerErrorQueue;
    return queuedBlocks;
}

// Names the mixer's one audio thread and asks for real-time scheduling at
// the lowest such priority, so a busy system does not hold it past the
// device's next take. Without the right to it the thread runs as any other.
void PrepareAudioThread() {
    pthread_setname_np(pthread_self(), "korvan audio");
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

// Thread: the mixer's one audio thread, only while the numbered device is
// open. Keeps the queue at the set length.
void SelfFill(MixerState* s) {
    PrepareAudioThread();
    int queueMs = 1;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        queueMs = std::max(1, s->waveQueueMs);
    }
    const auto pause = std::chrono::milliseconds(std::max(1, queueMs / 4));
    do {
        std::lock_guard<std::mutex> guard(s->lock);
        FillLocked(*s, queueMs, queueMs);
    } while (s->Pause(pause));
}

// The guard's floor after a fill towards `targetMs`: the caller's own target.
// While the fills are late the guard keeps the queue just as deep as they
// would have, so a note after a hold-up is as late as any other; a shallower
// floor would only leave less room for the guard itself being held up. The
// device takes a whole device buffer at a time, so the guard has to act
// before the queue falls below one.
int GuardFloorFrames(const MixerState& s, int targetMs) {
    return FramesForMs(targetMs, s.output.Rate());
}

constexpr auto kGuardPeriod = std::chrono::microseconds(1000);
// The user-interface thread fills about every millisecond; a fill this much
// older means it is held up. Late enough not to race a caller on time, soon
// enough that a 12 ms queue still holds more than a device buffer when the
// guard steps in.
constexpr auto kFillsLate = std::chrono::microseconds(3000);

// Thread: the mixer's one audio thread, while the default or low-latency
// stream is open. The user-interface thread's fills keep the queue at their
// target; when they come late (the thread is drawing, loading or held up by
// the system) the guard keeps the queue at its floor, mixing the blocks along
// the same path as a fill. With timely fills it does nothing. Errors are left
// for the caller's next fill to find.
void Guard(MixerState* s) {
    PrepareAudioThread();
    while (s->Pause(kGuardPeriod)) {
        std::lock_guard<std::mutex> guard(s->lock);
        if (!s->output.IsOpen() || s->guardFloorFrames <= 0) continue;
        const long queued = s->output.QueuedFrames();
        if (queued == 0 && !s->queueDry) ++s->dryQueues;
        s->queueDry = queued == 0;
        if (std::chrono::steady_clock::now() - s->lastFill < kFillsLate) continue;
        if (queued >= s->guardFloorFrames) continue;
        const int blocks = static_cast<int>((s->guardFloorFrames - queued + kMixerBlockFrames - 1) /
                                            kMixerBlockFrames);
        s->guardBlocks += MixIntoQueueLocked(*s, blocks);
    }
}

// Stops the audio thread (which takes the lock) before closing the device.
void CloseStream(MixerState& s) {
    s.StopAudioThread();
    std::lock_guard<std::mutex> guard(s.lock);
    s.output.Close();
    s.guardFloorFrames = 0;
    s.queueDry = false;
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
    if ((rate != kMixerRate && rate != kMixerHalfRate) || voices == 0) {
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

int MixerRate() {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.rate;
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

MixKernel MixerUseKernel(MixKernel kernel) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.voices.SetKernel(kernel);
    return s.voices.Kernel();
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
    s.guardBlocks = 0;
    s.framesQueued = 0;
    switch (s.type) {
        case kMixerTypeNumbered:
            s.error =
                s.output.Open(s.waveDevice, s.rate, DeviceBufferFrames(s.waveBufferMs / 2, s.rate));
            if (s.error == kMixerOk) s.StartAudioThread(SelfFill);
            break;
        case kMixerTypeLowLatency:
            s.error = s.output.Open(s.lowLatencyPosition, s.rate, kLowLatencyDeviceBufferFrames);
            if (s.error == kMixerOk) s.StartAudioThread(Guard);
            break;
        default:
            s.error = s.output.Open(-1, s.rate, kDefaultDeviceBufferFrames);
            if (s.error == kMixerOk) s.StartAudioThread(Guard);
            break;
    }
}

void MixerCloseDS() {
    CloseStream(State());
}

int MixerFillDS(uint16_t amountMs, uint16_t targetMs) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.output.IsOpen()) {
        s.guardFloorFrames = GuardFloorFrames(s, targetMs);
        s.lastFill = std::chrono::steady_clock::now();
    }
    return FillLocked(s, amountMs, targetMs);
}

uint32_t MixerQueuedFrames() {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.output.QueuedFrames();
}

int64_t MixerGuardBlocks() {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.guardBlocks;
}

bool MixerOutputFramesTaken(uint64_t& frames, int& rate) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.output.IsOpen()) return false;
    const uint64_t queued = s.output.QueuedFrames();
    frames = s.framesQueued > queued ? s.framesQueued - queued : 0;
    rate = s.output.Rate();
    return true;
}

bool MixerOutputFramesMixed(uint64_t& frames, int& rate) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.output.IsOpen()) return false;
    frames = s.framesQueued;
    rate = s.output.Rate();
    return true;
}

int64_t MixerDryQueues() {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.dryQueues;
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

void MixerFadeAllSamples(int ms) {
    MixerState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    const int64_t frames = int64_t(std::max(ms, 0)) * s.rate / 1000;
    s.voices.FadeAll(uint32_t((frames + kMixerBlockFrames - 1) / kMixerBlockFrames));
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
