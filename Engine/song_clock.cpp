#include "Engine/song_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/mixer.h"

namespace korvan {

namespace {

// While an output stream plays, the clock is the audio mixed so far: it
// stands at the start of the next block to be mixed, and moves only as the
// queue is filled. The song ticks at each block's time before mixing it, as
// the offline renders do, so a note lands in the same block live as in a
// render, however the device takes its frames and however long one fill
// takes. While no stream plays the steady clock carries it on. It never goes
// back.
class CSystemSongClock : public CSongClock {
  public:
    uint32_t NowMs() override { return static_cast<uint32_t>(static_cast<uint64_t>(NowMsExact())); }
    double NowMsExact() override {
        std::lock_guard<std::mutex> guard(lock_);
        const double wall = WallMs();
        uint64_t frames = 0;
        int rate = 0;
        double now = 0.0;
        if (MixerOutputFramesMixed(frames, rate) && rate > 0) {
            if (!following_ || frames < baseFrames_) {
                following_ = true;
                // On a whole millisecond, so a start time taken as the
                // stream opens is the first block's time exactly.
                base_ = std::ceil(last_);
                baseFrames_ = frames;
            }
            now = base_ + double(frames - baseFrames_) * 1000.0 / rate;
        } else {
            if (following_ || !started_) {
                following_ = false;
                started_ = true;
                base_ = last_;
                wallBase_ = wall;
            }
            now = base_ + (wall - wallBase_);
        }
        last_ = std::max(last_, now);
        return last_;
    }
    void SleepMs(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

  private:
    double WallMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin_)
            .count();
    }

    std::mutex lock_;
    std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
    bool started_ = false, following_ = false;
    double base_ = 0.0, wallBase_ = 0.0, last_ = 0.0;
    uint64_t baseFrames_ = 0;
};

}  // namespace

CSongClock& SystemSongClock() {
    static CSystemSongClock clock;
    return clock;
}

float CSongTime::TicksPerMs(uint32_t ticksPerBeat, float tempo) {
    return static_cast<float>(ticksPerBeat) * tempo * (1.0f / 60000.0f);
}

uint32_t CSongTime::Rate256(float ticksPerMs) {
    const double r = std::trunc(static_cast<double>(ticksPerMs) * 256.0 + 0.5);
    // A rate of 0 would freeze the clock and divide by zero in a seek.
    if (!(r >= 1.0)) return 1;
    if (r > 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(r);
}

double CSongTime::UsableRate(float ticksPerMs) {
    const double rate = static_cast<double>(ticksPerMs);
    return rate > 1e-6 ? rate : 1e-6;
}

uint32_t CSongTime::Position(uint32_t now, uint32_t startTime, float ticksPerMs, double fraction) {
    const double ms = std::max(0.0, static_cast<double>(now - startTime) + fraction);
    return static_cast<uint32_t>(static_cast<uint64_t>(std::floor(ms * UsableRate(ticksPerMs))));
}

double CSongTime::Elapsed(double now, uint32_t startTime, double startFraction) {
    const double whole = std::floor(now);
    const auto ms = static_cast<uint32_t>(static_cast<uint64_t>(whole));
    return static_cast<double>(ms - startTime) + (now - whole) - startFraction;
}

void CSongTime::StartFor(double elapsedMs, double now, uint32_t& startTime, double& startFraction) {
    const double start = now - elapsedMs;
    const double whole = std::floor(start);
    // Before the counter's zero the start wraps, as the counter does.
    startTime = static_cast<uint32_t>(static_cast<int64_t>(whole));
    startFraction = start - whole;
}

double CSongTime::MsFor(uint32_t p, float ticksPerMs) {
    const double rate = UsableRate(ticksPerMs);
    double ms = static_cast<double>(p) / rate;
    // The quotient may round just below the tick it was taken from.
    while (std::floor(ms * rate) < static_cast<double>(p)) ms = std::nextafter(ms, 1e300);
    return ms;
}

}  // namespace korvan
