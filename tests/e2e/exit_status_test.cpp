// The exit status of the built korvan program, as a script reads it: 0 done,
// 1 failed or refused to start (with the reason on stderr), 2 a command line
// that cannot be used.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/user_folders.h"
#include "support/fixture_bytes.h"
#include "support/studio_home.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// An unprivileged user for runs that must not be able to write everywhere.
constexpr uid_t kNobody = 65534;

struct Outcome {
    int code = -1;
    std::string err;
};

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One run: the arguments, the environment changed as given (a value of
// nullopt removes the variable), as an ordinary user when `unprivileged`.
struct CRun {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    bool unprivileged = false;
};

Outcome RunProgram(const CRun& run, const fs::path& dir) {
    const std::string errPath = (dir / "stderr.txt").string();
    const pid_t child = ::fork();
    if (child == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr))
            ::_exit(127);
        for (const auto& [name, value] : run.env) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        if (run.unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KORVAN_BINARY));
        for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(KORVAN_BINARY, argv.data());
        ::_exit(127);
    }
    Outcome r;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    r.err = Slurp(errPath);
    return r;
}

class ExitStatus : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvan-exit-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        fs::create_directories(dir_ / "runtime");
        // The unprivileged runs walk in and write their stderr here.
        fs::permissions(dir_, fs::perms::all);
        ::chmod((dir_ / "runtime").c_str(), 0700);
        test::WriteSeenHelpFlags(dir_ / "config");
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_ / "locked", fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    // The run's own settings and runtime folders, and a headless display.
    std::map<std::string, std::optional<std::string>> StudioEnv() const {
        return {{"KORVAN_CONFIG_DIR", (dir_ / "config").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                {"KORVAN_NO_SPLASH_HOLD", "1"},
                {"SDL_AUDIODRIVER", "dummy"},
                // No GL stack, so nothing of it stays behind for the leak check.
                {"SDL_RENDER_DRIVER", "software"},
                {"SDL_FRAMEBUFFER_ACCELERATION", "0"}};
    }
    std::string WaveFile() const {
        // A second of a 16-bit mono tone.
        const int frames = 44100;
        test::Bytes b;
        b.text("RIFF").u32(36 + frames * 2).text("WAVEfmt ").u32(16).u16(1).u16(1);
        b.u32(44100).u32(88200).u16(2).u16(16).text("data").u32(frames * 2);
        for (int i = 0; i < frames; ++i) b.u16(uint16_t(int16_t((i % 100) * 200 - 10000)));
        const std::string path = (dir_ / "tone.wav").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data.data()), std::streamsize(b.data.size()));
        ::chmod(path.c_str(), 0644);
        return path;
    }
    fs::path dir_;
};

TEST_F(ExitStatus, CommandLineUsesAndFailuresGiveTheirCodes) {
    const std::string wave = WaveFile();
    fs::create_directories(dir_ / "a folder.mix");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* says;  // on stderr
    } cases[] = {
        {"unknown command", {"explode", "now"}, 2, "unknown command"},
        {"unknown option", {"--explode"}, 2, "unknown option"},
        {"studio option without its value", {"--quit-after", "soon"}, 2, "usage: korvan"},
        {"info without a file", {"info"}, 2, "usage: korvan info"},
        {"info of two files", {"info", "a.trk", "b.trk"}, 2, "usage: korvan info"},
        {"info of an unknown kind", {"info", wave}, 2, "no summary for"},
        {"render without its output", {"render", "x.mix"}, 2, "usage: korvan render"},
        {"render to an unknown kind", {"render", "x.mix", "x.xyz"}, 2, "cannot render to"},
        {"render option the kind does not take",
         {"render", "x.mix", "x.wav", "--title", "T"},
         2,
         "take no options"},
        {"maketrack to a name that is no track",
         {"maketrack", wave, "x.wav2"},
         2,
         "must end in .trk"},
        {"maketrack with beats out of range",
         {"maketrack", wave, "x.trk", "--beats", "0"},
         2,
         "--beats takes"},
        {"maketrack with both beats and tempo",
         {"maketrack", wave, "x.trk", "--beats", "2", "--tempo", "90"},
         2,
         "once"},
        {"info of a folder", {"info", (dir_ / "a folder.mix").string()}, 1, "is a folder"},
        {"info of a folder without an extension", {"info", dir_.string()}, 1, "is a folder"},
        {"info of a missing file", {"info", (dir_ / "gone.trk").string()}, 1, "no such file"},
        {"render of a missing mix",
         {"render", (dir_ / "gone.mix").string(), "x.wav"},
         1,
         "no such mix file"},
        {"maketrack of a missing wave",
         {"maketrack", (dir_ / "gone.wav").string(), "x.trk"},
         1,
         "no such wave file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = RunProgram({c.args, StudioEnv()}, dir_);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST_F(ExitStatus, MakeTrackIntoAnUnwritableFolderSaysSo) {
    const std::string wave = WaveFile();
    fs::create_directories(dir_ / "locked");
    ::chmod((dir_ / "locked").c_str(), 0555);
    // Root writes anywhere; the run drops to an ordinary user for this.
    const Outcome r = RunProgram(
        {{"maketrack", wave, (dir_ / "locked" / "x.trk").string()}, StudioEnv(), true}, dir_);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("is unwritable"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("folder not found"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "locked" / "x.trk"));
}

TEST_F(ExitStatus, StudioThatRefusesToStartExitsWithOne) {
    // A program folder without the graphics data files.
    fs::create_directories(dir_ / "empty home");
    struct Case {
        const char* name;
        std::map<std::string, std::optional<std::string>> env;
        bool holdLock;
        const char* says;
    } cases[] = {
        // No display and no driver asked for: no hidden studio.
        {"no display",
         {{"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"SDL_VIDEODRIVER", std::nullopt}},
         false,
         "no display"},
        {"another studio of this user", {}, true, "Korvan Studio Error Message #237"},
        {"no graphics data files",
         {{"KORVAN_HOME", (dir_ / "empty home").string()}},
         false,
         "Korvan Studio Error Message #101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = StudioEnv();
        for (const auto& [name, value] : c.env) env[name] = value;
        // The lock a running studio holds, in the run's runtime folder.
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
        CInstanceLock other;
        if (c.holdLock) {
            ASSERT_EQ(other.Acquire(), CInstanceLock::acquired);
        }
        const Outcome r = RunProgram({{"--quit-after", "3000"}, env}, dir_);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST_F(ExitStatus, StudioAskedForTheOffscreenDriverRunsAndEndsWithZero) {
    // The suite's runs name the offscreen driver, with no display at all.
    auto env = StudioEnv();
    env["DISPLAY"] = std::nullopt;
    env["WAYLAND_DISPLAY"] = std::nullopt;
    env["SDL_VIDEODRIVER"] = "offscreen";
    const Outcome r = RunProgram({{"--quit-after", "1500"}, env}, dir_);
    EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace
}  // namespace korvan
