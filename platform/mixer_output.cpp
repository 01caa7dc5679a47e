/*
 * Opens an SDL audio device for 16-bit stereo frames, pushes mixed blocks into its queue and lists
 * the output devices. A nonzero `deviceId` marks the stream as open and stands for one start of
 * SDL's audio subsystem, which Close gives back. Open closes any earlier stream first, and without
 * an open one Queue refuses its frames.
 */
#include "platform/mixer_output.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/mixer.h"

namespace korvan {

namespace {
constexpr int kBytesPerFrame = 4;
constexpr int kLeastWholeMsBufferFrames = 256;
}  // namespace

CMixerOutput::~CMixerOutput() {
    Close();
}

int CMixerOutput::Open(int device, int sampleRate, int wantFrames) {
    Close();
    // SDL counts these starts, so each failing exit below has to give this one back.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return kMixerErrorNoAudio;
    const char* name = nullptr;
    if (device >= 0) {
        if (device >= SDL_GetNumAudioDevices(0) || SDL_GetAudioDeviceName(device, 0) == nullptr) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return kMixerErrorBadDevice;
        }
        name = SDL_GetAudioDeviceName(device, 0);
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver && (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0))
        wantFrames = std::max(wantFrames, kLeastWholeMsBufferFrames);
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(wantFrames);
    want.callback = nullptr;  // blocks are pushed into the queue
    SDL_AudioSpec have{};
    // With no changes allowed, SDL converts where the hardware differs, so the queue keeps the
    // wanted rate and format.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return kMixerErrorNoDevice;
    }
    deviceId = id;
    rate = sampleRate;
    bufferFrames = have.samples != 0 ? have.samples : wantFrames;
    // SDL opens a device paused; queued frames would wait unplayed without this.
    SDL_PauseAudioDevice(id, 0);
    return kMixerOk;
}

void CMixerOutput::Close() {
    if (deviceId == 0) return;
    SDL_CloseAudioDevice(deviceId);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    deviceId = 0;
    bufferFrames = 0;
}

uint32_t CMixerOutput::QueuedFrames() const {
    if (deviceId == 0) return 0;
    return SDL_GetQueuedAudioSize(deviceId) / kBytesPerFrame;
}

bool CMixerOutput::Queue(const int16_t* stereoFrames, int frameCount) {
    if (deviceId == 0) return false;
    return SDL_QueueAudio(deviceId, stereoFrames,
                          static_cast<Uint32>(frameCount * kBytesPerFrame)) == 0;
}

std::vector<std::string> CMixerOutput::DeviceNames() {
    std::vector<std::string> names;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return names;
    int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        // An unnamed device keeps its place, so the index still equals the number Open takes.
        names.emplace_back(name != nullptr ? name : "");
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

int DeviceBufferFrames(int ms, int rate) {
    // 20 ms at 44100 is 882 frames; doubling from 64 stops at 512, as 1024 is more.
    long frames = static_cast<long>(ms) * rate / 1000;
    int buffer = 64;
    while (buffer < 4096 && buffer * 2 <= frames) buffer *= 2;
    return buffer;
}

}  // namespace korvan
