/*
 * Tests the search for a program along a colon-separated path and the choice of which volume
 * control to start, with small shell scripts standing in for the real programs. Each script
 * records its arguments in a marker file, which shows both that it ran and what it was given. The
 * start test passes its own folder as the search path and polls for the marker, because the script
 * runs as a separate process.
 */
#include "Mains/volume_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "file_box_fixtures.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// A stand-in program that writes its arguments, one a line, to `marker`.
void FakeProgram(const fs::path& file, const fs::path& marker) {
    fs::create_directories(file.parent_path());
    // The redirect on ":" creates the file even when there are no arguments. The final mv makes
    // the marker appear complete, so a poller never reads half the arguments.
    std::ofstream(file) << "#!/bin/sh\n: > '" << marker.string() << ".tmp'\n"
                        << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << marker.string()
                        << ".tmp'; done\n"
                        << "mv '" << marker.string() << ".tmp' '" << marker.string() << "'\n";
    fs::permissions(file, fs::perms::owner_all);
}

// Waits up to about five seconds (500 x 10 ms). If the file never appears, the stream fails to
// open and the result is an empty string.
std::string WaitForFile(const fs::path& path) {
    for (int i = 0; i < 500 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FindProgram, TakesTheFirstExecutableFileOnThePath) {
    TempFolder temp;
    const fs::path a = temp.Path() / "a", b = temp.Path() / "b", c = temp.Path() / "c";
    fs::create_directories(a / "pavucontrol");  // a folder of that name is no program
    test::Touch(b / "pavucontrol");             // not executable
    FakeProgram(c / "pavucontrol", temp.Path() / "m");
    // The empty entries must be skipped over, and the trailing slash on the last folder must not
    // be doubled in the result.
    const std::string path = ":" + a.string() + "::" + b.string() + ":" + c.string() + "/";
    EXPECT_EQ(FindProgram("pavucontrol", path), (c / "pavucontrol").string());
    EXPECT_FALSE(FindProgram("pwvucontrol", path));
    // That file exists and is executable, yet a name containing a slash finds nothing.
    EXPECT_FALSE(FindProgram("c/pavucontrol", temp.Path().string()));
    EXPECT_FALSE(FindProgram("", path));
}

TEST(StartVolumeControl, StartsTheFirstInstalledWayWithItsFixedArguments) {
    struct Case {
        std::vector<std::string> installed;
        std::string started;  // "" for none
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {{"pwvucontrol", "pavucontrol", "alsamixer", "xterm"}, "pavucontrol", {}},
        {{"pwvucontrol", "alsamixer", "x-terminal-emulator"}, "pwvucontrol", {}},
        {{"alsamixer", "xterm", "x-terminal-emulator"}, "x-terminal-emulator", {"-e", "alsamixer"}},
        {{"alsamixer", "xterm"}, "xterm", {"-e", "alsamixer"}},
        {{"xterm"}, "", {}},      // a terminal without the mixer
        {{"alsamixer"}, "", {}},  // the mixer without a terminal
        {{}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.started);
        TempFolder temp;
        const fs::path bin = temp.Path() / "bin";
        fs::create_directories(bin);
        for (const std::string& name : c.installed)
            FakeProgram(bin / name, temp.Path() / ("ran-" + name));
        const auto argv = StartVolumeControl(bin.string());
        if (c.started.empty()) {
            EXPECT_FALSE(argv);
            continue;
        }
        ASSERT_TRUE(argv);
        EXPECT_EQ(argv->front(), c.started);
        // The program really ran, with its arguments as separate words and
        // the mixer named by where it was found.
        std::string expected;
        // For a terminal this gives "-e", then the full path of alsamixer, each on its own line.
        for (const std::string& a : c.arguments)
            expected += (a == "alsamixer" ? (bin / a).string() : a) + "\n";
        EXPECT_EQ(WaitForFile(temp.Path() / ("ran-" + c.started)), expected);
        // The fake terminal only records its arguments, so even alsamixer must leave no marker
        // here.
        for (const std::string& name : c.installed)
            if (name != c.started) {
                EXPECT_FALSE(fs::exists(temp.Path() / ("ran-" + name))) << name;
            }
    }
}

}  // namespace
}  // namespace korvan
