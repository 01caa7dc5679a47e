// The twelve effect presets: loading them from the Effects folder by their
// registry names, selection, effect recording and replay on a driven clock,
// and the presets' stored form inside a mix.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/render_length.h"
#include "platform/file.h"
#include "platform/mixer.h"
#include "platform/process_settings.h"
#include "platform/registry.h"
#include "support/archive_io.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Fills the unused word of a recorded triple. In the second place it marks a change of switches,
// in the third a move of the pad.
constexpr uint32_t kSwitch = 0xFFFFFFFF;

// The mixer calls, as short texts in order.
class RecordingMixer : public CFxMixerCalls {
  public:
    // Installs itself on construction and puts the earlier mixer back on destruction, so such
    // objects must be destroyed in the reverse order of their creation.
    RecordingMixer() { previous_ = SetFxMixer(this); }
    ~RecordingMixer() override { SetFxMixer(previous_); }
    // Only the first of the six values is recorded. std::to_string prints six decimals, so
    // expected texts look like 1000.000000.
    void SetRealTimeDSP(int slot, int algorithm, const float v[6]) override {
        calls.push_back("unit " + std::to_string(slot) + " " + std::to_string(algorithm) + " " +
                        std::to_string(v[0]));
    }
    void SetFXGain(float g) override { calls.push_back("gain " + std::to_string(g)); }
    void SetFXMix(float m) override { calls.push_back("mix " + std::to_string(m)); }
    void SetProcessingGeometry(int g) override { calls.push_back("geometry " + std::to_string(g)); }
    void SetDSPOn() override { calls.push_back("dspOn"); }
    void SetDSPOff() override { calls.push_back("dspOff"); }
    // Succeeds for indexes below 16, so all twelve presets count as initialised in these tests.
    int InitPreset(int p) override {
        calls.push_back("initPreset " + std::to_string(p));
        return p < 16 ? 1 : 0;
    }
    void SetPreset(int p) override { calls.push_back("preset " + std::to_string(p)); }
    std::vector<std::string> calls;

  private:
    CFxMixerCalls* previous_;
};

// Time moves only when a test sets now, so recorded and replayed times are exact.
class FakeClock : public CFxClock {
  public:
    uint32_t NowMs() override { return now; }
    uint32_t now = 0;
};

class RecordingDisplay : public CFxPadDisplay {
  public:
    // Holds a reference to the presets, which must outlive the display. Like the mixer, it
    // restores the earlier display on destruction.
    explicit RecordingDisplay(CRealTimeDSPPresets& presets) : presets_(presets) {
        previous_ = SetFxPadDisplay(this);
    }
    ~RecordingDisplay() override { SetFxPadDisplay(previous_); }
    bool OfflineRender() const override { return false; }
    void SetPosition(uint16_t x, uint16_t y) override {
        shown.push_back("position " + std::to_string(x) + "," + std::to_string(y));
    }
    void SetEngaged(bool on) override { shown.push_back(on ? "engaged" : "released"); }
    void SetReplaying(bool on) override { shown.push_back(on ? "replay" : "live"); }
    // As the screen's slot buttons do.
    void SelectEffectSlot(int slot) override {
        // Noted before the selection runs, so the text keeps its place ahead of whatever the
        // selection itself shows.
        shown.push_back("slot " + std::to_string(slot));
        presets_.SelectPreset(slot);
    }
    std::vector<std::string> shown;

  private:
    CRealTimeDSPPresets& presets_;
    CFxPadDisplay* previous_;
};

// A preset file's master: slot n has its own geometry and first algorithm.
CRealTimeDSPMaster PresetFor(int n) {
    // For n = 3 this gives geometry 3, control value 0.1875, algorithm code 3 in unit 0 and the
    // value 3 in unit 3. The differing numbers make a preset loaded into the wrong slot visible.
    CRealTimeDSPMaster m;
    m.geometry = int16_t(n % 6);
    m.SetValue(0, 0.0625f * float(n));
    const int codes[] = {11, 13, 12, 3, 17, 4, 5};
    m.units[0].SetAlgorithm(codes[n % 7]);
    // The range 0 to 640 along X makes parameter 0 of unit 0 equal to the pad's x position, so the
    // replay tests can read the position straight from the parameter.
    m.units[0].SetAxis(0, CRealTimeDSP::axisX, 0.0f, 640.0f);
    m.units[n % 5].SetValue(1, float(n));
    return m;
}

// Masters are compared through their stored bytes, which covers whatever Serialize writes without
// a field list in this test.
std::vector<uint8_t> MasterBytes(CRealTimeDSPMaster& m) {
    return test::StoreBytes([&](CArchive& ar) { m.Serialize(ar); });
}

// A failed ASSERT here leaves only this helper, not the test that called it.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    CDiskFile file;
    ASSERT_TRUE(file.Open(path.string(), CDiskFile::modeWrite)) << path;
    file.Write(bytes.data(), bytes.size());
    file.Close();
}

// A temporary program folder with Effects/Preset1..12.rfx, its own registry
// store, a driven clock, the mixer calls recorded and effects available.
class PresetsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/korvan_rfx_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "Effects");
        fs::create_directories(root / "config");
        const char* old = std::getenv("KORVAN_CONFIG_DIR");
        hadConfig = old != nullptr;
        // The text is copied before setenv runs, because changing the environment may invalidate
        // the pointer that getenv returned.
        if (old) oldConfig = old;
        setenv("KORVAN_CONFIG_DIR", (root / "config").c_str(), 1);
        // This setting belongs to the whole process, so the old value is kept for TearDown. Replay
        // does nothing while it is 0.
        savedAvailable = GetProcessSettings().fxAvailable;
        GetProcessSettings().fxAvailable = 1;
        for (int n = 1; n <= 12; ++n) {
            CRealTimeDSPMaster m = PresetFor(n);
            WriteFile(root / "Effects" / ("Preset" + std::to_string(n) + ".rfx"), MasterBytes(m));
        }
        // The folder has to be known before LoadAllPresets looks for Effects. Nothing is loaded
        // here, so each test can first change the files or the registry.
        presets.SetProgramFolder(root.string());
        presets.SetClock(&clock);
    }
    void TearDown() override {
        GetProcessSettings().fxAvailable = savedAvailable;
        // A variable that did not exist before is removed again rather than left behind with an
        // empty value.
        if (hadConfig)
            setenv("KORVAN_CONFIG_DIR", oldConfig.c_str(), 1);
        else
            unsetenv("KORVAN_CONFIG_DIR");
        fs::remove_all(root);
    }

    // The preset in a slot equals the master written for it.
    void ExpectPresetFile(size_t slot, int n) {
        // Slots count from 0 and files from 1, so Preset4.rfx is expected in slot 3. The bound is
        // checked first because the next lines index the list.
        ASSERT_LT(slot, presets.presetList.size());
        CRealTimeDSPMaster expected = PresetFor(n);
        EXPECT_EQ(MasterBytes(*presets.presetList[slot]), MasterBytes(expected)) << "slot " << slot;
    }

    fs::path root;
    bool hadConfig = false;
    std::string oldConfig;
    int32_t savedAvailable = 0;
    FakeClock clock;
    // Members are destroyed in reverse order, so the presets go before the mixer and the clock
    // they use.
    RecordingMixer mixer;
    CRealTimeDSPPresets presets;
};

// ---- loading the preset files ----

TEST_F(PresetsTest, LoadsTheTwelveFilesAndSelectsTheFirst) {
    // The result is 1 when every file was read and 0 when at least one was not.
    EXPECT_EQ(presets.LoadAllPresets(), 1);
    ASSERT_EQ(presets.presetCount, 12);
    for (int n = 1; n <= 12; ++n) {
        ExpectPresetFile(size_t(n - 1), n);
        EXPECT_EQ(presets.presetNames[size_t(n - 1)], "Preset" + std::to_string(n));
    }
    EXPECT_EQ(presets.currentPreset, 0);
    EXPECT_EQ(presets.currentMaster, presets.presetList[0].get());
    // One result per preset, each being the 1 that RecordingMixer returns, and a total of 12.
    EXPECT_EQ(presets.initResults, std::vector<int32_t>(12, 1));
    EXPECT_EQ(presets.initTotal, 12);
    // Every preset was selected and initialised in turn, then preset 0 again.
    std::vector<std::string> inits;
    for (const auto& c : mixer.calls)
        if (c.rfind("initPreset", 0) == 0 || c.rfind("preset", 0) == 0) inits.push_back(c);
    // Loading selects preset 0 first, then selects and initialises each slot, and ends on preset
    // 0. That makes 1 + 24 + 1 = 26 entries once the other mixer calls are filtered out.
    std::vector<std::string> expected = {"preset 0"};
    for (int i = 0; i < 12; ++i) {
        expected.push_back("preset " + std::to_string(i));
        expected.push_back("initPreset " + std::to_string(i));
    }
    expected.push_back("preset 0");
    EXPECT_EQ(inits, expected);
    // The last selection sent preset 0 whole: switch, geometry, controls, units.
    std::vector<std::string> tail(mixer.calls.end() - 10, mixer.calls.end());
    // The last ten calls are the nine of a full send followed by the preset number. Slot 0 holds
    // PresetFor(1), hence geometry 1, gain 0.0625 and algorithm 13 in unit 0.
    EXPECT_EQ(tail[0], "dspOff");
    EXPECT_EQ(tail[1], "geometry 1");
    EXPECT_EQ(tail[2], "gain 0.062500");
    EXPECT_EQ(tail[4], "unit 0 13 1000.000000");
    EXPECT_EQ(tail[9], "preset 0");
}

TEST_F(PresetsTest, MissingOrUnreadableFileIsReportedAndKeepsTheDefaults) {
    fs::remove(root / "Effects" / "Preset7.rfx");
    fs::remove(root / "Effects" / "Preset9.rfx");
    fs::create_directory(root / "Effects" / "Preset9.rfx");  // opens, cannot be read
    // Damaged: cut short in its effect units.
    fs::resize_file(root / "Effects" / "Preset11.rfx",
                    fs::file_size(root / "Effects" / "Preset11.rfx") / 2);
    EXPECT_EQ(presets.LoadAllPresets(), 0);
    ASSERT_EQ(presets.presetCount, 12);
    CRealTimeDSPMaster defaults;
    for (int n = 1; n <= 12; ++n) {
        if (n == 7 || n == 9 || n == 11)
            EXPECT_EQ(MasterBytes(*presets.presetList[size_t(n - 1)]), MasterBytes(defaults));
        else
            ExpectPresetFile(size_t(n - 1), n);
    }
    EXPECT_EQ(presets.presetNames[6], "Preset7");
}

TEST_F(PresetsTest, RegistryNamesTheFilesAndTheirDisplayNames) {
    // 40 and 41 lie outside the range 1 to 12 that SetUp writes, so these masters are unlike the
    // files normally found in slots 1 and 2.
    CRealTimeDSPMaster dub = PresetFor(40);
    WriteFile(root / "Effects" / "Dub Echo.v2.rfx", MasterBytes(dub));
    CRealTimeDSPMaster plain = PresetFor(41);
    WriteFile(root / "Effects" / "Plain", MasterBytes(plain));
    // The registry counts slots from 1, so "Slot #2" fills list index 1. The display name loses
    // only its last extension, and a name without a dot is used whole.
    ASSERT_TRUE(WriteRegistryString("Effects", "Slot #2", "Dub Echo.v2.rfx"));
    ASSERT_TRUE(WriteRegistryString("Effects", "Slot #3", "Plain"));
    presets.LoadAllPresets();
    EXPECT_EQ(presets.presetNames[1], "Dub Echo.v2");
    EXPECT_EQ(presets.presetNames[2], "Plain");
    EXPECT_EQ(MasterBytes(*presets.presetList[1]), MasterBytes(dub));
    EXPECT_EQ(MasterBytes(*presets.presetList[2]), MasterBytes(plain));
    // A slot without a registry entry still takes its numbered default file.
    ExpectPresetFile(3, 4);
}

TEST_F(PresetsTest, RegistryNameOutsideTheEffectsFolderIsRefused) {
    // A file beside Effects/ that a climbing name would reach.
    CRealTimeDSPMaster outside = PresetFor(50);
    // The file really exists and holds a valid master, so following the first name would load it
    // and the comparison with the slot's own preset would fail.
    WriteFile(root / "outside.rfx", MasterBytes(outside));
    const struct {
        int slot;
        // Covers both kinds of slash, a plain subfolder, a bare parent folder and an absolute
        // path.
        const char* name;
    } hostile[] = {{4, "../outside.rfx"},
                   {5, "sub/x.rfx"},
                   {6, ".."},
                   {8, "..\\outside.rfx"},
                   {10, "/tmp/outside.rfx"}};
    for (const auto& h : hostile)
        ASSERT_TRUE(WriteRegistryString("Effects", "Slot #" + std::to_string(h.slot), h.name));
    // The result is still 1 because each refused name is replaced by the slot's default file,
    // which exists.
    EXPECT_EQ(presets.LoadAllPresets(), 1);
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(PresetFileName(h.slot), "Preset" + std::to_string(h.slot) + ".rfx");
        EXPECT_EQ(presets.presetNames[size_t(h.slot - 1)], "Preset" + std::to_string(h.slot));
        ExpectPresetFile(size_t(h.slot - 1), h.slot);
    }
}

// ---- selection ----

TEST_F(PresetsTest, SelectionStaysInsideTheList) {
    presets.LoadAllPresets();
    // With twelve presets the valid indexes are 0 to 11. Larger numbers end at 11 and negative
    // ones at 0.
    const struct { int asked, selected; } cases[] = {{3, 3}, {20, 11}, {12, 11}, {-5, 0}};
    for (const auto& c : cases) {
        mixer.calls.clear();
        presets.SelectPreset(c.asked);
        EXPECT_EQ(presets.currentPreset, c.selected) << c.asked;
        EXPECT_EQ(presets.currentMaster, presets.presetList[size_t(c.selected)].get());
        ASSERT_FALSE(mixer.calls.empty());
        EXPECT_EQ(mixer.calls.back(), "preset " + std::to_string(c.selected));
        EXPECT_EQ(mixer.calls.size(), 10u);  // SendAll is nine calls
    }
    // InitAllPresets walks through the whole list, so it has to return to the preset that was
    // current before.
    presets.SelectPreset(4);
    presets.InitAllPresets();
    EXPECT_EQ(presets.currentPreset, 4);
}

TEST_F(PresetsTest, WithoutPresetsNothingIsSelectedOrSent) {
    // LoadAllPresets was not called, so the list is empty. Each of these calls has to cope with a
    // null currentMaster, and the index stays at -1 instead of being clamped to 0.
    presets.SelectPreset(3);
    presets.SendCurrent();
    presets.SetTempo(90.0f);
    presets.SwitchDsp(true);
    presets.PadMove(10, 10);
    presets.InitAllPresets();
    EXPECT_EQ(presets.currentPreset, -1);
    EXPECT_EQ(presets.currentMaster, nullptr);
    EXPECT_TRUE(mixer.calls.empty());
}

TEST_F(PresetsTest, TempoReachesTheCurrentPresetsUnits) {
    CRealTimeDSPMaster delay;
    delay.units[2].SetAlgorithm(CRealTimeDSP::codeDigitalDelay);
    // Replaces the file from SetUp, so it must be written before the presets are loaded.
    WriteFile(root / "Effects" / "Preset2.rfx", MasterBytes(delay));
    presets.LoadAllPresets();
    presets.SelectPreset(1);
    // At tempo 100 a beat lasts 0.6 seconds, and the expected 0.15 is a quarter of it. Only the
    // current master changes; preset 0 keeps its own 120.
    presets.SetTempo(100.0f);
    EXPECT_FLOAT_EQ(presets.currentMaster->masterTempo, 100.0f);
    EXPECT_FLOAT_EQ(presets.currentMaster->units[2].paramValue[5], 0.15f);
    EXPECT_FLOAT_EQ(presets.presetList[0]->masterTempo, 120.0f);
}

// ---- recording and replay ----

// Press at 1010 on preset 2, sweep, release at 1100, recording from 1000.
void RecordOnePress(CRealTimeDSPPresets& presets, FakeClock& clock) {
    presets.SelectPreset(2);
    clock.now = 1000;
    presets.StartFxRecording();
    clock.now = 1005;
    presets.PadMove(10, 20);  // not pressed: neither recorded nor tracked
    clock.now = 1010;
    // The order of the two calls fixes the recorded states: chain on gives 1, then pad pressed
    // gives 3. The release below mirrors it with 2 and then 0.
    presets.SwitchDsp(true);
    presets.SwitchXY(true);
    presets.PadMove(320, 240);
    clock.now = 1025;
    presets.PadMove(160, 120);
    clock.now = 1100;
    presets.SwitchDsp(false);
    presets.SwitchXY(false);
}

const std::vector<uint32_t> kOnePress = {
    0,  // the take's start: preset 2, chain and X/Y off
    kSwitch,
    (2u << 16) | 0,
    10,
    kSwitch,
    (2u << 16) | 1,
    10,
    kSwitch,
    (2u << 16) | 3,
    10,
    (320u << 16) | 240,
    kSwitch,
    25,
    (160u << 16) | 120,
    kSwitch,
    100,
    kSwitch,
    (2u << 16) | 2,
    100,
    kSwitch,
    (2u << 16) | 0,
};

TEST_F(PresetsTest, PadActionsAreRecordedAsTimedTriples) {
    presets.LoadAllPresets();
    RecordOnePress(presets, clock);
    EXPECT_EQ(presets.fxEvents, kOnePress);
    EXPECT_EQ(presets.fxRecording, 1);
    // Nothing is recorded once recording is over.
    presets.fxRecording = 0;
    presets.SwitchDsp(true);
    EXPECT_EQ(presets.fxEvents.size(), kOnePress.size());
    // A new recording starts afresh, from the state it starts in.
    presets.fxRecording = 1;
    clock.now = 2000;
    presets.StartFxRecording();
    EXPECT_EQ(presets.fxEvents, (std::vector<uint32_t>{0, kSwitch, (2u << 16) | 1}));
}

TEST_F(PresetsTest, ReplayAppliesEachTripleAtItsTimeAndSelectsItsSlot) {
    presets.LoadAllPresets();
    RecordOnePress(presets, clock);
    presets.fxRecording = 0;  // the take is over
    presets.SelectPreset(0);
    RecordingDisplay display(presets);
    mixer.calls.clear();

    // The take started on slot 2, which the replay selects first.
    clock.now = 5000;
    presets.StartFxReplay();
    EXPECT_EQ(presets.fxReplaying, 1);
    EXPECT_EQ(presets.fxRecording, 0);
    EXPECT_EQ(presets.replayIndex, 3u);
    EXPECT_EQ(presets.currentPreset, 2);
    EXPECT_EQ(display.shown, (std::vector<std::string>{"replay", "slot 2", "released"}));
    ASSERT_GE(mixer.calls.size(), 10u);
    EXPECT_EQ(mixer.calls[9], "preset 2");
    EXPECT_EQ(mixer.calls.back(), "dspOff");
    // The pad's moves of the take are undone: the replay starts where it did.
    CRealTimeDSPMaster& m = *presets.currentMaster;
    EXPECT_FLOAT_EQ(m.units[0].paramValue[0], PresetFor(3).units[0].paramValue[0]);  // Preset3.rfx

    clock.now = 5009;
    presets.ReplayNow();
    EXPECT_EQ(presets.replayIndex, 3u);

    mixer.calls.clear();
    clock.now = 5010;
    presets.ReplayNow();
    EXPECT_EQ(presets.replayIndex, 12u);
    EXPECT_EQ(m.dspOn, 1);
    EXPECT_EQ(m.xyActive, 1);
    EXPECT_FLOAT_EQ(m.units[0].paramValue[0], 320.0f);  // 0 to 640 along X
    EXPECT_EQ(display.shown, (std::vector<std::string>{"replay", "slot 2", "released", "released",
                                                       "engaged", "position 320,240"}));
    ASSERT_FALSE(mixer.calls.empty());
    EXPECT_EQ(mixer.calls[0], "dspOn");

    // Live pad moves are ignored during a replay.
    presets.PadMove(0, 0);
    EXPECT_FLOAT_EQ(m.units[0].paramValue[0], 320.0f);

    clock.now = 5099;
    presets.ReplayNow();
    EXPECT_EQ(presets.replayIndex, 15u);
    EXPECT_FLOAT_EQ(m.units[0].paramValue[0], 160.0f);
    clock.now = 5100;
    presets.ReplayNow();
    EXPECT_EQ(presets.replayIndex, 21u);
    EXPECT_EQ(m.dspOn, 0);
    EXPECT_EQ(m.xyActive, 0);
    EXPECT_EQ(mixer.calls.back(), "dspOff");
    // Past the end nothing more happens.
    const size_t sent = mixer.calls.size();
    clock.now = 9000;
    presets.ReplayNow();
    EXPECT_EQ(mixer.calls.size(), sent);
}

TEST_F(PresetsTest, OfflineRenderReplaysByBlockTime) {
    presets.LoadAllPresets();
    RecordOnePress(presets, clock);
    presets.fxRecording = 0;  // the take is over
    presets.SelectPreset(0);
    clock.now = 77;  // the wall clock plays no part
    presets.StartFxReplay();
    EXPECT_EQ(presets.currentPreset, 2);  // no display: the presets select it themselves
    presets.ReplayUntil(24);
    EXPECT_EQ(presets.replayIndex, 12u);
    presets.ReplayUntil(1000);
    EXPECT_EQ(presets.replayIndex, 21u);
}

// What the effect chain holds after the calls it got: each slot's algorithm
// and six values, the master controls, the geometry and the switch.
class ChainState : public CFxMixerCalls {
  public:
    ChainState() { previous_ = SetFxMixer(this); }
    ~ChainState() override { SetFxMixer(previous_); }
    void SetRealTimeDSP(int slot, int algorithm, const float v[6]) override {
        std::string text = std::to_string(algorithm);
        for (int i = 0; i < 6; ++i) text += " " + std::to_string(v[i]);
        units[size_t(slot)] = text;
    }
    void SetFXGain(float g) override { gain = g; }
    void SetFXMix(float m) override { mix = m; }
    void SetProcessingGeometry(int g) override { geometry = g; }
    void SetDSPOn() override { on = true; }
    void SetDSPOff() override { on = false; }
    int InitPreset(int) override { return 1; }
    void SetPreset(int) override {}
    std::string Text() const {
        std::string text = on ? "on" : "off";
        text += " geometry " + std::to_string(geometry) + " gain " + std::to_string(gain) +
                " mix " + std::to_string(mix);
        for (const auto& u : units) text += " | " + u;
        return text;
    }

  private:
    std::array<std::string, 5> units;
    float gain = 0, mix = 0;
    int geometry = -1;
    bool on = false;
    CFxMixerCalls* previous_;
};

// A take on one preset with the pad moved before it, a tempo change, a slot
// chosen during it and a press on the new slot; saved, loaded elsewhere and
// replayed on the block clock as a render does, the chain must hold what it
// held live at every moment. (The presets' moves before the take, the slot
// the mix was saved on, the tempo the new slot last had and the slot click
// itself each made the replay differ.)
TEST_F(PresetsTest, ASavedTakeReplaysTheEffectsAsTheyWereHeard) {
    ChainState chain;
    presets.LoadAllPresets();
    presets.SetTempo(100.0f);
    // Earlier play: preset 4 (a tempo-bound delay) swept and released, then
    // preset 1 left engaged with its values moved.
    presets.SelectPreset(4);
    presets.SwitchDsp(true);
    presets.SwitchXY(true);
    presets.PadMove(600, 50);
    presets.SwitchDsp(false);
    presets.SwitchXY(false);
    presets.SelectPreset(1);
    presets.SwitchDsp(true);
    presets.SwitchXY(true);
    presets.PadMove(50, 400);

    // The take, from 1000; the song hands the effects its tempo change.
    const struct {
        uint32_t at;
        std::function<void()> act;
    } take[] = {
        {0, [&] { presets.StartFxRecording(); }},
        {10, [&] { presets.PadMove(320, 240); }},
        {50, [&] { presets.SetTempo(140.0f); }},
        {100, [&] { presets.SelectPreset(4); }},
        {150,
         [&] {
             presets.SwitchDsp(true);
             presets.SwitchXY(true);
             presets.PadMove(100, 100);
         }},
        {200,
         [&] {
             presets.SwitchDsp(false);
             presets.SwitchXY(false);
         }},
    };
    std::vector<std::string> heard;
    for (const auto& step : take) {
        clock.now = 1000 + step.at;
        step.act();
        heard.push_back(chain.Text());
    }
    // After the take the pad goes on being played, then the mix is saved.
    clock.now = 9000;
    presets.SwitchDsp(true);
    presets.SwitchXY(true);
    presets.PadMove(7, 7);
    const std::vector<uint8_t> mix = test::StoreBytes([&](CArchive& ar) { presets.Serialize(ar); });

    CRealTimeDSPPresets loaded;
    loaded.SetProgramFolder(root.string());
    ASSERT_EQ(test::LoadBytes(mix, [&](CArchive& ar) { loaded.Serialize(ar); }), 0u);
    loaded.SetTempo(100.0f);
    loaded.SendCurrent();
    loaded.StartFxReplay();
    size_t step = 0;
    for (uint32_t t = 0; t <= 200 && step < std::size(take); ++t) {
        if (t == 50) loaded.SetTempo(140.0f);
        loaded.ReplayUntil(t);
        if (t != take[step].at) continue;
        EXPECT_EQ(chain.Text(), heard[step]) << "at " << t << " ms";
        ++step;
    }
    EXPECT_EQ(step, std::size(take));
}

TEST_F(PresetsTest, ActionsAreStampedWithTheTimeARenderGivesTheirBlock) {
    // The live clock stands on the mixer's blocks, its start a fraction of a
    // millisecond past a whole one.
    class BlockClock : public CFxClock {
      public:
        uint32_t NowMs() override { return uint32_t(uint64_t(NowMsExact())); }
        double NowMsExact() override { return 5000.7 + double(blocks) * kMixerBlockMilliseconds; }
        uint64_t blocks = 0;
    } blockClock;
    presets.SetClock(&blockClock);
    presets.LoadAllPresets();
    presets.StartFxRecording();
    const uint64_t at[] = {1, 2, 3, 441, 882, 10000, 123457};
    for (uint64_t b : at) {
        blockClock.blocks = b;
        presets.SwitchDsp(b % 2 == 1);
    }
    ASSERT_EQ(presets.fxEvents.size(), 3 * (std::size(at) + 1));
    for (size_t k = 0; k < std::size(at); ++k)
        EXPECT_EQ(presets.fxEvents[3 * (k + 1)], RenderTimeMs(at[k])) << "block " << at[k];
}

TEST_F(PresetsTest, ReplayIsSkippedWithoutEffectsAndTheRecordingStays) {
    presets.LoadAllPresets();
    RecordOnePress(presets, clock);
    presets.fxRecording = 0;  // the take is over
    presets.SelectPreset(0);
    GetProcessSettings().fxAvailable = 0;
    mixer.calls.clear();
    clock.now = 5000;
    presets.StartFxReplay();
    clock.now = 6000;
    presets.ReplayNow();
    EXPECT_TRUE(mixer.calls.empty());
    EXPECT_EQ(presets.replayIndex, 0u);
    EXPECT_EQ(presets.fxEvents, kOnePress);
}

TEST_F(PresetsTest, WhileRecordingTheNewTriplesAreNotPlayedBack) {
    presets.LoadAllPresets();
    presets.SelectPreset(2);
    clock.now = 1000;
    presets.StartFxRecording();
    clock.now = 1010;
    presets.SwitchDsp(true);
    presets.SwitchXY(true);
    // The two switches send their own calls, which are dropped so that only calls made by
    // ReplayNow could appear.
    mixer.calls.clear();
    // 500 ms into the recording both triples of time 10 are past due, yet the replay index must
    // not move.
    clock.now = 1500;
    presets.ReplayNow();
    EXPECT_TRUE(mixer.calls.empty());
    EXPECT_EQ(presets.replayIndex, 0u);
}

TEST_F(PresetsTest, EmptyRecordingDoesNotReplay) {
    presets.LoadAllPresets();
    RecordingDisplay display(presets);
    // With nothing to play, the start falls back to live mode and tells the display so.
    presets.StartFxReplay();
    EXPECT_EQ(presets.fxReplaying, 0);
    EXPECT_EQ(display.shown, std::vector<std::string>{"live"});
}

// ---- stored form inside a mix ----

// Two presets (the second one shaped), preset 1 current, a short recording.
void MakeStoredPresets(CRealTimeDSPPresets& p) {
    // Builds the list by hand, without files. Both masters and the count have to be in place
    // before SelectPreset(1), or the index could not be 1.
    p.presetList.push_back(std::make_unique<CRealTimeDSPMaster>());
    p.presetList.push_back(std::make_unique<CRealTimeDSPMaster>(PresetFor(3)));
    p.presetCount = 2;
    p.SelectPreset(1);
    p.fxEvents = {7, kSwitch, (1u << 16) | 3, 9, (5u << 16) | 6, kSwitch};
}

// The offsets let the damage tests work out how many masters a shortened stream still delivers,
// and where the events begin.
struct PresetsLayout {
    std::vector<uint8_t> bytes;
    size_t firstObjectBody;   // after the first master's class tag
    size_t secondObjectBody;  // after the second master's tag
    size_t eventsStart;
};

PresetsLayout StoredPresetsBytes() {
    CRealTimeDSPMaster first;
    CRealTimeDSPMaster second = PresetFor(3);
    PresetsLayout layout;
    Bytes b;
    // The layout version, the current preset and the number of presets come first, then the tagged
    // masters. The first tag spells out the class name; later objects refer back to it.
    b.u16(1).u32(1).u16(2).classTag("CRealTimeDSPMaster", 1);
    layout.firstObjectBody = b.data.size();
    auto m = MasterBytes(first);
    b.data.insert(b.data.end(), m.begin(), m.end());
    b.u16(0x8001);  // the class again, by its number
    layout.secondObjectBody = b.data.size();
    m = MasterBytes(second);
    b.data.insert(b.data.end(), m.begin(), m.end());
    layout.eventsStart = b.data.size();
    // The count is in words, so two triples are stored as 6.
    b.u16(6).u32(7).u32(kSwitch).u32((1u << 16) | 3).u32(9).u32((5u << 16) | 6).u32(kSwitch);
    layout.bytes = b.data;
    return layout;
}

std::vector<uint8_t> StorePresets(CRealTimeDSPPresets& p) {
    return test::StoreBytes([&](CArchive& ar) { p.Serialize(ar); });
}

TEST_F(PresetsTest, StoredFormBytesFollowTheFieldOrder) {
    CRealTimeDSPPresets p;
    MakeStoredPresets(p);
    EXPECT_EQ(StorePresets(p), StoredPresetsBytes().bytes);
}

TEST_F(PresetsTest, LoadReplacesThePresetsAndInitialisesThem) {
    presets.LoadAllPresets();
    // The twelve loaded presets and these words must be gone after the load, which shows that it
    // replaces rather than appends.
    presets.fxEvents = {1, 2, 3};
    mixer.calls.clear();
    auto bytes = StoredPresetsBytes().bytes;
    bytes[0] = 9;  // any layout version reads alike
    EXPECT_EQ(test::LoadBytes(bytes, [&](CArchive& ar) { presets.Serialize(ar); }), 0u);
    EXPECT_EQ(presets.presetCount, 2);
    EXPECT_EQ(presets.currentPreset, 1);
    EXPECT_EQ(presets.fxEvents,
              (std::vector<uint32_t>{7, kSwitch, (1u << 16) | 3, 9, (5u << 16) | 6, kSwitch}));
    EXPECT_EQ(presets.initResults, (std::vector<int32_t>{1, 1}));
    ExpectPresetFile(1, 3);
    EXPECT_EQ(mixer.calls.back(), "preset 1");
    // Storing again gives the reference bytes with version 1, so the 9 read above is not carried
    // over.
    EXPECT_EQ(StorePresets(presets), StoredPresetsBytes().bytes);
}

TEST_F(PresetsTest, DamageAnywhereReadsThePresetFilesAfterWhatWasRead) {
    const auto layout = StoredPresetsBytes();
    // Stops one short of the full size, because the whole stream is no damage.
    for (size_t cut = 0; cut < layout.bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::vector<uint8_t> part(layout.bytes.begin(), layout.bytes.begin() + long(cut));
        CRealTimeDSPPresets p;
        p.SetProgramFolder(root.string());
        p.fxEvents = {1, 2, 3};
        EXPECT_NO_THROW(test::LoadBytes(part, [&](CArchive& ar) { p.Serialize(ar); }));
        // A master whose tag was read is kept, however much of it followed.
        const int started = (cut >= layout.firstObjectBody) + (cut >= layout.secondObjectBody);
        // The twelve files are appended after the kept masters, even when the cut falls in the
        // events and both masters were whole. The list then has 2 + 12 = 14 entries.
        ASSERT_EQ(p.presetCount, started + 12);
        for (int n = 1; n <= 12; ++n) {
            CRealTimeDSPMaster expected = PresetFor(n);
            EXPECT_EQ(MasterBytes(*p.presetList[size_t(started + n - 1)]), MasterBytes(expected));
        }
        // A partly read recording is dropped along with the old words, and the selection goes back
        // to the first entry.
        EXPECT_TRUE(p.fxEvents.empty());
        EXPECT_EQ(p.currentPreset, 0);
        EXPECT_TRUE(p.AssertValid());
    }
}

TEST_F(PresetsTest, HostileListsAreRefusedWithoutCrashOrHugeAllocation) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int kept;
    } cases[] = {
        {"null preset", Bytes().u16(1).u32(0).u16(1).u16(0).data, 0},
        {"huge event count",
         [] {
             auto b = StoredPresetsBytes();
             std::vector<uint8_t> bytes(b.bytes.begin(), b.bytes.begin() + long(b.eventsStart));
             Bytes tail;
             // The 16-bit count 0xFFFF announces a 32-bit count. Here that is 0x40000000 words, or
             // 4 GiB, while only one word follows, so the count must not be trusted for an
             // allocation.
             tail.u16(0xFFFF).u32(0x40000000).u32(1);
             bytes.insert(bytes.end(), tail.data.begin(), tail.data.end());
             return bytes;
         }(),
         2},
        {"unknown class", Bytes().u16(1).u32(0).u16(1).classTag("CNothing", 1).data, 0},
        {"newer master record",
         [] {
             auto b = StoredPresetsBytes();
             // Raises the first byte of the first master's record. Its tag was already accepted,
             // so that one master stays in the list and the second is never reached.
             b.bytes[b.firstObjectBody] = 2;
             return b.bytes;
         }(),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRealTimeDSPPresets p;
        p.SetProgramFolder(root.string());
        EXPECT_NO_THROW(test::LoadBytes(c.bytes, [&](CArchive& ar) { p.Serialize(ar); }));
        ASSERT_EQ(p.presetCount, c.kept + 12);
        // The null object of the first case must not end up as an entry, since other code uses the
        // list entries without a check.
        for (const auto& m : p.presetList) EXPECT_NE(m, nullptr);
    }
}

TEST(FxPresetsAccessor, OneObjectForTheProcess) {
    // Two calls have to return the same address, otherwise callers would work on separate sets of
    // presets.
    EXPECT_EQ(&FxPresets(), &FxPresets());
}

}  // namespace
}  // namespace korvan
