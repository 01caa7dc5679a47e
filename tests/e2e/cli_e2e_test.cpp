// The built korvan program run as a user runs it: a wave file made into a
// track with `maketrack`, and the track read back with `info`.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixture_bytes.h"

namespace korvan {
namespace {

struct Outcome {
    // Stays -1 when the program could not be started or was ended by a signal, so a crash cannot
    // pass for exit code 0.
    int code = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs the korvan binary with `args` (no shell: each argument as given).
Outcome RunProgram(const std::vector<std::string>& args, const std::filesystem::path& dir) {
    // Every run in the same folder reuses these two files, so their text is copied into the
    // Outcome before the next run overwrites it.
    const std::string outPath = (dir / "stdout.txt").string();
    const std::string errPath = (dir / "stderr.txt").string();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only the child's streams are redirected, and they stay so across execv. Failures leave
        // through _exit, which skips the exit handlers and buffered output inherited from the test
        // process.
        if (!std::freopen(outPath.c_str(), "w", stdout) ||
            !std::freopen(errPath.c_str(), "w", stderr))
            ::_exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KORVAN_BINARY));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execv needs a null pointer to mark the end of the arguments.
        argv.push_back(nullptr);
        ::execv(KORVAN_BINARY, argv.data());
        ::_exit(127);
    }
    Outcome r;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    // Read only after waitpid, when the program has finished writing.
    r.out = Slurp(outPath);
    r.err = Slurp(errPath);
    return r;
}

class KorvanProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time out of each other's
        // folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("korvan-e2e-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(KorvanProgram, MakesATrackFromAWaveAndDescribesIt) {
    // A second and a half of a decaying tone, 16-bit mono at 44.1 kHz.
    const int frames = 66150;
    test::Bytes b;
    // The RIFF size is 36 header bytes plus the data: 66150 frames of 2 bytes make 132300, so
    // 132336.
    b.text("RIFF").u32(36 + frames * 2).text("WAVEfmt ").u32(16).u16(1).u16(1);
    b.u32(44100).u32(88200).u16(2).u16(16).text("data").u32(frames * 2);
    for (int i = 0; i < frames; ++i)
        b.u16(uint16_t(int16_t(std::lround(9000 * std::sin(i * 0.07) * std::exp(-i / 30000.0)))));
    const std::string wave = (dir_ / "hit.wav").string();
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // program opens it.
    std::ofstream(wave, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data.data()), std::streamsize(b.data.size()));
    const std::string track = (dir_ / "hit.trk").string();

    const Outcome made = RunProgram({"maketrack", wave, track, "--beats", "3"}, dir_);
    ASSERT_EQ(made.code, 0) << made.err;
    // Three beats in 1.5 seconds give 120 bpm, while the loop comes out as 4 beats.
    EXPECT_EQ(made.out, "wrote " + track + ": 120.00 bpm, loop of 4 beats\n");
    EXPECT_EQ(made.err, "");

    const Outcome info = RunProgram({"info", track}, dir_);
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_EQ(info.err, "");
    // Four beats are 1920 ticks, or 480 each. The note's 1439 is one tick short of the wave's
    // three beats, 1440.
    for (const char* line :
         {"  version      8\n", "  tempo        120.00 bpm\n",
          "  loop length  4 beats (1920 ticks)\n", "  key mode     1\n",
          "Main pattern: 1 note, loop 1920 ticks\n", "         0   60       127    1439\n",
          "Samples: 1\n", "   0   21-108    60    1.500    66150  "})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;

    // A failure is exit code 1 with its reason on stderr only.
    const Outcome missing = RunProgram({"info", (dir_ / "absent.trk").string()}, dir_);
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("no such file"), std::string::npos) << missing.err;
}

TEST_F(KorvanProgram, PrintsItsVersionAndUsage) {
    const Outcome version = RunProgram({"--version"}, dir_);
    EXPECT_EQ(version.code, 0);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix and leaves the version number open.
    EXPECT_EQ(version.out.rfind("korvan ", 0), 0u) << version.out;
    const Outcome usage = RunProgram({"--help"}, dir_);
    EXPECT_EQ(usage.code, 0);
    EXPECT_NE(usage.out.find("usage: korvan [MIX]"), std::string::npos) << usage.out;
    EXPECT_NE(usage.out.find("korvan maketrack WAV OUT.trk"), std::string::npos);
}

}  // namespace
}  // namespace korvan
