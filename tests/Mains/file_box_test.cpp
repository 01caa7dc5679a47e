/*
 * Exercises the file box model against a small folder tree on disk, and at the end through its
 * drawn view. Most tests build options with the fixture's Open or Save, hand them to a
 * CFileBoxModel, drive it with calls such as SetFileNameText and Accept, and read back its folder,
 * its lists and its result. Accept has several outcomes the tests tell apart: it can finish the
 * box, move it to another folder, change the filter, or raise a question that must be answered
 * first. The last test runs the same model under a dialog runner with injected mouse clicks.
 */
#include "Mains/file_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mains/dialog_runner.h"
#include "file_box_fixtures.h"

namespace korvan {
namespace {

using test::TempFolder;
using test::Touch;
using Strings = std::vector<std::string>;

// Filter text is pairs of description and patterns split by "|", closed by an extra "|"; ";"
// separates patterns within a pair.
constexpr const char* kMixFilter = "Mix Files (*.mix)|*.mix||";
constexpr const char* kTrackFilter = "Track and Wav files (*.trk or *.wav)|*.trk;*.wav||";

// root/ Alpha/ (x.mix, Deep/) beta/ a.mix B.MIX c.trk d.WAV notes.txt .hidden.mix
class FileBoxTest : public ::testing::Test {
  protected:
    // The tree must exist before a model is built, because the tests read the lists straight after
    // construction.
    void SetUp() override {
        const auto& p = temp.Path();
        // Touch creates the parent folder too, so Alpha comes into being here.
        Touch(p / "Alpha" / "x.mix");
        std::filesystem::create_directories(p / "Alpha" / "Deep");
        std::filesystem::create_directories(p / "beta");
        // The names are chosen to tell rules apart: by byte value "B.MIX" would sort before
        // "a.mix", and ".hidden.mix" passes "*.mix", so only the rule for hidden files can keep it
        // out.
        for (const char* name : {"a.mix", "B.MIX", "c.trk", "d.WAV", "notes.txt", ".hidden.mix"})
            Touch(p / name);
    }
    // Sets no default extension; a test that needs one adds it to the returned copy.
    CFileBoxOptions Open(const char* filter) const {
        CFileBoxOptions o;
        o.kind = CFileBoxOptions::Kind::open;
        o.filter = filter;
        o.firstFolder = temp.Folder();
        return o;
    }
    // With overwritePrompt on, a name that already exists raises the question instead of finishing
    // the box, so tests expecting an immediate finish must type a new name or switch it off.
    CFileBoxOptions Save() const {
        CFileBoxOptions o;
        o.kind = CFileBoxOptions::Kind::save;
        o.filter = kMixFilter;
        o.defaultExtension = "*.mix";
        o.firstFolder = temp.Folder();
        o.overwritePrompt = true;
        return o;
    }
    // Built before SetUp runs. The folder name holds the process id and test name, so tests
    // running in separate processes do not share files.
    TempFolder temp;
};

TEST(FileFilter, LinesAndPatternsOfTheFilterText) {
    auto filters = ParseFileFilter(kTrackFilter);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].description, "Track and Wav files (*.trk or *.wav)");
    EXPECT_EQ(filters[0].patterns, (Strings{"*.trk", "*.wav"}));
    filters = ParseFileFilter("Mix Files (*.mix)|*.mix|All Files (*.*)|*.*||");
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[1].patterns, Strings{"*.*"});

    struct Case {
        const char *name, *pattern;
        bool matches;
    };
    // "*.*" matches even a name without a dot, while "?" stands for exactly one character:
    // "take1.wav" fits "take?.wav", "take12.wav" is one too long.
    const Case cases[] = {
        {"a.mix", "*.mix", true},
        {"A.MIX", "*.mix", true},
        {"a.mix.bak", "*.mix", false},
        {"amix", "*.mix", false},
        {"track", "*.*", true},
        {"take1.wav", "take?.wav", true},
        {"take12.wav", "take?.wav", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name;
}

TEST_F(FileBoxTest, ListsFoldersAndTheFilesThatPassTheFilter) {
    CFileBoxModel box(Open(kMixFilter));
    EXPECT_EQ(box.Folder(), temp.Folder());
    EXPECT_EQ(box.Folders(), (Strings{"..", "Alpha", "beta"}));
    // Letter case counts for neither the filter nor the order; hidden files stay hidden.
    EXPECT_EQ(box.Files(), (Strings{"a.mix", "B.MIX"}));

    CFileBoxModel tracks(Open(kTrackFilter));
    EXPECT_EQ(tracks.Files(), (Strings{"c.trk", "d.WAV"}));
    // A pattern typed into the name field becomes the filter; the box stays open.
    tracks.SetFileNameText("*.txt");
    // The pattern is consumed: the list changes and the name field is left empty.
    tracks.Accept();
    EXPECT_FALSE(tracks.IsDone());
    EXPECT_EQ(tracks.Files(), Strings{"notes.txt"});
    EXPECT_EQ(tracks.FileNameText(), "");
    // Choosing a filter again drops the typed one.
    tracks.ChooseFilter(0);
    EXPECT_EQ(tracks.Files(), (Strings{"c.trk", "d.WAV"}));
}

TEST_F(FileBoxTest, NavigatesFoldersUpAndAcrossDrives) {
    CFileBoxModel box(Open(kMixFilter));
    ASSERT_TRUE(box.OpenFolder("Alpha"));
    EXPECT_EQ(box.Folder(), temp.Folder() + "Alpha/");
    EXPECT_EQ(box.Folders(), (Strings{"..", "Deep"}));
    EXPECT_EQ(box.Files(), Strings{"x.mix"});
    ASSERT_TRUE(box.OpenFolder(".."));
    EXPECT_EQ(box.Folder(), temp.Folder());
    // A folder that cannot be listed leaves the box where it was, with a notice.
    EXPECT_FALSE(box.OpenFolder("gone"));
    EXPECT_EQ(box.Folder(), temp.Folder());
    EXPECT_FALSE(box.Notice().empty());
    // Refused although two levels up can be listed, so this is not the missing folder case again.
    EXPECT_FALSE(box.OpenFolder("../.."));

    // The first drive's root is the beta folder, which gives the test a drive it can open without
    // real hardware.
    box.SetDrives({CDrive{temp.Folder() + "beta/", "/dev/sr0", "iso9660", DriveType::cdRom},
                   CDrive{"/", "/dev/sda1", "ext4", DriveType::fixed}});
    ASSERT_TRUE(box.ChooseDrive(0));
    EXPECT_EQ(box.Folder(), temp.Folder() + "beta/");
    // A successful move clears the notice left by the failed OpenFolder above.
    EXPECT_TRUE(box.Notice().empty());
    ASSERT_TRUE(box.ChooseDrive(1));
    EXPECT_EQ(box.Folder(), "/");
    // The root has nothing above it.
    EXPECT_TRUE(box.Folders().empty() || box.Folders().front() != "..");
    EXPECT_FALSE(box.GoUp());
    // Two drives were set, so index 2 is just past the end.
    EXPECT_FALSE(box.ChooseDrive(2));

    // A first folder that is gone starts the box somewhere that can be listed.
    CFileBoxOptions gone = Open(kMixFilter);
    gone.firstFolder = temp.Folder() + "nothing/here/";
    CFileBoxModel fallback(gone);
    EXPECT_FALSE(fallback.Folder().empty());
    EXPECT_TRUE(fallback.Notice().empty());
}

TEST_F(FileBoxTest, TypedNamesAndPaths) {
    struct Case {
        const char* what;
        bool save;
        std::string typed;
        bool done;
        std::string chosen;  // relative to the temp folder
        std::string folderAfter;
    };
    const std::string root = temp.Folder();
    const Case cases[] = {
        {"a listed file", false, "a.mix", true, "a.mix", ""},
        {"a relative path", false, "Alpha/x.mix", true, "Alpha/x.mix", ""},
        {"an absolute path", false, root + "Alpha/x.mix", true, "Alpha/x.mix", ""},
        {"a path that climbs", false, "Alpha/../B.MIX", true, "B.MIX", ""},
        {"a name in another case", false, "A.MIX", true, "a.mix", ""},
        {"a folder goes there", false, "Alpha", false, "", "Alpha/"},
        {"a folder path goes there", false, "Alpha/Deep/", false, "", "Alpha/Deep/"},
        {"a missing file (open)", false, "zz.mix", false, "", ""},
        {"a new file (save)", true, "fresh.mix", true, "fresh.mix", ""},
        {"a new file in a missing folder", true, "nowhere/fresh.mix", false, "", ""},
        {"blanks only", false, "   ", false, "", ""},
    };
    // A new box for each case keeps a folder change from leaking into the next.
    for (const Case& c : cases) {
        CFileBoxModel box(c.save ? Save() : Open(kMixFilter));
        box.SetFileNameText(c.typed);
        box.Accept();
        EXPECT_EQ(box.IsDone(), c.done) << c.what;
        if (c.done) {
            EXPECT_EQ(box.Result(), CFileBoxModel::kChosen) << c.what;
            EXPECT_EQ(box.ChosenPath(), root + c.chosen) << c.what;
        } else {
            // An empty folderAfter means the box must still be in the starting folder.
            EXPECT_EQ(box.Folder(), root + c.folderAfter) << c.what;
            EXPECT_TRUE(box.ChosenPath().empty()) << c.what;
        }
    }
}

TEST_F(FileBoxTest, DefaultExtensionIsAddedToANameWithoutOne) {
    struct Case {
        const char* defaultExtension;
        const char* typed;
        const char* chosen;
    };
    // None of these targets exists in the tree, so Save's overwrite prompt stays out of the way.
    // "live.old" keeps its own extension, and for "Alpha/set" the extension goes on the last part
    // of the path.
    const Case cases[] = {
        {"*.mix", "live", "live.mix"}, {".mix", "live", "live.mix"},
        {"mix", "live", "live.mix"},   {"*.mix", "live.old", "live.old"},
        {"", "live", "live"},          {"*.mix", "Alpha/set", "Alpha/set.mix"},
    };
    for (const Case& c : cases) {
        CFileBoxOptions o = Save();
        o.defaultExtension = c.defaultExtension;
        CFileBoxModel box(o);
        box.SetFileNameText(c.typed);
        box.Accept();
        ASSERT_TRUE(box.IsDone()) << c.typed;
        EXPECT_EQ(box.ChosenPath(), temp.Folder() + c.chosen) << c.defaultExtension;
    }
    // An open box finds the existing file through the default extension.
    CFileBoxOptions o = Open(kMixFilter);
    o.defaultExtension = ".mix";
    CFileBoxModel open(o);
    open.SetFileNameText("a");
    open.Accept();
    ASSERT_TRUE(open.IsDone());
    EXPECT_EQ(open.ChosenPath(), temp.Folder() + "a.mix");
}

TEST_F(FileBoxTest, ReplacingAFileWaitsForYes) {
    CFileBoxModel box(Save());
    box.SetFileNameText("a");
    box.Accept();
    // The default extension is applied before the check for an existing file: "a" becomes "a.mix",
    // which SetUp created.
    ASSERT_TRUE(box.AskingOverwrite());
    EXPECT_FALSE(box.IsDone());
    EXPECT_NE(box.OverwriteQuestion().find(temp.Folder() + "a.mix"), std::string::npos);
    // OK while the question waits does nothing.
    box.Accept();
    EXPECT_TRUE(box.AskingOverwrite());
    // No returns to the box with the typed name kept, which is why the later Accept calls can ask
    // again without retyping.
    box.AnswerOverwrite(false);
    EXPECT_FALSE(box.IsDone());
    EXPECT_FALSE(box.AskingOverwrite());
    EXPECT_TRUE(box.ChosenPath().empty());

    // Escape answers No, Enter Yes.
    box.Accept();
    box.OnEscape();
    // Escape reached only the question; taken by the box itself, it would have cancelled and
    // finished it.
    EXPECT_FALSE(box.IsDone());
    box.Accept();
    box.OnEnter();
    ASSERT_TRUE(box.IsDone());
    EXPECT_EQ(box.ChosenPath(), temp.Folder() + "a.mix");

    // Without the prompt an existing file is taken at once.
    CFileBoxOptions o = Save();
    o.overwritePrompt = false;
    CFileBoxModel plain(o);
    plain.SetFileNameText("B.MIX");
    plain.Accept();
    EXPECT_FALSE(plain.AskingOverwrite());
    ASSERT_TRUE(plain.IsDone());
    EXPECT_EQ(plain.ChosenPath(), temp.Folder() + "B.MIX");
}

TEST_F(FileBoxTest, CancelEndsWithoutAChoice) {
    for (bool escape : {false, true}) {
        CFileBoxModel box(Open(kMixFilter));
        box.SelectFile("a.mix");
        EXPECT_EQ(box.FileNameText(), "a.mix");
        if (escape)
            box.OnEscape();
        else
            box.Cancel();
        ASSERT_TRUE(box.IsDone());
        EXPECT_EQ(box.Result(), CFileBoxModel::kCancelled);
        EXPECT_TRUE(box.ChosenPath().empty());
        // A closed box takes nothing more.
        box.Accept();
        // SelectFile had put an existing file in the name field, so an Accept that still worked
        // would have turned this into kChosen.
        EXPECT_EQ(box.Result(), CFileBoxModel::kCancelled);
    }
}

TEST_F(FileBoxTest, CheckBoxRemembersWhetherItWasClicked) {
    CFileBoxOptions o = Save();
    o.optionsTitle = "Save Options";
    o.checkBoxText = "Copy Sounds to this Directory.";
    o.checked = true;
    CFileBoxModel box(o);
    EXPECT_TRUE(box.HasCheckBox());
    EXPECT_TRUE(box.Checked());
    EXPECT_FALSE(box.CheckBoxTouched());
    // Checked starts from the options, while CheckBoxTouched records a change made in the box, so
    // a preset tick can be told from a chosen one.
    box.SetChecked(false);
    EXPECT_FALSE(box.Checked());
    EXPECT_TRUE(box.CheckBoxTouched());
    CFileBoxModel none(Save());
    EXPECT_FALSE(none.HasCheckBox());
}

TEST_F(FileBoxTest, TheViewAnswersClicksOnTheHost) {
    test::HostedBoxes hosted;
    // The host is created only when the window and display opened; without this stop the next line
    // would dereference a null pointer.
    ASSERT_TRUE(hosted.ok);
    CHostDialogRunner runner(*hosted.host);

    CFileBoxModel open(Open(kMixFilter));
    // This only installs a frame hook, so it must come before Run. The first item is clicked at
    // frame 5 and the second at frame 10; past frame 300 the hook presses Escape so that a missed
    // click does not leave the box open.
    hosted.ClickInTurn({"file:B.MIX", "ok"});
    runner.Run(open);
    // True means the item was drawn and its click was sent, not that the box acted on it, hence
    // the checks on the model below.
    EXPECT_EQ(hosted.clicked, (std::vector<bool>{true, true}));
    ASSERT_TRUE(open.IsDone());
    EXPECT_EQ(open.ChosenPath(), temp.Folder() + "B.MIX");

    // Replacing a file through the question, with the options panel ticked.
    CFileBoxOptions o = Save();
    o.optionsTitle = "Save Options";
    o.checkBoxText = "Copy Sounds to this Directory.";
    CFileBoxModel save(o);
    hosted.clicked.clear();
    // The order matters: "yes" can be clicked only once "ok" has raised the question about the
    // existing a.mix.
    hosted.ClickInTurn({"check", "file:a.mix", "ok", "yes"});
    runner.Run(save);
    EXPECT_EQ(hosted.clicked, (std::vector<bool>{true, true, true, true}));
    ASSERT_TRUE(save.IsDone());
    EXPECT_EQ(save.Result(), CFileBoxModel::kChosen);
    EXPECT_EQ(save.ChosenPath(), temp.Folder() + "a.mix");
    EXPECT_TRUE(save.Checked());
    EXPECT_TRUE(save.CheckBoxTouched());

    CFileBoxModel cancelled(Open(kMixFilter));
    // Results are appended across runs, so they are cleared before each new sequence.
    hosted.clicked.clear();
    hosted.ClickInTurn({"cancel"});
    runner.Run(cancelled);
    EXPECT_EQ(cancelled.Result(), CFileBoxModel::kCancelled);
}

}  // namespace
}  // namespace korvan
