// Key-press-to-sound latency through the studio's live path: the built
// studio plays the demo mix (its performance file is the High set) under the
// offscreen video driver and the disk audio driver, driven by an input
// script that presses the kick's pad key again and again. The demo's
// recorded performance is cleared first (Ctrl+B), so that nothing but the two
// quiet tracks the mix starts with plays between the presses, and each press
// plays one loop of the kick that has died away before the next: every press
// starts from silence. At each press the studio's state dump records how
// many frames the device had taken; the latency is the distance from there
// to the first sample of the kick in what the device played, plus the
// device's buffer (a sample taken leaves the device a buffer later): the
// key's way through the window messages, the page's input, the live queue
// and the song's update, the queue the mixer keeps ahead and the device's
// own buffer.
//
// Measured in audio frames, not wall time: the disk driver sleeps whole
// milliseconds per buffer and so plays faster than the clock, and the frame
// count is what a listener would hear.
//
// A plain program rather than a Google Benchmark one: one run of the studio.
// The last line gives the median and the worst press.
//
//   bench_key_latency [--presses N] [--korvan PATH]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr int kFirstPressMs = 1200;
constexpr int kPressSpacingMs = 2250;
constexpr int kHoldMs = 150;
// The kick's attack stands far above the quiet tracks the demo starts with.
constexpr int kOnsetLevel = 8000;
constexpr uint32_t kCtrl = 17, kB = 66, kEnter = 13, kKickPad = 73;

std::vector<int16_t> ReadRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    return samples;
}

int Peak(const std::vector<int16_t>& s, long long frame) {
    return std::max(std::abs(int(s[size_t(2 * frame)])), std::abs(int(s[size_t(2 * frame + 1)])));
}

}  // namespace

int main(int argc, char** argv) {
    int presses = 10;
    std::string korvan = (fs::path(argv[0]).parent_path().parent_path() / "korvan").string();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--presses" && i + 1 < argc)
            presses = std::max(1, std::atoi(argv[++i]));
        else if (a == "--korvan" && i + 1 < argc)
            korvan = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_key_latency [--presses N] [--korvan PATH]\n");
            return 2;
        }
    }
    const fs::path dir =
        fs::temp_directory_path() / ("korvan_key_latency_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config" / "registry.txt")
        << "[Software\\Korvan Technologies, Inc.\\Korvan Zeduzu RI\\HelpDlgs]\n"
           "OpenMixTemplate=0\nPlayAndRecord=0\nTips=0\nExport=0\n";
    {
        std::ofstream script(dir / "script.txt");
        script << "at 200 key " << kCtrl << " down\nat 210 key " << kB << " down\n"
               << "at 220 key " << kB << " up\nat 230 key " << kCtrl << " up\n"
               << "at 300 key " << kEnter << " down\nat 330 key " << kEnter << " up\n";
        for (int k = 0; k < presses; ++k) {
            const int at = kFirstPressMs + k * kPressSpacingMs;
            script << "at " << at << " dump press" << k << "\n"
                   << "at " << at << " key " << kKickPad << " down\n"
                   << "at " << at + kHoldMs << " key " << kKickPad << " up\n";
        }
        script << "at " << kFirstPressMs + presses * kPressSpacingMs << " close\n";
    }
    const std::string line =
        "env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk "
        "SDL_RENDER_DRIVER=software KORVAN_NO_SPLASH_HOLD=1 SDL_DISKAUDIOFILE='" +
        (dir / "out.raw").string() + "' KORVAN_CONFIG_DIR='" + (dir / "config").string() + "' '" +
        korvan + "' --input-script '" + (dir / "script.txt").string() + "' --dump-state '" +
        (dir / "state.txt").string() + "' 2>/dev/null";
    const int status = std::system(line.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the studio run failed (%s)\n", korvan.c_str());
        return 1;
    }

    // Per press the frames the device had taken: exact from the mixer, else
    // the file's size (which lags by what its writer still buffers).
    std::vector<long long> pressFrames;
    long long bufferFrames = 0;
    {
        std::ifstream dump(dir / "state.txt");
        long long disk = -1, taken = -1;
        for (std::string l; std::getline(dump, l);) {
            std::istringstream words(l);
            std::string key;
            words >> key;
            if (key == "snapshot") disk = taken = -1;
            if (key == "diskframes") words >> disk;
            if (key == "outputframes") {
                std::string word;
                words >> taken >> word >> bufferFrames;
            }
            if (key == "end" && (taken >= 0 || disk >= 0))
                pressFrames.push_back(taken >= 0 ? taken : disk);
        }
    }
    const std::vector<int16_t> audio = ReadRaw(dir / "out.raw");
    const long long total = (long long)(audio.size() / 2);
    std::vector<double> latencies;
    std::printf("press  frame at key  first kick sample  latency (frames)  latency (ms)\n");
    const size_t count = std::min(pressFrames.size(), size_t(presses));
    for (size_t k = 0; k < count; ++k) {
        const long long from = pressFrames[k];
        long long onset = -1;
        for (long long f = from; f < std::min(total, from + kRate / 2); ++f)
            if (Peak(audio, f) > kOnsetLevel) {
                onset = f;
                break;
            }
        // A press whose kick was already sounding shows nothing to measure.
        int before = 0;
        for (long long f = std::max(0LL, from - kRate / 20); f < std::min(total, from); ++f)
            before = std::max(before, Peak(audio, f));
        if (onset < 0 || before > kOnsetLevel) {
            std::printf("%5zu  %12lld  %17s\n", k, from, "-");
            continue;
        }
        const long long frames = onset - from + bufferFrames;
        const double ms = double(frames) * 1000.0 / kRate;
        latencies.push_back(ms);
        std::printf("%5zu  %12lld  %17lld  %16lld  %12.1f\n", k, from, onset, frames, ms);
    }
    fs::remove_all(dir);
    if (latencies.empty()) {
        std::fprintf(stderr, "no press could be measured\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    const size_t n = latencies.size();
    const double median =
        n % 2 ? latencies[n / 2] : (latencies[n / 2 - 1] + latencies[n / 2]) / 2.0;
    std::printf(
        "\nkey to sound (High set, disk driver, device buffer %lld frames): median %.1f ms, "
        "worst %.1f ms, best %.1f ms over %zu of %d presses\n",
        bufferFrames, median, latencies.back(), latencies.front(), n, presses);
    return n == size_t(presses) ? 0 : 1;
}
