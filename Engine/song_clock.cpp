#include "Engine/song_clock.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace korvan {

namespace {

class CSystemSongClock : public CSongClock {
  public:
    uint32_t NowMs() override {
        const auto elapsed = std::chrono::steady_clock::now() - origin_;
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
    void SleepMs(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

  private:
    std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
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

uint32_t CSongTime::Position(uint32_t now, uint32_t startTime, uint32_t rate256) {
    return ((now - startTime) * rate256) / 256u;
}

uint32_t CSongTime::StartTimeFor(uint32_t p, uint32_t now, uint32_t startTime, uint32_t rate256) {
    // Signed distance, so that a seek backwards moves the start time forwards.
    const int64_t distance = int64_t{p} - int64_t{Position(now, startTime, rate256)};
    const int64_t ms = distance * 256 / int64_t{rate256 == 0 ? 1 : rate256};
    return static_cast<uint32_t>(int64_t{startTime} - ms);
}

uint32_t CSongTime::StartTimeAfterRateChange(uint32_t now, uint32_t startTime, uint32_t oldRate,
                                             uint32_t newRate, float newTicksPerMs) {
    (void)newTicksPerMs;
    if (newRate == 0) return startTime;
    // The positions at both rates, unwrapped: after the position has wrapped
    // once the two wrapped values would lie a whole span apart. The distance
    // is turned back into milliseconds at the rate the clock really runs at
    // (rate256 / 256), not at the unrounded ticks per millisecond, whose
    // difference grows with the time played into a jump of many ticks.
    const int64_t elapsed = int64_t{now - startTime};
    const int64_t o = elapsed * oldRate / 256;
    const int64_t n = elapsed * newRate / 256;
    const double shift = std::round(static_cast<double>(n - o) * 256.0 / newRate);
    return static_cast<uint32_t>(int64_t{startTime} + static_cast<int64_t>(shift));
}

}  // namespace korvan
