// `korvan render` as a user runs it: the demo mix the build made, exported to
// a wave file that sox reads back, and the ways an export can fail.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korvan {
namespace {

namespace fs = std::filesystem;

// The code stays -1 when the fork fails or the child dies from a signal, so neither can pass for
// the 0 or 1 the tests expect.
struct Outcome {
    int code = -1;
    std::string out, err;
};

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs the korvan binary with `args` (no shell); `fileSizeLimit` above 0
// limits the files the program may write, as a full disk would.
Outcome RunKorvan(const std::vector<std::string>& args, const fs::path& dir,
                  rlim_t fileSizeLimit = 0) {
    const std::string outPath = (dir / "stdout.txt").string();
    const std::string errPath = (dir / "stderr.txt").string();
    const pid_t child = ::fork();
    // The child leaves only through execv or _exit; a plain exit would run the test process's own
    // exit handlers and flush its copied buffers a second time.
    if (child == 0) {
        if (!std::freopen(outPath.c_str(), "w", stdout) ||
            !std::freopen(errPath.c_str(), "w", stderr))
            ::_exit(127);
        // The limit outlives execv and also covers the redirected stdout and stderr. Only the soft
        // limit changes, the hard one being read back first. A write past it raises SIGXFSZ, whose
        // default action kills the process, so a run reports exit code 1 here only if korvan
        // outlives that signal.
        if (fileSizeLimit > 0) {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = fileSizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The pointers borrow from `args`, which stays alive until execv replaces the process;
        // execv needs the closing null.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KORVAN_BINARY));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(KORVAN_BINARY, argv.data());
        ::_exit(127);
    }
    Outcome r;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    // Read only after waitpid, when the child has finished writing. Each run in the same directory
    // overwrites both files.
    r.out = Slurp(outPath);
    r.err = Slurp(errPath);
    return r;
}

// Little-endian, whatever the host: bytes 44 AC 00 00 (hex) give 68 + 172 * 256 = 44100. The cast
// to uint8_t keeps a byte of 0x80 or more from sign-extending over the higher ones. The caller
// makes sure that at + 3 lies inside the string.
uint32_t U32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t U16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// The output of a program no one here wrote, or "" when it is not there.
std::string Capture(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        ::pclose(pipe);
    }
    return text;
}

class RenderCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep tests running in parallel out of each other's
        // directories.
        dir = fs::temp_directory_path() /
              ("korvan-render-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        demoMix = (fs::path(KORVAN_BINARY).parent_path() / "Mixes" / "demo.mix").string();
        ASSERT_TRUE(fs::exists(demoMix)) << "the build lays the demo mix beside korvan";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string demoMix;
};

TEST_F(RenderCommand, DemoMixBecomesAWaveFileOfItsPerformance) {
    const fs::path out = dir / "demo.wav";
    const Outcome r = RunKorvan({"render", demoMix, out.string()}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no terminal: no progress bar, and nothing went wrong

    const std::string b = Slurp(out);
    // Fatal, because the header reads below reach up to byte 45.
    ASSERT_GT(b.size(), 46u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8 leading bytes.
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    // An 18-byte format chunk puts "data" at 12 + 8 + 18 = 38, its size at 42 and the first sample
    // at 46.
    EXPECT_EQ(U32(b, 16), 18u);
    EXPECT_EQ(U16(b, 20), 1);
    EXPECT_EQ(U16(b, 22), 2);
    EXPECT_EQ(U32(b, 24), 44100u);
    EXPECT_EQ(U16(b, 34), 16);
    EXPECT_EQ(b.substr(38, 4), "data");
    const uint32_t dataBytes = U32(b, 42);
    ASSERT_EQ(dataBytes, b.size() - 46);

    // Forty bars at 120 bpm and the ring-out of the last impact.
    const double seconds = dataBytes / 176400.0;
    // 40 bars of 4 beats at half a second make 80 s; the ring-out may add up to 6 s. A second is
    // 44100 frames of 4 bytes, hence 176400.
    EXPECT_GT(seconds, 80.0);
    EXPECT_LT(seconds, 86.0);

    // Every bar sounds, nothing clips, and the kick comes in on bar 5 (8 s)
    // within a few milliseconds of the line.
    const size_t frames = dataBytes / 4;
    // Side 0 is left, 1 is right: frame 1, right, is at 46 + 4 + 2 = 52.
    auto sample = [&](size_t frame, int side) {
        return int16_t(U16(b, 46 + frame * 4 + size_t(side) * 2));
    };
    int loudest = 0;
    // A bar lasts 2 s, or 88200 frames. A bar past the end of the file keeps peak 0 and fails.
    for (size_t bar = 0; bar < 40; ++bar) {
        int peak = 0;
        for (size_t f = bar * 88200; f < (bar + 1) * 88200 && f < frames; ++f)
            for (int side = 0; side < 2; ++side)
                peak = std::max(peak, std::abs(int(sample(f, side))));
        EXPECT_GT(peak, 1000) << "bar " << bar;
        loudest = std::max(loudest, peak);
    }
    EXPECT_LT(loudest, 32000);
    EXPECT_GT(loudest, 12000);
    // Zero can mean "not found", since the search starts at frame 350800.
    size_t onset = 0;
    for (size_t f = 8 * 44100 - 2000; f < 8 * 44100 + 4000 && !onset; ++f)
        if (std::abs(int(sample(f, 0))) > 6000) onset = f;
    ASSERT_NE(onset, 0u);
    // At 44.1 frames a millisecond, the tolerance is about 132 frames either way.
    EXPECT_NEAR(double(onset) / 44.1, 8000.0, 3.0);

    // sox reads the same length and format.
    auto soxInfo = [&](const char* what) {
        return Capture(std::string("sox --i ") + what + " '" + out.string() + "' 2>/dev/null");
    };
    // Last on purpose: a skip ends the test here, after the checks that do not need sox.
    if (soxInfo("-r").empty()) GTEST_SKIP() << "sox is not installed";
    EXPECT_EQ(soxInfo("-r"), "44100\n");
    EXPECT_EQ(soxInfo("-c"), "2\n");
    EXPECT_EQ(soxInfo("-b"), "16\n");
    EXPECT_EQ(soxInfo("-s"), std::to_string(frames) + "\n");
}

TEST_F(RenderCommand, TheSameMixGivesTheSameBytes) {
    ASSERT_EQ(RunKorvan({"render", demoMix, (dir / "a.wav").string()}, dir).code, 0);
    ASSERT_EQ(RunKorvan({"render", demoMix, (dir / "b.wav").string()}, dir).code, 0);
    const std::string a = Slurp(dir / "a.wav");
    // Keeps two empty or truncated files from passing as equal.
    EXPECT_GT(a.size(), 1000000u);
    // EXPECT_TRUE rather than EXPECT_EQ, which would print megabytes of audio on a mismatch.
    EXPECT_TRUE(a == Slurp(dir / "b.wav"));
}

TEST_F(RenderCommand, FailuresExitWithTheReasonAndKeepTheOlderFile) {
    const fs::path older = dir / "older.wav";
    std::ofstream(older, std::ios::binary) << std::string(3000, 'k');
    const std::string missingMix = (dir / "none.mix").string();
    struct Case {
        std::vector<std::string> args;
        rlim_t fileSizeLimit;
        std::string said;
        int code = 1;  // 2: the command line alone cannot be used
    };
    const Case cases[] = {
        {{"render", demoMix, (dir / "out.mp3").string()}, 0, "cannot render to \".mp3\" files", 2},
        {{"render", demoMix, (dir / "out").string()}, 0, "a file without an extension", 2},
        {{"render", missingMix, (dir / "out.wav").string()}, 0, "no such mix file"},
        {{"render", demoMix}, 0, "usage: korvan render", 2},
        {{"render", demoMix, (dir / "no" / "such" / "out.wav").string()},
         0,
         "Wav File Error: Cannot create output file!"},
        // The disk fills up after a megabyte: the older file stays as it was.
        {{"render", demoMix, older.string()},
         1 << 20,
         "Wav File Error: Trouble writing wave data."},
    };
    for (const Case& c : cases) {
        const Outcome r = RunKorvan(c.args, dir, c.fileSizeLimit);
        EXPECT_EQ(r.code, c.code) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(older), std::string(3000, 'k'));
    }
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".saving"), std::string::npos)
            << entry.path();
}

}  // namespace
}  // namespace korvan
