// The sound player over SDL: the whole file is read with SDL's wave reader
// and queued on an output device of its own format.
#include <SDL.h>

#include "platform/sound_player.h"

namespace korvan {

namespace {

// A nonzero device_ stands for one open device plus one reference on SDL's audio subsystem. Stop
// gives back both and does nothing when there is no device, so it can be called twice.
class CSystemSoundPlayer : public CSoundPlayer {
  public:
    ~CSystemSoundPlayer() override { Stop(); }

    bool Play(const std::string& path, bool noStop) override {
        if (noStop && IsPlaying()) return false;
        Stop();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        SDL_AudioSpec spec{};
        Uint8* data = nullptr;
        Uint32 length = 0;
        if (!SDL_LoadWAV(path.c_str(), &spec, &data, &length)) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // SDL_QueueAudio works only on a device opened without a callback.
        spec.callback = nullptr;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
        const bool queued = device_ != 0 && SDL_QueueAudio(device_, data, length) == 0;
        // Queueing copies the samples, so the file's buffer can go at once, on success and on
        // failure alike.
        SDL_FreeWAV(data);
        if (!queued) {
            if (device_)
                Stop();
            else
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // SDL opens a device paused; the queue starts to drain here.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    // Counts the bytes still queued, so it turns false when the sound runs out although the device
    // stays open.
    bool IsPlaying() const override { return device_ != 0 && SDL_GetQueuedAudioSize(device_) > 0; }

    void Stop() override {
        if (!device_) return;
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

  private:
    SDL_AudioDeviceID device_ = 0;
};

}  // namespace

std::unique_ptr<CSoundPlayer> MakeSystemSoundPlayer() {
    return std::make_unique<CSystemSoundPlayer>();
}

}  // namespace korvan
