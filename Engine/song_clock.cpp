#include "Engine/song_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/mixer.h"

namespace korvan {

namespace {

// While an output stream plays, the clock follows the frames its device has
// taken, so the song keeps to the audio however fast the device really runs
// (the offline renders tick on the same frames); between the device's takes,
// and while no stream plays, the steady clock carries it on. It never goes
// back.
class CSystemSongClock : public CSongClock {
  public:
    uint32_t NowMs() override {
        std::lock_guard<std::mutex> guard(lock_);
        const double wall = WallMs();
        uint64_t frames = 0;
        int rate = 0;
        double now = 0.0;
        if (MixerOutputFramesTaken(frames, rate) && rate > 0) {
            if (!following_ || frames < lastFrames_) {
                following_ = true;
                base_ = last_;
                baseFrames_ = lastFrames_ = frames;
                lastTake_ = wall;
            }
            if (frames != lastFrames_) {
                lastFrames_ = frames;
                lastTake_ = wall;
            }
            double since = wall - lastTake_;
            // A device that has stopped taking frames no longer sets the time.
            if (since < kStalledMs) since = std::min(since, kBetweenTakesMs);
            now = base_ + double(frames - baseFrames_) * 1000.0 / rate + since;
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
        return static_cast<uint32_t>(static_cast<uint64_t>(last_));
    }
    void SleepMs(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

  private:
    // Longer than a device buffer; shorter than anything a listener notices.
    static constexpr double kBetweenTakesMs = 12.0;
    static constexpr double kStalledMs = 100.0;

    double WallMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin_)
            .count();
    }

    std::mutex lock_;
    std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
    bool started_ = false, following_ = false;
    double base_ = 0.0, wallBase_ = 0.0, lastTake_ = 0.0, last_ = 0.0;
    uint64_t baseFrames_ = 0, lastFrames_ = 0;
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

double TicksIn(uint32_t elapsedMs, float ticksPerMs) {
    return std::floor(static_cast<double>(elapsedMs) * UsableRate(ticksPerMs));
}

}  // namespace

uint32_t CSongTime::Position(uint32_t now, uint32_t startTime, float ticksPerMs) {
    return static_cast<uint32_t>(static_cast<uint64_t>(TicksIn(now - startTime, ticksPerMs)));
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
