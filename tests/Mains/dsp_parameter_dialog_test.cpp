/*
 * Drives the effects parameter dialog without a window, by typing row text and choosing slots,
 * axes and algorithms, and then compares the dialog's copy, the master and the calls the mixer
 * received. The fixture prepares the master and installs a recording mixer before a dialog is
 * made, since the dialog takes its copy on opening. Ordinary edits stay in that copy until Ok,
 * whereas Reset reaches the master's own controls at once and SaveAs also writes the slots to the
 * master. File boxes are answered from a queue of scripted steps.
 */
#include "Mains/dsp_parameter_dialog.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Engine/real_time_dsp_presets.h"
#include "file_box_fixtures.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using F = CDspParameterDialog::Field;

// What the effect classes send to the mixer, as names.
class RecordingMixer : public CFxMixerCalls {
  public:
    // SetFxMixer returns the mixer it replaces. The destructor puts that one back, otherwise later
    // code would call into a destroyed recorder.
    RecordingMixer() { previous_ = SetFxMixer(this); }
    ~RecordingMixer() override { SetFxMixer(previous_); }
    // Of the six values only the first is logged, so a difference in the other five does not show
    // in the call list.
    void SetRealTimeDSP(int slot, int algorithm, const float v[6]) override {
        calls.push_back("unit " + std::to_string(slot) + " " + std::to_string(algorithm) + " " +
                        CDspParameterDialog::FormatValue(v[0]));
    }
    void SetFXGain(float g) override {
        calls.push_back("gain " + CDspParameterDialog::FormatValue(g));
    }
    void SetFXMix(float m) override {
        calls.push_back("mix " + CDspParameterDialog::FormatValue(m));
    }
    void SetProcessingGeometry(int g) override { calls.push_back("geometry " + std::to_string(g)); }
    void SetDSPOn() override { calls.push_back("on"); }
    void SetDSPOff() override { calls.push_back("off"); }
    int InitPreset(int) override { return 1; }
    void SetPreset(int) override {}
    std::vector<std::string> calls;

  private:
    CFxMixerCalls* previous_;
};

class DspParameterDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Slots 0 and 2 get different algorithms and the others stay as constructed, so a test can
        // tell an edited slot from one that was left alone.
        master.units[0].SetAlgorithm(CRealTimeDSP::codeLowPass);
        master.units[0].SetAxis(0, CRealTimeDSP::axisX, 200.0f, 8000.0f);
        master.units[2].SetAlgorithm(CRealTimeDSP::codeDigitalDelay);
        master.SetGeometry(3);
        // Preparing the master can itself reach the mixer. Emptying the log here lets the tests
        // compare complete call lists.
        mixer.calls.clear();
        host.runner = &runner;
        host.effectsFolder = temp.Folder();
        host.masterChanged = [this] { ++changed; };
    }
    CDspParameterDialog Dialog() { return CDspParameterDialog(master, host); }

    TempFolder temp;
    // Declared before master, so the recorder is installed while master is built and is still
    // there when master is destroyed.
    RecordingMixer mixer;
    CRealTimeDSPMaster master;
    test::ScriptedRunner runner;
    CDspParameterHost host;
    int changed = 0;
};

// Rows hold text with four decimals. The shortest such number, like "0.0020", already fills six
// characters, so a width of six adds no padding.
TEST_F(DspParameterDialogTest, OpensOnACopyOfTheMasterWithRowsWrittenAsSixFourF) {
    CDspParameterDialog d = Dialog();
    EXPECT_EQ(d.Caption(), "Real Time DSP Parameters");
    EXPECT_EQ(d.Slot(), 0);
    EXPECT_EQ(d.AlgorithmIndex(0), 1);  // "Low Pass Filter"
    EXPECT_EQ(d.AlgorithmIndex(1), 0);
    EXPECT_EQ(d.AlgorithmIndex(2), 6);  // "Digital Delay"
    EXPECT_EQ(d.Geometry(), 3);
    EXPECT_EQ(d.ParameterName(0), "Frequency");
    EXPECT_EQ(d.ParameterName(1), "Quality");
    EXPECT_EQ(d.ParameterName(3), "Unused");
    EXPECT_EQ(d.Row(0).min, "200.0000");
    EXPECT_EQ(d.Row(0).max, "8000.0000");
    // SetUp gave this row an axis and two limits but no value, so the 1000 is what choosing the
    // low pass left there.
    EXPECT_EQ(d.Row(0).value, "1000.0000");
    EXPECT_EQ(d.Row(0).axis, CRealTimeDSP::axisX);
    EXPECT_EQ(d.Row(1).min, "1.0000");
    EXPECT_EQ(d.MasterRow(0).value, "1.0000");
    EXPECT_STREQ(CDspParameterDialog::MasterRowName(1), "FX Dry/Wet Mix:");
    EXPECT_EQ(CDspParameterDialog::FormatValue(0.002f), "0.0020");
    EXPECT_EQ(CDspParameterDialog::FormatValue(5.0f), "5.0000");
    // Opening sends nothing.
    EXPECT_TRUE(mixer.calls.empty());
}

// ParseValue takes the number at the start of the text and ignores what follows, so "7.25xyz"
// reads as 7.25. "1e999" does not fit a float and is refused just like "inf".
TEST_F(DspParameterDialogTest, TextThatIsNoFiniteNumberKeepsTheValueItReplaced) {
    const struct {
        const char* text;
        float read;
    } cases[] = {
        {"2.5", 2.5f}, {"  -3", -3.0f}, {"7.25xyz", 7.25f}, {"1e3", 1000.0f}, {"", 9.0f},
        {"abc", 9.0f}, {"nan", 9.0f},   {"inf", 9.0f},      {"1e999", 9.0f},  {"-", 9.0f},
    };
    // No readable case yields 9, so a result of 9 can only be the fallback.
    for (const auto& c : cases)
        EXPECT_EQ(CDspParameterDialog::ParseValue(c.text, 9.0f), c.read) << c.text;
}

TEST_F(DspParameterDialogTest, SwitchingSlotsReadsTheRowsBackFirst) {
    CDspParameterDialog d = Dialog();
    d.SetRowText(0, F::min, "300");
    d.SetRowText(1, F::value, "not a number");
    d.SetRowAxis(2, CRealTimeDSP::axisY);
    d.SetRowAxis(3, 7);  // no such axis: off
    EXPECT_EQ(d.Row(3).axis, CRealTimeDSP::axisOff);
    // Leaving slot 0 parses its row text into the copy before slot 1's rows replace it. In the
    // other order the typed 300 would be lost.
    d.ChooseSlot(1);
    EXPECT_EQ(d.Slot(), 1);
    EXPECT_EQ(d.Row(0).min, "0.0000");
    EXPECT_EQ(d.CopyRow(0, 0).min, 300.0f);
    EXPECT_EQ(d.CopyRow(0, 1).value, 5.0f);  // the unreadable text kept the value
    EXPECT_EQ(d.CopyRow(0, 2).axis, CRealTimeDSP::axisY);
    // Coming back rebuilds the text from the copy, so the typed "300" returns as "300.0000" and
    // the unreadable text is gone.
    d.ChooseSlot(0);
    EXPECT_EQ(d.Row(0).min, "300.0000");
    EXPECT_EQ(d.Row(1).value, "5.0000");
    // Slots run from 0 to 4. Other numbers are ignored and not clamped: 5 leaves slot 0 current
    // instead of moving to slot 4.
    for (const int wrong : {-1, 5, 99}) {
        d.ChooseSlot(wrong);
        EXPECT_EQ(d.Slot(), 0);
    }
}

TEST_F(DspParameterDialogTest, ANewAlgorithmFillsOnlyTheCurrentSlotWithItsDefaults) {
    CDspParameterDialog d = Dialog();
    d.ChooseSlot(1);
    d.ChooseAlgorithm(4);  // "Flange"
    EXPECT_EQ(d.AlgorithmIndex(1), 4);
    EXPECT_EQ(d.ParameterName(0), "Delay Time");
    EXPECT_EQ(d.Row(0).min, "0.0001");
    EXPECT_EQ(d.Row(0).max, "0.1000");
    EXPECT_EQ(d.Row(0).value, "0.0020");
    EXPECT_EQ(d.Row(2).max, "5.0000");
    // The same algorithm again keeps what was typed.
    d.SetRowText(0, F::value, "0.05");
    d.ChooseAlgorithm(4);
    // Still the typed "0.05" and not "0.0500", because choosing the same algorithm neither loads
    // defaults nor rewrites the row.
    EXPECT_EQ(d.Row(0).value, "0.05");
    // Algorithm indexes run from 0 to 7, so these are the nearest wrong values on either side.
    for (const int wrong : {-1, 8}) d.ChooseAlgorithm(wrong);
    EXPECT_EQ(d.AlgorithmIndex(1), 4);
    EXPECT_EQ(d.AlgorithmIndex(0), 1);
}

TEST_F(DspParameterDialogTest, OkWritesEverySlotAndTheMasterRowsAndTheMixerHearsItAtOnce) {
    CDspParameterDialog d = Dialog();
    d.SetRowText(0, F::max, "4000");
    d.ChooseSlot(4);
    d.ChooseAlgorithm(5);  // "Distortion"
    d.SetRowText(0, F::value, "12");
    d.SetMasterRowText(0, F::value, "0.5");
    d.SetMasterRowAxis(1, CRealTimeDSP::axisY);
    d.ChooseGeometry(4);
    d.ChooseGeometry(6);  // no such geometry
    // Slot 0 was read back when it was left, but slot 4 is still on display. Ok therefore has to
    // read the visible rows itself, or the typed 12 would be missing from the master.
    d.Ok();
    ASSERT_TRUE(d.IsDone());
    EXPECT_EQ(d.Result(), CDspParameterDialog::kOk);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(master.units[0].algorithmCode, CRealTimeDSP::codeLowPass);
    EXPECT_EQ(master.units[0].paramMax[0], 4000.0f);
    // The span is derived from the limits, 4000 - 200 = 3800, so it has to be recomputed when a
    // new maximum is written.
    EXPECT_EQ(master.units[0].paramSpan[0], 3800.0f);
    EXPECT_EQ(master.units[0].paramAxis[0], CRealTimeDSP::axisX);
    EXPECT_EQ(master.units[4].algorithmCode, CRealTimeDSP::codeDistortion);
    EXPECT_EQ(master.units[4].paramValue[0], 12.0f);
    EXPECT_EQ(master.units[4].ParameterName(0), "Overdrive");
    EXPECT_EQ(master.units[2].algorithmCode, CRealTimeDSP::codeDigitalDelay);
    EXPECT_EQ(master.paramValue[0], 0.5f);
    EXPECT_EQ(master.paramAxis[1], CRealTimeDSP::axisY);
    EXPECT_EQ(master.geometry, 4);
    // The geometry is all that is sent here. The changed slots and master rows are stored in the
    // master without adding a mixer call.
    EXPECT_EQ(mixer.calls, std::vector<std::string>{"geometry 4"});
}

TEST_F(DspParameterDialogTest, CancelLeavesTheMasterAsItWas) {
    CDspParameterDialog d = Dialog();
    d.ChooseAlgorithm(7);
    d.SetMasterRowText(0, F::value, "0.1");
    d.ChooseGeometry(1);
    // Escape ends the dialog as a cancel: the copy is dropped with its edits, and masterChanged is
    // not called.
    d.OnEscape();
    EXPECT_EQ(d.Result(), CDspParameterDialog::kCancel);
    EXPECT_EQ(master.units[0].algorithmCode, CRealTimeDSP::codeLowPass);
    EXPECT_EQ(master.paramValue[0], 1.0f);
    EXPECT_EQ(master.geometry, 3);
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(mixer.calls.empty());
}

TEST_F(DspParameterDialogTest, ResetClearsTheCopyAndTheMasterControlsAtOnceButTheSlotsOnlyAtOk) {
    master.SetAxis(0, CRealTimeDSP::axisX, 0.2f, 0.8f);
    // Switched on first so that Reset has something to switch off. The log is then cleared to
    // leave only the calls Reset makes.
    master.DspOn();
    mixer.calls.clear();
    CDspParameterDialog d = Dialog();
    d.Reset();
    // The order counts: the geometry goes back to 0 before the effects are switched off.
    EXPECT_EQ(mixer.calls, (std::vector<std::string>{"geometry 0", "off"}));
    EXPECT_EQ(master.dspOn, 0);
    EXPECT_EQ(master.paramAxis[0], CRealTimeDSP::axisOff);
    EXPECT_EQ(d.MasterRow(0).min, "0.0000");
    EXPECT_EQ(d.Geometry(), 0);
    for (int s = 0; s < CDspParameterDialog::kSlots; ++s) EXPECT_EQ(d.AlgorithmIndex(s), 0);
    EXPECT_EQ(d.Row(0).max, "1.0000");
    EXPECT_EQ(d.Row(0).value, "1.0000");
    // The slots themselves are untouched until OK.
    EXPECT_EQ(master.units[0].algorithmCode, CRealTimeDSP::codeLowPass);
    d.Ok();
    EXPECT_EQ(master.units[0].algorithmCode, CRealTimeDSP::codeUndefined);
    EXPECT_EQ(master.units[2].algorithmCode, CRealTimeDSP::codeUndefined);
}

TEST_F(DspParameterDialogTest, SaveAsWritesTheCopyToAFileThatLoadBringsBack) {
    const std::string path = temp.Folder() + "mine.rfx";
    CDspParameterDialog d = Dialog();
    d.ChooseSlot(3);
    d.ChooseAlgorithm(7);  // "Reverb"
    d.SetRowText(5, F::value, "2.5");
    // The name is typed without an extension, yet the file checked below is mine.rfx, so the box
    // adds it.
    runner.fileBoxes.push_back(test::TypeAndAccept("mine"));
    d.SaveAs();
    EXPECT_FALSE(d.IsDone());  // the editor stays open
    ASSERT_TRUE(fs::exists(path));
    ASSERT_EQ(runner.fileBoxOptions.size(), 1u);
    EXPECT_EQ(runner.fileBoxOptions[0].filter, "Real Time FX Files (*.rfx)|*.rfx||");
    // SaveAs has put the edited slots into the master as well, although Ok was not pressed.
    EXPECT_EQ(master.units[3].algorithmCode, CRealTimeDSP::codeReverb);

    // Changed afterwards, then the file loaded again.
    d.ChooseAlgorithm(1);
    d.Reset();
    runner.fileBoxes.push_back(test::TypeAndAccept(path));
    d.Load();
    // The filters are compared to the letter: this one has two spaces before the bracket, the one
    // for saving has one.
    EXPECT_EQ(runner.fileBoxOptions[1].filter, "Real Time FX Files  (*.rfx)|*.rfx||");
    EXPECT_EQ(runner.fileBoxOptions[1].firstFolder, temp.Folder());
    EXPECT_EQ(d.AlgorithmIndex(3), 7);
    // Reset had cleared slot 0, so index 1 can only come from the file, which holds all slots and
    // not just the edited one.
    EXPECT_EQ(d.AlgorithmIndex(0), 1);
    d.ChooseSlot(3);
    EXPECT_EQ(d.Row(5).value, "2.5000");
    EXPECT_EQ(master.units[3].paramValue[5], 2.5f);

    // A file that is no preset: the editor shows what the master kept.
    std::ofstream(temp.Path() / "junk.rfx") << "not a preset";
    runner.fileBoxes.push_back(test::TypeAndAccept("junk.rfx"));
    d.Load();
    EXPECT_FALSE(d.IsDone());
    // Compared with the master and not with a fixed index, so the check is that the two agree,
    // whatever the unreadable file left in place.
    EXPECT_EQ(d.AlgorithmIndex(3), master.units[3].AlgorithmIndex());
    // A cancelled box changes nothing.
    d.Load();
    d.SaveAs();
    EXPECT_FALSE(d.IsDone());
}

}  // namespace
}  // namespace korvan
