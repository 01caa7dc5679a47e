/*
 * Runs RunOptionsCommand with scripted dialogs and checks what it does to the song, the
 * preferences, the performance settings and the host. A SettingsRunner plays the user: a settings
 * dialog that the command opens takes the next step from its queue, and its caption is noted in
 * shown. The host carries the mix, the runner and callbacks that count calls or answer from fields
 * a test can set. Because the command works on process-wide preferences and settings, the fixture
 * saves them first and puts them back afterwards.
 */
#include "Mains/options_command.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Engine/performance.h"
#include "Engine/preferences.h"
#include "Engine/song.h"
#include "Mains/mix_commands.h"
#include "Mains/options_dialog.h"
#include "Mains/performance_dialog.h"
#include "Mains/preferences.h"
#include "file_box_fixtures.h"
#include "platform/process_settings.h"
#include "support/captured_boxes.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using test::CapturedBoxes;
using test::TempFolder;

// Answers the two settings dialogs with scripted steps, and the other boxes
// as the file tests do.
class SettingsRunner : public test::ScriptedRunner {
  public:
    using ScriptedRunner::Run;
    // Each dialog type has its own queue, so a script fixes the order within one type only; the
    // order between the two is read from shown.
    std::deque<std::function<void(COptionsDialog&)>> options;
    std::deque<std::function<void(CPerformanceDialog&)>> performance;

    // Declaring Run in this class would hide the other overloads of the base, which is why the
    // using declaration above brings them back.
    void Run(COptionsDialog& m) override {
        shown.push_back(COptionsDialog::kCaption);
        Step(options, m);
    }
    void Run(CPerformanceDialog& m) override {
        shown.push_back(CPerformanceDialog::kCaption);
        Step(performance, m);
    }

  private:
    template <class Model>
    static void Step(std::deque<std::function<void(Model&)>>& steps, Model& m) {
        if (!steps.empty()) {
            // Taken off the queue before it runs, so a dialog of the same type opened from within
            // the step would get the next step and not this one again.
            auto step = std::move(steps.front());
            steps.pop_front();
            step(m);
        }
        // Ends a dialog that had no step or whose step left it open, so the command gets an
        // answer. A dialog already closed by Ok keeps its result.
        if (!m.IsDone()) m.Cancel();
    }
};

class OptionsCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedPrefs.CopyFrom(GetPreferences());
        savedSettings = GetProcessSettings();
        for (const char* sub : {"Drivers", "Tracks", "Mixes/Sets", "Export"})
            fs::create_directories(temp.Path() / "prog" / sub);
        prog = temp.Folder() + "prog/";
        FactoryDefaults(prog);
        mix.NewSong();
        host.progDir = prog;
        host.runner = &runner;
        host.mix = &mix;
        host.perfSettings = &programObject;
        host.reopenMixer = [this] { ++reopened; };
        // The callbacks read the fixture's fields when they are called, so a test can set
        // fullScreen and installed right up to running the command.
        host.fullScreen = [this] { return fullScreen; };
        host.minimise = [this] { ++minimised; };
        host.startVolumeControl = [this] {
            ++starts;
            return installed;
        };
        host.deviceList = [](int) { return std::vector<std::string>{"Speakers"}; };
        host.drives = [] { return std::vector<CDrive>{{"/", "", "", DriveType::fixed}}; };
    }
    void TearDown() override {
        GetPreferences().CopyFrom(savedPrefs);
        GetProcessSettings() = savedSettings;
    }

    TempFolder temp;
    std::string prog;
    SettingsRunner runner;
    CMixCommands mix;
    CPerformance programObject;
    CPreferences savedPrefs;
    CProcessSettings savedSettings;
    COptionsCommandHost host;
    bool fullScreen = false, installed = true;
    int reopened = 0, minimised = 0, starts = 0;
};

TEST_F(OptionsCommandTest, VolumeControlsAskFirstOnlyOverTheWholeScreen) {
    struct Case {
        bool fullScreen, answerYes, installed;
        std::vector<std::string> captions;  // boxes shown, in order
        int minimised, starts;
    };
    const std::string ask = "Korvan Zeduzu RI";
    // Over the whole screen a question comes first: with No nothing is minimised or started, with
    // Yes the program is minimised and the volume control started. Message 83 follows when the
    // start reports false; starts is 1 even then, since it counts attempts. Without full screen
    // there is neither question nor minimising.
    const Case cases[] = {
        {false, false, true, {}, 0, 1},
        {false, false, false, {"Korvan Studio Error Message #83"}, 0, 1},
        {true, false, true, {ask}, 0, 0},
        {true, true, true, {ask, "Korvan Studio Error Message #38"}, 1, 1},
        {true,
         true,
         false,
         {ask, "Korvan Studio Error Message #38", "Korvan Studio Error Message #83"},
         1,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fullScreen) + std::to_string(c.answerYes) +
                     std::to_string(c.installed));
        fullScreen = c.fullScreen;
        installed = c.installed;
        // The counters belong to the fixture and would otherwise add up from case to case.
        minimised = starts = 0;
        runner.shown.clear();
        runner.options.push_back([](COptionsDialog& d) { d.VolumeControls(); });
        CapturedBoxes boxes(c.answerYes);
        RunOptionsCommand(host);
        std::vector<std::string> captions;
        for (const auto& box : boxes.boxes) captions.push_back(box.caption);
        EXPECT_EQ(captions, c.captions);
        if (c.fullScreen) {
            EXPECT_NE(boxes.boxes[0].text.find("Volume Controls"), std::string::npos);
        }
        EXPECT_EQ(minimised, c.minimised);
        EXPECT_EQ(starts, c.starts);
        // The Options dialog does not come back.
        EXPECT_EQ(runner.shown, (std::vector<std::string>{COptionsDialog::kCaption}));
    }
}

TEST_F(OptionsCommandTest, CustomShowsPerformanceSettingsThenOptionsAgain) {
    // Three steps serve three dialogs: Options is left through Custom, the performance dialog is
    // accepted with the low set, and the Options dialog that comes back is accepted too.
    runner.options.push_back([](COptionsDialog& d) { d.Custom(); });
    runner.performance.push_back([](CPerformanceDialog& d) {
        d.ChooseSet(CPerformanceDialog::Set::low);
        d.Ok();
    });
    runner.options.push_back([](COptionsDialog& d) { d.Ok(); });
    RunOptionsCommand(host);
    EXPECT_EQ(runner.shown,
              (std::vector<std::string>{COptionsDialog::kCaption, CPerformanceDialog::kCaption,
                                        COptionsDialog::kCaption}));
    // The low set has to arrive in two places, the process settings and the performance object
    // that the host points to.
    EXPECT_EQ(GetProcessSettings().use44k, 0);
    EXPECT_EQ(programObject.latencyMax, 36);
    EXPECT_EQ(reopened, 1);
    // Written under the name the preferences give.
    const std::string written = PerformanceFilePath(prog, GetPreferences().perfFileName);
    ASSERT_TRUE(fs::exists(written)) << written;
}

TEST_F(OptionsCommandTest, OkGivesTheSongItsPreferencesAndOpenMixItsFolder) {
    CSong* song = mix.Song();
    ASSERT_NE(song, nullptr);
    // The toggle below proves something only from a known start: 0 has to become 1.
    ASSERT_EQ(song->cutOnStop, 0);
    runner.options.push_back([](COptionsDialog& d) {
        d.OpenFolderEntry("[Sets]");
        d.ToggleCheckBox(COptionsDialog::longRelease);
        d.ToggleCheckBox(COptionsDialog::autoPanning);
        d.Ok();
    });
    RunOptionsCommand(host);
    EXPECT_EQ(mix.mixFolder, prog + "Mixes/Sets/");
    EXPECT_EQ(mix.Extras().prefs.folders[17], prog + "Mixes/Sets/");
    EXPECT_EQ(mix.Extras().prefs.cutOnStop, 1);
    // Ok must reach the open song as well as the mix's preferences; the pointer taken before the
    // command shows that this same song object was updated.
    EXPECT_EQ(song->cutOnStop, 1);
    EXPECT_EQ(song->songPrefs.usePadPans, 0);

    // Cancel next time takes the folders back to those the song now has.
    runner.options.push_back([](COptionsDialog& d) {
        d.OpenFolderEntry("[..]");
        d.Cancel();
    });
    // The step goes up from Mixes/Sets to its parent and then cancels, so folder 17 has to return
    // to Mixes/Sets.
    RunOptionsCommand(host);
    EXPECT_EQ(GetPreferences().folders[17], prog + "Mixes/Sets/");
}

}  // namespace
}  // namespace korvan
