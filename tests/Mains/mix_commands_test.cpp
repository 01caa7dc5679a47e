/*
 * Drives CMixCommands through saving, loading and locating tracks with real files, and checks the
 * summary that WriteMixInfo prints. The fixture gives a test its own folder tree; the helpers
 * build small waves, turn them into track files and place those in the slots of a song. Tests save
 * that song to a mix, then move, cut or lock files on disk and load the result, in some cases with
 * a second CMixCommands so that nothing is left over from the saver. Error boxes are caught by a
 * CapturedBoxes object, created just before the steps whose boxes count.
 */
#include "Mains/mix_commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/preferences.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/song.h"
#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "Mains/cli_handlers.h"
#include "platform/paths.h"
#include "support/archive_io.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {

namespace {

using test::CapturedBoxes;
namespace fs = std::filesystem;

// Builds a mono 16-bit wave at 44100 Hz in memory. A frame takes 2 bytes, so 4410 frames give a
// data length of 8820 and a RIFF size of 36 + 8820 = 8856, the 36 being the header bytes after the
// size field. The two sines add up to at most 11000, which fits int16_t without wrapping.
std::vector<uint8_t> WaveBytes(int frames) {
    test::Bytes b;
    const uint32_t length = uint32_t(frames) * 2;
    b.text("RIFF").u32(36 + length).text("WAVEfmt ").u32(16);
    // Format 1 is PCM, followed by one channel. The byte rate 88200 is 44100 times the block size
    // of 2, so these fields have to change together.
    b.u16(1).u16(1).u32(44100).u32(88200).u16(2).u16(16);
    b.text("data").u32(length);
    for (int i = 0; i < frames; ++i)
        b.u16(uint16_t(int16_t(std::lround(8000 * std::sin(i * 0.02) + 3000 * std::sin(i * 0.9)))));
    return b.data;
}

// The stream is a temporary, so it is closed when the statement ends and the bytes are there for
// the next reader. An existing file is truncated first.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Gives an empty vector when the file can't be opened, so a comparison with known bytes also fails
// for a missing file.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Caption(int id) {
    return "Korvan Studio Error Message #" + std::to_string(id);
}

// Bare file names without their folder, sorted by the set, so two listings compare equal whatever
// order the directory gives.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// The stored record of slot `slot` of the mix file at `path`.
CMixSlotRecord StoredSlot(const std::string& path, int slot, int32_t& tracksBesideMix) {
    CMixSlotRecord r;
    // Walks the header field by field, because its strings vary in length and the slot records
    // therefore have no fixed offset. The reads must keep to the order in which the mix is
    // written; one read too few shifts everything after it.
    test::LoadBytes(ReadFile(path), [&](CArchive& ar) {
        EXPECT_EQ(ar.ReadWord(), 30);
        ar.ReadString();
        ar.ReadString();
        ar.ReadFloat();
        for (int i = 0; i < 4; ++i) ar.ReadByte();
        ar.ReadWord();
        ar.ReadWord();
        ar.ReadFloat();
        ar.ReadByte();
        ar.ReadByte();
        ar.ReadWord();
        ar.ReadString();
        ar.ReadString();
        ar.ReadString();
        tracksBesideMix = ar.ReadLong();
        // The records are read in turn up to the wanted slot: for slot 3 that is four records, and
        // the last one stays in r.
        for (int i = 0; i <= slot; ++i) {
            // Starts from a fresh record, so that values of an earlier slot can't show through.
            r = CMixSlotRecord{};
            r.Serialize(ar, 30);
            // The chain follows its record in the file and has to be consumed even for slots that
            // are passed over.
            r.SerializeChain(ar);
        }
    });
    return r;
}

// Gives a test its own config, program and source folders, with one CMixCommands ready in cmds_. A
// test that wants a loader apart from the saver creates another and passes it to Prepare, which
// connects it to the same presets and preferences.
class MixCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep runs that go on at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               ("korvan-mixcmd-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        fs::create_directories(dir_ / "prog");
        fs::create_directories(dir_ / "src");
        ::setenv("KORVAN_CONFIG_DIR", (dir_ / "config").c_str(), 1);
        SetProgDir((dir_ / "prog").string());
        presets_.SetProgramFolder((dir_ / "prog").string());
        Prepare(cmds_);
    }
    void TearDown() override {
        SetProgDir("");
        fs::remove_all(dir_);
    }

    // Hands out plain pointers to members of the fixture, so c must not be used once the fixture
    // is gone.
    void Prepare(CMixCommands& c) {
        c.SetPresets(&presets_);
        c.SetProgramPreferences(&prefs_);
        c.SetSongPoolBytes(0);
    }

    // A small track file made from shaped audio.
    std::string TrackFile(const fs::path& folder, const std::string& name, int frames = 4410) {
        fs::create_directories(folder);
        const std::string wave = (folder / (name + ".wav")).string();
        WriteFile(wave, WaveBytes(frames));
        // The wave is only a stepping stone: the track is built from it, the two auto fields are
        // cleared, and the wave is deleted before the track file is written. What this leaves in
        // the folder is the .trk file.
        CTrk t;
        EXPECT_EQ(t.CreateFromWave(wave, 1), 0);
        t.autoPitch = 0;
        t.autoTime = 0;
        fs::remove(wave);
        const std::string path = (folder / (name + ".trk")).string();
        WriteTrackFile(t, path);
        return path;
    }

    // A new song in `c` with the track files in the given slots.
    void Song(CMixCommands& c, const std::vector<std::pair<int, std::string>>& tracks) {
        c.NewSong();
        for (const auto& [slot, path] : tracks) {
            auto t = ReadTrackFile(path);
            // A fatal assertion needs a void function and returns only from this helper, not from
            // the test. After a failed read the remaining slots are left unfilled.
            ASSERT_TRUE(t);
            // release() gives up ownership of the track, which belongs to the song from here on.
            c.Song()->PlaceTrack(t.release(), slot, 1);
        }
    }

    fs::path dir_;
    CPreferences prefs_;
    CRealTimeDSPPresets presets_;
    // Declared last and so destroyed first, while the preferences and presets it points to still
    // exist.
    CMixCommands cmds_;
};

// ---- finding the tracks ---------------------------------------------------------

TEST_F(MixCommandsTest, TracksBesideTheMixLoadWithoutAQuestion) {
    struct Case {
        const char* what;
        uint16_t copyMode;
        bool moveMix;
    } cases[] = {
        {"stored paths all wrong", CMixCommands::kCopyNothing, false},
        {"copied beside the mix, mix folder moved", CMixCommands::kCopyTracksBesideMix, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path mixes = dir_ / "mixes";
        // Both cases use the same folder names. A kick.trk left from the first case would be found
        // beside the mix in the second even if copying had failed, and the rename below needs its
        // target free.
        fs::remove_all(mixes);
        fs::remove_all(dir_ / "moved");
        // In the moved case the tracks start out elsewhere and reach the mix folder only through
        // the copy mode; in the other case they lie there from the beginning.
        const fs::path trackFolder = c.moveMix ? dir_ / "src" : mixes;
        const std::string kick = TrackFile(trackFolder, "kick");
        const std::string snare = TrackFile(trackFolder, "snare");
        CMixCommands saver;
        Prepare(saver);
        Song(saver, {{0, kick}, {9, snare}});
        if (!c.moveMix) {
            // Paths of another machine; only the file names still fit.
            saver.Song()->slotTrack[0]->path = "D:\\Old Disk\\Loops\\kick.trk";
            saver.Song()->slotTrack[9]->path = "C:\\Korvan Studio\\Mixes\\Gone\\snare.trk";
        }
        saver.SetTrackCopyMode(c.copyMode);
        fs::create_directories(mixes);
        ASSERT_EQ(saver.SaveMixAsPath((mixes / "set.mix").string(), 0), 1);
        fs::path openFrom = mixes;
        if (c.moveMix) {
            fs::rename(mixes, dir_ / "moved");
            // With the sources deleted and the mix folder renamed, neither the old track paths nor
            // the old mix folder exist, so only the copies beside the moved mix can satisfy the
            // load.
            fs::remove_all(dir_ / "src");
            openFrom = dir_ / "moved";
        }

        CapturedBoxes boxes;
        CMixCommands loader;
        Prepare(loader);
        ASSERT_EQ(loader.LoadMixFile((openFrom / "set.mix").string()), 1);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        ASSERT_FALSE(loader.Song()->IsSlotEmpty(0));
        ASSERT_FALSE(loader.Song()->IsSlotEmpty(9));
        EXPECT_EQ(loader.Song()->slotTrack[0]->path, (openFrom / "kick.trk").string());
        EXPECT_EQ(loader.Song()->slotTrack[9]->path, (openFrom / "snare.trk").string());
        EXPECT_EQ(loader.mixTitle, "set");
        EXPECT_EQ(loader.mixFolder, openFrom.string() + "/");
    }
}

TEST_F(MixCommandsTest, TrackWhoseCopyFailedIsFoundWhereTheRecordSays) {
    const std::string kick = TrackFile(dir_ / "src", "kick");
    Song(cmds_, {{0, kick}});
    cmds_.SetTrackCopyMode(CMixCommands::kCopyTracksBesideMix);
    fs::create_directories(dir_ / "out");
    const std::string mix = (dir_ / "out" / "set.mix").string();
    // The source is away while the mix is saved, so nothing is copied.
    fs::rename(kick, kick + ".away");
    // The result is still 1: a track file that can't be copied doesn't keep the mix from being
    // saved.
    ASSERT_EQ(cmds_.SaveMixAsPath(mix, 0), 1);
    fs::rename(kick + ".away", kick);
    ASSERT_FALSE(fs::exists(dir_ / "out" / "kick.trk"));

    CapturedBoxes boxes;
    CMixCommands loader;
    Prepare(loader);
    ASSERT_EQ(loader.LoadMixFile(mix), 1);
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_FALSE(loader.Song()->IsSlotEmpty(0));
    // Nothing lies beside the mix, so the load has to fall back on the path in the slot record.
    EXPECT_EQ(loader.Song()->slotTrack[0]->path, kick);
}

TEST_F(MixCommandsTest, LocatingATrackTriesItsSearchStepsInOrder) {
    const std::string beside = (dir_ / "mixes").string() + "/";
    fs::create_directories(beside);
    const std::string stored = TrackFile(dir_ / "src", "stored");
    TrackFile(beside, "beside");
    TrackFile(dir_ / "prog" / "Tracks" / "Drums", "under");
    TrackFile(dir_ / "prog" / "Deep" / "Inside", "deep");
    cmds_.mixFolder = beside;
    // The track files have different names, so a case can't succeed by hitting a file meant for
    // another. For "E:\Nowhere\beside.trk" the folder doesn't exist here and only "beside.trk" is
    // of use; it is found as mixFolder plus that name, which is why mixFolder ends in a slash.
    struct Case {
        const char* what;
        std::string storedPath;
        std::string expected;
    } cases[] = {
        {"where it says", stored, stored},
        {"beside the mix", "E:\\Nowhere\\beside.trk", beside + "beside.trk"},
        {"below the program's Tracks folder", "C:\\Korvan Studio\\Tracks\\Drums\\under.trk",
         (dir_ / "prog" / "Tracks" / "Drums" / "under.trk").string()},
        {"anywhere below the program folder", "Q:\\deep.trk",
         (dir_ / "prog" / "Deep" / "Inside" / "deep.trk").string()},
        {"nowhere", "C:\\Tracks\\missing.trk", ""},
        {"no name", "", ""},
    };
    CapturedBoxes boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cmds_.LocateTrackFile(c.storedPath), c.expected);
    }
    // Even a track found nowhere brings up no box at this level; the empty result is the whole
    // answer.
    EXPECT_TRUE(boxes.boxes.empty());
}

// ---- loading ------------------------------------------------------------------------

TEST_F(MixCommandsTest, CutMixGivesTheMessageAndLeavesThePreviousSong) {
    const std::string kick = TrackFile(dir_ / "src", "kick", 2205);
    Song(cmds_, {{0, kick}});
    cmds_.Song()->mixTitle = "Keep";
    const std::string whole = (dir_ / "whole.mix").string();
    ASSERT_EQ(cmds_.SaveMixAsPath(whole, 0), 1);
    const std::vector<uint8_t> bytes = ReadFile(whole);
    // The effect presets close the file: a version, a preset number and two empty counts.
    const size_t presetsStart = bytes.size() - 10;

    const std::string cutPath = (dir_ / "cut.mix").string();
    WriteFile(cutPath, bytes);
    // From the longest cut down, truncating the one file.
    for (size_t cut = bytes.size(); cut-- > 0;) {
        // If the whole file had 500 bytes, presetsStart would be 490: cuts at 499 down to 490 lose
        // only preset data and must load, while cuts at 489 down to 0, the empty file included,
        // must be refused.
        ASSERT_EQ(::truncate(cutPath.c_str(), off_t(cut)), 0);
        // Taken anew in each round, since the rounds that load successfully may put another song,
        // track and path in place.
        CSong* before = cmds_.Song();
        CTrk* beforeTrack = before->slotTrack[0];
        const std::string beforePath = cmds_.mixPath;
        CapturedBoxes boxes;
        const int result = cmds_.LoadMixFile(cutPath);
        if (cut >= presetsStart) {
            // Damaged presets are read again from the preset files; the mix stands.
            EXPECT_EQ(result, 1) << "cut at " << cut;
            EXPECT_TRUE(boxes.boxes.empty()) << "cut at " << cut;
            continue;
        }
        ASSERT_EQ(result, 0) << "cut at " << cut;
        ASSERT_EQ(boxes.boxes.size(), 1u) << "cut at " << cut;
        EXPECT_EQ(boxes.boxes[0].caption, Caption(27)) << "cut at " << cut;
        EXPECT_EQ(boxes.boxes[0].text, "Invalid Mix Version Number");
        // Fatal, because the checks below read through the old pointer, which is good only while
        // the old song is still the current one.
        ASSERT_EQ(cmds_.Song(), before) << "cut at " << cut;
        EXPECT_EQ(before->slotTrack[0], beforeTrack);
        EXPECT_EQ(cmds_.mixPath, beforePath);
        EXPECT_EQ(before->slotTrack[0]->path, kick);
    }
}

TEST_F(MixCommandsTest, UnreadableOrUnknownFilesLoadNothing) {
    const std::string kick = TrackFile(dir_ / "src", "kick");
    Song(cmds_, {{2, kick}});
    fs::create_directories(dir_ / "A.MIXES");
    const std::string mixInSongFolder = (dir_ / "A.MIXES" / "night.sng").string();
    ASSERT_EQ(cmds_.SaveMixAsPath(mixInSongFolder, 0), 1);
    // Begins with the word 31, low byte first, where the saved mixes have 30.
    WriteFile((dir_ / "bad.mix").string(), {31, 0, 1, 2, 3});
    const std::string songFile = (dir_ / "tune.sng").string();
    // The same bytes now lie under two paths, inside A.MIXES and outside it, so any difference in
    // how they are read comes from the path alone.
    fs::copy_file(mixInSongFolder, songFile);

    struct Case {
        std::string path;
        int result;
        int message;  // 0: no box
    } cases[] = {
        {mixInSongFolder, 1, 0},  // ".MIX" is in the folder's name: read as a mix
        {songFile, 1, 0},
        {(dir_ / "bad.mix").string(), 0, 27},
        {(dir_ / "missing.mix").string(), 0, 0},
        {dir_.string() + "/A.MIXES", 0, 0},  // a folder, not a file
        {(dir_ / "take.MID").string(), 0, 0},
        {(dir_ / "Settings.txt").string(), 0, 0},
        {(dir_ / "loop.wav").string(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CapturedBoxes boxes;
        EXPECT_EQ(cmds_.OpenFileByType(c.path), c.result);
        if (c.message == 0) {
            EXPECT_TRUE(boxes.boxes.empty());
        } else {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption, Caption(c.message));
        }
        // Holds for good and bad files alike: a load that works brings a track in slot 2 again,
        // and one that fails leaves the song that was there.
        EXPECT_FALSE(cmds_.Song()->IsSlotEmpty(2));
    }
    // The song file's tracks keep their data in the song's pool.
    ASSERT_EQ(cmds_.OpenFileByType(songFile), 1);
    EXPECT_EQ(cmds_.Song()->tracksInSongPool, 1);
    EXPECT_EQ(cmds_.Song()->slotTrack[2]->ownsPool, 0);
}

// Says that the graphics are not created while the mixing page counts as showing, so that
// UiCreated is left as the reason for a refusal. The remaining members do nothing.
class NotReadyScreen : public CMixScreen {
  public:
    bool UiCreated() const override { return false; }
    bool ShowsMixingPage() const override { return true; }
    void ResetMixingPage() override {}
    void SetPanel(int, int, int, float, const std::string&, const std::string&) override {}
    void RedrawPanel() override {}
    void SetWaitCursor(bool) override {}
    void ShowLoadingTrack(const std::string&) override {}
    void EndProgress() override {}
    void ConnectSong(CSong&) override {}
};

TEST_F(MixCommandsTest, NoMixBeforeTheScreenHasItsGraphics) {
    NotReadyScreen screen;
    cmds_.SetScreen(&screen);
    CapturedBoxes boxes;
    // The file doesn't exist either, but a missing file gives no box, as the table in the test
    // before shows. Message 25 therefore means that the screen is checked ahead of the file.
    EXPECT_EQ(cmds_.LoadMixFile((dir_ / "any.mix").string()), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, Caption(25));
    // cmds_ outlives the local screen, so the pointer is withdrawn before the screen goes.
    cmds_.SetScreen(nullptr);
}

// ---- saving -----------------------------------------------------------------------

TEST_F(MixCommandsTest, SaveNeedsAPathAndATrack) {
    CapturedBoxes boxes;
    EXPECT_EQ(cmds_.SaveMix(), 0);  // no song
    cmds_.NewSong();
    EXPECT_EQ(cmds_.SaveMix(), 0);  // never saved, and no box to ask for a name
    EXPECT_TRUE(boxes.boxes.empty());
    // A song without tracks is refused before anything is created on disk, so no empty.mix
    // appears.
    EXPECT_EQ(cmds_.SaveMixAsPath((dir_ / "empty.mix").string(), 0), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, Caption(51));
    EXPECT_FALSE(fs::exists(dir_ / "empty.mix"));
}

TEST_F(MixCommandsTest, EachTrackCopyModeHandlesTheTrackFiles) {
    for (uint16_t mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        // src is cleared along with out, because mode 2 writes into a subfolder of src.
        fs::remove_all(dir_ / "src");
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        const std::string kick = TrackFile(dir_ / "src", "kick");
        const std::string loop = TrackFile(dir_ / "src", "loop", 8820);
        // A file of the same name already beside the mix, read-only.
        const std::string oldLoop = (dir_ / "out" / "loop.trk").string();
        WriteFile(oldLoop, {1, 2, 3});
        ::chmod(oldLoop.c_str(), 0444);
        Song(cmds_, {{0, kick}, {3, loop}});
        // Both values differ from the 1.0 and 0.0 that a record without them shows, so the stored
        // slot tells whether they were written. They are exact in binary and can be compared with
        // EXPECT_EQ after the trip through the file.
        cmds_.Song()->slotTrack[0]->pitchRatio = 0.5;
        cmds_.Song()->slotTrack[0]->chainValues[0] = 0.75;
        // Mode 1 is requested through the second argument of SaveMixAsPath instead. The setting is
        // left at 0 here, and the save has to switch it to 1, which the TrackCopyMode check
        // confirms.
        cmds_.SetTrackCopyMode(mode == 1 ? 0 : mode);
        const std::string mix = (dir_ / "out" / "Saturday Night.mix").string();
        CapturedBoxes boxes;
        ASSERT_EQ(cmds_.SaveMixAsPath(mix, mode == 1 ? 1 : 0), 1);
        EXPECT_EQ(cmds_.TrackCopyMode(), mode);
        // The read-only file beside the mix is never replaced: the modes that
        // would write it say so and go on.
        if (mode == 1 || mode == 3) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(ReadFile(oldLoop), (std::vector<uint8_t>{1, 2, 3}));
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
        }

        const std::string outKick = (dir_ / "out" / "kick.trk").string();
        const std::string outLoop = (dir_ / "out" / "loop.trk").string();
        // For the mix "Saturday Night", mode 2 uses a folder named "Saturday" beside the source
        // tracks.
        const fs::path sub = dir_ / "src" / "Saturday";
        const CTrk& k = *cmds_.Song()->slotTrack[0];
        const CTrk& l = *cmds_.Song()->slotTrack[3];
        // Starts at a value that neither outcome gives, so a field that was not read can't pass
        // for 0.
        int32_t beside = -1;
        const CMixSlotRecord stored = StoredSlot(mix, 0, beside);
        switch (mode) {
            case 0:
                EXPECT_EQ(Names(dir_ / "out"),
                          (std::set<std::string>{"Saturday Night.mix", "loop.trk"}));
                EXPECT_EQ(ReadFile(oldLoop), (std::vector<uint8_t>{1, 2, 3}));
                EXPECT_EQ(k.path, kick);
                break;
            case 1:
                // Written anew beside the mix; the tracks point there.
                EXPECT_TRUE(ReadTrackFile(outKick));
                EXPECT_EQ(k.path, outKick);
                EXPECT_EQ(boxes.boxes[0].text, "Couldn't open file " + outLoop + " for writing.");
                // This track could not be written, so it keeps pointing to its source and not to
                // the foreign file of the same name.
                EXPECT_EQ(l.path, loop);
                break;
            case 2:
                EXPECT_TRUE(ReadTrackFile((sub / "kick.trk").string()));
                EXPECT_TRUE(ReadTrackFile((sub / "loop.trk").string()));
                EXPECT_EQ(k.path, (sub / "kick.trk").string());
                EXPECT_EQ(l.path, (sub / "loop.trk").string());
                EXPECT_EQ(ReadFile(oldLoop), (std::vector<uint8_t>{1, 2, 3}));
                break;
            case 3: {
                // Copied byte for byte; the read-only file stays as it was.
                EXPECT_EQ(ReadFile(outKick), ReadFile(kick));
                EXPECT_EQ(boxes.boxes[0].caption, Caption(20));
                struct stat st {};
                ASSERT_EQ(::stat(outLoop.c_str(), &st), 0);
                // The mask drops the file type bits and leaves the permissions.
                EXPECT_EQ(st.st_mode & 0777, 0444u);
                // Unlike mode 1, copying doesn't redirect the track. Song and stored record keep
                // the source path, and the header value checked below tells that tracks lie beside
                // the mix.
                EXPECT_EQ(k.path, kick);
                break;
            }
        }
        EXPECT_EQ(beside, mode == 1 || mode == 3 ? 1 : 0);
        // Copy mode 1 stores no ratios and no chain.
        EXPECT_EQ(stored.pitchRatio, mode == 1 ? 1.0 : 0.5);
        EXPECT_EQ(stored.chainValues[0], mode == 1 ? 0.0 : 0.75);
        EXPECT_EQ(stored.path, k.path);
    }
}

// Lowers the file size limit for a scope; writes past it fail with EFBIG.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // SIGXFSZ ends the process by default, so it is ignored before the limit drops. The
        // destructor goes the other way round, limit first and handler second, for the same
        // reason.
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lower = previous_;
        // Only the soft limit moves; with the hard limit unchanged, the process may raise the soft
        // one again without special rights.
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    sighandler_t previousHandler_;
};

TEST_F(MixCommandsTest, FailedSaveLeavesTheOldFiles) {
    for (uint16_t mode : {CMixCommands::kCopyNothing, CMixCommands::kWriteTracksBesideMix}) {
        SCOPED_TRACE(mode);
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        const std::string kick = TrackFile(dir_ / "src", "kick");
        Song(cmds_, {{0, kick}});
        cmds_.SetTrackCopyMode(mode);
        const std::string mix = (dir_ / "out" / "set.mix").string();
        // A good save without the limit provides the files that the failing save must leave alone.
        ASSERT_EQ(cmds_.SaveMixAsPath(mix, 0), 1);
        const std::vector<uint8_t> oldMix = ReadFile(mix);
        const std::string besideKick = (dir_ / "out" / "kick.trk").string();
        // The track file at stake is the written copy beside the mix in mode 1, and otherwise the
        // source.
        const std::vector<uint8_t> oldKick = ReadFile(mode == 1 ? besideKick : kick);
        const std::set<std::string> before = Names(dir_ / "out");

        cmds_.Song()->mixTitle = "Changed";
        cmds_.Song()->slotTrack[0]->SetVolume(20);
        cmds_.Song()->modified = 1;
        CapturedBoxes boxes;
        {
            // The inner scope lifts the limit again before the checks, whose own output might go
            // to a file.
            FileSizeLimit limit(2000);
            EXPECT_EQ(cmds_.SaveMix(), 0);
        }
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_TRUE(boxes.boxes[0].caption == Caption(28) || boxes.boxes[0].caption == Caption(30))
            << boxes.boxes[0].caption;
        EXPECT_EQ(ReadFile(mix), oldMix);
        EXPECT_EQ(ReadFile(mode == 1 ? besideKick : kick), oldKick);
        EXPECT_EQ(Names(dir_ / "out"), before);  // no half-written file left behind
        // The song still counts as changed, since its changes have not reached the disk.
        EXPECT_EQ(cmds_.Song()->modified, 1);
    }
}

// ---- korvan info ---------------------------------------------------------------------

TEST_F(MixCommandsTest, InfoSummarisesAMixWithoutLoadingItsTracks) {
    const std::string kick = TrackFile(dir_ / "src", "kick");
    Song(cmds_, {{4, kick}});
    cmds_.Song()->slotTrack[4]->SetVolume(42);
    cmds_.Song()->key = 4;
    const std::string mix = (dir_ / "info.mix").string();
    ASSERT_EQ(cmds_.SaveMixAsPath(mix, 0), 1);
    fs::remove(kick);  // the summary reads only the mix

    std::ostringstream out, err;
    EXPECT_EQ(WriteMixInfo(mix, out, err), 0) << err.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("layout: 30\n"), std::string::npos) << text;
    EXPECT_NE(text.find("key: C\n"), std::string::npos) << text;
    // Part of one row of the slot table, with slot 4 at the front and volume 42 at the end; the
    // spaces belong to the expected column widths.
    EXPECT_NE(text.find("   4      0      42"), std::string::npos) << text;
    EXPECT_NE(text.find(kick), std::string::npos) << text;

    // The layout word 30 is valid, but a single byte follows, so the reader gets past the version
    // and then runs out of data. The result is 1 and the reason goes to the error stream.
    WriteFile(mix, {30, 0, 5});
    std::ostringstream out2, err2;
    EXPECT_EQ(WriteMixInfo(mix, out2, err2), 1);
    EXPECT_NE(err2.str().find("cut short"), std::string::npos) << err2.str();
}

}  // namespace
}  // namespace korvan
