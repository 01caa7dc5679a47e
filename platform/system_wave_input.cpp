// The wave input over SDL's audio capture: SDL's audio thread calls the
// capture callback with each stretch of recorded audio, which fills the
// queued buffers in order under the device's lock and posts each full one
// to the user-interface thread.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/mixer.h"
#include "platform/process_settings.h"
#include "platform/wave_input.h"

namespace korvan {

namespace {

// About 23 ms of 44.1 kHz audio per call of the audio thread.
constexpr Uint16 kDeviceSamples = 1024;

class CSystemWaveInput : public CWaveInput {
  public:
    ~CSystemWaveInput() override { Close(); }

    bool Open(const CWaveInFormat& format) override {
        Close();
        if (format.bitsPerSample != 16 || format.channels < 1 || format.channels > 2) return false;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        SDL_AudioSpec want{};
        want.freq = format.rate;
        want.format = AUDIO_S16LSB;
        want.channels = Uint8(format.channels);
        want.samples = kDeviceSamples;
        want.callback = &CSystemWaveInput::CaptureOnAudioThread;
        want.userdata = this;
        SDL_AudioSpec got{};
        // No changes allowed: SDL converts whatever the device gives.
        device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &got, 0);
        if (device_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        return true;
    }

    bool IsOpen() const override { return device_ != 0; }

    bool Prepare(CWaveInBuffer& buffer) override {
        if (!device_ || buffer.data.empty()) return false;
        buffer.prepared = true;
        return true;
    }

    bool Unprepare(CWaveInBuffer& buffer) override {
        buffer.prepared = false;
        return true;
    }

    bool AddBuffer(CWaveInBuffer& buffer) override {
        if (!device_ || !buffer.prepared) return false;
        SDL_LockAudioDevice(device_);
        buffer.bytesRecorded = 0;
        buffer.done = false;
        queue_.push_back(&buffer);
        SDL_UnlockAudioDevice(device_);
        return true;
    }

    bool Start() override {
        if (!device_) return false;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    bool Reset() override {
        if (!device_) return false;
        SDL_PauseAudioDevice(device_, 1);
        SDL_LockAudioDevice(device_);
        for (CWaveInBuffer* buffer : queue_) HandBack(*buffer);
        queue_.clear();
        SDL_UnlockAudioDevice(device_);
        return true;
    }

    void Close() override {
        if (!device_) return;
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        queue_.clear();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

  private:
    static void HandBack(CWaveInBuffer& buffer) {
        buffer.done = true;
        CMainWindow::PostFromAnyThread(MM_WIM_DATA, buffer.id);
    }

    // SDL's audio thread, with the device locked.
    static void CaptureOnAudioThread(void* self, Uint8* stream, int length) {
        auto& input = *static_cast<CSystemWaveInput*>(self);
        size_t left = size_t(std::max(length, 0));
        while (left > 0 && !input.queue_.empty()) {
            CWaveInBuffer& buffer = *input.queue_.front();
            const size_t room = buffer.data.size() - buffer.bytesRecorded;
            const size_t n = std::min(room, left);
            std::memcpy(buffer.data.data() + buffer.bytesRecorded, stream, n);
            buffer.bytesRecorded += uint32_t(n);
            stream += n;
            left -= n;
            if (buffer.bytesRecorded == buffer.data.size()) {
                input.queue_.pop_front();
                HandBack(buffer);
            }
        }
        // With no buffer queued the sound is lost, as with any input device.
    }

    SDL_AudioDeviceID device_ = 0;
    std::deque<CWaveInBuffer*> queue_;
};

}  // namespace

std::unique_ptr<CWaveInput> MakeSystemWaveInput() {
    if (GetProcessSettings().audioDriver == kMixerTypeLowLatency) return MakeJackWaveInput();
    return std::make_unique<CSystemWaveInput>();
}

}  // namespace korvan
