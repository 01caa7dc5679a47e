#include "Engine/audio/phase_vocoder.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <utility>

#include "Engine/audio/routine_io.h"

namespace korvan {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;

// Process-wide plans, one per (size, direction), made on first use.
class CPlanCache {
  public:
    ~CPlanCache() {
        for (auto& [key, plan] : plans) fftwf_destroy_plan(plan);
    }
    fftwf_plan Get(int size, bool forward) {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = plans.find({size, forward});
        if (found != plans.end()) return found->second;
        // Planned on scratch arrays of the same alignment as every caller's.
        float* real = fftwf_alloc_real(size_t(size));
        fftwf_complex* complex = fftwf_alloc_complex(size_t(size / 2 + 1));
        fftwf_plan plan = nullptr;
        if (real && complex)
            plan = forward ? fftwf_plan_dft_r2c_1d(size, real, complex, FFTW_ESTIMATE)
                           : fftwf_plan_dft_c2r_1d(size, complex, real, FFTW_ESTIMATE);
        fftwf_free(real);
        fftwf_free(complex);
        if (plan) plans.emplace(std::make_pair(size, forward), plan);
        return plan;
    }

  private:
    std::mutex mutex;
    std::map<std::pair<int, bool>, fftwf_plan> plans;
};

CPlanCache& Plans() {
    static CPlanCache cache;
    return cache;
}

bool PowerOfTwo(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

double Wrap(double phase) {
    return phase - kTwoPi * std::floor((phase + kPi) / kTwoPi);
}

// An offset from a frame's centre, |index| < size, as a transform index.
size_t Wrapped(int index, int size) {
    return size_t(index < 0 ? index + size : index);
}

// Hamming window of 2 * half + 1 values.
std::vector<double> Hamming(int half) {
    std::vector<double> w(size_t(2 * half + 1));
    for (int i = -half; i <= half; ++i)
        w[size_t(i + half)] = half > 0 ? 0.54 + 0.46 * std::cos(kPi * i / half) : 1.0;
    return w;
}

}  // namespace

size_t CPhaseVocoder::OutputBytes(size_t dataLength, double timeFactor) {
    return size_t(timeFactor * double(dataLength) + 0.5);
}

CPhaseVocoder::~CPhaseVocoder() {
    Release();
}

void CPhaseVocoder::Release() {
    fftwf_free(frame);
    fftwf_free(spectrum);
    fftwf_free(synthesisSpectrum);
    fftwf_free(synthesisFrame);
    frame = spectrum = synthesisSpectrum = synthesisFrame = nullptr;
}

int CPhaseVocoder::Prepare(double rate, double timeFactor, double pitchFactor, int windowSize,
                           size_t inputFrames, size_t outputFrames) {
    if (!PowerOfTwo(windowSize) || windowSize < kMinWindow || windowSize > kMaxWindow)
        return routineWrongKind;
    if (!(timeFactor > 0) || !(pitchFactor > 0) || !std::isfinite(timeFactor) ||
        !std::isfinite(pitchFactor) || !(rate > 0))
        return routineWrongKind;
    if (timeFactor != 1.0 && pitchFactor != 1.0) return routineWrongKind;
    sampleRate = rate;
    fftSize = windowSize;
    int window = fftSize / 2 - 1;
    if (window % 2 == 0) window -= 1;
    analysisHalf = (window - 1) / 2;
    // A pitch shift stretches the frames' phases by the pitch factor and
    // plays each frame back on a transform that much shorter.
    const bool shifting = pitchFactor != 1.0;
    const double stretch = shifting ? pitchFactor : timeFactor;
    synthesisSize = fftSize;
    if (shifting) {
        synthesisSize = 2 * int(std::lround(fftSize / pitchFactor / 2));
        if (synthesisSize < 4 || synthesisSize > kMaxWindow) return routineWrongKind;
    }
    analysisHop = int(std::lround(stretch > 1 ? (window + 1) / (8 * stretch) : (window + 1) / 8.0));
    synthesisHop = int(std::lround(analysisHop * stretch));
    if (analysisHop <= 0 || synthesisHop <= 0) return routineWrongKind;
    outputHop = shifting ? analysisHop : synthesisHop;
    const double squeeze = double(fftSize) / synthesisSize;  // how the frames shrink
    synthesisHalf = std::max(1, int(analysisHalf / squeeze));
    inputCount = inputFrames;
    outputCount = outputFrames;

    Release();
    forwardPlan = Plans().Get(fftSize, true);
    inversePlan = Plans().Get(synthesisSize, false);
    frame = fftwf_alloc_real(size_t(fftSize));
    spectrum = reinterpret_cast<float*>(fftwf_alloc_complex(size_t(fftSize / 2 + 1)));
    synthesisSpectrum =
        reinterpret_cast<float*>(fftwf_alloc_complex(size_t(synthesisSize / 2 + 1)));
    synthesisFrame = fftwf_alloc_real(size_t(synthesisSize));
    if (!forwardPlan || !inversePlan || !frame || !spectrum || !synthesisSpectrum ||
        !synthesisFrame) {
        Release();
        return routineOutOfMemory;
    }
    try {
        analysisWindow = Hamming(analysisHalf);
        double sum = 0;
        for (double w : analysisWindow) sum += w;
        for (double& w : analysisWindow) w *= 2 / sum;  // a sine's bin then holds its amplitude
        synthesisWindow = Hamming(synthesisHalf);
        previousSpectrum.assign(size_t(fftSize + 2), 0);
        rotation.assign(size_t(fftSize / 2 + 1), 0);
        magnitude.assign(size_t(fftSize / 2 + 1), 0);
        peaks.clear();
        peaks.reserve(size_t(fftSize / 2 + 1));
        accumulator.assign(outputCount, 0);
    } catch (const std::bad_alloc&) {
        Release();
        return routineOutOfMemory;
    }
    // A steady frame comes back as fftSize * (analysis window, shrunk by the
    // squeeze) * signal; the overlapping synthesis windows must then add to one.
    double overlap = 0;
    for (int i = -synthesisHalf; i <= synthesisHalf; ++i) {
        const double at = std::fabs(i * squeeze);
        const int k = int(at);
        const double f = at - k;
        double wa = 0;
        if (k < analysisHalf)
            wa = (1 - f) * analysisWindow[size_t(analysisHalf + k)] +
                 f * analysisWindow[size_t(analysisHalf + k + 1)];
        else if (k == analysisHalf)
            wa = analysisWindow[size_t(2 * analysisHalf)];
        overlap += wa * synthesisWindow[size_t(i + synthesisHalf)];
    }
    synthesisGain = overlap > 0 ? outputHop / (fftSize * overlap) : 0;
    Reset();
    return routineSuccess;
}

void CPhaseVocoder::Reset() {
    std::fill(previousSpectrum.begin(), previousSpectrum.end(), 0);
    std::fill(rotation.begin(), rotation.end(), 0);
    std::fill(accumulator.begin(), accumulator.end(), 0);
}

void CPhaseVocoder::Process(const int32_t* in, int32_t* out) {
    const int bins = fftSize / 2 + 1;
    const int synthesisBins = synthesisSize / 2 + 1;
    // The first frames start early enough that every output value gets its full overlap.
    const int64_t lead = (analysisHalf + analysisHop - 1) / analysisHop;
    for (int64_t j = 0;; ++j) {
        const int64_t analysisTime = (j - lead) * analysisHop;
        const int64_t outputTime = (j - lead) * outputHop;
        if (outputTime - synthesisHalf >= int64_t(outputCount)) break;

        // Folded around the frame's centre: a steady partial's phase then
        // advances by its frequency times the hop.
        std::fill(frame, frame + fftSize, 0.0f);
        for (int i = -analysisHalf; i <= analysisHalf; ++i) {
            const int64_t t = analysisTime + i;
            if (t < 0 || t >= int64_t(inputCount)) continue;
            frame[Wrapped(i, fftSize)] +=
                float(analysisWindow[size_t(i + analysisHalf)] * (in[t] / 65536.0));
        }
        fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forwardPlan), frame,
                              reinterpret_cast<fftwf_complex*>(spectrum));

        for (int k = 0; k < bins; ++k) {
            const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
            magnitude[size_t(k)] = std::sqrt(re * re + im * im);
        }
        peaks.clear();
        for (int k = 0; k < bins; ++k) {
            const size_t b = size_t(k);
            if (magnitude[b] > 0 && (k == 0 || magnitude[b] > magnitude[b - 1]) &&
                (k == bins - 1 || magnitude[b] >= magnitude[b + 1]))
                peaks.push_back(k);  // capacity reserved for every bin
        }
        // Each spectral peak carries its phase on by its own frequency over
        // the synthesis hop; the bins of its region (down to the quietest bin
        // towards the next peak) turn with it, keeping their analysed offset
        // from it, so a partial's bins stay in step whatever the factor.
        std::fill(synthesisSpectrum, synthesisSpectrum + 2 * synthesisBins, 0.0f);
        int from = 0;
        for (size_t p = 0; p < peaks.size(); ++p) {
            const int peak = peaks[p];
            const size_t b = size_t(peak);
            int to = bins - 1;
            if (p + 1 < peaks.size()) {
                to = peak;
                for (int j = peak + 1; j < peaks[p + 1]; ++j)
                    if (magnitude[size_t(j)] < magnitude[size_t(to)]) to = j;
            }
            const double angle = std::atan2(spectrum[2 * b + 1], spectrum[2 * b]);
            const double previousRe = previousSpectrum[2 * b],
                         previousIm = previousSpectrum[2 * b + 1];
            double synthesisPhase = angle;  // a partial that starts here starts at its own phase
            if (previousRe != 0 || previousIm != 0) {
                // The wrapped offset from the bin's own advance gives the
                // partial's frequency: (rate / D) x offset / 2 pi + k x rate / N.
                const double previousAngle = std::atan2(previousIm, previousRe);
                const double binStep = kTwoPi * peak / fftSize;
                const double offset = Wrap(angle - previousAngle - binStep * analysisHop);
                synthesisPhase =
                    previousAngle + rotation[b] + (offset / analysisHop + binStep) * synthesisHop;
            }
            const double turn = Wrap(synthesisPhase - angle);
            const double c = std::cos(turn), s = std::sin(turn);
            for (int j = from; j <= to; ++j) {
                rotation[size_t(j)] = turn;
                if (j >= synthesisBins) continue;
                const double re = spectrum[2 * j], im = spectrum[2 * j + 1];
                synthesisSpectrum[2 * j] = float(re * c - im * s);
                synthesisSpectrum[2 * j + 1] = float(re * s + im * c);
            }
            from = to + 1;
        }
        std::copy(spectrum, spectrum + 2 * bins, previousSpectrum.begin());
        fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inversePlan),
                              reinterpret_cast<fftwf_complex*>(synthesisSpectrum), synthesisFrame);

        // Back around the frame's centre, windowed, added in.
        for (int i = -synthesisHalf; i <= synthesisHalf; ++i) {
            const int64_t t = outputTime + i;
            if (t < 0 || t >= int64_t(outputCount)) continue;
            accumulator[size_t(t)] += synthesisGain * synthesisWindow[size_t(i + synthesisHalf)] *
                                      synthesisFrame[Wrapped(i, synthesisSize)];
        }
    }
    for (size_t n = 0; n < outputCount; ++n)
        out[n] =
            int32_t(std::clamp(std::lround(accumulator[n] * 65536.0), -2147483647L, 2147483647L));
}

int AudioObjectPhaseVocoder(CAudioObject* source, CAudioObject* destination, double timeFactor,
                            double pitchFactor, int windowSize) {
    return RunRoutine(
        source, destination,
        [&](const CRoutineInput& input, std::span<const int32_t> in, std::vector<int32_t>& out) {
            const size_t frameBytes = size_t(input.bytesPerSample);
            const size_t outFrames =
                CPhaseVocoder::OutputBytes(in.size() * frameBytes, timeFactor) / frameBytes;
            CPhaseVocoder vocoder;
            if (int code = vocoder.Prepare(input.rate, timeFactor, pitchFactor, windowSize,
                                           in.size(), outFrames))
                return code;
            out.resize(outFrames);
            vocoder.Process(in.data(), out.data());
            return int(routineSuccess);
        });
}

}  // namespace korvan
