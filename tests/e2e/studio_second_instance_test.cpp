// Two studios of one user at once: while the first built studio runs and
// holds its lock in the user's runtime folder, a second one started beside it
// says a studio is running (message 237) and ends, exit code 1, without
// touching the first, which goes on and quits cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class StudioSecondInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("korvan_second_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        fs::create_directories(dir_ / "runtime");
        // No first-run help boxes.
        std::ofstream((dir_ / "config" / "registry.txt").string());
    }
    void TearDown() override {
        if (first_ > 0) {
            ::kill(first_, SIGKILL);
            ::waitpid(first_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    std::string Line(const std::vector<std::string>& args, const std::string& err) const {
        std::string line =
            "exec env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software"
            " SDL_FRAMEBUFFER_ACCELERATION=0";
        line += " KORVAN_CONFIG_DIR='" + (dir_ / "config").string() + "'";
        line += " XDG_RUNTIME_DIR='" + (dir_ / "runtime").string() + "'";
        line += " '" + std::string(KORVAN_BINARY) + "'";
        for (const std::string& a : args) line += " '" + a + "'";
        line += " 2>'" + (dir_ / err).string() + "' >/dev/null";
        return line;
    }
    // The program started without waiting for it; its process id.
    pid_t Start(const std::vector<std::string>& args, const std::string& err) const {
        const std::string line = Line(args, err);
        const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
        pid_t pid = -1;
        if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0)
            return -1;
        return pid;
    }
    static int Wait(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Text(const std::string& err) const {
        std::ifstream in((dir_ / err).string());
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Whether a process holds the lock of the user's running studio, read
    // from the kernel's list of locks so that looking takes no lock itself.
    bool StudioLockHeld() const {
        struct stat st {};
        if (::stat((dir_ / "runtime" / "korvan" / "studio.lock").c_str(), &st) != 0) return false;
        const std::string inode = ":" + std::to_string(st.st_ino) + " ";
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line))
            if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
                return true;
        return false;
    }

    fs::path dir_;
    pid_t first_ = -1;
};

TEST_F(StudioSecondInstance, FindsTheUsersStudioRunningAndEnds) {
    const fs::path drivers = fs::path(KORVAN_BINARY).parent_path() / "Drivers";
    if (!fs::exists(drivers / "korpal8.mdf")) GTEST_SKIP() << "no Drivers/ data files were built";
    first_ = Start({"--studio", "--quit-after", "6000"}, "first.txt");
    ASSERT_GT(first_, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!StudioLockHeld() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(StudioLockHeld()) << "the first studio never took its lock:\n" << Text("first.txt");

    const pid_t second = Start({"--studio", "--quit-after", "300"}, "second.txt");
    ASSERT_GT(second, 0);
    EXPECT_EQ(Wait(second), 1);
    const std::string said = Text("second.txt");
    EXPECT_NE(said.find("Korvan Studio Error Message #237"), std::string::npos) << said;
    // The first studio still holds its lock and ends as it was asked to.
    EXPECT_TRUE(StudioLockHeld());
    const int firstCode = Wait(first_);
    first_ = -1;
    EXPECT_EQ(firstCode, 0);
    EXPECT_EQ(Text("first.txt").find("#237"), std::string::npos) << Text("first.txt");
}

}  // namespace
