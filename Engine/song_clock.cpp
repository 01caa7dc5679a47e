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

namespace {

// A rate the clock can divide by: at least one tick in a few hours.
double UsableRate(float ticksPerMs) {
    const double rate = static_cast<double>(ticksPerMs);
    return rate > 1e-6 ? rate : 1e-6;
}

double TicksIn(uint32_t elapsedMs, float ticksPerMs, double fraction = 0.0) {
    return std::floor((static_cast<double>(elapsedMs) + fraction) * UsableRate(ticksPerMs));
}

}  // namespace

uint32_t CSongTime::Position(uint32_t now, uint32_t startTime, float ticksPerMs, double fraction) {
    return static_cast<uint32_t>(
        static_cast<uint64_t>(TicksIn(now - startTime, ticksPerMs, fraction)));
}

uint32_t CSongTime::StartTimeFor(uint32_t p, uint32_t now, uint32_t startTime, float ticksPerMs) {
    // Signed distance, so that a seek backwards moves the start time forwards.
    const int64_t distance = int64_t{p} - int64_t{Position(now, startTime, ticksPerMs)};
    const auto ms = static_cast<int64_t>(std::llround(double(distance) / UsableRate(ticksPerMs)));
    return static_cast<uint32_t>(int64_t{startTime} - ms);
}

uint32_t CSongTime::StartTimeAfterRateChange(uint32_t now, uint32_t startTime, float oldTicksPerMs,
                                             float newTicksPerMs) {
    // The position reached, unwrapped, is reached again at the new rate.
    const double reached = TicksIn(now - startTime, oldTicksPerMs);
    const double ms = std::ceil(reached / UsableRate(newTicksPerMs));
    return now - static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

}  // namespace korvan
