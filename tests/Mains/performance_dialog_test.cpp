/*
 * Checks how CPerformanceDialog moves values between its controls, the CPerformance object it
 * edits, the settings in force and files. Opening fills the object and the controls from the
 * settings in force, whatever the object held before. ReadControls() turns the typed text into
 * limited values in the object. Ok then puts the object in force, writes the file and reopens the
 * mixer, while Cancel, Load and SaveAs leave the settings in force alone. Device lists come from
 * the fixture, except in the JACK test, which uses a server of its own.
 */
#include "Mains/performance_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/performance.h"
#include "Mains/object_file.h"
#include "Mains/preferences.h"
#include "file_box_fixtures.h"
#include "platform/process_settings.h"
#include "support/captured_boxes.h"
#include "support/jack_server.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using test::CapturedBoxes;
using test::ScriptedRunner;
using test::TempFolder;
using test::TypeAndAccept;
using F = CPerformanceDialog::Field;

// The host points at settings owned by the fixture, not at the process-wide ones, so these need no
// saving and restoring around a test.
class PerformanceDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(temp.Path() / "prog" / "Drivers");
        // The user's settings folder: where the settings files are saved and
        // the file boxes start.
        fs::create_directories(temp.Path() / "config");
        ::setenv("KORVAN_CONFIG_DIR", (temp.Path() / "config").c_str(), 1);
        host.progDir = temp.Folder() + "prog/";
        host.perfFileName = "Studio.pfm";
        host.runner = &runner;
        host.settings = &settings;
        // The program's own object, separate from the one the dialog edits; Ok has to bring it up
        // to date.
        host.perfSettings = &programObject;
        host.reopenMixer = [this] { ++reopened; };
        // Indexed by driver number, so devices needs an entry for each of the drivers 0, 1 and 2.
        host.deviceList = [this](int driver) { return devices[size_t(driver)]; };
        // This value in force, not the text in the Normal field, is the upper limit for the fill
        // latency.
        settings.latencyNormal = 12;
    }
    void TearDown() override { ::unsetenv("KORVAN_CONFIG_DIR"); }
    std::string Settings() const { return temp.Folder() + "config/"; }
    // Reads a saved file with the program's own loader. The check inside is not fatal: after a
    // failed read the caller still gets an object, whose latencyFill may then be the -99 set here,
    // a value the dialog's limits rule out.
    CPerformance ReadBack(const std::string& path) {
        CPerformance p;
        p.latencyFill = -99;
        EXPECT_EQ(LoadPerformanceFile(path, p), 1) << path;
        return p;
    }

    TempFolder temp;
    ScriptedRunner runner;
    CProcessSettings settings;
    // object outlives the dialogs that edit it, so a later opening meets the edits of an earlier
    // one.
    CPerformance object, programObject;
    CPerformanceDialogHost host;
    int reopened = 0;
    std::vector<std::vector<std::string>> devices = {
        {"Speakers", "Headphones"}, {"Speakers", "Headphones"}, {"Speakers", "Headphones"}};
};

TEST_F(PerformanceDialogTest, ReadingTheControlsLimitsEachField) {
    // "Normal:" 12 is in force throughout, whatever is typed into it.
    struct Case {
        F field;
        const char* text;
        double expected;
    };
    // Voices are cut to their low byte before the limits 1 to 32 apply, so -1 turns into 255 and
    // ends at 32, while a latency of -3 ends at 1. Gain is held within 0 and 0.3, silence within 0
    // and 0.1, normal and maximum within 1 and 64. Fill stops at the normal latency in force, so
    // 30 gives 12. A leading blank and trailing letters do not matter: " 24ms" reads as 24.
    const Case cases[] = {
        {F::voices, "300", 32},  // low byte 44
        {F::voices, "256", 1},   // low byte 0
        {F::voices, "20", 20},    {F::voices, "-1", 32},   {F::voices, "33", 32},
        {F::gain, "-1", 0},       {F::gain, "0.5", 0.3},   {F::gain, "0.21", 0.21},
        {F::silence, "0.5", 0.1}, {F::silence, "-0.2", 0}, {F::silence, "0.05", 0.05},
        {F::normal, "40", 40},    {F::normal, "0", 1},     {F::normal, "100", 64},
        {F::maximum, "65", 64},   {F::maximum, "-3", 1},   {F::maximum, " 24ms", 24},
        {F::fill, "30", 12},      {F::fill, "0", 1},       {F::fill, "5", 5},
    };
    // Maps a control to the object field it feeds: gain goes to silenceLevel and silence to
    // silenceTime. All values come back as double so that one comparison serves the whole table.
    auto value = [](const CPerformance& p, F field) -> double {
        switch (field) {
            case F::fill:
                return p.latencyFill;
            case F::normal:
                return p.latencyNormal;
            case F::maximum:
                return p.latencyMax;
            case F::voices:
                return p.maxVoices;
            case F::gain:
                return p.silenceLevel;
            case F::silence:
                return p.silenceTime;
            default:
                // Matches no expected value in the table, so a field without a case here fails.
                return -1;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(CPerformanceDialog::FieldLabel(c.field)) + " " + c.text);
        CPerformanceDialog dialog(object, host);
        dialog.SetFieldText(F::normal, "40");  // typed, not in force
        // In the rows for the Normal field this replaces the 40 typed above.
        dialog.SetFieldText(c.field, c.text);
        dialog.ReadControls();
        EXPECT_DOUBLE_EQ(value(object, c.field), c.expected);
    }
}

TEST_F(PerformanceDialogTest, TextThatIsNoNumberKeepsTheValue) {
    // The three values are in force before the dialog opens, so they are what unusable text has to
    // leave in the object.
    settings.latencyMax = 24;
    settings.silenceLevel = 0.2;
    settings.maxVoices = 16;
    // The C library's number parsers accept nan and inf, so a successful parse is not enough; such
    // values have to be refused as well.
    for (const char* text : {"", "abc", "nan", "inf", "-", "."}) {
        SCOPED_TRACE(text);
        // Opening copies the settings into the object again, so each text starts from 24, 0.2 and
        // 16 whatever the pass before left there.
        CPerformanceDialog dialog(object, host);
        dialog.SetFieldText(F::maximum, text);
        dialog.SetFieldText(F::gain, text);
        dialog.SetFieldText(F::voices, text);
        dialog.ReadControls();
        EXPECT_EQ(object.latencyMax, 24);
        EXPECT_DOUBLE_EQ(object.silenceLevel, 0.2);
        EXPECT_EQ(object.maxVoices, 16);
    }
}

TEST_F(PerformanceDialogTest, OpeningShowsTheValuesInForce) {
    settings.latencyFill = 6;
    settings.latencyNormal = 16;
    settings.latencyMax = 30;
    settings.maxVoices = 24;
    settings.silenceLevel = 0.125;
    settings.silenceTime = 0.04;
    settings.use44k = 0;
    settings.audioDriver = 1;
    settings.audioDevice = 1;
    settings.showMeters = 0;
    // The high set has a maximum latency of 12, so a dialog that showed the object's old values
    // would not show 30.
    object.SetHigh();  // edits of an earlier opening
    CPerformanceDialog dialog(object, host);
    EXPECT_EQ(dialog.FieldText(F::fill), "6");
    EXPECT_EQ(dialog.FieldText(F::normal), "16");
    EXPECT_EQ(dialog.FieldText(F::maximum), "30");
    EXPECT_EQ(dialog.FieldText(F::voices), "24");
    // Fractions are shown with six decimals, the way %f prints them.
    EXPECT_EQ(dialog.FieldText(F::gain), "0.125000");
    EXPECT_EQ(dialog.FieldText(F::silence), "0.040000");
    EXPECT_FALSE(dialog.HighRate());
    EXPECT_EQ(dialog.Driver(), 1);
    EXPECT_EQ(dialog.DeviceSelection(), 1);
    EXPECT_FALSE(dialog.Checked(1));  // "LED Meters"
    // Box 0 was left at its default, which is on; it shows that the boxes are not simply all
    // cleared.
    EXPECT_TRUE(dialog.Checked(0));
}

TEST_F(PerformanceDialogTest, AStoredDeviceBeyondTheListSelectsTheFirst) {
    struct Case {
        int16_t stored;
        std::vector<std::string> list;
        int selection;
        int16_t read;
    };
    // The stored number is an index into the driver's list. With two entries 1 still fits, while 2
    // and -1 fall to entry 0. An empty list has no entry to fall to: the selection is -1, and -1
    // is read back in place of the stored 0.
    const Case cases[] = {
        {1, {"A", "B"}, 1, 1},
        {2, {"A", "B"}, 0, 0},
        {-1, {"A", "B"}, 0, 0},  // the system default as the old lists took it
        {0, {}, -1, -1},         // nothing to choose: the default device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Replaced before the dialog opens, since opening fills the list and works out the
        // selection.
        devices[1] = c.list;
        settings.audioDriver = 1;
        settings.audioDevice = c.stored;
        CPerformanceDialog dialog(object, host);
        EXPECT_EQ(dialog.DeviceSelection(), c.selection);
        dialog.ReadControls();
        EXPECT_EQ(object.audioDevice, c.read);
    }
}

TEST_F(PerformanceDialogTest, TheLowLatencyDriverWithoutDevicesSaysSoAndGoesBack) {
    // Driver 2 is the low-latency one; an empty list makes choosing it fail.
    devices[2].clear();
    devices[1] = {"Card 1"};
    settings.audioDriver = 0;
    CPerformanceDialog dialog(object, host);
    // This changes the controls but not yet the object, whose driver is still 0. When driver 2 is
    // then refused, the dialog goes back to 0 and not to 1, while the list goes on showing driver
    // 1's card.
    dialog.ChooseDriver(1);
    EXPECT_EQ(dialog.Driver(), 1);
    EXPECT_EQ(dialog.Devices(), devices[1]);
    CapturedBoxes boxes;
    dialog.ChooseDriver(2);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, CPerformanceDialog::kNoLowLatencyDevices);
    // Back to the object's driver; the list is not filled again.
    EXPECT_EQ(dialog.Driver(), 0);
    EXPECT_EQ(dialog.Devices(), devices[1]);
}

// The dialog's own device list: JACK offers the running server, and says
// so in its own words when none runs; the driver buttons name what each
// type is on this system.
TEST_F(PerformanceDialogTest, JackListsItsRunningServerOrSaysThereIsNone) {
    // With no callback set, the dialog lists the devices itself.
    host.deviceList = nullptr;
    EXPECT_STREQ(CPerformanceDialog::DriverLabel(CPerformanceDialog::kDriverLowLatency), "JACK");
    settings.audioDriver = 0;
    {
        // The block ends this name's lifetime before the test server is started, so the two do not
        // overlap.
        test::CJackServerName missing(test::UniqueJackServerName("missing"));
        CPerformanceDialog dialog(object, host);
        CapturedBoxes boxes;
        dialog.ChooseDriver(CPerformanceDialog::kDriverLowLatency);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "No JACK server found on your system.");
        EXPECT_EQ(dialog.Driver(), 0);
    }
    test::CTestJackServer server(44100, 256);
    // Stops here with the server's log if it did not start; the checks below would otherwise fail
    // for a reason that has nothing to do with the dialog.
    ASSERT_TRUE(server.Running()) << server.Log();
    CPerformanceDialog dialog(object, host);
    CapturedBoxes boxes;
    dialog.ChooseDriver(CPerformanceDialog::kDriverLowLatency);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(dialog.Driver(), CPerformanceDialog::kDriverLowLatency);
    EXPECT_EQ(dialog.Devices(), std::vector<std::string>{"JACK server \"" + server.Name() + "\""});
    EXPECT_EQ(dialog.DeviceSelection(), 0);
}

TEST_F(PerformanceDialogTest, TheSetsKeepTheDriverAndDeviceAndShowTheirValues) {
    // Driver and device are both other than 0, so a set that reset them would be noticed.
    settings.audioDriver = 1;
    settings.audioDevice = 1;
    CPerformanceDialog dialog(object, host);
    // Low has a maximum latency of 36 at the lower rate, medium 24 at the higher one, and high 12.
    // Driver and device are no part of a set and have to survive the change.
    dialog.ChooseSet(CPerformanceDialog::Set::low);
    EXPECT_EQ(dialog.FieldText(F::maximum), "36");
    EXPECT_FALSE(dialog.HighRate());
    EXPECT_EQ(dialog.Driver(), 1);
    EXPECT_EQ(dialog.DeviceSelection(), 1);
    dialog.ChooseSet(CPerformanceDialog::Set::medium);
    EXPECT_EQ(dialog.FieldText(F::maximum), "24");
    EXPECT_TRUE(dialog.HighRate());
    // Read from the object without a ReadControls() before it: ChooseSet() has already changed the
    // object and not just the controls.
    EXPECT_EQ(object.fastPanelUpdates, 0);
    dialog.ChooseSet(CPerformanceDialog::Set::high);
    EXPECT_EQ(dialog.FieldText(F::maximum), "12");
    EXPECT_EQ(object.fastPanelUpdates, 1);
}

TEST_F(PerformanceDialogTest, OkPutsTheSettingsInForceWritesTheFileAndReopensTheMixer) {
    CPerformanceDialog dialog(object, host);
    dialog.ChooseSet(CPerformanceDialog::Set::low);
    dialog.ToggleCheckBox(1);  // "LED Meters" off
    // Typed text reaches the object when the controls are read, so Ok() has to read them before it
    // puts the object in force, or the 28 would be lost.
    dialog.SetFieldText(F::voices, "28");
    // The driver comes first, because the device number is an index into the chosen driver's list.
    dialog.ChooseDriver(1);
    dialog.SelectDevice(1);
    dialog.Ok();
    EXPECT_TRUE(dialog.IsDone());
    EXPECT_EQ(dialog.Result(), CPerformanceDialog::kOk);
    EXPECT_EQ(settings.use44k, 0);
    EXPECT_EQ(settings.latencyMax, 36);
    EXPECT_EQ(settings.maxVoices, 28);
    EXPECT_EQ(settings.showMeters, 0);
    EXPECT_EQ(settings.audioDriver, 1);
    EXPECT_EQ(settings.audioDevice, 1);
    EXPECT_EQ(reopened, 1);
    // If the program's object did not follow, it would go on holding old values beside the new
    // ones in force.
    EXPECT_EQ(programObject.latencyMax, 36);
    EXPECT_EQ(programObject.use44k, 0);
    // The file the preferences name, in the user's settings folder, 83 bytes.
    const std::string path = Settings() + "Studio.pfm";
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), CPerformance::kStoredBytes);
    // Reading the file back shows that the edited values were stored, not those from before Ok.
    const CPerformance stored = ReadBack(path);
    EXPECT_EQ(stored.latencyMax, 36);
    EXPECT_EQ(stored.maxVoices, 28);
    EXPECT_EQ(stored.audioDevice, 1);
}

TEST_F(PerformanceDialogTest, CancelPutsNothingInForce) {
    // A copy by value, unaffected by whatever the dialog does to settings.
    const CProcessSettings before = settings;
    CPerformanceDialog dialog(object, host);
    dialog.ChooseSet(CPerformanceDialog::Set::low);
    // Box 0 feeds showBarBeat, which is compared on both sides below.
    dialog.ToggleCheckBox(0);
    dialog.Cancel();
    EXPECT_EQ(dialog.Result(), CPerformanceDialog::kCancel);
    EXPECT_EQ(settings.use44k, before.use44k);
    EXPECT_EQ(settings.latencyMax, before.latencyMax);
    EXPECT_EQ(settings.showBarBeat, before.showBarBeat);
    EXPECT_EQ(reopened, 0);
    EXPECT_FALSE(fs::exists(Settings() + "Studio.pfm"));
    // The next opening starts again from the values in force.
    CPerformanceDialog again(object, host);
    // The cancelled dialog worked on the same object, so these two checks show that the new
    // opening overwrote its edits.
    EXPECT_EQ(again.FieldText(F::maximum), std::to_string(before.latencyMax));
    EXPECT_EQ(object.showBarBeat, before.showBarBeat);
}

TEST_F(PerformanceDialogTest, LoadShowsAFileWithoutPuttingItInForceAndSaveAsWritesTheControls) {
    CPerformance medium;
    medium.SetMedium();
    // A voice count of 9 marks this file apart from the plain medium set.
    medium.maxVoices = 9;
    ASSERT_EQ(SaveObjectFile(Settings() + "Medium.pfm", medium), 1);
    const CProcessSettings before = settings;

    // The answer has to be queued before the call that opens the box. A bare name is enough,
    // because the box starts in the settings folder.
    runner.fileBoxes.push_back(TypeAndAccept("Medium.pfm"));
    CPerformanceDialog dialog(object, host);
    dialog.Load();
    ASSERT_EQ(runner.fileBoxOptions.size(), 1u);
    EXPECT_EQ(runner.fileBoxOptions[0].filter, CPerformanceDialog::kFilter);
    EXPECT_EQ(dialog.FieldText(F::voices), "9");
    EXPECT_EQ(dialog.FieldText(F::maximum), "24");
    EXPECT_EQ(settings.maxVoices, before.maxVoices);
    EXPECT_EQ(reopened, 0);

    dialog.SetFieldText(F::voices, "300");
    // Typed without an extension. The file is expected as Mine.pfm, so .pfm has to be added on the
    // way.
    runner.fileBoxes.push_back(TypeAndAccept("Mine"));
    dialog.SaveAs();
    EXPECT_EQ(runner.fileBoxOptions[1].kind, CFileBoxOptions::Kind::save);
    const CPerformance saved = ReadBack(Settings() + "Mine.pfm");
    // Saving reads the controls first, with the usual limits: 300 has the low byte 44, which is
    // cut to 32. The latency of 24 still comes from the loaded file.
    EXPECT_EQ(saved.maxVoices, 32);
    EXPECT_EQ(saved.latencyMax, 24);
    EXPECT_EQ(settings.maxVoices, before.maxVoices);
    EXPECT_FALSE(dialog.IsDone());
}

TEST_F(PerformanceDialogTest, ABrokenFileSaysSoAndKeepsWhatItGaveBeforeTheFault) {
    // A version 4 file cut after its maximum latency.
    CPerformance source;
    source.latencyFill = 7;
    source.latencyNormal = 9;
    source.latencyMax = 40;
    ASSERT_EQ(SaveObjectFile(Settings() + "Cut.pfm", source), 1);
    // Two bytes of version and three latencies of four bytes make 14 bytes, so the voices and
    // whatever follows them are gone.
    fs::resize_file(Settings() + "Cut.pfm", 2 + 4 * 3);
    // Reaches the object when the dialog opens. The cut file ends before its voices, so 17 has to
    // be left standing beside the 7 and 40 that were read.
    settings.maxVoices = 17;
    runner.fileBoxes.push_back(TypeAndAccept("Cut.pfm"));
    CPerformanceDialog dialog(object, host);
    CapturedBoxes boxes;
    dialog.Load();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].caption.find("#36"), std::string::npos) << boxes.boxes[0].caption;
    EXPECT_EQ(dialog.FieldText(F::fill), "7");
    EXPECT_EQ(dialog.FieldText(F::maximum), "40");
    EXPECT_EQ(dialog.FieldText(F::voices), "17");
    // The fixture does not restore the process-wide preferences, so the test leaves them at their
    // defaults itself.
    GetPreferences().ResetToDefaults();
}

}  // namespace
}  // namespace korvan
