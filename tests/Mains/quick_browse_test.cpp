/*
 * Checks the quick-browse menu from its sorted entry list up to a whole walk through folders that
 * ends with a track on a pad. The first two tests call the list functions and the menu model
 * directly, while the fixture tests drive CQuickBrowse over a real temporary folder tree. There
 * the runner plays the user: each menu takes the next step from runner.menus, and the entries it
 * offered are kept in runner.menuEntries. Results are read back from the song's slot, the pad's
 * browse folder and the hooks set on browse.
 */
#include "Mains/quick_browse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Engine/audio/sound_file_extensions.h"
#include "Engine/preferences.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/song.h"
#include "Engine/trk.h"
#include "Mains/mix_commands.h"
#include "Mains/track_finder.h"
#include "file_box_fixtures.h"
#include "platform/paths.h"
#include "support/captured_boxes.h"

namespace korvan {
namespace {

using test::CapturedBoxes;
using test::ScriptedRunner;
using test::TempFolder;
using test::Touch;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// The character '[' lies between the upper-case and the lower-case letters in ASCII, so folders
// come before files only if case is folded downwards. Folded upwards, "B.TRK" would sort ahead of
// "[Zed]".
TEST(QuickBrowseMenu, EntriesGoBeforeTheFirstGreaterOneWithoutRegardToCase) {
    Strings menu;
    for (const char* e : {"b.trk", "[Zed]", "A.wav", "a.trk", "[..]", "B.TRK", "c.wav"})
        InsertMenuEntry(menu, e);
    // Equal entries keep their order of arrival.
    EXPECT_EQ(menu, (Strings{"[..]", "[Zed]", "a.trk", "A.wav", "b.trk", "B.TRK", "c.wav"}));
}

TEST(QuickBrowseMenu, ListsTracksWavesAndFolders) {
    TempFolder temp;
    // The other sound files the studio reads are listed with the waves;
    // Ogg Opus only where libsox has a reader for it.
    for (const char* name :
         {"Kick.TRK", "snare.wav", "Pad.Wav", "notes.txt", "mix.mix", "old.trk.bak", "Loop.trk",
          "bass.FLAC", "vox.mp3", "keys.ogg", "hats.aiff", "strings.w64", "song.opus", "clip.mp4"})
        Touch(temp.Path() / name);
    // Made in the opposite order to the one expected, so the list has to be sorted and not just
    // read from the disk.
    fs::create_directories(temp.Path() / "Funk");
    fs::create_directories(temp.Path() / "ambient");
    auto entries = QuickBrowseEntries(temp.Folder());
    ASSERT_TRUE(entries);
    Strings expected{"[..]",      "[ambient]",   "[Funk]",   "bass.FLAC", "hats.aiff",
                     "keys.ogg",  "Kick.TRK",    "Loop.trk", "Pad.Wav",   "snare.wav",
                     "song.opus", "strings.w64", "vox.mp3"};
    // Keeps the expectation right whether or not the sound library reads Opus.
    if (!IsSoundFileExtension(".opus")) std::erase(expected, std::string("song.opus"));
    EXPECT_EQ(*entries, expected);
    // A folder that does not exist gives no list at all, which differs from an empty folder, whose
    // list still holds "[..]".
    EXPECT_FALSE(QuickBrowseEntries(temp.Folder() + "gone/"));

    CQuickBrowseMenuModel menu("folder", *entries, 120, 40);
    // An index past the last entry is ignored and leaves the menu open; index 2, here "[Funk]", is
    // taken.
    menu.Choose(99);
    EXPECT_FALSE(menu.IsDone());
    menu.Choose(2);
    EXPECT_EQ(menu.Chosen(), 2);
    CQuickBrowseMenuModel closed("folder", *entries, 0, 0);
    closed.OnEscape();
    EXPECT_EQ(closed.Chosen(), CQuickBrowseMenuModel::kNoChoice);
}

class QuickBrowseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test has its own temporary folder, so the variable must be overwritten, or a later
        // test would keep the folder of an earlier one.
        fs::create_directories(temp.Path() / "config");
        ::setenv("KORVAN_CONFIG_DIR", (temp.Path() / "config").c_str(), 1);
        SetProgDir(temp.Folder() + "prog");
        presets.SetProgramFolder(temp.Folder() + "prog");
        mix.SetPresets(&presets);
        mix.SetProgramPreferences(&prefs);
        mix.SetSongPoolBytes(0);
        mix.NewSong();
        finder.SetRunner(&runner);
        finder.SetCdRomRoot(std::nullopt);
        browse.SetRunner(&runner);
        // Replaces the hook with one that notes the pad and still selects it in the song, which is
        // looked up at each call.
        browse.selectTrack = [this](int pad) {
            selected.push_back(pad);
            mix.Song()->SelectTrack(pad);
        };
        // The left edge depends on the pad, so pad 3 gives 103 and a menu anchored to another pad
        // would be noticed.
        browse.padAnchor = [](int pad, int& left, int& top) {
            left = 100 + pad;
            top = 50;
        };
        // Tracks/ Funk/ (Groove.trk, Deep/ (Sub.trk)) House/
        test::MakeTrackFile(temp.Path() / "Tracks" / "Funk", "Groove");
        test::MakeTrackFile(temp.Path() / "Tracks" / "Funk" / "Deep", "Sub");
        fs::create_directories(temp.Path() / "Tracks" / "House");
        browse.SetBrowseFolder(3, temp.Folder() + "Tracks/");
    }
    // The program folder is not held by the fixture, so it must not go on naming this test's
    // temporary folder.
    void TearDown() override { SetProgDir(""); }
    // A menu step that picks the entry with this text.
    static std::function<void(CQuickBrowseMenuModel&)> Pick(const std::string& text) {
        // The text is captured by value because the step runs long after the caller's string is
        // gone. If the entry is missing, the assertion leaves the lambda before Choose, so no
        // wrong index is passed.
        return [text](CQuickBrowseMenuModel& m) {
            const auto& e = m.Entries();
            auto at = std::find(e.begin(), e.end(), text);
            ASSERT_NE(at, e.end()) << text;
            m.Choose(int(at - e.begin()));
        };
    }

    TempFolder temp;
    CPreferences prefs;
    CRealTimeDSPPresets presets;
    CMixCommands mix;
    ScriptedRunner runner;
    CTrackFinder finder;
    // Declared after mix and finder because it is built from them; members are destroyed in
    // reverse, so it also goes before them.
    CQuickBrowse browse{mix, finder};
    std::vector<int> selected;
};

TEST_F(QuickBrowseTest, FoldersAreWalkedAndAFileComesIntoThePad) {
    bool menuWasActive = false;
    auto first = [&](CQuickBrowseMenuModel& m) {
        menuWasActive = browse.popupMenuActive;
        EXPECT_EQ(m.Left(), 103);
        EXPECT_EQ(m.Top(), 50);
        Pick("[Funk]")(m);
    };
    // One step for each menu: Tracks to Funk, down to Deep, back up to Funk, then the file.
    // Choosing a folder opens another menu, and choosing a file ends the walk.
    runner.menus = {first, Pick("[Deep]"), Pick("[..]"), Pick("Groove.trk")};
    int shownTitle = 0;
    browse.showMixTitleAndTempo = [&] { ++shownTitle; };
    browse.QuickBrowse(3);
    EXPECT_TRUE(menuWasActive);
    EXPECT_FALSE(browse.popupMenuActive);
    EXPECT_EQ(browse.currentTrackIndex, 3);
    ASSERT_EQ(runner.menuEntries.size(), 4u);
    EXPECT_EQ(runner.menuEntries[0], (Strings{"[..]", "[Funk]", "[House]"}));
    EXPECT_EQ(runner.menuEntries[1], (Strings{"[..]", "[Deep]", "Groove.trk"}));
    EXPECT_EQ(runner.menuEntries[2], (Strings{"[..]", "Sub.trk"}));
    // Going up from Deep must land in Funk again, so the fourth menu equals the second.
    EXPECT_EQ(runner.menuEntries[3], runner.menuEntries[1]);
    // The pad's browse folder is where the walk ended.
    EXPECT_EQ(browse.BrowseFolder(3), temp.Folder() + "Tracks/Funk/");
    CSong& song = *mix.Song();
    ASSERT_FALSE(song.IsSlotEmpty(3));
    EXPECT_EQ(song.slotTrack[3]->path, temp.Folder() + "Tracks/Funk/Groove.trk");
    EXPECT_EQ(song.modified, 1);
    EXPECT_EQ(shownTitle, 1);
    EXPECT_EQ(selected.back(), 3);
}

TEST_F(QuickBrowseTest, ClosingWithoutAChoiceChangesNothing) {
    runner.menus = {[](CQuickBrowseMenuModel& m) { m.Close(); }};
    browse.QuickBrowse(3);
    // Just one menu was opened: a close without a choice ends the loop instead of showing the
    // folder again.
    EXPECT_EQ(runner.menuEntries.size(), 1u);
    EXPECT_TRUE(mix.Song()->IsSlotEmpty(3));
    EXPECT_EQ(browse.BrowseFolder(3), temp.Folder() + "Tracks/");
    EXPECT_FALSE(browse.popupMenuActive);
}

TEST_F(QuickBrowseTest, MessagesForTheRootAMissingFolderAndABadFile) {
    struct Case {
        const char* what;
        std::string item;     // the entry chosen, or "" to open the menu
        std::string folder;   // the pad's browse folder
        std::string caption;  // the message expected
        size_t notices;
    };
    Touch(temp.Path() / "Tracks" / "Broken.trk", "not a track");
    const Case cases[] = {
        {"up from the root", "[..]", "/", "Korvan Studio Error Message #22", 0},
        {"a folder that is gone", "", temp.Folder() + "Gone/", "", 1},
        {"a file that is no track", "Broken.trk", temp.Folder() + "Tracks/",
         "Korvan Studio Error Message #21", 0},
    };
    // The cases share one pad and song, so each sets the folder anew and clears the notices, and
    // the boxes are captured afresh. Every case must leave the slot empty for the next.
    for (const Case& c : cases) {
        browse.SetBrowseFolder(3, c.folder);
        CapturedBoxes boxes;
        runner.shown.clear();
        // A named item goes straight to Choice without a menu; an empty one runs QuickBrowse,
        // since a missing folder is noticed when its entries are listed.
        if (c.item.empty())
            browse.QuickBrowse(3);
        else
            EXPECT_EQ(browse.Choice(3, c.item), CQuickBrowse::Outcome::done) << c.what;
        if (!c.caption.empty()) {
            ASSERT_FALSE(boxes.boxes.empty()) << c.what;
            EXPECT_EQ(boxes.boxes.back().caption, c.caption) << c.what;
        }
        size_t notices = 0;
        // Each comparison adds 1 or 0, so this counts the matching notices.
        for (const auto& s : runner.shown) notices += s == "Missing Track Directory";
        EXPECT_EQ(notices, c.notices) << c.what;
        EXPECT_TRUE(mix.Song()->IsSlotEmpty(3)) << c.what;
        // A failure leaves the pad's folder as it was, even one that is gone.
        EXPECT_EQ(browse.BrowseFolder(3), c.folder) << c.what;
    }
    // A folder without tracks still offers the way up.
    fs::create_directories(temp.Path() / "Empty");
    browse.SetBrowseFolder(3, temp.Folder() + "Empty/");
    runner.menuEntries.clear();
    browse.QuickBrowse(3);
    ASSERT_EQ(runner.menuEntries.size(), 1u);
    EXPECT_EQ(runner.menuEntries[0], Strings{"[..]"});
    // A stored folder from another system is found again on the disk.
    browse.SetBrowseFolder(3, "C:" + temp.Folder() + "TRACKS\\funk\\");
    // The drive prefix is dropped, backslashes become slashes, and each name takes its spelling on
    // the disk: "TRACKS\funk\" reads back as "Tracks/Funk/".
    EXPECT_EQ(browse.BrowseFolder(3), temp.Folder() + "Tracks/Funk/");
}

}  // namespace
}  // namespace korvan
