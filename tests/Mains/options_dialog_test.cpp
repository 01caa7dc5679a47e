/*
 * Drives COptionsDialog against a temporary folder tree, with the process-wide preferences and
 * settings exchanged for the length of each fixture test. The dialog reaches the program through a
 * COptionsDialogHost, whose callbacks count mixer reopenings and song updates so a test can tell
 * what was set off. Edits go straight into the shared preferences while the dialog is open; the
 * song's copy is what Cancel returns to and what Ok brings up to date. The host has to be filled
 * before a dialog is built, because opening already lists folders and may show a message. The last
 * test checks SamePlaceOnDrive() on plain paths, without the fixture.
 */
#include "Mains/options_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Engine/performance.h"
#include "Engine/preferences.h"
#include "Mains/object_file.h"
#include "Mains/preferences.h"
#include "file_box_fixtures.h"
#include "platform/process_settings.h"
#include "platform/user_folders.h"
#include "support/captured_boxes.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using test::CapturedBoxes;
using test::ScriptedRunner;
using test::TempFolder;

// prog/ is the program folder with Drivers/, Tracks/, Mixes/ and Export/;
// other/ a second fixed drive and cd/ a CD-ROM, both given as drives.
class OptionsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both globals are saved before anything below changes them, since TearDown() copies them
        // back. CopyFrom() leaves prefsVersion alone, so that one field is not carried over.
        savedPrefs.CopyFrom(GetPreferences());
        savedSettings = GetProcessSettings();
        // The mix folders differ in case on purpose: a sort by byte value would put Beta and Sets
        // before archive.
        for (const char* sub :
             {"Drivers", "Tracks", "Mixes/Sets", "Mixes/archive", "Mixes/Beta", "Export"})
            fs::create_directories(temp.Path() / "prog" / sub);
        fs::create_directories(temp.Path() / "other");
        fs::create_directories(temp.Path() / "cd");
        // Folders end in a slash throughout, so they can be extended by plain concatenation and
        // compared with what Folder() returns.
        prog = temp.Folder() + "prog/";
        // The user's settings folder, where the preferences are saved.
        fs::create_directories(temp.Path() / "config");
        ::setenv("KORVAN_CONFIG_DIR", (temp.Path() / "config").c_str(), 1);
        CPreferences& prefs = GetPreferences();
        prefs.ResetToDefaults();
        // Entries 0 to 15 belong to the pads, 17 to the mixes and 18 to the exports. Entry 16 has
        // no button in these tests and keeps its default.
        for (int i = 0; i < 16; ++i) prefs.folders[size_t(i)] = prog + "Tracks/";
        prefs.folders[17] = prog + "Mixes/";
        prefs.folders[18] = prog + "Export/";
        // Taken after the folders are set, so it equals the preferences a dialog opens with; a
        // copy made earlier would have Cancel bring back the default folders.
        songCopy.CopyFrom(prefs);

        // DriveSelection() and ChooseDrive() count in this order: 0 is the root, 1 is other/ and 2
        // is cd/. Because "/" is a prefix of both other roots, a search that took the first
        // fitting root would put their folders on drive 0.
        drives = {{"/", "", "ext4", DriveType::fixed},
                  {temp.Folder() + "other/", "/dev/sdb1", "ext4", DriveType::fixed},
                  {temp.Folder() + "cd/", "/dev/sr0", "iso9660", DriveType::cdRom}};
        host.progDir = prog;
        // The host gets addresses of fixture members, so the fixture has to outlive each dialog.
        // Dialogs are locals of the test bodies and end first.
        host.runner = &runner;
        host.songCopy = &songCopy;
        // Counts the call and takes the current preferences, so a test can check both that the
        // song was told and what it received.
        host.songTakesPreferences = [this] {
            ++songTook;
            songCopy.CopyFrom(GetPreferences());
        };
        host.mixFolder = &mixFolder;
        host.listPerformance = &listObject;
        host.reopenMixer = [this] { ++reopened; };
        // Reads the member when it is called, so a drive appended after SetUp() is seen too.
        host.drives = [this] { return drives; };
    }
    // GoogleTest runs this after a failed assertion as well, so changed globals do not reach the
    // next test.
    void TearDown() override {
        ::unsetenv("KORVAN_CONFIG_DIR");
        GetPreferences().CopyFrom(savedPrefs);
        GetProcessSettings() = savedSettings;
    }

    TempFolder temp;
    std::string prog;
    ScriptedRunner runner;
    CPreferences songCopy, savedPrefs;
    CProcessSettings savedSettings;
    CPerformance listObject;
    std::vector<CDrive> drives;
    // A marker that is no path, which tells an untouched mix folder from one that was emptied or
    // set to a default.
    std::string mixFolder = "unchanged";
    // Declared after the objects it points at, so it is destroyed before them.
    COptionsDialogHost host;
    // Counters and not flags, so that a second, unwanted call would show as well.
    int songTook = 0, reopened = 0;
};

TEST_F(OptionsDialogTest, OpeningShowsThePreferencesAndListsTheMixesFolder) {
    CPreferences& prefs = GetPreferences();
    // These three values are the opposites of the defaults, so a dialog that showed defaults would
    // fail. trackNameBubbles stays at its default of 1 and has to show as checked.
    prefs.helpBubbles = 0;
    prefs.usePadPans = 0;
    // The longRelease box is the inverse of this field: 1 shows it unchecked, and toggling it
    // while the field is 0 stores 1.
    prefs.cutOnStop = 1;
    // Gives the folder list something to leave out; without a file here the list check would not
    // show that files are skipped.
    test::Touch(temp.Path() / "prog" / "Mixes" / "demo.mix");
    COptionsDialog dialog(host);
    EXPECT_TRUE(dialog.Checked(COptionsDialog::trackNameBubbles));
    EXPECT_FALSE(dialog.Checked(COptionsDialog::helpBubbles));
    EXPECT_FALSE(dialog.Checked(COptionsDialog::autoPanning));
    EXPECT_FALSE(dialog.Checked(COptionsDialog::longRelease));  // voices are cut
    EXPECT_EQ(dialog.Selected(), COptionsDialog::kMixesButton);
    EXPECT_EQ(dialog.Folder(), prog + "Mixes/");
    // Sub-folders only, ".." first, the rest without regard to case.
    EXPECT_EQ(dialog.FolderList(),
              (std::vector<std::string>{"[..]", "[archive]", "[Beta]", "[Sets]"}));
    // The program folder lies below neither other/ nor cd/, so the root entry is its drive.
    EXPECT_EQ(dialog.DriveSelection(), 0);
    EXPECT_TRUE(runner.shown.empty());
}

TEST_F(OptionsDialogTest, ThePerformanceListIsSortedWithoutCaseAndFindsItsEntry) {
    // The .pfm files come in mixed case and out of order, and notes.txt has to be left out, as has
    // the folder made next.
    for (const char* name : {"low.pfm", "High.PFM", "Default.pfm", "notes.txt", "medium.pfm"})
        test::Touch(temp.Path() / "prog" / "Drivers" / name);
    fs::create_directories(temp.Path() / "prog" / "Drivers" / "old");
    struct Case {
        const char* perfFileName;
        int selection;
    };
    // Sorted without case the list is Default, High, low, medium, so LOW.pfm is entry 2. A name
    // that is not in the list selects entry 0, the same answer as for default.pfm.
    for (const Case& c : {Case{"default.pfm", 0}, Case{"LOW.pfm", 2}, Case{"gone.pfm", 0}}) {
        SCOPED_TRACE(c.perfFileName);
        GetPreferences().perfFileName = c.perfFileName;
        COptionsDialog dialog(host);
        EXPECT_EQ(dialog.PerformanceFiles(),
                  (std::vector<std::string>{"Default.pfm", "High.PFM", "low.pfm", "medium.pfm"}));
        EXPECT_EQ(dialog.PerformanceSelection(), c.selection);
    }
}

TEST_F(OptionsDialogTest, TheUsersOwnSettingsFilesAreListedWithTheProgramsOnceEach) {
    // The two voice counts, 7 for the user's file and 21 for the program's, tell which file was
    // really read.
    CPerformance mine;
    mine.maxVoices = 7;
    ASSERT_EQ(SaveObjectFile((temp.Path() / "config" / "Mine.pfm").string(), mine), 1);
    CPerformance program;
    program.maxVoices = 21;
    // mine.pfm differs from the user's Mine.pfm only in case, so both make one entry, listed in
    // the user's spelling.
    for (const char* name : {"mine.pfm", "Stage.pfm"})
        ASSERT_EQ(SaveObjectFile((temp.Path() / "prog" / "Drivers" / name).string(), program), 1);
    COptionsDialog dialog(host);
    ASSERT_EQ(dialog.PerformanceFiles(), (std::vector<std::string>{"Mine.pfm", "Stage.pfm"}));
    // The user's own file is the one chosen, not the program's of that name.
    dialog.ChoosePerformanceFile(0);
    // Choosing an entry puts its settings in force at once, without waiting for Ok.
    EXPECT_EQ(GetProcessSettings().maxVoices, 7);
    dialog.ChoosePerformanceFile(1);
    EXPECT_EQ(GetProcessSettings().maxVoices, 21);
}

TEST_F(OptionsDialogTest, WithoutPerformanceFilesTheListIsEmptyAndNothingIsSaid) {
    // Set up before the dialog, so that a box shown while it opens is caught too.
    CapturedBoxes boxes;
    COptionsDialog dialog(host);
    EXPECT_TRUE(dialog.PerformanceFiles().empty());
    EXPECT_EQ(dialog.PerformanceSelection(), -1);
    // Entry 0 does not exist in an empty list. The call has to do nothing: no mixer reopened and
    // no box shown.
    dialog.ChoosePerformanceFile(0);
    EXPECT_EQ(reopened, 0);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(OptionsDialogTest, AMissingFolderIsSaidAndTheFallbackListedWithoutChangingIt) {
    CPreferences& prefs = GetPreferences();
    const std::string gone = temp.Folder() + "gone/";
    prefs.folders[17] = gone;
    prefs.folders[5] = gone;
    prefs.folders[18] = gone;
    struct Case {
        int button;
        std::string fallback;
    };
    // Exports fall back on the user's own export folder, not the program's.
    fs::create_directories(UserExportFolder());
    // The missing mixes folder has two fallbacks: the program folder when the dialog opens, but
    // Mixes/ when its button is pressed. That is why button 17 is tried again here after the
    // opening.
    const Case cases[] = {{5, prog + "Tracks/"}, {18, UserExportFolder()}, {17, prog + "Mixes/"}};
    COptionsDialog dialog(host);
    // Opening falls back on the program folder itself.
    ASSERT_EQ(runner.shown, (std::vector<std::string>{COptionsDialog::kMissingFolderCaption}));
    EXPECT_EQ(dialog.Folder(), prog);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Emptied for each button, so the single message expected below belongs to this press.
        runner.shown.clear();
        dialog.SelectFolderButton(c.button);
        EXPECT_EQ(runner.shown, (std::vector<std::string>{COptionsDialog::kMissingFolderCaption}));
        EXPECT_EQ(dialog.Selected(), c.button);
        EXPECT_EQ(dialog.Folder(), c.fallback);
        EXPECT_EQ(prefs.folders[size_t(c.button)], gone);
    }
}

TEST_F(OptionsDialogTest, StoredFoldersFromAnotherSystemAreFoundAgain) {
    // Together with the loop this builds a path like C:\tmp\x\prog\MIXES\sets, with a drive
    // letter, backslashes, the wrong case and no closing separator. All four have to be dealt with
    // to arrive at Mixes/Sets/.
    GetPreferences().folders[17] = "C:" + prog + "MIXES\\sets";
    for (char& c : GetPreferences().folders[17])
        if (c == '/') c = '\\';
    COptionsDialog dialog(host);
    EXPECT_EQ(dialog.Folder(), prog + "Mixes/Sets/");
    EXPECT_TRUE(runner.shown.empty());
}

TEST_F(OptionsDialogTest, DoubleClicksMoveTheSelectedFolderOnly) {
    CapturedBoxes boxes;
    COptionsDialog dialog(host);
    CPreferences& prefs = GetPreferences();
    // Entries are passed as the list shows them, brackets included.
    dialog.OpenFolderEntry("[Sets]");
    EXPECT_EQ(dialog.Folder(), prog + "Mixes/Sets/");
    EXPECT_EQ(prefs.folders[17], prog + "Mixes/Sets/");
    EXPECT_EQ(prefs.folders[18], prog + "Export/");
    // Two steps up: from Mixes/Sets/ to Mixes/, then to the program folder.
    dialog.OpenFolderEntry("[..]");
    dialog.OpenFolderEntry("[..]");
    EXPECT_EQ(dialog.Folder(), prog);
    EXPECT_EQ(prefs.folders[17], prog);

    // A pad's folder moves alone too.
    dialog.SelectFolderButton(3);
    EXPECT_EQ(dialog.Folder(), prog + "Tracks/");
    // Made while the dialog already shows Tracks/. Going up and back in lists the folder again,
    // which is how Funk is found.
    fs::create_directories(temp.Path() / "prog" / "Tracks" / "Funk");
    fs::create_directories(temp.Path() / "prog" / "Tracks" / "Soul");
    dialog.OpenFolderEntry("[..]");
    dialog.OpenFolderEntry("[Tracks]");
    dialog.OpenFolderEntry("[Funk]");
    // A double-click changes the selected pad alone, unlike ChooseDrive(), which sets all sixteen.
    EXPECT_EQ(prefs.folders[3], prog + "Tracks/Funk/");
    EXPECT_EQ(prefs.folders[4], prog + "Tracks/");
    EXPECT_TRUE(boxes.boxes.empty());

    // A folder gone since it was listed: message 44 and nothing changes.
    dialog.OpenFolderEntry("[..]");
    ASSERT_EQ(dialog.FolderList(), (std::vector<std::string>{"[..]", "[Funk]", "[Soul]"}));
    fs::remove_all(temp.Path() / "prog" / "Tracks" / "Soul");
    dialog.OpenFolderEntry("[Soul]");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].caption.find("#44"), std::string::npos);
    EXPECT_EQ(dialog.Folder(), prog + "Tracks/");
    EXPECT_EQ(prefs.folders[3], prog + "Tracks/");
}

TEST_F(OptionsDialogTest, UpFromTheRootCannotChangeDrives) {
    GetPreferences().folders[17] = "/";
    COptionsDialog dialog(host);
    ASSERT_EQ(dialog.Folder(), "/");
    CapturedBoxes boxes;
    // The root has no parent to move to, so message 22 is shown and both the displayed and the
    // stored folder keep their slash.
    dialog.OpenFolderEntry("[..]");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].caption.find("#22"), std::string::npos);
    EXPECT_EQ(dialog.Folder(), "/");
    EXPECT_EQ(GetPreferences().folders[17], "/");
}

TEST_F(OptionsDialogTest, ADriveChosenForAPadSetsAllSixteenAndForMixesOnlyTheMixes) {
    CPreferences& prefs = GetPreferences();
    // The program's folders at the same place on the other drive.
    const std::string otherTracks = temp.Folder() + "other/" + prog.substr(1) + "Tracks/";
    // substr(1) drops the leading slash of prog before it is appended: with prog at /tmp/x/prog/
    // this gives /tmp/x/other/tmp/x/prog/Mixes/.
    const std::string otherMixes = temp.Folder() + "other/" + prog.substr(1) + "Mixes/";
    fs::create_directories(otherTracks);
    fs::create_directories(otherMixes);
    COptionsDialog dialog(host);
    dialog.SelectFolderButton(3);
    dialog.ChooseDrive(1);
    EXPECT_EQ(dialog.Folder(), otherTracks);
    EXPECT_EQ(dialog.DriveSelection(), 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(prefs.folders[size_t(i)], otherTracks) << i;
    EXPECT_EQ(prefs.folders[17], prog + "Mixes/");

    dialog.SelectFolderButton(17);
    dialog.ChooseDrive(1);
    EXPECT_EQ(prefs.folders[17], otherMixes);
    // Choosing a drive for the mixes must not disturb what was chosen for the pads before.
    EXPECT_EQ(prefs.folders[0], otherTracks);
    EXPECT_EQ(prefs.folders[18], prog + "Export/");

    // On the CD-ROM the program's own place; without it, the root.
    const std::string cdTracks = temp.Folder() + "cd/Korvan Studio/Tracks/";
    fs::create_directories(cdTracks);
    dialog.SelectFolderButton(0);
    dialog.ChooseDrive(2);
    // Button 0 was selected, yet the last pad has moved too.
    EXPECT_EQ(prefs.folders[15], cdTracks);
    // cd/ holds nothing but Korvan Studio/Tracks/, so the exports have no place of their own there
    // and get the drive's root.
    dialog.SelectFolderButton(18);
    dialog.ChooseDrive(2);
    EXPECT_EQ(dialog.Folder(), temp.Folder() + "cd/");
    EXPECT_EQ(prefs.folders[18], temp.Folder() + "cd/");
}

TEST_F(OptionsDialogTest, ADriveThatCannotBeListedIsSaidAndTheFolderStays) {
    // Listed as a drive but not created on disk, so reading it fails. It follows the three drives
    // of SetUp() and therefore has index 3.
    drives.push_back({temp.Folder() + "unplugged/", "/dev/sdc1", "vfat", DriveType::removable});
    COptionsDialog dialog(host);
    CapturedBoxes boxes;
    dialog.ChooseDrive(3);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].caption.find("#44"), std::string::npos);
    EXPECT_EQ(dialog.Folder(), prog + "Mixes/");
    EXPECT_EQ(dialog.DriveSelection(), 0);
    EXPECT_EQ(GetPreferences().folders[17], prog + "Mixes/");
}

TEST_F(OptionsDialogTest, CancelTakesTheFoldersBackButKeepsAChosenPerformanceFile) {
    CPerformance low;
    low.SetLow();
    ASSERT_EQ(SaveObjectFile(prog + "Drivers/low.pfm", low), 1);
    // The low set stores 0 here, so starting from 1 makes the effect of choosing the file visible.
    GetProcessSettings().use44k = 1;
    COptionsDialog dialog(host);
    dialog.OpenFolderEntry("[Sets]");
    dialog.SelectFolderButton(2);
    dialog.ChooseDrive(2);  // the CD's root for all pads
    dialog.ToggleCheckBox(COptionsDialog::helpBubbles);
    // low.pfm is the one file in the list. Settings, list object and mixer all change here, before
    // Cancel.
    dialog.ChoosePerformanceFile(0);
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(GetProcessSettings().use44k, 0);
    EXPECT_EQ(listObject.latencyMax, 36);
    dialog.Cancel();
    EXPECT_EQ(dialog.Result(), COptionsDialog::kCancel);
    const CPreferences& prefs = GetPreferences();
    // Folders and check boxes go back to the song's copy. The performance file name stays, because
    // its settings were already put in force when it was chosen.
    EXPECT_EQ(prefs.folders, songCopy.folders);
    EXPECT_EQ(prefs.helpBubbles, 1);
    EXPECT_EQ(prefs.perfFileName, "low.pfm");
    EXPECT_EQ(GetProcessSettings().use44k, 0);
    // On Cancel the song's copy is the source, so the song is not asked to take anything.
    EXPECT_EQ(songTook, 0);
    EXPECT_EQ(mixFolder, "unchanged");
}

TEST_F(OptionsDialogTest, OkGivesTheSongThePreferencesAndWritesNothing) {
    // SavePreferences() writes nothing while no song is loaded, so without this line the missing
    // file checked at the end would prove nothing.
    GetProcessSettings().songLoaded = 1;
    COptionsDialog dialog(host);
    dialog.OpenFolderEntry("[Sets]");
    dialog.ToggleCheckBox(COptionsDialog::trackNameBubbles);
    dialog.ToggleCheckBox(COptionsDialog::longRelease);
    dialog.Ok();
    EXPECT_EQ(dialog.Result(), COptionsDialog::kOk);
    const CPreferences& prefs = GetPreferences();
    EXPECT_EQ(prefs.trackNameBubbles, 0);
    // The longRelease box was toggled from on to off, which stores 1 in the inverse field.
    EXPECT_EQ(prefs.cutOnStop, 1);
    EXPECT_EQ(prefs.helpBubbles, 1);
    EXPECT_EQ(songTook, 1);
    EXPECT_EQ(songCopy.cutOnStop, 1);
    // The folder reached by double-click is handed to the host's mix folder on Ok.
    EXPECT_EQ(mixFolder, prog + "Mixes/Sets/");
    EXPECT_FALSE(fs::exists(PreferencesFilePath(prog)));
}

TEST_F(OptionsDialogTest, SaveAsMyDefaultsWritesThePreferencesFile) {
    // Needed for the file to be written at all.
    GetProcessSettings().songLoaded = 1;
    COptionsDialog dialog(host);
    dialog.OpenFolderEntry("[Sets]");
    dialog.ToggleCheckBox(COptionsDialog::autoPanning);
    // Has the effects of Ok, closing the dialog and updating the song and mix folder, and writes
    // the file as well.
    dialog.SaveAsMyDefaults();
    EXPECT_EQ(dialog.Result(), COptionsDialog::kOk);
    EXPECT_EQ(songTook, 1);
    EXPECT_EQ(mixFolder, prog + "Mixes/Sets/");
    // What a restart reads back.
    GetPreferences().ResetToDefaults();
    std::string startMixes;
    LoadPreferences(prog, startMixes);
    EXPECT_EQ(startMixes, prog + "Mixes/Sets/");
    // ResetToDefaults() had put this back to 1, so the 0 can only come from the file.
    EXPECT_EQ(GetPreferences().usePadPans, 0);
}

TEST_F(OptionsDialogTest, FactoryDefaultsShowTheProgramsFoldersAndTheDefaultChecks) {
    CPreferences& prefs = GetPreferences();
    prefs.trackNameBubbles = 0;
    prefs.cutOnStop = 1;
    prefs.folders[17] = prog + "Mixes/Sets/";
    CPerformance medium;
    medium.SetMedium();
    ASSERT_EQ(SaveObjectFile(prog + "Drivers/default.pfm", medium), 1);
    COptionsDialog dialog(host);
    ASSERT_EQ(dialog.Folder(), prog + "Mixes/Sets/");
    // Moves the selection off the mixes button, so that its return there is seen.
    dialog.SelectFolderButton(18);
    dialog.LoadFactoryDefaults();
    EXPECT_TRUE(dialog.Checked(COptionsDialog::trackNameBubbles));
    EXPECT_TRUE(dialog.Checked(COptionsDialog::longRelease));
    EXPECT_EQ(dialog.Selected(), COptionsDialog::kMixesButton);
    EXPECT_EQ(dialog.Folder(), prog + "Mixes/");
    EXPECT_EQ(prefs.folders[3], prog + "Tracks/");
    // Lower case, where a merely reset CPreferences holds "Default.pfm".
    EXPECT_EQ(prefs.perfFileName, "default.pfm");
    EXPECT_EQ(dialog.PerformanceFiles(), (std::vector<std::string>{"default.pfm"}));
    EXPECT_EQ(dialog.PerformanceSelection(), 0);
    // The default settings are in force, without the mixer being reopened.
    EXPECT_EQ(GetProcessSettings().latencyMax, 24);
    EXPECT_EQ(reopened, 0);
    EXPECT_FALSE(dialog.IsDone());
}

TEST(SamePlaceOnDrive, KeepsThePlaceBelowTheDrive) {
    const std::vector<CDrive> drives = {{"/", "", "", DriveType::fixed},
                                        {"/media/usb/", "", "", DriveType::removable}};
    struct Case {
        const char* folder;
        const char* root;
        const char* expected;
    };
    // The root of the drive that holds the folder is taken off and the rest put below the new
    // root: /media/usb/korvan/Mixes/ moved to "/" becomes /korvan/Mixes/. Had "/" been taken for
    // its drive, media/usb/ would have stayed in the path. Moving to the same drive returns the
    // folder as it was, and a bare root becomes the new root.
    const Case cases[] = {
        {"/opt/korvan/Tracks/", "/media/usb/", "/media/usb/opt/korvan/Tracks/"},
        {"/media/usb/korvan/Mixes/", "/", "/korvan/Mixes/"},
        {"/media/usb/korvan/Mixes/", "/media/usb/", "/media/usb/korvan/Mixes/"},
        {"/", "/media/usb/", "/media/usb/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SamePlaceOnDrive(c.folder, c.root, drives), c.expected) << c.folder;
}

}  // namespace
}  // namespace korvan
