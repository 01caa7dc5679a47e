/*
 * Multiplies each value by a drive, clips it at full scale and applies an output gain, keeping no
 * state between values, so the block size does not change the result.
 */
#include "Engine/audio/distortion.h"

#include <algorithm>
#include <cmath>

#include "Engine/audio/routine_io.h"

namespace korvan {

namespace {
constexpr double kClipAbove = 2147483646.0;
constexpr double kClipped = 2147483648.0;
}  // namespace

void CDistortion::Prepare(double inputDrive, double outputGain) {
    drive = inputDrive;
    gain = outputGain;
}

int32_t CDistortion::Process(int32_t x) const {
    double v = double(x) * drive;
    // Clipping snaps to exactly 2^31 so that the gain scales a round full scale: 1500000000 at
    // drive 2 clips to 2147483648, and gain 0.5 leaves 1073741824.
    if (v > kClipAbove) v = kClipped;
    if (v < -kClipAbove) v = -kClipped;
    const double y = v * gain;
    // An infinite drive on a zero input gives NaN, which clamp would pass on to an undefined cast.
    if (std::isnan(y)) return 0;
    return int32_t(std::clamp(y, -2147483648.0, 2147483647.0));
}

void CDistortion::Process(const int32_t* in, int32_t* out, size_t count) const {
    for (size_t i = 0; i < count; ++i) out[i] = Process(in[i]);
}

int AudioObjectDistortion(CAudioObject* source, CAudioObject* destination, double drive,
                          double gain) {
    return RunRoutine(
        source, destination,
        [&](const CRoutineInput&, std::span<const int32_t> in, std::vector<int32_t>& out) {
            CDistortion distortion;
            distortion.Prepare(drive, gain);
            out.resize(in.size());
            distortion.Process(in.data(), out.data(), in.size());
            return int(routineSuccess);
        });
}

}  // namespace korvan
