// The command line's file handling as a user meets it: a mix whose tracks are
// damaged, targets that are links, dangling links or read-only, a full disk,
// signals in the middle of a render, and file names that look like options.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/fixture_bytes.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int code = -1;   // the exit status, or -1
    int signal = 0;  // the signal that ended the program, or 0
    std::string out, err;
};

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void Spit(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

unsigned Mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Names in `folder` holding ".saving", the mark of a save's temporary file.
std::vector<std::string> LeftOvers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".saving") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

// Starts `program` with `args` in `cwd`, stdout and stderr into files of
// `logs`; `inChild` runs in the child before the program starts.
pid_t Start(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
            const fs::path& logs, const std::function<void()>& inChild) {
    const std::string outPath = (logs / "stdout.txt").string();
    const std::string errPath = (logs / "stderr.txt").string();
    const pid_t child = ::fork();
    if (child == 0) {
        if (!std::freopen(outPath.c_str(), "w", stdout) ||
            !std::freopen(errPath.c_str(), "w", stderr) || ::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        ::umask(022);
        if (inChild) inChild();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

Outcome Finish(pid_t child, const fs::path& logs) {
    Outcome r;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child) {
        if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    }
    r.out = Slurp(logs / "stdout.txt");
    r.err = Slurp(logs / "stderr.txt");
    return r;
}

// A tone of `seconds`, 16-bit mono at 44.1 kHz.
std::string ToneWave(double seconds) {
    const int frames = int(seconds * 44100);
    test::Bytes b;
    b.text("RIFF").u32(36 + frames * 2).text("WAVEfmt ").u32(16).u16(1).u16(1);
    b.u32(44100).u32(88200).u16(2).u16(16).text("data").u32(frames * 2);
    for (int i = 0; i < frames; ++i)
        b.u16(uint16_t(int16_t(std::lround(9000 * std::sin(i * 0.07)))));
    return std::string(b.data.begin(), b.data.end());
}

class CommandLineFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("korvan-files-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "logs");
        fs::create_directories(dir / "work");
        work = dir / "work";
        programFolder = fs::path(KORVAN_BINARY).parent_path();
        demoMix = (programFolder / "Mixes" / "demo.mix").string();
        ASSERT_TRUE(fs::exists(demoMix)) << "the build lays the demo mix beside korvan";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    Outcome Run(const std::vector<std::string>& args,
                const std::function<void()>& inChild = nullptr) {
        return Finish(Start(KORVAN_BINARY, args, work, dir / "logs", inChild), dir / "logs");
    }
    // The demo mix with its tracks read from a copy of their folder, which the
    // test may damage: a program folder of the test's own holds the copy, and
    // the runs that take the mix name it as theirs (RunOwn).
    fs::path MixWithOwnTracks() {
        ownHome = dir / "own";
        tracks = ownHome / "Tracks";
        fs::create_directories(tracks);
        for (const auto& entry : fs::directory_iterator(programFolder / "Tracks"))
            if (entry.path().extension() == ".trk")
                fs::copy_file(entry.path(), tracks / entry.path().filename());
        const fs::path mix = work / "own.mix";
        fs::copy_file(demoMix, mix);
        return mix;
    }
    Outcome RunOwn(const std::vector<std::string>& args) {
        return Run(args, [home = ownHome] { ::setenv("KORVAN_HOME", home.c_str(), 1); });
    }
    fs::path dir, work, programFolder, tracks, ownHome;
    std::string demoMix;
};

TEST_F(CommandLineFiles, RenderOfAMixThatDidNotLoadWholeFails) {
    const fs::path mix = MixWithOwnTracks();
    ASSERT_EQ(RunOwn({"render", mix.string(), "whole.wav"}).code, 0);

    // One track cut short, one that is no track at all.
    const std::string kick = Slurp(tracks / "Kick.trk");
    Spit(tracks / "Kick.trk", kick.substr(0, kick.size() / 2));
    Spit(tracks / "Snare.trk", "this is not a track file\n");
    const Outcome refused = RunOwn({"render", mix.string(), "out.wav"});
    EXPECT_EQ(refused.code, 1);
    for (const char* name : {"Kick.trk", "Snare.trk"})
        EXPECT_NE(
            refused.err.find("track " + (tracks / name).string() + " cannot be read: damaged"),
            std::string::npos)
            << refused.err;
    EXPECT_NE(refused.err.find("--allow-missing"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(work / "out.wav"));
    EXPECT_TRUE(LeftOvers(work).empty());

    // Asked for, the render goes on without them, still naming them.
    const Outcome allowed = RunOwn({"render", "--allow-missing", mix.string(), "out.wav"});
    EXPECT_EQ(allowed.code, 0) << allowed.err;
    EXPECT_NE(allowed.err.find((tracks / "Kick.trk").string()), std::string::npos);
    EXPECT_GT(fs::file_size(work / "out.wav"), 1000000u);
}

// The files each command writes, from the inputs it needs.
struct Writer {
    const char* name;
    std::vector<std::string> args;  // before the target
    std::string extension;
};

class CommandLineSaves : public CommandLineFiles {
  protected:
    void SetUp() override {
        CommandLineFiles::SetUp();
        Spit(work / "tone.wav", ToneWave(2.0));
    }
    std::vector<Writer> Writers() const {
        return {{"render wav", {"render", demoMix}, ".wav"},
                {"render compressed", {"render", demoMix}, ".opus"},
                {"maketrack", {"maketrack", (work / "tone.wav").string()}, ".trk"}};
    }
};

TEST_F(CommandLineSaves, LinksAreFollowedAndKept) {
    fs::create_directories(work / "real");
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        // A link to an older file: the file is replaced, its mode kept.
        const fs::path real = work / "real" / ("older" + w.extension);
        const fs::path link = work / ("link" + w.extension);
        Spit(real, "older");
        ::chmod(real.c_str(), 0640);
        fs::create_symlink(real, link);
        std::vector<std::string> args = w.args;
        args.push_back(link.string());
        const Outcome linked = Run(args);
        ASSERT_EQ(linked.code, 0) << linked.err;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_GT(fs::file_size(real), 100u);
        EXPECT_EQ(Mode(real), 0640u);

        // A dangling link: the file it names is made, with the usual mode.
        const fs::path dangling = work / ("dangling" + w.extension);
        const fs::path named = work / "real" / ("new" + w.extension);
        fs::create_symlink("real/new" + w.extension, dangling);
        args.back() = dangling.string();
        const Outcome made = Run(args);
        ASSERT_EQ(made.code, 0) << made.err;
        EXPECT_TRUE(fs::is_symlink(dangling));
        EXPECT_GT(fs::file_size(named), 100u);
        EXPECT_EQ(Mode(named), 0644u);
        EXPECT_TRUE(LeftOvers(work).empty());
        EXPECT_TRUE(LeftOvers(work / "real").empty());
    }
}

TEST_F(CommandLineSaves, ReadOnlyOldFileIsRefusedAndKept) {
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        const fs::path target = work / ("kept" + w.extension);
        Spit(target, "older");
        ::chmod(target.c_str(), 0444);
        std::vector<std::string> args = w.args;
        args.push_back(target.string());
        const Outcome r = Run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(target.string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(target), "older");
        EXPECT_EQ(Mode(target), 0444u);
        EXPECT_TRUE(LeftOvers(work).empty());
    }
}

TEST_F(CommandLineSaves, LongestFileNamesSave) {
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        for (size_t length : {249u, 255u}) {
            const fs::path target =
                work / (std::string(length - w.extension.size(), 'n') + w.extension);
            std::vector<std::string> args = w.args;
            args.push_back(target.string());
            const Outcome r = Run(args);
            EXPECT_EQ(r.code, 0) << length << ": " << r.err;
            EXPECT_TRUE(fs::exists(target));
            fs::remove(target);
        }
    }
}

// A file system of a few pages, made in a namespace of the test's own; the
// command runs inside it and the folder is listed before it goes away.
TEST_F(CommandLineSaves, FullDiskSaysTheDiskIsFull) {
    const fs::path small = dir / "small";
    fs::create_directories(small);
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        std::string script = "mount -t tmpfs -o size=64k none '" + small.string() +
                             "' || exit 200; '" + KORVAN_BINARY + "'";
        for (const std::string& a : w.args) script += " '" + a + "'";
        script += " '" + (small / ("out" + w.extension)).string() +
                  "'; echo \"status $?\"; ls -A '" + small.string() + "'";
        const Outcome r = Finish(Start("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", script}, work,
                                       dir / "logs", nullptr),
                                 dir / "logs");
        if (r.code != 0 || r.out.find("status ") == std::string::npos)
            GTEST_SKIP() << "no small file system can be mounted here: " << r.err;
        EXPECT_EQ(r.out, "status 1\n") << r.err;  // nothing is left in it
        EXPECT_NE(r.err.find("isk is full"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("out" + w.extension), std::string::npos) << r.err;
    }
}

TEST_F(CommandLineSaves, FileSizeLimitIsReportedAndLeavesNothing) {
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        std::vector<std::string> args = w.args;
        args.push_back((work / ("limited" + w.extension)).string());
        const Outcome r = Run(args, [] {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 16384;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.signal, 0);
        EXPECT_NE(r.err.find("File too large)"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(work / ("limited" + w.extension)));
        EXPECT_TRUE(LeftOvers(work).empty());
    }
}

TEST_F(CommandLineFiles, SignalDuringARenderLeavesNothingBehind) {
    struct Case {
        int signal;
        const char* name;
    };
    for (const Case& c :
         {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}, Case{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        // Caught while its temporary file is there: the program is held once
        // the file shows, and tried again if it finished first.
        Outcome r;
        bool caught = false;
        for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
            fs::remove(work / "out.wav");
            const pid_t child =
                Start(KORVAN_BINARY, {"render", demoMix, "out.wav"}, work, dir / "logs", nullptr);
            bool seen = false;
            int status = 0;
            while (!seen && ::waitpid(child, &status, WNOHANG) == 0) {
                seen = !LeftOvers(work).empty();
                if (!seen) ::usleep(200);
            }
            if (!seen) {
                Finish(child, dir / "logs");
                continue;
            }
            ::kill(child, SIGSTOP);
            caught = !LeftOvers(work).empty();
            ::kill(child, c.signal);
            ::kill(child, SIGCONT);
            r = Finish(child, dir / "logs");
        }
        ASSERT_TRUE(caught) << "the render never was caught writing";
        EXPECT_EQ(r.signal, c.signal) << r.err;
        EXPECT_NE(r.err.find(std::string("interrupted by ") + c.name), std::string::npos) << r.err;
        EXPECT_TRUE(LeftOvers(work).empty());
        EXPECT_FALSE(fs::exists(work / "out.wav"));
    }
}

TEST_F(CommandLineFiles, DoubleDashEndsTheOptions) {
    Spit(work / "-k.wav", ToneWave(1.0));
    const Outcome made = Run({"maketrack", "--", "-k.wav", "-k.trk"});
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_TRUE(fs::exists(work / "-k.trk"));

    fs::copy_file(demoMix, work / "-m.mix");
    const Outcome rendered = Run({"render", "--", "-m.mix", "--o.wav"});
    EXPECT_EQ(rendered.code, 0) << rendered.err;
    EXPECT_TRUE(fs::exists(work / "--o.wav"));
}

TEST_F(CommandLineFiles, ExistingFileThatCannotBeReadIsNotCalledMissing) {
    Spit(work / "noise.wav", "RIFF but not really a wave file at all");
    const Outcome r = Run({"maketrack", "noise.wav", "noise.trk", "--beats", "2"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("noise.wav cannot be read: not a wave file the studio can read"),
              std::string::npos)
        << r.err;
}

// Sound files made by other programs become tracks as waves do; one the
// studio refuses is named with the reason after the usual words.
TEST_F(CommandLineFiles, MaketrackTakesOtherSoundFilesAndSaysWhyItRefusesOne) {
    if (std::system("command -v flac >/dev/null 2>&1 && command -v lame >/dev/null 2>&1 && "
                    "command -v opusenc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs flac, lame and opusenc";
    Spit(work / "tone.wav", ToneWave(2.0));
    ASSERT_EQ(
        std::system(("cd '" + work.string() +
                     "' && flac -s tone.wav -o tone.flac && lame --quiet tone.wav tone.mp3 && "
                     "opusenc --quiet tone.wav tone.opus")
                        .c_str()),
        0);
    for (const char* name : {"tone.flac", "tone.mp3"}) {
        const Outcome made = Run({"maketrack", name, std::string(name) + ".trk", "--beats", "4"});
        EXPECT_EQ(made.code, 0) << name << ": " << made.err;
        // MP3 adds its encoder's delay: a little over two seconds.
        EXPECT_NE(made.out.find(" bpm, loop of 4 beats"), std::string::npos) << made.out;
        EXPECT_TRUE(fs::exists(work / (std::string(name) + ".trk"))) << name;
    }
    Spit(work / "twelve.wav", [] {
        test::Bytes b;
        b.text("RIFF").u32(36 + 2400).text("WAVEfmt ").u32(16).u16(1).u16(12);
        b.u32(44100).u32(44100 * 24).u16(24).u16(16).text("data").u32(2400).zeros(2400);
        return std::string(b.data.begin(), b.data.end());
    }());
    struct Case {
        const char* file;
        const char* why;
    };
    for (const Case& c :
         {Case{"tone.opus",
               "codec: ogg opus, which the installed sound library (libsox) has no "
               "reader for"},
          Case{"twelve.wav", "channels: 12 channels; the studio mixes down files of up to 8"}}) {
        const Outcome refused = Run({"maketrack", c.file, "out.trk"});
        // Ogg Opus loads where the installed libsox has a reader for it.
        if (refused.code == 0 && std::string(c.file) == "tone.opus") continue;
        EXPECT_EQ(refused.code, 1) << c.file;
        EXPECT_NE(refused.err.find(std::string(c.file) +
                                   ": not a wave file the studio can read: " + c.why),
                  std::string::npos)
            << refused.err;
    }
}

TEST_F(CommandLineFiles, DamagedSettingsFilesAreNamed) {
    // A program folder whose preferences name performance settings that are
    // damaged: the message says which file.
    const fs::path home = dir / "home";
    fs::create_directories(home / "Drivers");
    // The demo's tracks lie in the program folder.
    fs::create_directory_symlink(programFolder / "Tracks", home / "Tracks");
    fs::copy_file(programFolder / "Drivers" / "Default.prf", home / "Drivers" / "Default.prf");
    Spit(home / "Drivers" / "default.pfm", "not a performance settings file");
    const Outcome r =
        Run({"render", demoMix, "out.wav"}, [home] { ::setenv("KORVAN_HOME", home.c_str(), 1); });
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("Performance data file was corrupt or old version. (" +
                         (home / "Drivers" / "default.pfm").string() + ": damaged"),
              std::string::npos)
        << r.err;
}

TEST_F(CommandLineFiles, NoMemoryLockNoticeWithoutTheLockRight) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer lets every mlock succeed";
#endif
    Spit(work / "tone.wav", ToneWave(2.0));
    const std::vector<std::vector<std::string>> commands = {
        {"maketrack", "tone.wav", "tone.trk"},
        {"info", "tone.trk"},
        {"render", demoMix, "out.wav"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const Outcome r = Run(args, [this] {
            rlimit none{0, 0};
            ::setrlimit(RLIMIT_MEMLOCK, &none);
            // A privileged run may lock whatever the limit says: drop to a user.
            if (::geteuid() == 0) {
                if (::chown(work.c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 ||
                    ::setuid(65534) != 0)
                    ::_exit(126);
            }
        });
        if (r.code == 126) GTEST_SKIP() << "cannot run as an ordinary user here";
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err.find("mlock"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace korvan
