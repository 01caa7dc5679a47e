/*
 * Plays the mixer through two JACK ports: pulls whole 64-frame blocks from a callback, converts
 * them to the server's rate and splits them into left and right. Open sizes the buffers before it
 * adds the cycle callback, so Mix finds its storage ready on the process thread. Start and Stop
 * only set atomics, which the next cycle acts on, and the frame counters go back to other threads
 * the same way.
 */
#include "platform/mixer_jack_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/jack_client.h"
#include "platform/mixer.h"

namespace korvan {

namespace {

constexpr float kFullScale = 32768.0f;
std::atomic<int64_t> missedCycles{0};

}  // namespace

bool CMixerJackOutput::Open(int rate, BlockSource blockSource, void* user, bool connect) {
    Close();
    CJackClient& jack = CJackClient::Get();
    if (!jack.Acquire()) return false;
    mixerRate = rate;
    source = blockSource;
    sourceUser = user;
    const uint32_t serverRate = jack.SampleRate();
    // Enough mixer frames for the longest cycle, whole blocks, plus what the
    // interpolation holds back.
    const double step = serverRate > 0 ? double(rate) / serverRate : 1.0;
    // At 44100 Hz into 48000 Hz the step is 0.91875, so 8192 frames need 7527 + 4 = 7531 mixer
    // frames; that rounds up to 118 blocks, and the spare one makes 119.
    const size_t most = size_t(std::ceil(kMaxCycleFrames * step)) + 4;
    const size_t mostBlocks = (most + kMixerBlockFrames - 1) / kMixerBlockFrames + 1;
    converter.Prepare(rate, int(serverRate), 2, mostBlocks * kMixerBlockFrames + 8);
    blocks.assign(mostBlocks * kMixerBlockFrames * 2, 0);
    mixed.assign(blocks.size(), 0.0f);
    converted.assign(size_t(kMaxCycleFrames) * 2, 0.0f);
    playing.store(false);
    ports[0] = jack.RegisterPort("out_1", CJackClient::PortKind::audio,
                                 CJackClient::PortDirection::output);
    ports[1] = jack.RegisterPort("out_2", CJackClient::PortKind::audio,
                                 CJackClient::PortDirection::output);
    if (ports[0] >= 0 && ports[1] >= 0) cycleHandle = jack.AddCycleCallback(&Cycle, this);
    if (cycleHandle < 0) {
        // Close does nothing while open is false, so it is set here to have the ports and the
        // client given back.
        open = true;
        Close();
        return false;
    }
    open = true;
    // Not being able to connect leaves the ports for the user to connect.
    if (connect) jack.ConnectToSystem({ports[0], ports[1]});
    return true;
}

void CMixerJackOutput::Close() {
    if (!open) return;
    CJackClient& jack = CJackClient::Get();
    // The callback goes before the ports, since Cycle uses their indices.
    jack.RemoveCycleCallback(cycleHandle);
    cycleHandle = -1;
    for (int& port : ports) {
        jack.UnregisterPort(port);
        port = -1;
    }
    jack.Release();
    playing.store(false);
    open = false;
}

bool CMixerJackOutput::Lost() const {
    return open && !CJackClient::Get().IsConnected();
}

void CMixerJackOutput::Start() {
    framesTaken.store(0);
    framesMixedSoFar.store(0);
    // Set before playing, so that the first cycle to see playing also sees the restart.
    restart.store(true);
    playing.store(true);
}

void CMixerJackOutput::Stop() {
    playing.store(false);
}

int64_t CMixerJackOutput::MissedCycles() {
    return missedCycles.load();
}

void CMixerJackOutput::Cycle(void* self, uint32_t frames) {
    auto& output = *static_cast<CMixerJackOutput*>(self);
    CJackClient& jack = CJackClient::Get();
    auto* left = static_cast<float*>(jack.PortBuffer(output.ports[0], frames));
    auto* right = static_cast<float*>(jack.PortBuffer(output.ports[1], frames));
    if (left == nullptr || right == nullptr) return;
    output.Mix(left, right, frames);
}

void CMixerJackOutput::Mix(float* left, float* right, uint32_t frames) {
    if (!playing.load() || frames > kMaxCycleFrames) {
        if (playing.load()) missedCycles.fetch_add(1);
        std::memset(left, 0, frames * sizeof(float));
        std::memset(right, 0, frames * sizeof(float));
        return;
    }
    if (restart.exchange(false)) {
        // Done here rather than in Start, because the converter and framesMixed belong to the
        // process thread.
        converter.Reset();
        framesMixed = 0;
    }
    const size_t needed = converter.InputNeeded(frames);
    // Rounded up to whole blocks: 471 needed frames take 8 blocks, or 512 frames, and the surplus
    // waits in the converter for the next cycle.
    const size_t blockCount = (needed + kMixerBlockFrames - 1) / kMixerBlockFrames;
    if (blockCount > 0) {
        source(sourceUser, blocks.data(), int(blockCount));
        const size_t samples = blockCount * kMixerBlockFrames * 2;
        for (size_t i = 0; i < samples; ++i) mixed[i] = float(blocks[i]) / kFullScale;
        converter.Push(mixed.data(), blockCount * kMixerBlockFrames);
        framesMixed += blockCount * kMixerBlockFrames;
    }
    const size_t got = converter.Pull(converted.data(), frames);
    for (size_t i = 0; i < got; ++i) {
        left[i] = converted[2 * i];
        right[i] = converted[2 * i + 1];
    }
    for (size_t i = got; i < frames; ++i) left[i] = right[i] = 0.0f;
    // Frames still held in the converter are mixed but not yet played; the minimum keeps the
    // unsigned difference from wrapping below zero.
    framesTaken.store(framesMixed - std::min<uint64_t>(framesMixed, converter.HeldFrames()));
    framesMixedSoFar.store(framesMixed);
}

}  // namespace korvan
