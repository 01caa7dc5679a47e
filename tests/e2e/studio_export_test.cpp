// The Export box and the real-time effect parameter editor of the built
// studio, driven headless by injected input. A performance recorded on the
// demo mix is exported through the box as a wave file and as a compressed
// file, and both match what `korvan render` makes of the saved mix; a wave
// export to a nearly full file system is refused with the free-space message
// and leaves nothing there; an effect setting edited in the parameter editor
// is what the effect pad plays at once. Each run has a program folder of its
// own. Screenshots are left in "export_screens" in the test's folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/real_time_dsp_presets.h"
#include "support/stereo_audio.h"
#include "support/studio_home.h"

namespace {

namespace fs = std::filesystem;
using korvan::test::ReadStereo16;
using korvan::test::StereoRms;

constexpr int kRate = 44100;
constexpr size_t kExportHeaderBytes = 46;  // RIFF, an 18-byte "fmt " chunk, "data"
constexpr const char* kStudioEnv =
    "env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_RENDER_DRIVER=software "
    "SDL_FRAMEBUFFER_ACCELERATION=0 KORVAN_NO_SPLASH_HOLD=1";

struct Snapshot {
    int playing = -1;
    long events = -1;
    std::string lastBox;
    long long diskFrames = -1;
};

std::map<std::string, Snapshot> ReadDump(const fs::path& path) {
    std::map<std::string, Snapshot> out;
    std::ifstream in(path);
    std::string line, label;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "snapshot") {
            words >> label;
            out[label] = Snapshot{};
        } else if (key == "playing") {
            words >> out[label].playing;
        } else if (key == "events") {
            words >> out[label].events;
        } else if (key == "lastbox") {
            std::getline(words >> std::ws, out[label].lastBox);
        } else if (key == "diskframes") {
            words >> out[label].diskFrames;
        }
    }
    return out;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using korvan::test::At;
using korvan::test::Click;
using korvan::test::CtrlKey;
using korvan::test::Key;
using korvan::test::PngSize;

// The screen's EXPORT button.
std::string ExportButton(int at) {
    return At(at) + "mouse 530 437 left down\n" + At(at + 30) + "mouse 530 437 left up\n";
}

// A click into the edit field `item`, all of its text selected and typed over.
std::string TypeInto(int at, const std::string& item, const std::string& text) {
    return Click(at, item) + CtrlKey(at + 60, 'A') + At(at + 180) + "text " + text + "\n";
}

// Ctrl+R, two keys of the demo mix half a second apart, then the recording
// goes on until `stopAt`, where the EXPORT button stops it.
std::string RecordAPerformance(int stopAt) {
    return CtrlKey(300, 'R') + At(1000) + "key 73 down     # I: the kick\n" + At(1200) +
           "key 73 up\n" + At(1500) + "key 69 down     # E: the sub bass\n" + At(1700) +
           "key 69 up\n" + At(stopAt - 100) + "dump recording\n" + ExportButton(stopAt);
}

// The 10 ms windows where the sound rises sharply: louder than `level` and
// twice as loud as 30 ms before.
std::vector<long long> Onsets(const std::vector<int16_t>& samples, double level) {
    const long long window = kRate / 100;
    const long long frames = (long long)(samples.size() / 2);
    std::vector<long long> onsets;
    for (long long w = 3; (w + 1) * window <= frames; ++w) {
        const double now = StereoRms(samples, w * window, (w + 1) * window);
        const double before = StereoRms(samples, (w - 3) * window, (w - 2) * window);
        if (now > level && now > 2 * before && (onsets.empty() || w - onsets.back() > 5))
            onsets.push_back(w);
    }
    return onsets;
}

class StudioExport : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvan_export_e2e_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        WriteHelpFlags(false);
        const fs::path build = fs::path(KORVAN_BINARY).parent_path();
        home_ = dir_ / "home";
        // The user's export folder, where the Export box starts.
        exports_ = dir_ / "music" / "Korvan";
        fs::create_directories(exports_);
        korvan::test::LinkDrivers(build, home_, false);
        // A copy: the editor's boxes may write here.
        fs::copy(build / "Effects", home_ / "Effects", fs::copy_options::recursive);
        fs::create_directory_symlink(build / "Tracks", home_ / "Tracks");
        fs::create_directory_symlink(build / "Mixes", home_ / "Mixes");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void WriteHelpFlags(bool exportHelp) {
        korvan::test::WriteSeenHelpFlags(dir_ / "config", exportHelp);
    }

    // The studio command line for `script`; `wrap` runs it inside a shell
    // command of its own ("%s" stands for it).
    std::string StudioLine(const std::string& script, int quitAfterMs) {
        std::ofstream(dir_ / "script.txt") << script;
        std::string line = kStudioEnv;
        line += " SDL_DISKAUDIOFILE='" + (dir_ / "out.raw").string() + "'";
        line += " KORVAN_HOME='" + home_.string() + "'";
        line += " KORVAN_CONFIG_DIR='" + (dir_ / "config").string() + "'";
        line += " XDG_MUSIC_DIR='" + (dir_ / "music").string() + "'";
        line += " timeout 120 '" + std::string(KORVAN_BINARY) + "'";
        line += " --input-script '" + (dir_ / "script.txt").string() + "'";
        line += " --dump-state '" + (dir_ / "state.txt").string() + "'";
        line += " --quit-after " + std::to_string(quitAfterMs);
        return line;
    }
    int System(const std::string& line) {
        const int status = std::system((line + " 2>'" + (dir_ / "err.txt").string() + "'").c_str());
        err_ = ReadText(dir_ / "err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Run(const std::string& script, int quitAfterMs = 30000) {
        return System(StudioLine(script, quitAfterMs));
    }
    // `korvan` with `args` and no display; its stdout in out_.
    int Korvan(const std::string& args) {
        std::string line = std::string(kStudioEnv) + " SDL_AUDIODRIVER=dummy KORVAN_HOME='" +
                           home_.string() + "' KORVAN_CONFIG_DIR='" + (dir_ / "config").string() +
                           "' '" + KORVAN_BINARY + "' " + args + " >'" +
                           (dir_ / "out.txt").string() + "'";
        const int rc = System(line);
        out_ = ReadText(dir_ / "out.txt");
        return rc;
    }
    // opusinfo's report of `file`; its exit code.
    int OpusInfo(const fs::path& file, std::string& report) {
        const fs::path text = dir_ / "opusinfo.txt";
        const int status =
            std::system(("opusinfo '" + file.string() + "' >'" + text.string() + "' 2>&1").c_str());
        report = ReadText(text);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string Shot(const std::string& name) {
        const fs::path folder = fs::current_path() / "export_screens";
        fs::create_directories(folder);
        fs::remove(folder / name);
        return (folder / name).string();
    }

    fs::path dir_, home_, exports_;
    std::string err_, out_;
};

// Seconds of "Playback length: 0m:08.500s" in an opusinfo report; -1 without one.
double PlaybackSeconds(const std::string& report) {
    const size_t at = report.find("Playback length: ");
    if (at == std::string::npos) return -1;
    int minutes = 0;
    double seconds = 0;
    if (std::sscanf(report.c_str() + at, "Playback length: %dm:%lfs", &minutes, &seconds) != 2)
        return -1;
    return minutes * 60 + seconds;
}

TEST_F(StudioExport, TheBoxWritesWaveAndCompressedFilesThatMatchTheRenderOfTheSavedMix) {
    WriteHelpFlags(true);
    const fs::path mix = dir_ / "take.mix";
    const std::string help = Shot("export_help.png");
    const std::string waveBox = Shot("export_box_wave.png");
    const std::string compressedBox = Shot("export_box_compressed.png");
    const std::string script =
        RecordAPerformance(2500) +
        // The help box after the recording: not to be shown again.
        At(2800) + "shot " + help + "\n" + Click(2900, "check") + Click(3000, "OK") + At(3200) +
        "dump stopped\n" +
        // The wave type and a name without its extension.
        ExportButton(3400) + TypeInto(3600, "name", "take") + Click(3900, "filter") +
        Click(4100, "filter:1") + At(4300) + "shot " + waveBox + "\n" + Click(4400, "ok") +
        At(5000) + "dump wave\n" +
        // The compressed type, as the box starts, with an author typed.
        ExportButton(5200) + TypeInto(5400, "name", "take") +
        TypeInto(5700, "author", "Test Author") + At(6000) + "shot " + compressedBox + "\n" +
        Click(6100, "ok") + At(6800) + "dump compressed\n" +
        // The mix saved with its performance.
        CtrlKey(7000, 'W') + TypeInto(7300, "name", mix.string()) + Key(7700, 13) + At(8200) +
        "dump saved\n" + At(8300) + "close\n";
    ASSERT_EQ(Run(script), 0) << err_;
    std::map<std::string, Snapshot> dump = ReadDump(dir_ / "state.txt");
    ASSERT_TRUE(dump.count("saved")) << err_;
    // The EXPORT button stopped the recording instead of exporting.
    EXPECT_EQ(dump["recording"].playing, 1);
    EXPECT_EQ(dump["stopped"].playing, 0);
    EXPECT_GT(dump["stopped"].events, 1);
    // The help box's check box cleared its flag.
    EXPECT_NE(ReadText(dir_ / "config" / "registry.txt").find("Export=0"), std::string::npos);
    EXPECT_NE(ReadText(dir_ / "config" / "registry.txt").find("Author=Test Author"),
              std::string::npos);
    for (const std::string& shot : {help, waveBox, compressedBox})
        EXPECT_EQ(PngSize(shot), std::make_pair(640u, 480u)) << shot;

    const fs::path wave = exports_ / "take.wav";
    const fs::path compressed = exports_ / "take.opus";
    ASSERT_TRUE(fs::exists(wave)) << err_;
    ASSERT_TRUE(fs::exists(compressed)) << err_;
    ASSERT_TRUE(fs::exists(mix)) << err_;

    // `korvan render` of the saved mix: the same length, the same onsets.
    const fs::path rendered = dir_ / "rendered.wav";
    ASSERT_EQ(Korvan("render '" + mix.string() + "' '" + rendered.string() + "'"), 0) << err_;
    const std::vector<int16_t> ours = ReadStereo16(wave, kExportHeaderBytes);
    const std::vector<int16_t> theirs = ReadStereo16(rendered, kExportHeaderBytes);
    EXPECT_EQ(fs::file_size(wave), fs::file_size(rendered));
    ASSERT_GT(ours.size() / 2, size_t(kRate));
    const std::vector<long long> onsets = Onsets(ours, 2000.0);
    EXPECT_GE(onsets.size(), 2u);
    EXPECT_EQ(onsets, Onsets(theirs, 2000.0));
    EXPECT_NEAR(StereoRms(ours, 0, kRate), StereoRms(theirs, 0, kRate), 1.0);

    // The compressed file: an Ogg Opus stream opusinfo accepts, with the
    // author typed, as long as the wave export.
    std::string report;
    ASSERT_EQ(OpusInfo(compressed, report), 0) << report;
    EXPECT_NE(report.find("Channels: 2"), std::string::npos) << report;
    EXPECT_NE(report.find("ARTIST=Test Author"), std::string::npos) << report;
    EXPECT_NE(report.find("TITLE=demo"), std::string::npos) << report;
    const double waveSeconds = double(ours.size() / 2) / kRate;
    EXPECT_NEAR(PlaybackSeconds(report), waveSeconds, 0.05) << report;
    // The older name is still taken, and still written as Ogg Opus.
    const fs::path renderedCompressed = dir_ / "rendered.rm";
    ASSERT_EQ(Korvan("render '" + mix.string() + "' '" + renderedCompressed.string() + "'"), 0)
        << err_;
    std::string renderedReport;
    ASSERT_EQ(OpusInfo(renderedCompressed, renderedReport), 0) << renderedReport;
    EXPECT_NEAR(PlaybackSeconds(renderedReport), PlaybackSeconds(report), 0.025);
}

TEST_F(StudioExport, AFullFileSystemRefusesTheWaveWithTheFreeSpaceMessageAndLeavesNothing) {
    // A 256 KB file system of its own on the export folder, in a mount
    // namespace of the studio's own.
    const std::string unshare = ::geteuid() == 0 ? "unshare -m" : "unshare -rm";
    const fs::path probe = dir_ / "probe";
    fs::create_directories(probe);
    const std::string probeLine = unshare + " sh -c 'mount -t tmpfs -o size=64k tmpfs \"" +
                                  probe.string() + "\"' >/dev/null 2>&1";
    if (std::system(probeLine.c_str()) != 0)
        GTEST_SKIP() << "no small tmpfs can be mounted here (" << unshare
                     << " and mount were refused); the free-space refusal is covered by the "
                        "export command's own tests";

    // Seven seconds of performance: about 1.2 MB of wave.
    const fs::path listing = dir_ / "listing.txt";
    const std::string script = RecordAPerformance(7200) + ExportButton(7600) +
                               TypeInto(7800, "name", "full") + Click(8100, "filter") +
                               Click(8300, "filter:1") + Click(8500, "ok") + Click(8900, "OK") +
                               At(9300) + "dump refused\n" + At(9400) + "close\n";
    const std::string exportFolder = exports_.string();
    const std::string inner = "mount -t tmpfs -o size=256k tmpfs \"" + exportFolder + "\" && " +
                              StudioLine(script, 40000) + "; rc=$?; ls -A \"" + exportFolder +
                              "\" >\"" + listing.string() + "\"; exit $rc";
    // The command goes to sh inside single quotes: each of its own quotes is
    // closed, escaped and opened again.
    std::string quoted;
    for (const char c : inner) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    ASSERT_EQ(System(unshare + " sh -c '" + quoted + "'"), 0) << err_;
    std::map<std::string, Snapshot> dump = ReadDump(dir_ / "state.txt");
    ASSERT_TRUE(dump.count("refused")) << err_;
    EXPECT_EQ(dump["recording"].playing, 1);
    const std::string expected =
        "This file will be about 1.0 Meg but you only have 0.0 Meg\\n available on this disk!  "
        "Please free up some disk space or\\n try saving to a different disk drive.";
    EXPECT_EQ(dump["refused"].lastBox, expected);
    ASSERT_TRUE(fs::exists(listing));
    EXPECT_EQ(ReadText(listing), "");
    // Outside the namespace the folder was never written either.
    EXPECT_TRUE(fs::is_empty(exports_));
}

TEST_F(StudioExport, AnEffectSettingEditedInTheParameterEditorIsWhatThePadPlaysAtOnce) {
    // Forced effects: the editor opens with Q.
    std::ofstream(home_ / "EnableFX.txt") << "on\n";
    const std::string editor = Shot("dsp_editor.png");
    const std::string flange = Shot("dsp_editor_flange.png");
    // No send into the effects and all of the output wet: while the pad is
    // held, nothing is heard. Minimum and maximum alike, so the mouse cannot
    // sweep them away.
    // Ctrl+B first: the demo's recorded pad actions would replay and keep
    // the pad from the mouse.
    std::string script = CtrlKey(300, 'B') + Key(600, 'Q') + At(1000) + "shot " + editor + "\n" +
                         Click(1100, "algorithm1") + Click(1300, "algorithm1:4") + At(1450) +
                         "shot " + flange + "\n";
    const char* fields[] = {"master0:min", "master0:max", "master0:value",
                            "master1:min", "master1:max", "master1:value"};
    const char* values[] = {"0", "0", "0", "1", "1", "1"};
    int at = 1500;
    for (int i = 0; i < 6; ++i, at += 300) script += TypeInto(at, fields[i], values[i]);
    // Saved as a preset file of its own through the editor's Save As box.
    const std::string saveBox = Shot("dsp_save_box.png");
    script += Click(at, "save") + TypeInto(at + 300, "name", "mine") + At(at + 600) + "shot " +
              saveBox + "\n" + Key(at + 700, 13);
    at += 1000;
    script += Click(at, "ok") + Key(at + 400, 13) + At(at + 600) +
              "key 73 down     # I: the kick\n" + At(at + 1600) + "dump open1\n" + At(at + 2600) +
              "dump open2\n" + At(at + 2700) + "mouse 290 336 left down   # the effect pad\n" +
              At(at + 3200) + "dump held1\n" + At(at + 4200) + "dump held2\n" + At(at + 4300) +
              "mouse 290 336 left up\n" + At(at + 4500) + "key 73 up\n" + Key(at + 4600, 27) +
              At(at + 4900) + "close\n";
    ASSERT_EQ(Run(script), 0) << err_;
    std::map<std::string, Snapshot> dump = ReadDump(dir_ / "state.txt");
    ASSERT_TRUE(dump.count("held2")) << err_;
    for (const std::string& shot : {editor, flange, saveBox})
        EXPECT_EQ(PngSize(shot), std::make_pair(640u, 480u)) << shot;
    // The file holds the setting as edited; the build's own presets are untouched.
    korvan::CRealTimeDSPMaster saved;
    ASSERT_TRUE(korvan::ReadPresetFile((home_ / "Effects" / "mine.rfx").string(), saved)) << err_;
    EXPECT_EQ(saved.units[0].algorithmCode, korvan::CRealTimeDSP::codeFlange);
    EXPECT_EQ(saved.paramMax[0], 0.0f);
    EXPECT_EQ(saved.paramValue[1], 1.0f);
    const std::vector<int16_t> heard = ReadStereo16(dir_ / "out.raw");
    const double open = StereoRms(heard, dump["open1"].diskFrames, dump["open2"].diskFrames);
    const double held = StereoRms(heard, dump["held1"].diskFrames, dump["held2"].diskFrames);
    EXPECT_GT(open, 2000.0);
    EXPECT_LT(held, open / 20) << "open " << open << " held " << held;
}

}  // namespace
