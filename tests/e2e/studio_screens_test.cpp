// The built studio's pages as it presents them, headless, on the demo mix at
// 8, 16 and 24 bits: each page is its own picture, the help picture differs
// from the plain mixing page only below the panel, every depth shows the same
// page alike, the effect pad is on the mixing page, and while the demo
// performance plays the pads, lamps and meters light.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Pixels lie row by row, four bytes each, with no padding: in a 640-wide picture At(2, 1) points
// at byte (640 + 2) * 4 = 2568. At checks no bounds, so a caller must know the size first. A
// default Picture, 0 by 0, stands for a failed read.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + x) * 4]; }
};

// PNG numbers are big-endian. The casts come before the shifts so that a high byte of 128 or more
// is not shifted into the sign of an int. Four bytes must exist from `at` on.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Reads the studio's screenshots: 8-bit RGBA, deflate in stored blocks,
// filter 0 on every row. Anything else is refused (empty picture).
Picture ReadPng(const fs::path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    Picture p;
    // The size test comes first because it guards the three reads after it; chunks start right
    // behind the 8-byte signature.
    if (b.size() < 8 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return p;
    std::vector<uint8_t> zlib;
    int width = 0, height = 0;
    // A chunk is length, type, data and checksum, so it takes 12 bytes besides its data. The
    // checksum is stepped over without being compared.
    for (size_t at = 8; at + 12 <= b.size();) {
        const uint32_t length = Be32(b, at);
        const std::string type(b.begin() + long(at + 4), b.begin() + long(at + 8));
        if (at + 12 + length > b.size()) return p;
        if (type == "IHDR") {
            width = int(Be32(b, at + 8));
            height = int(Be32(b, at + 12));
            if (b[at + 16] != 8 || b[at + 17] != 6) return p;
        } else if (type == "IDAT") {
            // The IDAT chunks together form one zlib stream, and a deflate block may run across a
            // chunk border, so they are joined before any block is read.
            zlib.insert(zlib.end(), b.begin() + long(at + 8), b.begin() + long(at + 8 + length));
        }
        at += 12 + length;
    }
    std::vector<uint8_t> raw;
    // Starts past the two-byte zlib header. Each stored block has five bytes ahead of its data:
    // the header, the length and the length's complement, which is not compared.
    for (size_t at = 2; at + 5 <= zlib.size();) {
        const uint8_t header = zlib[at];
        if ((header & 6) != 0) return p;  // only stored blocks
        // Deflate lengths are little-endian, unlike the chunk lengths: bytes 0x34 0x12 give
        // 0x1234, or 4660.
        const size_t n = zlib[at + 1] | size_t(zlib[at + 2]) << 8;
        if (at + 5 + n > zlib.size()) return p;
        raw.insert(raw.end(), zlib.begin() + long(at + 5), zlib.begin() + long(at + 5 + n));
        at += 5 + n;
        if (header & 1) break;
    }
    // Every row carries one filter byte before its pixels: 640 pixels make 2561 bytes, and 480
    // rows 1229280. Demanding that exact total also refuses a stream that was cut short.
    const size_t row = size_t(width) * 4 + 1;
    if (width <= 0 || height <= 0 || raw.size() != row * size_t(height)) return p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y) {
        // From here p already has its size, so returning it would pass for a full picture; a fresh
        // one is returned instead.
        if (raw[size_t(y) * row] != 0) return Picture{};
        p.rgba.insert(p.rgba.end(), raw.begin() + long(size_t(y) * row + 1),
                      raw.begin() + long(size_t(y + 1) * row));
    }
    return p;
}

// Right and bottom are exclusive, as the loops below use them.
struct Area {
    int left, top, right, bottom;
};
// Design places (640 x 480).
constexpr Area kWhole{0, 0, 640, 480};
constexpr Area kLeftRing{30, 65, 235, 270};
constexpr Area kRightRing{405, 65, 610, 270};
constexpr Area kBeatLamps{262, 50, 378, 76};
constexpr Area kMeters{292, 160, 348, 275};
// Lies wholly inside kAboveHelp, which lets the help test subtract the changes in one from those
// in the other.
constexpr Area kFxPad{239, 310, 348, 364};
constexpr Area kAboveHelp{0, 0, 640, 365};
constexpr Area kHelpText{10, 375, 630, 470};

// Mean absolute channel difference over `a`.
double MeanDifference(const Picture& x, const Picture& y, const Area& a) {
    // Alpha is left out, hence three channels in the divisor. The area must not be empty, and both
    // pictures must cover it.
    double sum = 0;
    for (int py = a.top; py < a.bottom; ++py)
        for (int px = a.left; px < a.right; ++px)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(x.At(px, py)[c]) - int(y.At(px, py)[c]));
    return sum / (3.0 * (a.right - a.left) * (a.bottom - a.top));
}

// Pixels of `a` that differ by more than `tolerance` in some channel.
int ChangedPixels(const Picture& x, const Picture& y, const Area& a, int tolerance) {
    // The break leaves only the channel loop, so a pixel counts once: with tolerance 24, channel
    // differences of 10, 30 and 40 add one, while 24 in each adds none.
    int n = 0;
    for (int py = a.top; py < a.bottom; ++py)
        for (int px = a.left; px < a.right; ++px)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(x.At(px, py)[c]) - int(y.At(px, py)[c])) > tolerance) {
                    ++n;
                    break;
                }
    return n;
}

// Googletest builds a new fixture object for each test, so the folder and the pictures are static
// and shared by the whole suite.
class StudioScreens : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process id keeps test programs running at the same time out of each other's folders.
        dir_ = new fs::path(fs::temp_directory_path() /
                            ("korvan_screens_" + std::to_string(::getpid())));
        fs::remove_all(*dir_);
        fs::create_directories(*dir_ / "config");
        // The first-run help boxes would hold the loop; they are switched off.
        std::ofstream((*dir_ / "config" / "registry.txt").string())
            << "[Software\\Korvan Technologies, Inc.\\Korvan Zeduzu RI\\HelpDlgs]\n"
               "OpenMixTemplate=0\nPlayAndRecord=0\nTips=0\nExport=0\n";
        shots_ = new std::map<std::string, Picture>;
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
        delete shots_;
    }

    // The picture the studio presents after `ms` with `options` at `depth`
    // bits (taken once per run of the suite).
    const Picture& Shot(const std::vector<std::string>& options, int depth, int ms = 600) {
        // The key holds whatever may alter the picture, for example "24:600 --page menu". Tests
        // asking for the same page and depth thus share one run of the studio.
        std::string key = std::to_string(depth) + ":" + std::to_string(ms);
        for (const std::string& o : options) key += " " + o;
        // Entries of a std::map stay in place when others are added, so callers may keep earlier
        // references while asking for more pictures.
        if (auto it = shots_->find(key); it != shots_->end()) return it->second;
        // The map grows by one with each picture taken and never shrinks, so its size gives an
        // unused file name.
        const fs::path png = *dir_ / ("shot" + std::to_string(shots_->size()) + ".png");
        std::string line =
            "env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
            "SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 "
            "KORVAN_NO_SPLASH_HOLD=1";
        line += " KORVAN_DISPLAY_DEPTH=" + std::to_string(depth);
        line += " KORVAN_CONFIG_DIR='" + (*dir_ / "config").string() + "'";
        line += " '" + std::string(KORVAN_BINARY) + "'";
        // The quotes keep each option one word for the shell; an option must therefore contain no
        // single quote itself.
        for (const std::string& o : options) line += " '" + o + "'";
        line += " --screenshot '" + png.string() + "' --quit-after " + std::to_string(ms);
        // The redirection empties err.txt at each start, so the text read below belongs to this
        // run alone.
        line += " >/dev/null 2>'" + (*dir_ / "err.txt").string() + "'";
        const int status = std::system(line.c_str());
        // WEXITSTATUS means something only after a normal exit. These checks are EXPECT because
        // the ASSERT forms need a function returning void.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << key;
        std::ifstream err((*dir_ / "err.txt").string());
        const std::string text((std::istreambuf_iterator<char>(err)), {});
        EXPECT_EQ(text.find("Error"), std::string::npos) << key << ": " << text;
        // A missing or refused file comes back as 0 by 0, which fails the two size checks and
        // makes Usable false for the caller.
        Picture p = ReadPng(png);
        EXPECT_EQ(p.width, 640) << key;
        EXPECT_EQ(p.height, 480) << key;
        // A failed picture is kept too, so a later request gets it back without another run.
        return (*shots_)[key] = std::move(p);
    }
    // Tests assert this before comparing, since the comparing functions read pixels unchecked.
    bool Usable(const Picture& p) { return p.width == 640 && p.height == 480; }

    static fs::path* dir_;
    static std::map<std::string, Picture>* shots_;
};

fs::path* StudioScreens::dir_ = nullptr;
std::map<std::string, Picture>* StudioScreens::shots_ = nullptr;

const int kDepths[] = {8, 16, 24};
const char* const kPages[] = {"mixing", "help", "menu", "exit", "studio"};

TEST_F(StudioScreens, EachPageIsItsOwnPicture) {
    for (int depth : kDepths) {
        std::vector<const Picture*> pages;
        // The pictures are collected in kPages order, so one index serves for both picture and
        // name in the messages below.
        for (const char* page : kPages) {
            pages.push_back(&Shot({"--page", page}, depth));
            ASSERT_TRUE(Usable(*pages.back())) << page << " at " << depth;
        }
        // Takes each pair once, ten for five pages. The 20000 pixels asked for are about 6.5
        // percent of the 307200 on screen.
        for (size_t i = 0; i < pages.size(); ++i)
            for (size_t j = i + 1; j < pages.size(); ++j)
                EXPECT_GT(ChangedPixels(*pages[i], *pages[j], kWhole, 24), 20000)
                    << kPages[i] << " and " << kPages[j] << " at " << depth;
    }
}

TEST_F(StudioScreens, HelpPictureChangesOnlyTheLowerPart) {
    for (int depth : kDepths) {
        const Picture& mixing = Shot({"--page", "mixing"}, depth);
        const Picture& help = Shot({"--page", "help"}, depth);
        ASSERT_TRUE(Usable(mixing) && Usable(help));
        // Proves that the help text really appears; without it, two equal pictures would pass the
        // limit below.
        EXPECT_GT(ChangedPixels(mixing, help, kHelpText, 24), 5000) << depth;
        // Above it only the help button and the effect pad (covered) change.
        const int outsidePad =
            ChangedPixels(mixing, help, kAboveHelp, 24) - ChangedPixels(mixing, help, kFxPad, 24);
        EXPECT_LT(outsidePad, 1500) << depth;
    }
}

TEST_F(StudioScreens, EveryDepthShowsThePagesAlike) {
    for (const char* page : kPages) {
        const Picture& truecolour = Shot({"--page", page}, 24);
        ASSERT_TRUE(Usable(truecolour));
        // Each lower depth is measured against the 24-bit picture, not against the other one.
        for (int depth : {8, 16}) {
            const Picture& other = Shot({"--page", page}, depth);
            ASSERT_TRUE(Usable(other));
            // 16 bits loses the low bits of each channel; 8 bits is a palette.
            EXPECT_LT(MeanDifference(truecolour, other, kWhole), depth == 16 ? 4.0 : 8.0)
                << page << " at " << depth;
        }
    }
}

TEST_F(StudioScreens, EffectPadShowsItsCrossOnTheMixingPage) {
    for (int depth : kDepths) {
        const Picture& mixing = Shot({"--page", "mixing"}, depth);
        ASSERT_TRUE(Usable(mixing));
        // The dim cross: amber along the middle row, teal down the middle column.
        int amber = 0, teal = 0;
        // Samples 30 pixels of row 337, x from 249 to 278; more than 25 must be amber, which
        // leaves room for a few that are not.
        for (int x = kFxPad.left + 10; x < kFxPad.left + 40; ++x) {
            const uint8_t* p = mixing.At(x, kFxPad.top + 27);
            amber += p[0] > 100 && p[1] > 70 && p[2] < 60;
        }
        // Samples ten pixels of column 293, y from 318 to 327, of which at least nine must be
        // teal.
        for (int y = kFxPad.top + 8; y < kFxPad.top + 18; ++y) {
            const uint8_t* p = mixing.At(kFxPad.left + 54, y);
            teal += p[0] < 60 && p[1] > 90 && p[2] > 90;
        }
        // This one pixel is not tested; its colour only goes into the failure message.
        const uint8_t* mid = mixing.At(kFxPad.left + 20, kFxPad.top + 27);
        EXPECT_GT(amber, 25) << depth << ": " << int(mid[0]) << "," << int(mid[1]) << ","
                             << int(mid[2]);
        EXPECT_GT(teal, 8) << depth;
    }
}

TEST_F(StudioScreens, ThePlayingDemoLightsPadsLampsAndMeters) {
    for (int depth : kDepths) {
        const Picture& stopped = Shot({"--page", "mixing"}, depth);
        // The longer time lets the performance get under way before the picture is taken.
        const Picture& playing = Shot({"--play"}, depth, 5000);
        ASSERT_TRUE(Usable(stopped) && Usable(playing));
        // The rings are added together, so the changes may fall in either one.
        EXPECT_GT(ChangedPixels(stopped, playing, kLeftRing, 24) +
                      ChangedPixels(stopped, playing, kRightRing, 24),
                  3000)
            << depth;
        EXPECT_GT(ChangedPixels(stopped, playing, kBeatLamps, 24), 100) << depth;
        EXPECT_GT(ChangedPixels(stopped, playing, kMeters, 24), 100) << depth;
    }
}

// Design places of the transport buttons and the track line.
constexpr Area kPlayButton{160, 420, 220, 455};
constexpr Area kRecordButton{240, 420, 300, 455};
constexpr Area kLeftPad8{112, 72, 152, 112};
constexpr Area kTrackLine{150, 285, 445, 310};
constexpr Area kMixPicture{0, 0, 640, 480};

// Runs the studio on `script` with its "shot" lines; the pictures by name.
// `home` replaces the program folder (empty: the built one).
std::map<std::string, Picture> ScriptedShots(const fs::path& dir, const std::string& script,
                                             const std::vector<std::string>& names, int quitAfterMs,
                                             const fs::path& home = {},
                                             const std::vector<std::string>& options = {}) {
    std::string text = script;
    for (const std::string& name : names) {
        const std::string marker = "SHOT(" + name + ")";
        const size_t at = text.find(marker);
        if (at != std::string::npos)
            text.replace(at, marker.size(), "shot " + (dir / (name + ".png")).string());
    }
    std::ofstream((dir / "script.txt").string()) << text;
    std::string line =
        "env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software "
        "SDL_FRAMEBUFFER_ACCELERATION=0 KORVAN_NO_SPLASH_HOLD=1";
    line += " KORVAN_CONFIG_DIR='" + (dir / "config").string() + "'";
    if (!home.empty()) line += " KORVAN_HOME='" + home.string() + "'";
    line += " timeout 120 '" + std::string(KORVAN_BINARY) + "'";
    for (const std::string& o : options) line += " '" + o + "'";
    line += " --input-script '" + (dir / "script.txt").string() + "' --dump-state '" +
            (dir / "state.txt").string() + "' --quit-after " + std::to_string(quitAfterMs);
    line += " >/dev/null 2>'" + (dir / "err.txt").string() + "'";
    const int status = std::system(line.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::map<std::string, Picture> shots;
    for (const std::string& name : names) {
        shots[name] = ReadPng(dir / (name + ".png"));
        EXPECT_EQ(shots[name].width, 640) << name;
        // Kept for looking at when asked.
        if (const char* keep = std::getenv("KORVAN_SCREENSHOT_DIR"); keep && *keep)
            fs::copy_file(dir / (name + ".png"), fs::path(keep) / (name + ".png"),
                          fs::copy_options::overwrite_existing);
    }
    return shots;
}

// The pictures follow the song: the transport lights while playing and
// recording, the pads after a stop and a key, New Mix and Open Mix while
// stopped, the track line after a scene, and the delete question.
TEST_F(StudioScreens, PicturesFollowTheSong) {
    auto shots = ScriptedShots(
        *dir_,
        "at 300 SHOT(stopped)\n"
        "at 400 key 17 down     # Ctrl+R: record\n"
        "at 420 key 82 down\n"
        "at 440 key 82 up\n"
        "at 460 key 17 up\n"
        "at 700 key 73 down     # I: pad 0\n"
        "at 1200 SHOT(recording)\n"
        "at 1300 key 16 down    # Shift+F2: store scene 2\n"
        "at 1310 key 113 down\n"
        "at 1320 key 113 up\n"
        "at 1330 key 16 up\n"
        "at 1400 key 73 up\n"
        "at 1500 key 113 down   # F2: the scene\n"
        "at 1510 key 113 up\n"
        "at 1800 SHOT(scene)\n"
        "at 1900 key 27 down    # Esc: stop, then E at once\n"
        "at 1900 key 27 up\n"
        "at 1920 key 69 down\n"
        "at 1920 key 69 up\n"
        "at 1950 SHOT(ringout)\n"
        "at 2700 key 17 down    # Ctrl+N: a new mix, the recorded one not saved\n"
        "at 2710 key 78 down\n"
        "at 2720 key 78 up\n"
        "at 2730 key 17 up\n"
        "at 2800 item No left down\n"
        "at 2820 item No left up\n"
        "at 3000 SHOT(newmix)\n"
        "at 3100 key 17 down    # Ctrl+O: open the demo again\n"
        "at 3110 key 79 down\n"
        "at 3120 key 79 up\n"
        "at 3130 key 17 up\n"
        "at 3300 item file:demo.mix left down\n"
        "at 3320 item file:demo.mix left up\n"
        "at 3400 item ok left down\n"
        "at 3420 item ok left up\n"
        "at 4200 SHOT(opened)\n"
        "at 4300 key 73 down    # I, then Ctrl+D: the delete question\n"
        "at 4300 key 73 up\n"
        "at 4400 key 17 down\n"
        "at 4410 key 68 down\n"
        "at 4420 key 68 up\n"
        "at 4430 key 17 up\n"
        "at 4700 SHOT(delete)\n"
        "at 4800 item Cancel left down\n"
        "at 4820 item Cancel left up\n"
        "at 5000 dump kept\n",
        {"stopped", "recording", "scene", "ringout", "newmix", "opened", "delete"}, 5500);
    for (const auto& [name, p] : shots) ASSERT_TRUE(Usable(p)) << name;
    const Picture &stopped = shots["stopped"], &recording = shots["recording"];
    // Play and record light while recording.
    EXPECT_GT(ChangedPixels(stopped, recording, kPlayButton, 24), 300);
    EXPECT_GT(ChangedPixels(stopped, recording, kRecordButton, 24), 300);
    // After the stop both go out again, and the key pressed at once lit its pad.
    EXPECT_LT(ChangedPixels(stopped, shots["ringout"], kPlayButton, 24), 50);
    EXPECT_LT(ChangedPixels(stopped, shots["ringout"], kRecordButton, 24), 50);
    EXPECT_GT(ChangedPixels(stopped, shots["ringout"], kLeftPad8, 24), 100);
    // The scene put its track on the panel: the track line names it.
    EXPECT_GT(ChangedPixels(stopped, shots["scene"], kTrackLine, 24), 50);
    // New Mix empties every pad; opening the demo while stopped lights them
    // as they were at the start, before any play.
    for (const Area& ring : {kLeftRing, kRightRing}) {
        EXPECT_GT(ChangedPixels(stopped, shots["newmix"], ring, 24), 1500);
        EXPECT_LT(ChangedPixels(stopped, shots["opened"], ring, 24), 50);
    }
    // The delete question stands over the page, and Cancel kept the track.
    EXPECT_GT(ChangedPixels(shots["opened"], shots["delete"], kMixPicture, 24), 5000);
    std::ifstream state((*dir_ / "state.txt").string());
    const std::string dump((std::istreambuf_iterator<char>(state)), {});
    const size_t kept = dump.find("snapshot kept");
    ASSERT_NE(kept, std::string::npos);
    EXPECT_NE(dump.find("states 0", kept), std::string::npos);
    EXPECT_EQ(dump.find("states 0000", kept), std::string::npos) << "pad 0 lost its track";
}

// The menu page shows the mix it has: the filled-mix picture on the demo,
// the empty-mix picture in a program folder without it.
TEST_F(StudioScreens, MenuPageShowsTheMixLoaded) {
    const fs::path bare = *dir_ / "bare";
    fs::create_directories(bare);
    const fs::path built = fs::path(KORVAN_BINARY).parent_path();
    for (const char* folder : {"Drivers", "Effects", "Tracks"})
        fs::create_directory_symlink(built / folder, bare / folder);
    auto demo = ScriptedShots(*dir_, "at 300 SHOT(menu_demo)\n", {"menu_demo"}, 600, {},
                              {"--page", "menu"});
    auto empty = ScriptedShots(*dir_, "at 300 SHOT(menu_empty)\n", {"menu_empty"}, 600, bare,
                               {"--page", "menu"});
    ASSERT_TRUE(Usable(demo["menu_demo"]) && Usable(empty["menu_empty"]));
    EXPECT_GT(ChangedPixels(demo["menu_demo"], empty["menu_empty"], kWhole, 24), 2000);
}

}  // namespace
