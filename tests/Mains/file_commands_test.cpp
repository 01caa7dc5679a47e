/*
 * Drives the studio's mix and track file commands through scripted dialogs and checks the answers
 * against real files in a temporary folder. A test queues callbacks in the runner; each plays the
 * user inside one dialog model, and the runner logs what was shown. The commands act on the mix
 * commands object, so the tests read the result from its song, path, title and copy mode as well
 * as from disk. Message boxes are separate: a CapturedBoxes object in scope records them and gives
 * the yes or no answer. The last tests enter through the mix commands instead, where a lost track
 * file leads back to the same runner.
 */
#include "Mains/file_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Engine/preferences.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/song.h"
#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "Mains/mix_commands.h"
#include "Mains/studio_file_commands.h"
#include "Mains/track_finder.h"
#include "file_box_fixtures.h"
#include "platform/paths.h"
#include "support/captured_boxes.h"

namespace korvan {
namespace {

using test::CapturedBoxes;
using test::ScriptedRunner;
using test::TempFolder;
using test::TypeAndAccept;
namespace fs = std::filesystem;

// Builds the caption a numbered error box carries, so that a test can tell by number which message
// came up, such as 51 for a save without tracks.
std::string Caption(int id) {
    return "Korvan Studio Error Message #" + std::to_string(id);
}

class FileCommandsTest : public ::testing::Test {
  protected:
    // The order follows who points at whom: the folders exist first, the mix commands get the
    // presets and preferences, and the studio commands are built last because they take the mix
    // commands by reference. The runner must be set before a command opens a dialog, since the
    // tests answer through it.
    void SetUp() override {
        for (const char* sub : {"config", "prog/Tracks", "mixes", "cd", "drive"})
            fs::create_directories(temp.Path() / sub);
        ::setenv("KORVAN_CONFIG_DIR", (temp.Path() / "config").c_str(), 1);
        SetProgDir(Folder("prog"));
        presets.SetProgramFolder(Folder("prog"));
        mix = std::make_unique<CMixCommands>();
        mix->SetPresets(&presets);
        mix->SetProgramPreferences(&prefs);
        mix->SetSongPoolBytes(0);
        mix->mixFolder = Folder("mixes");
        studio = std::make_unique<CStudioFileCommands>(*mix, nullptr);
        studio->SetRunner(&runner);
        Finder().SetCdRomRoot(Folder("cd"));
        Finder().diskRoot = Folder("drive");
        loop = test::MakeTrackFile(temp.Path() / "src", "Loop");
    }
    // The studio commands refer to the mix commands, so they go first. The program folder is set
    // through a free function rather than a member, so it is cleared by hand.
    void TearDown() override {
        studio.reset();
        mix.reset();
        SetProgDir("");
    }
    // The result ends in a slash, so a test can append a file name directly, as in Folder("mixes")
    // + "live.mix", and compare it with the stored folder strings.
    std::string Folder(const std::string& sub) const { return temp.Folder() + sub + "/"; }
    CFileCommands& Files() { return studio->Files(); }
    CTrackFinder& Finder() { return studio->Finder(); }
    // A new song with the loop in `slot` (none for -1).
    CSong& SongWithLoop(int slot) {
        // The returned reference is to the song the mix commands hold at that moment. Starting or
        // opening another mix can leave it stale, so the loops below fetch it anew in each round.
        mix->NewSong();
        if (slot >= 0) {
            auto t = ReadTrackFile(loop);
            EXPECT_TRUE(t);
            // PlaceTrack takes a raw pointer, so the unique_ptr has to let go here; otherwise it
            // would delete the track at the end of this block while the song still used it.
            mix->Song()->PlaceTrack(t.release(), slot, 1);
        }
        return *mix->Song();
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the objects
    // that work in it. For the same reason the preferences and presets stand before the mix
    // commands that are given their addresses.
    TempFolder temp;
    CPreferences prefs;
    CRealTimeDSPPresets presets;
    std::unique_ptr<CMixCommands> mix;
    ScriptedRunner runner;
    std::unique_ptr<CStudioFileCommands> studio;
    std::string loop;
};

TEST_F(FileCommandsTest, SaveMixAsFollowsTheCopySoundsCheckBox) {
    // One round of the save box: the copy mode before, whether the user touches the check box and
    // to what, then the mode expected and whether the loop's file lands beside the mix. With click
    // false, the value of checked goes unused by the script.
    struct Case {
        const char* what;
        uint16_t modeBefore;
        bool click, checked;
        uint16_t modeAfter;
        bool copyBesideMix;
    };
    // Mode 3 is the one that shows as a tick. The last row starts from mode 2, which shows
    // unticked, and still ends at 0: setting the box counts as a choice even when its state does
    // not change.
    const Case cases[] = {
        {"ticking copies the sounds", 0, true, true, 3, true},
        {"clearing stops copying", 3, true, false, 0, false},
        {"a mode left alone stays (3)", 3, false, true, 3, true},
        {"a mode left alone stays (0)", 0, false, false, 0, false},
        {"clearing an unticked box from subfolder mode", 2, true, false, 0, false},
    };
    for (const Case& c : cases) {
        // Without emptying the folder, live.mix and Loop.trk from the round before would satisfy
        // the exists checks, and live.mix would also bring up the overwrite question.
        fs::remove_all(temp.Path() / "mixes");
        fs::create_directories(temp.Path() / "mixes");
        SongWithLoop(4);
        mix->SetTrackCopyMode(c.modeBefore);
        mix->mixTitle = "Old Set";
        // Starts at a value the flag is not expected to have, so the check for 1 below also fails
        // if the box script never ran.
        int openWhileShown = -1;
        runner.fileBoxes.push_back([&](CFileBoxModel& m) {
            openWhileShown = mix->fileDialogOpen;
            EXPECT_EQ(m.Checked(), c.modeBefore == 3) << c.what;
            if (c.click) m.SetChecked(c.checked);
            m.SetFileNameText("live");
            m.Accept();
        });
        ASSERT_EQ(Files().SaveMixAs(0), 1) << c.what;
        EXPECT_EQ(openWhileShown, 1);
        EXPECT_EQ(mix->fileDialogOpen, 0);
        const CFileBoxOptions& o = runner.fileBoxOptions.back();
        EXPECT_EQ(o.title, "Save Mix File As...");
        EXPECT_EQ(o.filter, "Mix Files (*.mix)|*.mix||");
        EXPECT_EQ(o.firstFileName, "Old Set");
        EXPECT_EQ(o.firstFolder, Folder("mixes"));
        EXPECT_EQ(o.optionsTitle, "Save Options");
        EXPECT_EQ(o.checkBoxText, "Copy Sounds to this Directory.");
        EXPECT_TRUE(o.overwritePrompt);
        EXPECT_EQ(mix->TrackCopyMode(), c.modeAfter) << c.what;
        // The name was typed as "live": the path gains the .mix extension and the start folder,
        // while the title stays without the extension.
        EXPECT_EQ(mix->mixPath, Folder("mixes") + "live.mix") << c.what;
        EXPECT_EQ(mix->mixTitle, "live");
        EXPECT_TRUE(fs::exists(temp.Path() / "mixes" / "live.mix")) << c.what;
        EXPECT_EQ(fs::exists(temp.Path() / "mixes" / "Loop.trk"), c.copyBesideMix) << c.what;
    }
}

TEST_F(FileCommandsTest, SaveMixAsCancelledOrWithoutTracks) {
    SongWithLoop(2);
    mix->SetTrackCopyMode(0);
    runner.fileBoxes.push_back([](CFileBoxModel& m) {
        // Both the tick and the name are changed before Cancel, so the checks that follow would
        // notice either of them leaking into the mix.
        m.SetChecked(true);
        m.SetFileNameText("live");
        m.Cancel();
    });
    EXPECT_EQ(Files().SaveMixAs(0), 0);
    EXPECT_EQ(mix->TrackCopyMode(), 0);  // a cancelled box changes nothing
    EXPECT_TRUE(mix->mixPath.empty());
    EXPECT_FALSE(fs::exists(temp.Path() / "mixes" / "live.mix"));

    // Replacing a mix is asked first; No keeps the box open, and Cancel ends it.
    test::Touch(temp.Path() / "mixes" / "live.mix", "old mix");
    runner.fileBoxes.push_back([](CFileBoxModel& m) {
        m.SetFileNameText("live");
        // The file live.mix exists now, so Accept raises the overwrite question instead of closing
        // the box. After No the script still has to end the box itself.
        m.Accept();
        EXPECT_TRUE(m.AskingOverwrite());
        m.AnswerOverwrite(false);
        m.Cancel();
    });
    EXPECT_EQ(Files().SaveMixAs(0), 0);
    // The 7 bytes are the length of the text "old mix" written above, so the existing file was not
    // replaced.
    EXPECT_EQ(fs::file_size(temp.Path() / "mixes" / "live.mix"), 7u);

    // Save Mix of a mix never saved is Save Mix As; with copy mode 1 as asked.
    runner.fileBoxes.push_back(TypeAndAccept("first"));
    // Both earlier boxes were cancelled, so the mix still has no path, and that is what makes this
    // plain save open the box and use the queued name.
    EXPECT_EQ(Files().SaveMix(), 1);
    EXPECT_EQ(mix->mixPath, Folder("mixes") + "first.mix");
    runner.fileBoxes.push_back(TypeAndAccept("beside"));
    EXPECT_EQ(Files().SaveMixAs(1), 1);
    EXPECT_EQ(mix->TrackCopyMode(), CMixCommands::kWriteTracksBesideMix);
    EXPECT_TRUE(fs::exists(temp.Path() / "mixes" / "Loop.trk"));

    // No track in any slot: message 51 and no box.
    SongWithLoop(-1);
    CapturedBoxes boxes;
    // The runner's log still holds the boxes from earlier in this test, so the check compares with
    // the count taken here rather than with zero.
    const size_t shown = runner.shown.size();
    EXPECT_EQ(Files().SaveMixAs(0), 0);
    EXPECT_EQ(runner.shown.size(), shown);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, Caption(51));
}

TEST_F(FileCommandsTest, AskSaveMixSavesOnYesAndClearsTheChangeEitherWay) {
    // No has to come first. A Yes round would leave asked.mix on disk, and the exists check of a
    // later No round would then find it.
    for (bool yes : {false, true}) {
        CSong& song = SongWithLoop(1);
        song.modified = 1;
        CapturedBoxes boxes(yes);
        // Queued in both rounds, though only Yes opens the box. After No the script is left over,
        // which is why the queue is cleared at the end of the round.
        runner.fileBoxes.push_back(TypeAndAccept("asked"));
        const size_t shown = runner.shown.size();
        Files().AskSaveMix();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Do you want to save your current mix?");
        EXPECT_EQ(runner.shown.size(), shown + (yes ? 1 : 0));
        EXPECT_EQ(fs::exists(temp.Path() / "mixes" / "asked.mix"), yes);
        // The change flag drops even when the user declines, so the same change is not asked about
        // a second time.
        EXPECT_EQ(song.modified, 0);
        runner.fileBoxes.clear();
    }
}

TEST_F(FileCommandsTest, OpenMixAsksToSaveAndLoadsTheChosenMix) {
    SongWithLoop(7);
    // The saved mix has its loop in slot 7 and the one open later has it in slot 3, so the slots
    // alone tell which of the two is loaded.
    ASSERT_EQ(mix->SaveMixAsPath(Folder("mixes") + "set.mix", 0), 1);

    // A changed mix is asked about first; the chosen mix then replaces it.
    SongWithLoop(3);
    mix->Song()->modified = 1;
    // Moves the start folder away from where the mix lies. The later check that mixFolder is the
    // mixes folder can then only hold if opening took it from the chosen file.
    mix->mixFolder = Folder("prog");
    CapturedBoxes boxes(false);
    runner.fileBoxes.push_back([&](CFileBoxModel& m) {
        EXPECT_EQ(m.Options().filter, "Mix Files (*.mix)|*.mix||");
        EXPECT_EQ(m.Folder(), Folder("prog"));
        m.SetFileNameText(Folder("mixes") + "set");  // the default extension finds it
        m.Accept();
    });
    ASSERT_EQ(Files().OpenMix(), 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Do you want to save your current mix?");
    ASSERT_NE(mix->Song(), nullptr);
    EXPECT_FALSE(mix->Song()->IsSlotEmpty(7));
    EXPECT_TRUE(mix->Song()->IsSlotEmpty(3));
    EXPECT_EQ(mix->mixFolder, Folder("mixes"));
    EXPECT_EQ(mix->Song()->songFolder, Folder("mixes"));

    // Cancelled: 0, the song as it was.
    CSong* before = mix->Song();
    // No script is queued for this box, and the command returns 0 as for a cancelled one.
    EXPECT_EQ(Files().OpenMix(), 0);
    EXPECT_EQ(mix->Song(), before);

    // A damaged mix: its message, and the mix that was open stays with its
    // tracks (no empty mix takes its place).
    test::Touch(temp.Path() / "mixes" / "torn.mix", "KORVAN?");
    int newMixes = 0;
    // Counts calls of the hook for starting an empty mix; a failed load must not reach it.
    Files().newMix = [&] { ++newMixes; };
    CapturedBoxes damaged;
    runner.fileBoxes.push_back(TypeAndAccept("torn.mix"));
    // The return value is 1 although the load fails, so it does not tell a caller that a new mix
    // is open. The message and the unchanged song pointer show the failure.
    EXPECT_EQ(Files().OpenMix(), 1);
    EXPECT_FALSE(damaged.boxes.empty());
    EXPECT_EQ(mix->Song(), before);
    EXPECT_FALSE(mix->Song()->IsSlotEmpty(7));
    EXPECT_EQ(newMixes, 0);
}

// What Open Mix shows: the page reset with "Loading Mix File ..." while the
// mix loads (only over the mixing or menu page), then the window repainted
// with the new mix's name.
TEST_F(FileCommandsTest, OpenMixResetsThePageAndShowsTheLoadingAndTheName) {
    // Logs each screen call as text in one list, so that a single comparison checks both which
    // calls came and their order. The page query is not logged; onPage sets its answer.
    class CScreen : public CFileCommandsScreen {
      public:
        bool ShowsMixingOrMenuPage() const override { return onPage; }
        void ResetPage() override { calls.push_back("reset"); }
        void ShowStatus(const std::string& text) override { calls.push_back("status " + text); }
        void ShowMixName(const std::string& name) override { calls.push_back("name " + name); }
        void RepaintMainWindow() override { calls.push_back("repaint"); }
        bool onPage = true;
        std::vector<std::string> calls;
    } screen;
    SongWithLoop(5);
    ASSERT_EQ(mix->SaveMixAsPath(Folder("mixes") + "set.mix", 0), 1);
    Files().SetScreen(&screen);
    runner.fileBoxes.push_back(TypeAndAccept("set.mix"));
    ASSERT_EQ(Files().OpenMix(), 1);
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"reset", "status Loading Mix File ...",
                                                      "repaint", "name " + mix->MixDisplayName()}));
    screen.calls.clear();
    screen.onPage = false;
    runner.fileBoxes.push_back(TypeAndAccept("set.mix"));
    ASSERT_EQ(Files().OpenMix(), 1);
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"repaint", "name " + mix->MixDisplayName()}));
    // The screen is a local object, while the commands live on until TearDown, so the pointer is
    // taken back before the screen goes out of scope.
    Files().SetScreen(nullptr);
}

TEST_F(FileCommandsTest, LoadTrackDialogPutsTheChosenFileIntoThePad) {
    CSong& song = SongWithLoop(-1);
    // The start folder is kept per pad: entry 5 belongs to the dialog for pad 5 opened below.
    mix->Extras().prefs.folders[5] = Folder("src");
    runner.fileBoxes.push_back([&](CFileBoxModel& m) {
        EXPECT_EQ(m.Options().filter, CFileCommands::TrackFilter());
        EXPECT_EQ(m.Folder(), Folder("src"));
        EXPECT_EQ(m.Files(), std::vector<std::string>{"Loop.trk"});
        m.SelectFile("Loop.trk");
        m.Accept();
    });
    ASSERT_EQ(Files().LoadTrackDialog(5), 1);
    ASSERT_FALSE(song.IsSlotEmpty(5));
    EXPECT_EQ(song.slotTrack[5]->path, loop);
    EXPECT_GT(song.slotTrack[5]->MemoryEstimate(1.0), 0.0);
    // Looks at all slots, so a track put into a neighbouring pad as well would be noticed.
    for (int i = 0; i < CSong::kSlots; ++i) {
        EXPECT_EQ(song.IsSlotEmpty(i), i != 5) << i;
    }
    EXPECT_EQ(song.modified, 1);

    // Cancelled, or a file that is no track: the pad keeps what it had.
    song.modified = 0;
    EXPECT_EQ(Files().LoadTrackDialog(6), 0);
    EXPECT_TRUE(song.IsSlotEmpty(6));
    test::Touch(temp.Path() / "src" / "Broken.trk", "not a track");
    CapturedBoxes boxes;
    runner.fileBoxes.push_back(TypeAndAccept("Broken.trk"));
    EXPECT_EQ(Files().LoadTrackDialog(5), 0);
    EXPECT_FALSE(boxes.boxes.empty());
    // A file that cannot be read as a track leaves both the old track and the cleared change flag
    // alone, so the pad is not emptied ahead of a successful read.
    EXPECT_EQ(song.slotTrack[5]->path, loop);
    EXPECT_EQ(song.modified, 0);
}

// The track box lists every sound file the studio reads, and keeps the
// original pair of types as its second choice.
TEST_F(FileCommandsTest, TrackBoxListsTheSoundFilesTheStudioReads) {
    // The upper-case extension has to be matched like the lower-case ones, and f.txt has to stay
    // out of both lists. The files hold no real sound, so the listing goes by name.
    for (const char* name : {"a.flac", "b.MP3", "c.trk", "d.wav", "e.ogg", "f.txt", "g.aifc"})
        test::Touch(temp.Path() / "snd" / name);
    mix->Extras().prefs.folders[2] = Folder("snd");
    runner.fileBoxes.push_back([&](CFileBoxModel& m) {
        ASSERT_EQ(m.Filters().size(), 2u);
        // Searching backwards from position 0 can only match at the start, so this is a "begins
        // with" test that leaves the rest of the long type list open.
        EXPECT_EQ(m.Filters()[0].description.rfind("Track and sound files (*.trk, *.wav, ", 0), 0u);
        EXPECT_EQ(m.Filters()[1].description, "Track and Wav files (*.trk or *.wav)");
        EXPECT_EQ(m.Files(), (std::vector<std::string>{"a.flac", "b.MP3", "c.trk", "d.wav", "e.ogg",
                                                       "g.aifc"}));
        m.ChooseFilter(1);
        EXPECT_EQ(m.Files(), (std::vector<std::string>{"c.trk", "d.wav"}));
    });
    // The script neither accepts nor cancels; the dialog then counts as not answered and returns
    // 0.
    EXPECT_EQ(Files().LoadTrackDialog(2), 0);
}

// ---- the missing-track loop that follows the automatic search -------------------

TEST_F(FileCommandsTest, MissingTrackLoopOnTheCdWithoutABox) {
    test::Touch(temp.Path() / "cd" / "Korvan Studio" / "Tracks" / "Funk" / "Groove.trk");
    // The stored path has a drive letter and backslashes. The part after "C:\" is looked for under
    // the CD root, with its separators turned into slashes.
    EXPECT_EQ(mix->LocateTrackFile("C:\\Korvan Studio\\Tracks\\Funk\\Groove.trk"),
              Folder("cd") + "Korvan Studio/Tracks/Funk/Groove.trk");
    EXPECT_TRUE(runner.shown.empty());
}

TEST_F(FileCommandsTest, MissingTrackLoopAnswers) {
    using M = CMissingTrackModel;
    const std::string stored = "C:\\Gone\\Tracks\\Lost.trk";
    const std::string caption = std::string(M::kCaption) + " " + stored;
    // Makes a script that presses one button, so each block below reads as the list of the user's
    // answers in order.
    auto press = [](M::Button b) { return [b](M& m) { m.Press(b); }; };

    {
        SCOPED_TRACE("always use the finder, it fails, Skip: asked once more");
        Finder().alwaysUseFinder = 1;
        CapturedBoxes boxes(false);  // No to the complete search
        runner.missingTracks = {press(M::skip), press(M::skip)};
        EXPECT_EQ(mix->LocateTrackFile(stored), "");
        EXPECT_EQ(runner.shown, (std::vector<std::string>{caption, caption}));
        int finderFailed = 0;
        // The boxes also include the question about the complete search, so only those with
        // caption 158 are counted. The finder fails once although the missing-track box comes up
        // twice.
        for (const auto& b : boxes.boxes) finderFailed += b.caption == Caption(158);
        EXPECT_EQ(finderFailed, 1);
        EXPECT_EQ(mix->cancelAllTracks, 0);
        Finder().alwaysUseFinder = 0;
        runner.shown.clear();
    }
    {
        SCOPED_TRACE("manual browse, cancelled, then chosen");
        const std::string chosen = test::MakeTrackFile(temp.Path() / "other", "Stand-in");
        // Cancelling the file box leads back to the missing-track box, so Manual Browse has to be
        // pressed twice and the log alternates between the two.
        runner.missingTracks = {press(M::manualBrowse), press(M::manualBrowse)};
        runner.fileBoxes = {[](CFileBoxModel& m) { m.Cancel(); }, TypeAndAccept(chosen)};
        EXPECT_EQ(mix->LocateTrackFile(stored), chosen);
        EXPECT_EQ(runner.shown,
                  (std::vector<std::string>{caption, "file box", caption, "file box"}));
        runner.shown.clear();
    }
    {
        SCOPED_TRACE("automatic finder, found on the other drive after asking");
        test::Touch(temp.Path() / "drive" / "Tracks" / "House" / "Lost.trk");
        CapturedBoxes boxes(true);
        runner.missingTracks = {press(M::automaticFinder)};
        EXPECT_EQ(mix->LocateTrackFile(stored), Folder("drive") + "Tracks/House/Lost.trk");
        EXPECT_EQ(Finder().lastFinderFolder, Folder("drive") + "Tracks/House/");
        // Removed so that the next block starts again with a track that is nowhere to be found.
        fs::remove(temp.Path() / "drive" / "Tracks" / "House" / "Lost.trk");
        runner.shown.clear();
    }
    {
        SCOPED_TRACE("try again, then Cancel All");
        // Try Again repeats the search and, as the file is still gone, asks once more. Cancel All
        // also raises cancelAllTracks, which plain Skip left at 0; this block stands last and
        // leaves the flag set.
        runner.missingTracks = {press(M::tryAgain), press(M::cancelAll)};
        EXPECT_EQ(mix->LocateTrackFile(stored), "");
        EXPECT_EQ(runner.shown.size(), 2u);
        EXPECT_EQ(mix->cancelAllTracks, 1);
    }
}

TEST_F(FileCommandsTest, AFailedCopyNamesTheSourceAndOkTriesAgain) {
    SongWithLoop(0);
    // The song has already read the track, so removing its file breaks only the copy made while
    // saving.
    fs::remove(loop);
    mix->SetTrackCopyMode(CMixCommands::kCopyTracksBesideMix);
    // Button 0 tries the copy again, which fails and brings the notice back; button 1 then gives
    // up on it. The mix itself is still written and the save returns 1.
    runner.notices = {[](CNoticeModel& m) { m.Press(0); }, [](CNoticeModel& m) { m.Press(1); }};
    CapturedBoxes boxes;
    EXPECT_EQ(mix->SaveMixAsPath(Folder("mixes") + "copied.mix", 0), 1);
    EXPECT_EQ(runner.shown, (std::vector<std::string>{"Missing Track File", "Missing Track File"}));
    EXPECT_TRUE(fs::exists(temp.Path() / "mixes" / "copied.mix"));
}

}  // namespace
}  // namespace korvan
