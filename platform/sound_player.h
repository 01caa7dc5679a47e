// Plays one wave file through the system's default output, on its own, as
// the system's sound player does while the mixer is closed. Playing is
// asynchronous; a second play can be asked not to stop one that still sounds.
// User-interface thread.
#pragma once

#include <memory>
#include <string>

namespace korvan {

class CSoundPlayer {
  public:
    virtual ~CSoundPlayer() = default;
    // Starts `path` and returns at once; false when it cannot be read or
    // played, or, with `noStop`, when a sound still plays (which goes on).
    virtual bool Play(const std::string& path, bool noStop) = 0;
    virtual bool IsPlaying() const = 0;
    virtual void Stop() = 0;
};

// The platform's player: SDL's audio output on the default device.
std::unique_ptr<CSoundPlayer> MakeSystemSoundPlayer();

}  // namespace korvan
