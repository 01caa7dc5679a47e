// The built studio on a real X server (Xvfb) with real X input (xdotool):
// under a small window manager (openbox) the window's close button asks to
// save a changed mix, minimising and restoring shows the page again and
// playing starts at once, and full screen shows the whole interface; without
// a window manager full screen does too. Skipped, saying why, when the X
// server or the tools are not there (scripts/setup installs them).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The output of a shell command line.
std::string Output(const std::string& line) {
    std::string out;
    if (FILE* p = ::popen(line.c_str(), "r")) {
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// A process started in the background by the shell; ended by its id.
struct Background {
    pid_t pid = 0;
    void Start(const std::string& line, const fs::path& pidFile) {
        std::system(("(" + line + ") & echo $! > '" + pidFile.string() + "'").c_str());
        pid = pid_t(std::atol(Slurp(pidFile).c_str()));
    }
    bool Running() const { return pid > 0 && ::kill(pid, 0) == 0; }
    void Stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 50 && Running(); ++i) std::this_thread::sleep_for(100ms);
        if (Running()) ::kill(pid, SIGKILL);
        pid = 0;
    }
};

struct Rgb {
    std::vector<uint8_t> bytes;
    const uint8_t* At(int x, int y) const {
        return &bytes[(size_t(y) * kScreenWidth + size_t(x)) * 3];
    }
    bool Usable() const { return bytes.size() == size_t(kScreenWidth) * kScreenHeight * 3; }
};

struct Rect {
    int left, top, right, bottom;
};

// Pixels of `r` brighter than dark grey in some channel.
int Lit(const Rgb& p, const Rect& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const uint8_t* c = p.At(x, y);
            n += c[0] > 24 || c[1] > 24 || c[2] > 24;
        }
    return n;
}

int Changed(const Rgb& a, const Rgb& b, const Rect& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c])) > 24) {
                    ++n;
                    break;
                }
    return n;
}

int Area(const Rect& r) {
    return (r.right - r.left) * (r.bottom - r.top);
}

class StudioX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "import"})
            if (!HaveTool(tool))
                GTEST_SKIP() << tool << " is not installed (bash scripts/setup installs it)";
        dir_ = fs::temp_directory_path() /
               ("korvan_x11_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        std::ofstream(dir_ / "config" / "registry.txt")
            << "[Software\\Korvan Technologies, Inc.\\Korvan Zeduzu RI\\HelpDlgs]\n"
               "OpenMixTemplate=0\nPlayAndRecord=0\nTips=0\nExport=0\n";
        // The server picks a free display and names it once it is ready.
        server_.Start("exec Xvfb -displayfd 1 -screen 0 " + std::to_string(kScreenWidth) + "x" +
                          std::to_string(kScreenHeight) + "x24 -nolisten tcp > '" +
                          (dir_ / "display").string() + "' 2>'" + (dir_ / "xvfb.txt").string() +
                          "'",
                      dir_ / "xvfb.pid");
        for (int i = 0; i < 100 && display_.empty(); ++i) {
            std::this_thread::sleep_for(50ms);
            const std::string text = Slurp(dir_ / "display");
            if (!text.empty() && text.back() == '\n')
                display_ = ":" + text.substr(0, text.size() - 1);
        }
        if (display_.empty()) {
            server_.Stop();
            GTEST_SKIP() << "Xvfb could not start: " << Slurp(dir_ / "xvfb.txt");
        }
    }
    void TearDown() override {
        studio_.Stop();
        manager_.Stop();
        server_.Stop();
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    std::string Env() const { return "env DISPLAY=" + display_ + " "; }
    void StartWindowManager() {
        manager_.Start("exec " + Env() + "openbox > '" + (dir_ / "openbox.txt").string() + "' 2>&1",
                       dir_ / "openbox.pid");
        std::this_thread::sleep_for(1000ms);
    }
    void StartStudio(const std::vector<std::string>& args) {
        // SDL's X11 back end loads the desktop bus and input modules whose
        // blocks stay reachable only from libraries unloaded at exit; the
        // headless runs check the studio's own memory.
        std::string line =
            Env() +
            "SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software "
            "ASAN_OPTIONS=detect_leaks=0 KORVAN_NO_SPLASH_HOLD=1 KORVAN_CONFIG_DIR='" +
            (dir_ / "config").string() + "' '" + KORVAN_BINARY + "'";
        for (const std::string& a : args) line += " '" + a + "'";
        line += " > '" + (dir_ / "studio.txt").string() + "' 2>&1; echo $? > '" +
                (dir_ / "exit").string() + "'";
        fs::remove(dir_ / "exit");
        studio_.Start(line, dir_ / "studio.pid");
    }
    // The studio's window id, once it is mapped.
    std::string StudioWindow() {
        const std::string out = Output(Env() +
                                       "timeout 30 xdotool search --sync --onlyvisible --name "
                                       "'Korvan Studio' 2>/dev/null | head -1");
        return out.substr(0, out.find('\n'));
    }
    void Xdo(const std::string& args) {
        std::system((Env() + "xdotool " + args + " >/dev/null 2>&1").c_str());
    }
    // The window's client area on the screen.
    Rect WindowRect(const std::string& window) {
        const std::string out = Output(Env() + "xdotool getwindowgeometry --shell " + window);
        auto value = [&](const char* key) {
            const size_t at = out.find(key);
            return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + std::strlen(key));
        };
        const int x = value("X="), y = value("Y="), w = value("WIDTH="), h = value("HEIGHT=");
        return {x, y, x + w, y + h};
    }
    Rgb Shot(const std::string& name) {
        const fs::path raw = dir_ / (name + ".rgb");
        std::system((Env() + "import -window root -depth 8 'rgb:" + raw.string() + "'").c_str());
        // Kept for looking at when asked.
        if (const char* keep = std::getenv("KORVAN_SCREENSHOT_DIR"); keep && *keep)
            std::system(("convert -size " + std::to_string(kScreenWidth) + "x" +
                         std::to_string(kScreenHeight) + " -depth 8 'rgb:" + raw.string() + "' '" +
                         (fs::path(keep) / ("x11_" + name + ".png")).string() + "'")
                            .c_str());
        std::ifstream in(raw, std::ios::binary);
        return Rgb{std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {})};
    }
    // The exit code once the studio has ended within `seconds`, else -1.
    int WaitForExit(int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            const std::string code = Slurp(dir_ / "exit");
            if (!code.empty() && code.back() == '\n') return std::atoi(code.c_str());
            std::this_thread::sleep_for(100ms);
        }
        return -1;
    }
    // The whole interface letterboxed in the middle of the screen: 640 x 480
    // twice over, with black bars above and below.
    void ExpectWholeInterface(const Rgb& p) {
        ASSERT_TRUE(p.Usable());
        const int top = (kScreenHeight - 960) / 2;
        EXPECT_LT(Lit(p, {0, 0, kScreenWidth, top - 2}), 100) << "the bar above";
        EXPECT_LT(Lit(p, {0, top + 962, kScreenWidth, kScreenHeight}), 100) << "the bar below";
        const int midX = kScreenWidth / 2, midY = top + 480;
        for (const Rect& quarter :
             {Rect{0, top, midX, midY}, Rect{midX, top, kScreenWidth, midY},
              Rect{0, midY, midX, top + 960}, Rect{midX, midY, kScreenWidth, top + 960}})
            EXPECT_GT(Lit(p, quarter), Area(quarter) / 4)
                << "quarter at " << quarter.left << "," << quarter.top;
    }

    fs::path dir_;
    std::string display_;
    Background server_, manager_, studio_;
};

TEST_F(StudioX11, UnderAWindowManager) {
    StartWindowManager();
    ASSERT_TRUE(manager_.Running()) << Slurp(dir_ / "openbox.txt");
    // A copy of the demo, so that saving it changes no file of the build.
    const fs::path built = fs::path(KORVAN_BINARY).parent_path();
    const fs::path mix = dir_ / "take.mix";
    fs::copy_file(built / "Mixes" / "demo.mix", mix);
    const std::string before = Slurp(mix);
    StartStudio({mix.string()});
    const std::string window = StudioWindow();
    ASSERT_FALSE(window.empty()) << Slurp(dir_ / "studio.txt");
    Xdo("windowactivate --sync " + window);
    std::this_thread::sleep_for(800ms);
    // The largest whole multiple of the design that fits the desktop.
    const Rect client = WindowRect(window);
    ASSERT_EQ(client.right - client.left, 1280);
    ASSERT_EQ(client.bottom - client.top, 960);
    const int s = 2;
    const Rgb start = Shot("start");
    ASSERT_TRUE(start.Usable());
    ASSERT_GT(Lit(start, client), Area(client) / 2);

    // Minimised and restored: the page is there again, and playing (here
    // recording, which changes the mix) starts at once.
    Xdo("windowminimize --sync " + window);
    std::this_thread::sleep_for(500ms);
    Xdo("windowactivate --sync " + window);
    std::this_thread::sleep_for(800ms);
    const Rgb restored = Shot("restored");
    EXPECT_LT(Changed(start, restored, client), Area(client) / 50);
    Xdo("windowactivate --sync " + window + " key ctrl+r");
    std::this_thread::sleep_for(300ms);
    Xdo("windowactivate --sync " + window + " key i");
    std::this_thread::sleep_for(800ms);
    const Rgb recording = Shot("recording");
    const Rect transport{client.left + 160 * s, client.top + 420 * s, client.left + 300 * s,
                         client.top + 455 * s};
    EXPECT_GT(Changed(start, recording, transport), 600 * s * s) << "play and record are not lit";
    Xdo("windowactivate --sync " + window + " key Escape");
    std::this_thread::sleep_for(800ms);

    // The window's close button asks whether to save the changed mix; Yes
    // saves it over the copy.
    Xdo("windowactivate --sync " + window + " key alt+F4");
    std::this_thread::sleep_for(1000ms);
    const Rgb asking = Shot("asking");
    const Rect middle{client.left + 160 * s, client.top + 180 * s, client.left + 480 * s,
                      client.top + 300 * s};
    EXPECT_GT(Changed(recording, asking, middle), Area(middle) / 4) << "no box came up";
    EXPECT_EQ(Slurp(dir_ / "exit"), "") << "the studio closed without asking";
    Xdo("key Return");
    EXPECT_EQ(WaitForExit(20), 0) << Slurp(dir_ / "studio.txt");
    EXPECT_TRUE(Slurp(mix) != before) << "Yes did not save the mix";

    // A size the user gives the window is the size the next run opens at.
    StartStudio({mix.string()});
    std::string again = StudioWindow();
    ASSERT_FALSE(again.empty()) << Slurp(dir_ / "studio.txt");
    Xdo("windowsize --sync " + again + " 960 720");
    std::this_thread::sleep_for(800ms);
    Xdo("windowactivate --sync " + again + " key alt+F4");
    EXPECT_EQ(WaitForExit(20), 0) << Slurp(dir_ / "studio.txt");
    StartStudio({mix.string()});
    again = StudioWindow();
    ASSERT_FALSE(again.empty()) << Slurp(dir_ / "studio.txt");
    std::this_thread::sleep_for(800ms);
    const Rect kept = WindowRect(again);
    EXPECT_EQ(kept.right - kept.left, 960);
    EXPECT_EQ(kept.bottom - kept.top, 720);
    const Rgb resized = Shot("resized");
    EXPECT_GT(Lit(resized, kept), Area(kept) / 4);
    Xdo("windowactivate --sync " + again + " key alt+F4");
    EXPECT_EQ(WaitForExit(20), 0) << Slurp(dir_ / "studio.txt");

    // Full screen under the window manager.
    StartStudio({"--fullscreen", mix.string()});
    const std::string full = StudioWindow();
    ASSERT_FALSE(full.empty()) << Slurp(dir_ / "studio.txt");
    std::this_thread::sleep_for(1500ms);
    ExpectWholeInterface(Shot("fullscreen_wm"));
    Xdo("windowactivate --sync " + full + " key alt+F4");
    EXPECT_EQ(WaitForExit(20), 0) << Slurp(dir_ / "studio.txt");
}

TEST_F(StudioX11, FullScreenWithoutAWindowManager) {
    StartStudio({"--fullscreen", "--quit-after", "4000"});
    ASSERT_FALSE(StudioWindow().empty()) << Slurp(dir_ / "studio.txt");
    std::this_thread::sleep_for(1500ms);
    ExpectWholeInterface(Shot("fullscreen_bare"));
    EXPECT_EQ(WaitForExit(30), 0) << Slurp(dir_ / "studio.txt");
}

}  // namespace
