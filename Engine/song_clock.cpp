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
