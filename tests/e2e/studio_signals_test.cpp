// The headless studio ended by SIGTERM or SIGHUP while a modal box is open:
// the first-run question is answered, the Open Mix box comes up, and the
// signal closes it as cancelled and runs the shutdown of a window close.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/studio_home.h"

namespace {

namespace fs = std::filesystem;

class StudioSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvan_signals_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        // No settings yet: the first-run question comes up.
        fs::create_directories(dir_ / "config");
        const fs::path build = fs::path(KORVAN_BINARY).parent_path();
        home_ = dir_ / "home";
        korvan::test::LinkDrivers(build, home_);
        for (const char* folder : {"Effects", "Tracks", "Mixes"})
            fs::create_directory_symlink(build / folder, home_ / folder);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts the studio on `script`; its pid. `extra` goes after the options.
    pid_t Start(const std::string& script, const std::vector<std::string>& extra = {}) {
        std::ofstream(dir_ / "script.txt") << script;
        const std::string err = (dir_ / "err.txt").string();
        const pid_t child = ::fork();
        if (child == 0) {
            if (!std::freopen(err.c_str(), "w", stderr) || ::chdir(home_.c_str()) != 0)
                ::_exit(127);
            ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            ::setenv("SDL_RENDER_DRIVER", "software", 1);
            ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
            ::setenv("KORVAN_HOME", home_.c_str(), 1);
            ::setenv("KORVAN_CONFIG_DIR", (dir_ / "config").c_str(), 1);
            ::setenv("KORVAN_NO_SPLASH_HOLD", "1", 1);
            const std::string scriptPath = (dir_ / "script.txt").string();
            const std::string dumpPath = (dir_ / "state.txt").string();
            std::vector<const char*> argv = {KORVAN_BINARY, "--input-script", scriptPath.c_str(),
                                             "--dump-state", dumpPath.c_str()};
            for (const std::string& a : extra) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            ::execv(KORVAN_BINARY, const_cast<char**>(argv.data()));
            ::_exit(127);
        }
        return child;
    }
    // Waits for the studio to end; a studio that does not end at all is
    // stopped (and the test fails) rather than left to hang the run.
    int Wait(pid_t child) {
        int status = 0;
        for (int waited = 0; waited < 1200; ++waited) {
            if (::waitpid(child, &status, WNOHANG) == child) return status;
            ::usleep(50000);
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the studio did not end";
        return status;
    }
    std::string Err() const {
        std::ifstream in(dir_ / "err.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_, home_;
};

TEST_F(StudioSignals, EndTheStudioWithAModalBoxOpenThroughItsShutdown) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        fs::remove_all(dir_ / "config");
        fs::create_directories(dir_ / "config");
        fs::remove(dir_ / "state.txt");
        const fs::path shot = dir_ / "box.png";
        fs::remove(shot);
        // Yes to the first-run question opens the Open Mix box; the shot is
        // taken in a frame of that box.
        const pid_t child = Start(
            "at 500 item Yes left down\nat 530 item Yes left up\n"
            "at 2000 shot " +
            shot.string() + "\n");
        ASSERT_GT(child, 0);
        int status = 0;
        bool shown = false;
        for (int waited = 0; waited < 1200 && !shown; ++waited) {
            shown = fs::exists(shot) && fs::file_size(shot) > 0;
            if (!shown && ::waitpid(child, &status, WNOHANG) == child) break;
            if (!shown) ::usleep(50000);
        }
        ASSERT_TRUE(shown) << Err();
        ::usleep(100000);  // the box's frame is complete
        ::kill(child, sig);
        status = Wait(child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << Err();
        EXPECT_EQ(WEXITSTATUS(status), 0) << Err();
        // The shutdown ran: the state of the song is written on the way out,
        // and the first-run question's answer is kept.
        EXPECT_TRUE(fs::exists(dir_ / "state.txt")) << Err();
        EXPECT_GT(fs::file_size(dir_ / "state.txt"), 0u);
        EXPECT_TRUE(fs::exists(dir_ / "config" / "registry.txt"));
    }
}

// Not a signal, but the same headless run: "--" ends the options, so a mix
// whose name looks like one opens.
TEST_F(StudioSignals, AMixNamedAfterADoubleDashOpens) {
    korvan::test::WriteSeenHelpFlags(dir_ / "config");
    fs::copy_file(fs::path(KORVAN_BINARY).parent_path() / "Mixes" / "demo.mix", home_ / "-x.mix");
    const pid_t child = Start("at 1500 dump opened\nat 1600 close\n", {"--", "-x.mix"});
    ASSERT_GT(child, 0);
    const int status = Wait(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << Err();
    std::ifstream in(dir_ / "state.txt");
    const std::string dump(std::istreambuf_iterator<char>(in), {});
    // The demo mix's recorded performance came with it.
    EXPECT_NE(dump.find("snapshot opened\n"), std::string::npos) << Err();
    EXPECT_NE(dump.find("events 108\n"), std::string::npos) << dump;
}

}  // namespace
