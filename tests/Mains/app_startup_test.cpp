// The studio shell in-process: a stand-in screen that records what it was
// asked, a real window under the offscreen video driver and the dummy audio
// driver, a program folder and a registry of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/direction_track.h"
#include "Engine/song.h"
#include "Engine/track.h"
#include "Engine/trk.h"
#include "Mains/first_run_help.h"
#include "Mains/korvan_app.h"
#include "Mains/main_loop.h"
#include "Mains/preferences.h"
#include "Mains/studio_file_commands.h"
#include "Mains/studio_shell.h"
#include "platform/dialog_message_boxes.h"
#include "platform/level_tables.h"
#include "platform/mixer.h"
#include "platform/paths.h"
#include "platform/process_settings.h"
#include "platform/registry.h"
#include "platform/user_folders.h"
#include "support/captured_boxes.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// Records every call in order; the results of the three loading steps are
// chosen by the test.
class CRecordingScreen : public CStudioScreen {
  public:
    // The log is held by reference and written to until the destructor runs, so it must outlive
    // the screen. The fixture owns it, and each test's app is a local that ends before the fixture
    // does.
    CRecordingScreen(std::vector<std::string>& log, int displayResult, int dataFileResult,
                     int graphicsResult)
        : log_(log),
          displayResult_(displayResult),
          dataFileResult_(dataFileResult),
          graphicsResult_(graphicsResult) {}
    // Logging the destruction lets a test compare its place in the log with ReleaseDisplay, and
    // lets the failure cases check that a refused start still gets rid of its screen.
    ~CRecordingScreen() override { log_.push_back("destroyed"); }

    // The comma operator logs the call first and then yields the chosen result, so a failing step
    // still leaves its entry. 0 lets the start go on; the failure cases pass other numbers, such
    // as 2 or 170.
    int InitDisplay() override { return Note("InitDisplay"), displayResult_; }
    int OpenDataFile() override { return Note("OpenDataFile"), dataFileResult_; }
    int LoadGraphics() override { return Note("LoadGraphics"), graphicsResult_; }
    int RestoreGraphics() override { return Note("RestoreGraphics"), 1; }
    void RestoreSplashIfLost() override {}
    void ReleaseDisplay() override { Note("ReleaseDisplay"); }
    void ReleaseDataFile() override { Note("ReleaseDataFile"); }
    CDisplay* Display() override { return nullptr; }
    CSongScreen* SongScreen() override { return nullptr; }
    int CurPage() const override { return page_; }
    bool ShowsHelp() const override { return help_; }
    void DrawMixingPage(bool help) override { Page(pageMixing, help, "DrawMixingPage"); }
    void DrawExitPage(bool help) override { Page(pageExit, help, "DrawExitPage"); }
    void DrawStudioPage(bool help) override { Page(pageStudio, help, "DrawStudioPage"); }
    void DrawMenuPage() override { Page(pageMenu, false, "DrawMenuPage"); }
    void SetPanel(int pan, int pitch, int volume, int tempo, const std::string& mixName,
                  const std::string& trackName) override {
        // The entry keeps the order pan, pitch, volume, tempo, mix name, then a bar and the track
        // name. A new mix gives "SetPanel 63 0 75 120 demo.mix" followed by "| No Track Loaded",
        // and the start-up test searches for just those pieces.
        Note("SetPanel " + std::to_string(pan) + " " + std::to_string(pitch) + " " +
             std::to_string(volume) + " " + std::to_string(tempo) + " " + mixName + " | " +
             trackName);
    }
    void DrawPanel() override {}
    void ShowMixName(const std::string& name) override { Note("ShowMixName " + name); }
    void ShowTempo(int) override {}
    void ShowStatus(const std::string& text) override { Note("ShowStatus " + text); }
    void ShowLoadingTrack(const std::string&) override {}
    void EndProgress() override {}
    void SetWaitCursor(bool on) override { Note(on ? "wait cursor" : "arrow cursor"); }
    void ShowTooltip() override {}
    // Only a key press is claimed as handled; any other message leaves handled false. The "page
    // key" entry is how a test learns that a posted key got through the main loop as far as the
    // page.
    LRESULT HandlePageMessage(uint32_t message, WPARAM, LPARAM, bool& handled) override {
        if (message == WM_KEYDOWN) Note("page key");
        handled = message == WM_KEYDOWN;
        return 0;
    }

  private:
    void Note(const std::string& what) { log_.push_back(what); }
    // Keeps the page and its help variant before logging, because CurPage() and ShowsHelp() answer
    // from them. Without that state the shell could not be tested for redrawing the same page when
    // the program is activated again. The help variant gets its own entry, "DrawMixingPage help".
    void Page(int page, bool help, const char* what) {
        page_ = page;
        help_ = help;
        Note(std::string(what) + (help ? " help" : ""));
    }
    std::vector<std::string>& log_;
    int displayResult_, dataFileResult_, graphicsResult_;
    int page_ = pageNone;
    bool help_ = false;
};

class AppStartup : public ::testing::Test {
  protected:
    // The current folder and the process settings are saved before a test can change them.
    // KORVAN_CONFIG_DIR has to be set before the flags are written, so that they land in the
    // test's own registry. The process id in the folder name keeps test processes running side by
    // side apart, and the first remove_all clears what an earlier run with the same id left.
    void SetUp() override {
        savedCwd_ = fs::current_path();
        savedSettings_ = GetProcessSettings();
        home_ = fs::temp_directory_path() / ("korvan_app_" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_ / "config");
        fs::create_directories(home_ / "prog");
        setenv("KORVAN_CONFIG_DIR", (home_ / "config").c_str(), 1);
        SetProgDir((home_ / "prog").string());
        // The help boxes would otherwise ask on stderr at the first idle step.
        for (const char* value : {"OpenMixTemplate", "PlayAndRecord", "Tips", "Export"})
            WriteRegistryFlag(kHelpSubkey, value, false);
    }
    // The current folder is put back before home_ is removed, so the process is not left standing
    // in a deleted folder. GetProcessSettings() returns a reference, so the assignment restores
    // the shared settings for the next test.
    void TearDown() override {
        fs::current_path(savedCwd_);
        GetProcessSettings() = savedSettings_;
        SetProgDir("");
        unsetenv("KORVAN_CONFIG_DIR");
        fs::remove_all(home_);
    }
    // The three results are copied into the lambda, while the log is reached through this. The
    // factory therefore stays usable after Factory() has returned, but not after the fixture has
    // gone. The defaults of 0 give a screen whose loading steps all succeed.
    CScreenFactory Factory(int display = 0, int dataFile = 0, int graphics = 0) {
        return [=, this](CMainWindow&) -> std::unique_ptr<CStudioScreen> {
            return std::make_unique<CRecordingScreen>(log, display, dataFile, graphics);
        };
    }
    // Compares whole entries, not parts: "DrawMixingPage" does not match "DrawMixingPage help",
    // and "SetPanel" alone matches nothing.
    bool Logged(const std::string& what) const {
        return std::find(log.begin(), log.end(), what) != log.end();
    }
    // Gives the place of the first matching entry, or log.size() when there is none. In an
    // EXPECT_LT a missing left entry therefore fails the check, since no index can be larger than
    // the size.
    size_t IndexOf(const std::string& what) const {
        return size_t(std::find(log.begin(), log.end(), what) - log.begin());
    }
    std::vector<std::string> log;
    fs::path home_, savedCwd_;
    CProcessSettings savedSettings_;
};

// Goes through a whole run: StartUp() sets up the screen and draws the mixing page, the main loop
// handles the init message that makes the song, and the teardown clears everything again. The
// state before the loop is checked first, because song and uiReady belong to the init message and
// not to StartUp().
TEST_F(AppStartup, StartsRunsAndTearsDownInOrder) {
    test::CapturedBoxes boxes;
    CKorvanApp app(Factory());
    ASSERT_TRUE(app.StartUp(""));
    EXPECT_EQ(app.uiCreated, 1);
    ASSERT_NE(app.UiPool(), nullptr);
    EXPECT_TRUE(app.UiPool()->HasBlock());
    EXPECT_EQ(app.UiPool()->poolBytes, CKorvanApp::kUiPoolBytes);
    // The screen is set up before anything is drawn on it.
    EXPECT_LT(IndexOf("InitDisplay"), IndexOf("OpenDataFile"));
    EXPECT_LT(IndexOf("OpenDataFile"), IndexOf("LoadGraphics"));
    EXPECT_LT(IndexOf("LoadGraphics"), IndexOf("DrawMixingPage"));
    // Nothing reaches the pages before the init message was handled.
    EXPECT_EQ(GetProcessSettings().uiReady, 0);
    EXPECT_EQ(app.Song(), nullptr);

    // The init message is the first message; a key after it reaches the page.
    app.MainWindow()->PostMessage(WM_KEYDOWN, 'E', 1);
    bool sawSong = false;
    app.MainWindow()->PostMessage(WM_USER);
    CStudioRunOptions options;
    options.quitAfterMs = 0;
    // The test sends no close message, so the loop has to end by itself through quitAfterMs. The
    // log belongs to the fixture and can still be read after the teardown.
    const int code = RunMainLoop(app, options);
    sawSong = Logged("page key");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(sawSong);
    EXPECT_TRUE(app.TornDown());
    EXPECT_EQ(GetProcessSettings().songLoaded, 0);
    EXPECT_EQ(app.Song(), nullptr);
    EXPECT_EQ(app.Synth(), nullptr);
    EXPECT_EQ(app.SongUI(), nullptr);
    EXPECT_EQ(app.UiPool(), nullptr);
    // The screen's display goes before the screen itself.
    EXPECT_LT(IndexOf("ReleaseDisplay"), IndexOf("destroyed"));
    // The new mix carries the default name and the empty track's text.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& s) {
        // rfind with position 0 can match only at the start, which makes it a prefix test. The
        // track text is searched for separately because it follows the bar.
        return s.rfind("SetPanel 63 0 75 120 demo.mix", 0) == 0 &&
               s.find("| No Track Loaded") != std::string::npos;
    }));
    // The comparison is exact. It holds for a double set from the same literal; a float holding
    // 0.15 would not compare equal.
    EXPECT_EQ(GetProcessSettings().silenceLevel, 0.15);
    EXPECT_EQ(GetProcessSettings().silenceTime, 0.035);
    // The help flags went back to the registry.
    EXPECT_EQ(ReadRegistryString(kHelpSubkey, "Tips", "missing"), "0");
}

TEST_F(AppStartup, FailuresShowTheirMessagesAndEndStartUp) {
    struct Case {
        const char* name;
        int display, dataFile, graphics;
        std::vector<std::string> texts;  // the boxes the shell adds
        int exitCode;
    } cases[] = {
        // Every refusal is exit code 1, so that a script sees it.
        {"display", 2, 0, 0, {"Error initializing DirectDraw."}, 1},
        {"32-bit display", 170, 0, 0, {}, 1},
        // The screen named the missing or shared file itself.
        {"data file missing", 0, 101, 0, {}, 1},
        {"data file shared", 0, 237, 0, {}, 1},
        {"directory damaged", 0, 111, 0, {"Trouble loading the studio's graphics files"}, 1},
        {"pictures", 0, 0, 3, {"Trouble loading the studio's graphics files"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's log is shared by all cases, so an entry such as "destroyed" from the case
        // before would otherwise satisfy this one.
        log.clear();
        test::CapturedBoxes boxes;
        {
            // The app lives in an inner block, so by the time "destroyed" is looked for, the app
            // and whatever it still owned are gone.
            CKorvanApp app(Factory(c.display, c.dataFile, c.graphics));
            EXPECT_FALSE(app.StartUp(""));
            EXPECT_EQ(app.StartUpExitCode(), c.exitCode);
            EXPECT_EQ(app.uiCreated, 0);
            EXPECT_FALSE(Logged("DrawMixingPage"));
        }
        // The test's program folder has no effect presets; that box comes first.
        ASSERT_FALSE(boxes.boxes.empty());
        EXPECT_EQ(boxes.boxes[0].text, "One or more preset Real Time Effects files are missing.");
        // Once the preset box is dropped, the rest must match c.texts one for one. For "32-bit
        // display" nothing may be left, for "pictures" exactly one box. The check for an empty
        // list above keeps this erase valid.
        boxes.boxes.erase(boxes.boxes.begin());
        // Must be an ASSERT: the loop below uses the index of c.texts on the boxes, and a shorter
        // list would be read past its end.
        ASSERT_EQ(boxes.boxes.size(), c.texts.size());
        for (size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_NE(boxes.boxes[i].text.find(c.texts[i]), std::string::npos)
                << boxes.boxes[i].text;
        EXPECT_TRUE(Logged("destroyed"));
    }
}

// Holds the instance lock itself and then starts a studio in the same process, which must be
// refused. After Release() the same start succeeds, which shows that the lock alone was the
// reason.
TEST_F(AppStartup, AnotherStudioOfTheUserIsMessage237) {
    // The user's running studio holds the lock in the user's runtime folder.
    CInstanceLock running;
    ASSERT_EQ(running.Acquire(), CInstanceLock::acquired);
    test::CapturedBoxes boxes;
    {
        CKorvanApp app(Factory());
        EXPECT_FALSE(app.StartUp(""));
        EXPECT_EQ(app.StartUpExitCode(), 1);
        EXPECT_FALSE(Logged("OpenDataFile")) << "the data file is not what tells";
    }
    ASSERT_FALSE(boxes.boxes.empty());
    // Looks at the last box, so that a box shown earlier in the start, such as the one about
    // missing presets, does not matter.
    EXPECT_EQ(boxes.boxes.back().caption, "Korvan Studio Error Message #237");
    // Once it has ended, a studio starts.
    running.Release();
    log.clear();
    CKorvanApp app(Factory());
    EXPECT_TRUE(app.StartUp(""));
    EXPECT_TRUE(Logged("OpenDataFile"));
    app.MainWindow()->SendMessage(WM_CLOSE);
}

TEST_F(AppStartup, LowMemoryAnsweredNoEndsBeforeAnySong) {
    test::CapturedBoxes boxes(false);
    CKorvanApp app(Factory());
    ASSERT_TRUE(app.StartUp(""));
    // Set after StartUp() and before the loop, because the memory question is asked while the loop
    // runs. 14 is below the 16 megabytes the box names, and the captured boxes answer No, so the
    // loop returns 1 with no song made.
    app.ramMB = 14;
    EXPECT_EQ(RunMainLoop(app, {}), 1) << "the studio did not start";
    EXPECT_EQ(app.Song(), nullptr);
    EXPECT_EQ(GetProcessSettings().uiReady, 0);
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_NE(boxes.boxes.back().text.find("16 megabytes"), std::string::npos);
}

TEST_F(AppStartup, MixThatDoesNotLoadLeavesTheEmptyMix) {
    test::CapturedBoxes boxes;
    const std::string missing = (home_ / "prog" / "Mixes" / "gone.mix").string();
    CKorvanApp app(Factory());
    ASSERT_TRUE(app.StartUp(missing));
    EXPECT_EQ(app.cmdLineMix, missing);
    // Only the init message: handle it, then look before closing.
    CMessage init;
    ASSERT_TRUE(app.MainWindow()->PeekMessage(init, true));
    ASSERT_EQ(init.message, app.InitMessage());
    // Dispatching by hand handles exactly one message and leaves the app open for the checks,
    // whereas RunMainLoop() would go on to the teardown.
    app.MainWindow()->DispatchMessage(init);
    EXPECT_TRUE(Logged("ShowStatus Loading Mix File ..."));
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes.back().text, "Error loading mix file: " + missing);
    ASSERT_NE(app.Song(), nullptr);
    // A mix that cannot be read still counts as a loaded song: the box reports the path, and the
    // empty mix stays in place, ready for use.
    EXPECT_EQ(GetProcessSettings().songLoaded, 1);
    EXPECT_EQ(GetProcessSettings().uiReady, 1);
    // Switching away while playing stops the song.
    app.Song()->playing = 1;
    // A WPARAM of 0 means that the program is losing activation, and 1 below that it is getting it
    // back. SendMessage handles the message before it returns, so the result can be checked on the
    // next line.
    app.MainWindow()->SendMessage(WM_ACTIVATEAPP, 0);
    EXPECT_EQ(app.Song()->playing, 0);
    // Coming back redraws the page in the variant it had.
    app.SongUI()->DrawMixingPage(true);
    log.clear();
    app.MainWindow()->SendMessage(WM_ACTIVATEAPP, 1);
    EXPECT_TRUE(Logged("RestoreGraphics"));
    EXPECT_TRUE(Logged("DrawMixingPage help"));
    app.MainWindow()->SendMessage(WM_CLOSE);
    EXPECT_TRUE(app.TornDown());
}

// Stopped with nothing due, the main loop may sleep until the next message;
// a playing or ringing song needs it every millisecond.
TEST_F(AppStartup, TheLoopSleepsLongOnlyWhileNothingPlays) {
    test::CapturedBoxes boxes;
    CKorvanApp app(Factory());
    ASSERT_TRUE(app.StartUp(""));
    EXPECT_EQ(app.IdleWaitMs(), kWaitLong);  // no song yet
    CMessage init;
    ASSERT_TRUE(app.MainWindow()->PeekMessage(init, true));
    app.MainWindow()->DispatchMessage(init);
    ASSERT_NE(app.Song(), nullptr);
    EXPECT_EQ(app.IdleStep(), 1);
    EXPECT_EQ(app.IdleWaitMs(), kWaitLong);
    // Setting the flags directly is enough, as the wait is worked out from the song's state at the
    // moment of asking. The two flags are tried one at a time to show that either alone shortens
    // the wait to 1 ms.
    app.Song()->playing = 1;
    EXPECT_EQ(app.IdleWaitMs(), 1u);
    app.Song()->playing = 0;
    app.Song()->ringingOut = 1;
    EXPECT_EQ(app.IdleWaitMs(), 1u);
    app.Song()->ringingOut = 0;
    EXPECT_EQ(app.IdleWaitMs(), kWaitLong);
    app.MainWindow()->SendMessage(WM_CLOSE);
    EXPECT_TRUE(app.TornDown());
}

TEST_F(AppStartup, TheMixerReopensWithTheValuesInForceAndSongsTakeTheProgramsCutOnStop) {
    test::CapturedBoxes boxes;
    CPreferences saved;
    // Preferences are shared by the whole process and the fixture restores only the process
    // settings, so this test keeps its own copy and puts it back at the end.
    saved.CopyFrom(GetPreferences());
    CKorvanApp app(Factory());
    ASSERT_TRUE(app.StartUp(""));
    CMessage init;
    ASSERT_TRUE(app.MainWindow()->PeekMessage(init, true));
    app.MainWindow()->DispatchMessage(init);
    ASSERT_NE(app.Song(), nullptr);
    EXPECT_EQ(MixerRate(), 44100);
    // A settings change while a song plays stops it: its voices go with the mixer.
    app.Song()->playing = 1;
    // ReopenMixer() takes up whatever the settings hold when it is called: use44k 0 gives 22050
    // Hz, 1 gives 44100 Hz. Changing the setting alone does not touch the open mixer.
    GetProcessSettings().use44k = 0;
    app.ReopenMixer();
    EXPECT_EQ(MixerRate(), 22050);
    EXPECT_EQ(app.Song()->playing, 0);
    GetProcessSettings().use44k = 1;
    app.ReopenMixer();
    EXPECT_EQ(MixerRate(), 44100);
    // A mixer that will not open says so.
    boxes.boxes.clear();
    // With no voices the mixer refuses to open, which brings up message 437. The boxes were
    // cleared just before, so exactly one may be there.
    GetProcessSettings().maxVoices = 0;
    app.ReopenMixer();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Korvan Studio Error Message #437");
    EXPECT_EQ(boxes.boxes[0].text, "Trouble initializing Mixer.");
    // The mixer has to be open again before the new mixes below are made.
    GetProcessSettings().maxVoices = 20;
    app.ReopenMixer();
    // "Long Release" is the program's, whatever the song.
    for (uint16_t cut : {1, 0}) {
        // Both values are tried, so a song that merely kept a fixed default would fail in one of
        // the two rounds. The preference must be set before NewMix(), since the new song takes it
        // over there.
        GetPreferences().cutOnStop = cut;
        ASSERT_EQ(app.NewMix(0), 1);
        EXPECT_EQ(app.Song()->cutOnStop, cut);
    }
    app.MainWindow()->SendMessage(WM_CLOSE);
    GetPreferences().CopyFrom(saved);
}

TEST_F(AppStartup, LevelTablesAreBuiltByTheInitMessage) {
    // No app is started here; the tables are read straight from GetLevelTables(). The pan table
    // falls from 32767 at position 0 through 0 at the centre, 64, to -32767 at 127, and the linear
    // table reaches its full 32767 at 127.
    const CLevelTables& tables = GetLevelTables();
    EXPECT_EQ(tables.levelLinear15[127], 32767);
    EXPECT_EQ(tables.levelLogPan[64], 0);
    EXPECT_EQ(tables.levelLogPan[0], 32767);
    EXPECT_EQ(tables.levelLogPan[127], -32767);
}

// A help box that answers as told and counts what it was shown.
class CScriptedHelp : public CHelpBoxPresenter {
  public:
    // Installs itself as the presenter and remembers the one before, which the destructor puts
    // back. Two of these must therefore end in the reverse order of their creation, as locals do.
    CScriptedHelp(bool accept, bool tick) : accept_(accept), tick_(tick) {
        previous_ = SetHelpBoxPresenter(this);
    }
    ~CScriptedHelp() override { SetHelpBoxPresenter(previous_); }
    CHelpBoxAnswer PresentHelp(const std::string& text, bool yesNo) override {
        // Twelve characters are enough to tell the boxes apart: the welcome text is recorded as
        // "Welcome to K yes/no". A shorter text would be taken whole.
        shown.push_back(text.substr(0, 12) + (yesNo ? " yes/no" : " ok/cancel"));
        return {accept_, tick_};
    }
    std::vector<std::string> shown;

  private:
    bool accept_, tick_;
    CHelpBoxPresenter* previous_;
};

// Answering Yes to the welcome box leads to two more boxes and runs the callback; No ends after
// the first. The tick is independent of the answer and decides what is stored: "0" when ticked,
// "1" when not.
TEST_F(AppStartup, FirstRunHelpFollowsTheFlags) {
    struct Case {
        const char* name;
        bool accept, tick;
        size_t boxes;
        bool templateOpened;
        const char* welcomeStored;
    } cases[] = {
        {"declined", false, false, 1, false, "1"},
        {"declined, ticked", false, true, 1, false, "0"},
        {"accepted", true, false, 3, true, "1"},
        {"accepted, ticked", true, true, 3, true, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp() switched these flags off, and a ticked round leaves them off too, so each round
        // has to switch them on again.
        for (const char* value : {"OpenMixTemplate", "PlayAndRecord", "Tips"})
            WriteRegistryFlag(kHelpSubkey, value, true);
        CScriptedHelp help(c.accept, c.tick);
        CHelpFlags flags;
        bool opened = false;
        RunFirstRunHelp(flags, [&] { opened = true; });
        flags.Write();
        EXPECT_EQ(help.shown.size(), c.boxes);
        EXPECT_EQ(opened, c.templateOpened);
        EXPECT_EQ(help.shown.front(), "Welcome to K yes/no");
        EXPECT_EQ(ReadRegistryString(kHelpSubkey, "OpenMixTemplate", ""), c.welcomeStored);
        // A flag cleared once keeps its box away.
        if (c.tick) {
            // A fresh flags object can know about the ticks only through the registry, so an empty
            // list proves that Write() stored them. In the "declined, ticked" case only the
            // welcome flag was cleared, yet no box appears: the two others follow only from a Yes
            // to the welcome.
            CHelpFlags again;
            help.shown.clear();
            RunFirstRunHelp(again, nullptr);
            EXPECT_TRUE(help.shown.empty());
        }
    }
}

TEST_F(AppStartup, TeardownWritesBackOnlyTheHelpFlagsTheRunChanged) {
    // The user has switched two boxes off and left two on.
    WriteRegistryFlag(kHelpSubkey, "OpenMixTemplate", false);
    // SetUp() has stored false for the flags, so Tips is the one that is on here. A teardown that
    // wrote fixed defaults, all on or all off, would change at least one of the values checked
    // below.
    WriteRegistryFlag(kHelpSubkey, "Tips", true);
    test::CapturedBoxes boxes;
    {
        // Closed before the first-run help ran (a start-up box was open).
        CKorvanApp app(Factory());
        ASSERT_TRUE(app.StartUp(""));
        // The init message is still in the queue at this point, so the close arrives before
        // anything has run the help, and the stored values must come through unchanged.
        app.MainWindow()->SendMessage(WM_CLOSE);
        ASSERT_TRUE(app.TornDown());
    }
    EXPECT_EQ(ReadRegistryString(kHelpSubkey, "OpenMixTemplate", ""), "0");
    EXPECT_EQ(ReadRegistryString(kHelpSubkey, "Export", ""), "0");
    EXPECT_EQ(ReadRegistryString(kHelpSubkey, "Tips", ""), "1");
    {
        // A run that read the flags and ticked one box away writes that one.
        CScriptedHelp help(false, true);
        CKorvanApp app(Factory());
        ASSERT_TRUE(app.StartUp(""));
        // The welcome flag is off in the registry, so no box appears here. The Tips box is then
        // run directly, and its tick clears the flag that the teardown has to write.
        app.RunFirstRunHelp();
        RunHelpBox(app.helpFlags.helpTips, TipsHelpText(), false);
        app.MainWindow()->SendMessage(WM_CLOSE);
    }
    EXPECT_EQ(ReadRegistryString(kHelpSubkey, "OpenMixTemplate", ""), "0");
    EXPECT_EQ(ReadRegistryString(kHelpSubkey, "Tips", ""), "0");
}

// A loaded track of one note.
CTrk* OneNoteTrack() {
    auto t = std::make_unique<CTrk>();
    t->direction = std::make_unique<CDirectionTrack>();
    // Fills the pattern in the order Reset, records, Finalise. Key 36 goes on at tick 0 and off at
    // tick 120, in a loop of 1920 ticks, which is four beats of 480. The loaded marks are set by
    // hand because no file is read.
    t->direction->pattern.Reset(0, 1, 480);
    t->direction->pattern.WriteRecord(0, 0x90, 36, 100);
    t->direction->pattern.WriteRecord(120, 0x80, 36, 64);
    t->direction->pattern.Finalise();
    t->direction->patternLoaded = 1;
    t->direction->loopTicks = 1920;
    t->player = std::make_unique<CTrack>();
    t->loaded = 1;
    t->direction->stateEvent.SetLoaded();
    t->name = "kick";
    // Gives up ownership: the caller gets a raw pointer and has to hand it on, as the tests do
    // with PlaceTrack().
    return t.release();
}

TEST_F(AppStartup, WelcomeYesShowsAMixAlreadyOpenAndAsksForOneOnlyWhenEmpty) {
    test::CapturedBoxes boxes;
    CKorvanApp app(Factory());
    ASSERT_TRUE(app.StartUp(""));
    CMessage init;
    ASSERT_TRUE(app.MainWindow()->PeekMessage(init, true));
    app.MainWindow()->DispatchMessage(init);
    ASSERT_NE(app.Song(), nullptr);
    // An empty mix: Yes runs Open Mix (here without boxes: nothing is drawn).
    log.clear();
    app.openTemplateMix();
    EXPECT_FALSE(Logged("DrawMixingPage"));
    // A mix with a track: Yes shows it as it is, without a file box.
    ASSERT_EQ(app.Song()->PlaceTrack(OneNoteTrack(), 0, 1), 0);
    // The expected name is asked from the app itself, so the check does not depend on how an
    // unsaved mix is named.
    const std::string name = app.MixCommands()->MixDisplayName();
    log.clear();
    app.openTemplateMix();
    EXPECT_TRUE(Logged("DrawMixingPage"));
    EXPECT_TRUE(Logged("ShowMixName " + name));
    app.MainWindow()->SendMessage(WM_CLOSE);
}

TEST_F(AppStartup, TheShellsTrackFinderShowsTheWaitCursorWhileItSearches) {
    test::CapturedBoxes boxes;  // declines the complete search
    CKorvanApp app(Factory());
    ASSERT_TRUE(app.StartUp(""));
    // The shell's file commands are there as soon as StartUp() has returned; the init message need
    // not be handled first.
    CStudioFileCommands* files = app.Shell()->Files();
    ASSERT_NE(files, nullptr);
    // With no CD-ROM root the search cannot depend on a disc in the machine that runs the test.
    files->Finder().SetCdRomRoot(std::nullopt);
    log.clear();
    std::string found;
    EXPECT_EQ(files->Finder().FindTrack("Tracks/Nowhere.trk", found), 0);
    ASSERT_TRUE(Logged("wait cursor"));
    EXPECT_LT(IndexOf("wait cursor"), IndexOf("arrow cursor"));
    app.MainWindow()->SendMessage(WM_CLOSE);
}

// The WPARAM of WM_CLOSE tells who is closing: kCloseByUser may ask about unsaved changes, 0
// closes without asking. The boxes answer No to the question, and the teardown must still follow
// in every case.
TEST_F(AppStartup, TheWindowsCloseButtonAsksToSaveAChangedMixAndASignalsCloseDoesNot) {
    struct Case {
        const char* what;
        WPARAM how;
        bool changed;
        size_t questions;
    } cases[] = {
        {"close button, changed mix", kCloseByUser, true, 1},
        {"close button, unchanged mix", kCloseByUser, false, 0},
        {"signal, changed mix", 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CapturedBoxes boxes(false);
        CKorvanApp app(Factory());
        ASSERT_TRUE(app.StartUp(""));
        CMessage init;
        ASSERT_TRUE(app.MainWindow()->PeekMessage(init, true));
        app.MainWindow()->DispatchMessage(init);
        ASSERT_EQ(app.Song()->PlaceTrack(OneNoteTrack(), 0, 1), 0);
        // Set after PlaceTrack(), so that the case alone decides whether the mix counts as
        // changed, whatever placing the track did to the flag.
        app.Song()->modified = c.changed ? 1 : 0;
        boxes.boxes.clear();
        app.MainWindow()->SendMessage(WM_CLOSE, c.how);
        EXPECT_TRUE(app.TornDown());
        // Counts by the text of the box, so any other box shown during the close does not disturb
        // the result.
        size_t questions = 0;
        for (const auto& box : boxes.boxes)
            questions += box.text == "Do you want to save your current mix?" ? 1 : 0;
        EXPECT_EQ(questions, c.questions);
    }
}

}  // namespace
}  // namespace korvan
