#include "Engine/audio/trim_silence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>
#include <stdexcept>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/sound_error.h"

namespace korvan {

namespace {

// The sound objects carry a sample in the top bits of a signed 32-bit value.
constexpr double kFullScale = 2147483648.0;
constexpr size_t kMaxFade = 100;
constexpr size_t kReadBlock = 4096;

// The window's weights rise from 0 to the middle and fall again; only their
// ratio to each other matters for the level, since it is normalised.
std::vector<double> WindowWeights(size_t length) {
    std::vector<double> w(length);
    double sum = 0.0;
    for (size_t i = 0; i < length; ++i) {
        w[i] = i < length / 2 ? double(i) : double(length - i);
        sum += w[i];
    }
    const double mean = sum / double(length);
    if (mean > 0)
        for (double& v : w) v /= mean;
    return w;
}

double Level(const std::vector<double>& x, const std::vector<double>& w, size_t centre,
             size_t hop) {
    const size_t from = centre >= hop ? centre - hop : 0;
    double energy = 0.0, weights = 0.0;
    for (size_t j = from; j <= centre + hop; ++j) {
        const size_t i = j - from;
        // The window's last sample sits where the weights reach 0 again.
        const double weight = i < w.size() ? w[i] : 0.0;
        energy += (weight * x[j]) * (weight * x[j]);
        weights += weight * weight;
    }
    return weights > 0 ? std::sqrt(energy / weights) : 0.0;
}

// Each run of non-zero samples whose peak passes full scale is bent by a
// quarter sine so that the peak lands on full scale and the shape stays.
void SoftLimit(std::vector<double>& x, size_t start, size_t end) {
    size_t i = start;
    while (i <= end) {
        if (x[i] == 0.0) {
            ++i;
            continue;
        }
        size_t j = i;
        double peak = 0.0;
        while (j <= end && x[j] != 0.0) peak = std::max(peak, std::fabs(x[j++]));
        if (peak > 1.0)
            for (size_t k = i; k < j; ++k) {
                const double shaped = std::sin(std::numbers::pi * std::fabs(x[k]) / (2 * peak));
                x[k] = x[k] < 0 ? -shaped : shaped;
            }
        i = j;
    }
}

}  // namespace

CTrimmedStretch TrimSilenceSamples(std::vector<double>& x, double rate,
                                   const CTrimSettings& settings) {
    CTrimmedStretch kept;
    const size_t n = x.size();
    if (n == 0) return kept;
    const size_t length = size_t(std::max(0.0, std::trunc(rate * settings.window)));
    const size_t hop = length / 2;
    const size_t preRoll = size_t(std::max(0.0, std::trunc(rate * settings.preRoll)));
    const size_t postRoll = size_t(std::max(0.0, std::trunc(rate * settings.postRoll)));

    bool loudSeen = false, lastLoud = false, endFixed = false;
    double levelSum = 0.0;
    size_t loudCount = 0;
    kept.end = n - 1;
    if (hop > 0) {
        const std::vector<double> w = WindowWeights(length);
        for (size_t c = hop; c + hop < n; c += hop) {
            const double level = Level(x, w, c, hop);
            const bool loud = level > settings.silence;
            if (loud) {
                // Loud in the first window: nothing before it was heard as
                // silence, so the take keeps its start.
                if (!loudSeen) kept.start = c > hop && c > preRoll ? c - preRoll : 0;
                loudSeen = true;
                levelSum += level;
                ++loudCount;
                // Sound after a pause: the end is not fixed until it falls
                // silent again, so a take that stops loud keeps its tail.
                endFixed = false;
            } else if (lastLoud) {
                kept.end = std::min(c + postRoll, n - 1);
                endFixed = true;
            }
            lastLoud = loud;
        }
    }
    if (!endFixed) kept.end = n - 1;
    kept.averageLevel = loudCount ? levelSum / double(loudCount) : 0.0;

    const size_t span = kept.end - kept.start + 1;
    const size_t fadeIn = std::min({kMaxFade, preRoll, span});
    for (size_t k = 0; k < fadeIn; ++k) x[kept.start + k] *= double(k) / double(fadeIn);
    const size_t fadeOut = std::min({kMaxFade, postRoll, span});
    for (size_t k = 0; k < fadeOut; ++k) x[kept.end - k] *= double(k) / double(fadeOut);

    if (kept.averageLevel > 0 && settings.gain > 0) {
        const double factor = settings.gain / kept.averageLevel;
        for (size_t i = kept.start; i <= kept.end; ++i) x[i] *= factor;
        SoftLimit(x, kept.start, kept.end);
    }
    return kept;
}

int TrimSilence(CAudioObject* input, CAudioObject* output, const CTrimSettings& settings) {
    if (!input || !output) return soundCallerError;
    if (AudioObjectChannels(input) != 1) return soundCallerError;
    // The whole take is held at once, since the end and the limiter's runs
    // are only known at its end; a take too long for memory is refused.
    std::vector<double> x;
    std::vector<int32_t> block(kReadBlock);
    try {
        x.reserve(size_t(input->valueCount));
        for (;;) {
            size_t got = 0;
            const int result = AudioObjectReadBlock(input, block.data(), block.size(), &got);
            if (result != soundSuccess && result != soundNoData) return result;
            for (size_t i = 0; i < got; ++i) x.push_back(double(block[i]) / kFullScale);
            if (got < block.size()) break;
        }
    } catch (const std::bad_alloc&) {
        return soundOutOfMemory;
    } catch (const std::length_error&) {
        return soundOutOfMemory;
    }
    if (x.empty()) return AudioObjectFinish(output);
    const CTrimmedStretch kept = TrimSilenceSamples(x, double(AudioObjectRate(input)), settings);
    for (size_t i = kept.start; i <= kept.end; i += block.size()) {
        const size_t n = std::min(block.size(), kept.end + 1 - i);
        for (size_t k = 0; k < n; ++k)
            block[k] =
                int32_t(std::clamp(std::round(x[i + k] * kFullScale), -kFullScale, kFullScale - 1));
        const int written = AudioObjectWriteBlock(output, block.data(), n);
        if (written != soundSuccess) return written;
    }
    return AudioObjectFinish(output);
}

}  // namespace korvan
