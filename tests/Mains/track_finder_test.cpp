/*
 * Checks how a lost track file is looked for on disk and how the boxes around that search answer,
 * using real folders under a temporary directory. FindTrack goes by the file name at the end of a
 * stored path and tries the program's Tracks folder, the CD and, after a Yes, the whole disk,
 * while the folder of the last find steers a later search. The box tests queue callbacks that
 * press a button on the model, and the last test sends clicks to hosted boxes instead. The program
 * folder is set outside the finder, so the fixture clears it after each test.
 */
#include "Mains/track_finder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mains/dialog_runner.h"
#include "Mains/quick_browse.h"
#include "file_box_fixtures.h"
#include "platform/paths.h"
#include "support/captured_boxes.h"

namespace korvan {
namespace {

using test::CapturedBoxes;
using test::ScriptedRunner;
using test::TempFolder;
using test::Touch;

// prog/ (the program folder, with Tracks/), drive/ (another drive), cd/ (the CD-ROM).
class TrackFinderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(temp.Path() / "prog" / "Tracks");
        std::filesystem::create_directories(temp.Path() / "drive");
        std::filesystem::create_directories(temp.Path() / "cd");
        SetProgDir(Folder("prog"));
        finder.SetCdRomRoot(Folder("cd"));
        finder.diskRoot = Folder("drive");
        finder.SetRunner(&runner);
    }
    void TearDown() override { SetProgDir(""); }
    // Ends in a slash because the finder's folders do too, so the expected paths can be built by
    // plain joining.
    std::string Folder(const std::string& sub) const { return temp.Folder() + sub + "/"; }

    // Members are destroyed in reverse order: the finder goes before the runner it points to, and
    // the folders go last.
    TempFolder temp;
    ScriptedRunner runner;
    CTrackFinder finder;
};

TEST_F(TrackFinderTest, FindFileBelowGivesTheFolderAndHeedsLetterCase) {
    Touch(temp.Path() / "drive" / "Tracks" / "Funk" / "Groove.trk");
    std::string folder = "unchanged";
    // The folder comes back with its closing slash and without the file name.
    EXPECT_EQ(CTrackFinder::FindFileBelow(Folder("drive"), "Groove.trk", folder), 1);
    EXPECT_EQ(folder, Folder("drive") + "Tracks/Funk/");
    folder = "unchanged";
    // Near misses: two other spellings in case, a longer name that starts with the right one, and
    // no name at all. Each must return 0 and leave the output string alone.
    for (const char* name : {"groove.trk", "GROOVE.TRK", "Groove.trk.bak", ""})
        EXPECT_EQ(CTrackFinder::FindFileBelow(Folder("drive"), name, folder), 0) << name;
    // A start folder that does not exist counts as a plain miss, not an error.
    EXPECT_EQ(CTrackFinder::FindFileBelow(Folder("missing"), "Groove.trk", folder), 0);
    EXPECT_EQ(folder, "unchanged");
}

TEST_F(TrackFinderTest, TrackFoundInAFunkFolderStartsTheNextSearchInItsTracksFolder) {
    // Both tracks lie on the other drive; the second also lies on the CD,
    // which is searched after the place of the last find.
    Touch(temp.Path() / "drive" / "Tracks" / "Funk" / "Groove.trk");
    Touch(temp.Path() / "drive" / "Tracks" / "House" / "Bass.trk");
    Touch(temp.Path() / "cd" / "Bass.trk");
    CapturedBoxes boxes(true);  // Yes to the complete search
    std::string found;
    // The stored folder does not exist here, so only the name Groove.trk can lead to the copy on
    // the other drive.
    ASSERT_EQ(finder.FindTrack("C:\\Korvan Studio\\Tracks\\Funk\\Groove.trk", found), 1);
    EXPECT_EQ(found, Folder("drive") + "Tracks/Funk/Groove.trk");
    EXPECT_EQ(finder.lastFinderFolder, Folder("drive") + "Tracks/Funk/");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, CTrackFinder::kFullSearchQuestion);

    // The last find was in Tracks/Funk/, but Bass.trk lies in its sibling Tracks/House/. Only a
    // search that starts one level up, in Tracks/, meets it before the copy on the CD.
    ASSERT_EQ(finder.FindTrack("D:\\Sounds\\Bass.trk", found), 1);
    EXPECT_EQ(found, Folder("drive") + "Tracks/House/Bass.trk");
    EXPECT_EQ(finder.lastFinderFolder, Folder("drive") + "Tracks/House/");
    // Found without asking again.
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(TrackFinderTest, SearchOrderIsProgramTracksThenCdThenTheWholeDisk) {
    struct Case {
        const char* what;
        std::vector<std::string> copies;  // relative to the temp folder
        std::string expected;
        // How many boxes the search may raise: 0 when a copy turns up before the complete search,
        // 1 when that search is needed.
        size_t questions;
    };
    const Case cases[] = {
        {"program Tracks before the CD",
         {"prog/Tracks/Old/Kick.trk", "cd/Kick.trk"},
         "prog/Tracks/Old/Kick.trk",
         0},
        {"the CD before the disk", {"cd/Set/Kick.trk", "drive/Kick.trk"}, "cd/Set/Kick.trk", 0},
        {"the disk after asking", {"drive/a/b/Kick.trk"}, "drive/a/b/Kick.trk", 1},
    };
    for (const Case& c : cases) {
        // Each case gets its own folders and finder, so neither copies nor a remembered folder
        // from the case before can decide the result.
        TempFolder inner;
        for (const char* sub : {"prog/Tracks", "cd", "drive"})
            std::filesystem::create_directories(inner.Path() / sub);
        for (const auto& copy : c.copies) Touch(inner.Path() / copy);
        // Given without a closing slash here, unlike in SetUp; the search must reach prog/Tracks
        // either way.
        SetProgDir(inner.Folder() + "prog");
        CTrackFinder f;
        f.SetCdRomRoot(inner.Folder() + "cd/");
        f.diskRoot = inner.Folder() + "drive/";
        CapturedBoxes boxes(true);
        std::string found;
        ASSERT_EQ(f.FindTrack("Tracks\\Kick.trk", found), 1) << c.what;
        EXPECT_EQ(found, inner.Folder() + c.expected) << c.what;
        EXPECT_EQ(boxes.boxes.size(), c.questions) << c.what;
    }
}

TEST_F(TrackFinderTest, ANameDifferingOnlyInCaseIsNotFound) {
    Touch(temp.Path() / "prog" / "Tracks" / "kick.trk");
    Touch(temp.Path() / "cd" / "KICK.TRK");
    Touch(temp.Path() / "drive" / "Kick.TRK");
    // Yes lets the search go through all three places, so the miss is due to letter case and not
    // to a place left out.
    CapturedBoxes boxes(true);
    std::string found = "unchanged";
    EXPECT_EQ(finder.FindTrack("C:\\Tracks\\Kick.trk", found), 0);
    EXPECT_EQ(found, "unchanged");
    EXPECT_EQ(finder.lastFinderFolder, "");
    // The one box is the question; the failed search adds no box of its own.
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(TrackFinderTest, AnsweringNoLeavesTheLastFolderAsItWas) {
    Touch(temp.Path() / "drive" / "Kick.trk");  // only the complete search would find it
    // This folder was never created, so starting from it finds nothing and the search still comes
    // to the question.
    finder.lastFinderFolder = Folder("drive") + "Tracks/Funk/";
    CapturedBoxes boxes(false);
    std::string found;
    EXPECT_EQ(finder.FindTrack("Kick.trk", found), 0);
    EXPECT_EQ(finder.lastFinderFolder, Folder("drive") + "Tracks/Funk/");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, CTrackFinder::kFullSearchQuestion);
}

TEST_F(TrackFinderTest, MissingTrackButtons) {
    struct Case {
        CMissingTrackModel::Button button;
        bool startChecked, toggle;
        int result;
        int32_t alwaysAfter, cancelAllAfter;
    };
    using M = CMissingTrackModel;
    // The result is 2 for browsing, 1 for the finder, 3 for trying again and 0 for skipping or
    // cancelling. The check box is stored only by the first two: toggled from off, manualBrowse
    // leaves alwaysUseFinder at 1, while tryAgain leaves it at 0. Only cancelAll sets
    // cancelAllTracks.
    const Case cases[] = {
        {M::manualBrowse, false, true, 2, 1, 0},
        {M::manualBrowse, true, true, 2, 0, 0},
        {M::automaticFinder, false, true, 1, 1, 0},
        {M::automaticFinder, true, false, 1, 1, 0},
        {M::tryAgain, false, true, 3, 0, 0},
        {M::tryAgain, true, true, 3, 1, 0},
        {M::skip, false, true, 0, 0, 0},
        {M::cancelAll, false, true, 0, 0, 1},
        {M::cancelAll, true, true, 0, 1, 1},
    };
    for (const Case& c : cases) {
        // The finder is shared by all cases, so both flags are set afresh before each one.
        finder.alwaysUseFinder = c.startChecked ? 1 : 0;
        finder.cancelAllTracks = 0;
        // The callback runs inside the AskMissingTrack call below, while the case it refers to is
        // still alive.
        runner.missingTracks.push_back([&](CMissingTrackModel& m) {
            // The box opens with its check mark taken from alwaysUseFinder.
            EXPECT_EQ(m.PendingCheck(), c.startChecked);
            if (c.toggle) m.ToggleCheck();
            m.Press(c.button);
        });
        EXPECT_EQ(finder.AskMissingTrack("C:\\Tracks\\Kick.trk"), c.result) << M::Label(c.button);
        EXPECT_EQ(finder.alwaysUseFinder, c.alwaysAfter) << M::Label(c.button);
        EXPECT_EQ(finder.cancelAllTracks, c.cancelAllAfter) << M::Label(c.button);
    }
    EXPECT_EQ(runner.shown.back(), "Missing Track File! C:\\Tracks\\Kick.trk");
    // Not shown (no display): the track is skipped and nothing changes.
    CTrackFinder headless;
    // Even with the finder set as the standing choice the result is 0, not 1: the flag alone does
    // not answer for a box that could not be shown.
    headless.alwaysUseFinder = 1;
    EXPECT_EQ(headless.AskMissingTrack("Kick.trk"), 0);
    EXPECT_EQ(headless.alwaysUseFinder, 1);
    EXPECT_EQ(headless.cancelAllTracks, 0);
}

TEST_F(TrackFinderTest, NoticeBoxes) {
    int optionsOpened = 0;
    finder.openOptionsDialog = [&] { ++optionsOpened; };
    // Callbacks are used up in order, one for each box. Two are queued for three calls, so the
    // third box closes with no button pressed.
    runner.notices.push_back([](CNoticeModel& m) {
        EXPECT_EQ(m.Caption(), "Missing Track File");
        EXPECT_EQ(m.Path(), "/cd/Tracks/Kick.trk");
        EXPECT_EQ(m.Text(), CTrackFinder::kMissingFileText);
        m.Press(0);
    });
    runner.notices.push_back([](CNoticeModel& m) { m.Press(1); });
    // Here the first button, index 0, gives 1 and the second gives 0.
    EXPECT_EQ(finder.NoticeMissingFile("/cd/Tracks/Kick.trk"), 1);
    EXPECT_EQ(finder.NoticeMissingFile("/cd/Tracks/Kick.trk"), 0);
    EXPECT_EQ(finder.NoticeMissingFile("/cd/Tracks/Kick.trk"), 0);  // Escape: Cancel

    runner.notices.push_back([](CNoticeModel& m) {
        EXPECT_EQ(m.Caption(), "Missing Track Directory");
        EXPECT_EQ(m.Buttons(), (std::vector<std::string>{"OK", "Options"}));
        m.Press(1);
    });
    runner.notices.push_back([](CNoticeModel& m) { m.Press(0); });
    // The numbers turn round for a missing folder: Options, index 1, gives 1 and also calls
    // openOptionsDialog, while OK gives 0.
    EXPECT_EQ(finder.NoticeMissingFolder("/media/cdrom/Tracks/"), 1);
    EXPECT_EQ(optionsOpened, 1);
    EXPECT_EQ(finder.NoticeMissingFolder("/media/cdrom/Tracks/"), 0);
    EXPECT_EQ(finder.NoticeMissingFolder("/media/cdrom/Tracks/"), 0);  // Escape: OK
    EXPECT_EQ(optionsOpened, 1);
}

TEST(FinderBoxesOnTheHost, ButtonsAndCheckBoxAnswerClicks) {
    test::HostedBoxes hosted;
    ASSERT_TRUE(hosted.ok);
    CHostDialogRunner runner(*hosted.host);
    CTrackFinder finder;
    finder.SetRunner(&runner);
    // Clicks are lined up before the call, because it returns only once the box has been answered.
    // The check box comes first, since pressing the button ends the box.
    hosted.ClickInTurn({"check", "Manual Browse"});
    EXPECT_EQ(finder.AskMissingTrack("C:\\Tracks\\Kick.trk"), 2);
    EXPECT_EQ(hosted.clicked, (std::vector<bool>{true, true}));
    EXPECT_EQ(finder.alwaysUseFinder, 1);

    hosted.clicked.clear();
    hosted.ClickInTurn({"Options"});
    int options = 0;
    finder.openOptionsDialog = [&] { ++options; };
    EXPECT_EQ(finder.NoticeMissingFolder("/media/cdrom/Tracks/"), 1);
    EXPECT_EQ(options, 1);

    // The quick-browse menu beside its pad.
    CQuickBrowseMenuModel menu("Tracks", {"[..]", "[Funk]", "Kick.trk"}, 300, 120);
    hosted.clicked.clear();
    hosted.ClickInTurn({"entry:Kick.trk"});
    hosted.watch = "entry:[..]";
    runner.Run(menu);
    EXPECT_EQ(hosted.clicked, std::vector<bool>{true});
    // The index counts from 0 and includes the folder entries: [..] is 0, [Funk] is 1 and Kick.trk
    // is 2.
    EXPECT_EQ(menu.Chosen(), 2);
    // Its first entry lies at the anchor, not in the middle of the page.
    ASSERT_TRUE(hosted.sawWatch);
    // With the anchor at 300, 120 this accepts a left edge from 270 to 330 and a top edge from 80
    // to 160.
    EXPECT_NEAR(hosted.watched.left, 300.0f, 30.0f);
    EXPECT_NEAR(hosted.watched.top, 120.0f, 40.0f);
}

}  // namespace
}  // namespace korvan
