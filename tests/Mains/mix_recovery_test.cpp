/*
 * Checks the recovery copy that CMixRecovery keeps of a changed mix. Tick or Write makes the copy
 * from the song of a CMixCommands, Pending tells whether there is one and describes it in a
 * CRecoveryInfo, Restore loads it into a CMixCommands, and Remove clears it away. The copy lies in
 * the config folder, so a second CMixRecovery finds what the first one wrote, as a later run of
 * the program would. The tests also watch over the user's own mix files, which must be neither
 * overwritten nor removed.
 */
#include "Mains/mix_recovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/preferences.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/song.h"
#include "Engine/trk.h"
#include "Mains/mix_commands.h"
#include "platform/paths.h"
#include "support/wave_file.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

std::vector<char> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class MixRecoveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvan-recovery-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        fs::create_directories(dir_ / "prog");
        ::setenv("KORVAN_CONFIG_DIR", (dir_ / "config").c_str(), 1);
        SetProgDir((dir_ / "prog").string());
        presets_.SetProgramFolder((dir_ / "prog").string());
        Prepare(cmds_);
    }
    void TearDown() override {
        SetProgDir("");
        fs::remove_all(dir_);
    }
    void Prepare(CMixCommands& c) {
        c.SetPresets(&presets_);
        c.SetProgramPreferences(&prefs_);
        c.SetSongPoolBytes(0);
    }
    // A track made from a wave of its own shape; with `keepWave` false the
    // wave goes, as a recording's temporary file would.
    CTrk* Track(const std::string& name, double shape, bool keepWave) {
        std::vector<int16_t> frames(11025);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = int16_t(std::lround(9000 * std::sin(double(i) * shape)));
        const fs::path wave = dir_ / (name + ".wav");
        test::WriteMonoWave(wave, frames);
        auto t = std::make_unique<CTrk>();
        EXPECT_EQ(t->CreateFromWave(wave.string(), 1), 0);
        // The audio is already in the track, which goes on naming the deleted wave; the samples in
        // memory are then the only source left.
        if (!keepWave) fs::remove(wave);
        // The caller takes ownership and passes it on to the song through PlaceTrack.
        return t.release();
    }

    fs::path dir_;
    CPreferences prefs_;
    CRealTimeDSPPresets presets_;
    CMixCommands cmds_;
};

TEST_F(MixRecoveryTest, AChangedMixIsCopiedAfterAMinuteAndComesBackWithItsTracks) {
    cmds_.NewSong();
    CSong& song = *cmds_.Song();
    song.PlaceTrack(Track("kept", 0.02, true), 2, 1);
    song.PlaceTrack(Track("gone", 0.05, false), 4, 1);
    song.slotTrack[4]->SetVolume(33);
    // The user's own mix is never written by the copy.
    const fs::path own = dir_ / "mine.mix";
    std::ofstream(own) << "the user's bytes";
    cmds_.mixPath = own.string();
    cmds_.mixTitle = "mine";
    song.modified = 1;

    CMixRecovery recovery(cmds_);
    EXPECT_EQ(recovery.Folder(), (dir_ / "config").string() + "/");
    CRecoveryInfo info;
    // The first Tick starts the clock. If time were counted from 0, the next call at 5000 +
    // kIntervalMs - 1 would already be due; the copy has to wait for a full interval after 5000.
    recovery.Tick(5000);
    recovery.Tick(5000 + CMixRecovery::kIntervalMs - 1);
    EXPECT_FALSE(recovery.Pending(info));
    recovery.Tick(5000 + CMixRecovery::kIntervalMs);
    ASSERT_TRUE(recovery.Pending(info));
    EXPECT_EQ(info.mixPath, own.string());
    EXPECT_EQ(info.mixTitle, "mine");
    EXPECT_NE(info.savedAt, 0);
    EXPECT_EQ(ReadAll(own), std::vector<char>({'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's',
                                               ' ', 'b', 'y', 't', 'e', 's'}));
    // The song's track keeps its own (missing) file name.
    EXPECT_EQ(song.slotTrack[4]->path, (dir_ / "gone.wav").string());
    EXPECT_NE(CMixRecovery::Question(info).find("\"mine\""), std::string::npos);

    // Plays the program after a restart: this object knows nothing of the song and gets it only
    // through info and the files on disk.
    CMixCommands next;
    Prepare(next);
    CMixRecovery back(next);
    ASSERT_EQ(back.Restore(info), 1);
    CSong& restored = *next.Song();
    EXPECT_FALSE(restored.IsSlotEmpty(2));
    ASSERT_FALSE(restored.IsSlotEmpty(4));
    EXPECT_EQ(restored.slotTrack[4]->volume, 33);
    EXPECT_EQ(restored.slotTrack[2]->path, (dir_ / "kept.wav").string());
    // The wave behind slot 4 is gone, so these samples can only have come from the recovery copy.
    EXPECT_EQ(restored.slotTrack[4]->samples.size(), song.slotTrack[4]->samples.size());
    EXPECT_EQ(next.mixPath, own.string());
    EXPECT_EQ(next.mixTitle, "mine");
    // Restoring is not saving: the mix has the user's path and title back but still counts as
    // changed.
    EXPECT_EQ(restored.modified, 1);
    // A clean exit removes the copy, but not the tracks the restored mix uses.
    back.Remove();
    EXPECT_FALSE(back.Pending(info));
    EXPECT_TRUE(fs::is_regular_file(restored.slotTrack[4]->path)) << restored.slotTrack[4]->path;
}

TEST_F(MixRecoveryTest, AnUnchangedMixLeavesNoCopyASaveRemovesOneAndTheUsersFileStays) {
    cmds_.NewSong();
    cmds_.Song()->PlaceTrack(Track("a", 0.03, true), 0, 1);
    CMixRecovery recovery(cmds_);
    // Cleared by hand, so the result doesn't hinge on whether placing a track marks the song as
    // changed.
    cmds_.Song()->modified = 0;
    EXPECT_FALSE(recovery.Write(1000));
    recovery.Tick(1);
    // Twice the interval has passed, so the lack of a copy is due to the unchanged song and not to
    // the clock.
    recovery.Tick(1 + 2 * CMixRecovery::kIntervalMs);
    CRecoveryInfo info;
    EXPECT_FALSE(recovery.Pending(info));
    cmds_.Song()->modified = 1;
    ASSERT_TRUE(recovery.Write(1000));
    ASSERT_TRUE(recovery.Pending(info));
    EXPECT_EQ(info.savedAt, 1000);
    // The hook holds a reference to the local recovery object, so no save may go through cmds_
    // once that object is gone.
    cmds_.afterSave = [&] { recovery.Remove(); };
    ASSERT_EQ(cmds_.SaveMixAsPath((dir_ / "saved.mix").string(), 0), 1);
    EXPECT_FALSE(recovery.Pending(info));
    // A mix of the user's saved where the copy would go is left alone.
    ASSERT_EQ(cmds_.SaveMixAsPath(recovery.MixFile(), 0), 1);
    const std::vector<char> saved = ReadAll(recovery.MixFile());
    cmds_.Song()->modified = 1;
    // The song is marked as changed again, so the refusal comes from the file that already lies
    // there; writing would replace the user's mix.
    EXPECT_FALSE(recovery.Write(2000));
    recovery.Remove();
    EXPECT_EQ(ReadAll(recovery.MixFile()), saved);
    // Nor is it taken for a copy at the next start.
    EXPECT_FALSE(recovery.Pending(info));
}

}  // namespace
}  // namespace korvan
