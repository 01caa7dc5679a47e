// Effect units and the master effect setting: defaults, mouse mapping, tempo,
// what reaches the mixer and in which order, and the stored forms.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/real_time_dsp.h"
#include "Engine/real_time_dsp_master.h"
#include "platform/process_settings.h"
#include "support/archive_io.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;

// Every mixer call the effect classes make, in order.
struct MixerCall {
    std::string op;
    // Holds the slot, geometry or preset number. Calls that carry no whole number record 0 here,
    // so the expected lists spell that 0 out.
    int arg = 0;
    // For a "unit" call the algorithm code comes first and the six parameter values follow, so
    // parameter i sits at index i + 1. The other calls hold one float or none.
    std::vector<float> values;
    // Compares the floats exactly, with no tolerance. Expected values must therefore be read back
    // from the unit, as UnitCall does, or be the same literals the unit was given.
    bool operator==(const MixerCall&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when an expectation on MixerCall fails, so it
// has to stay in the same namespace as the struct. Without it a mismatch would print as raw bytes.
void PrintTo(const MixerCall& c, std::ostream* os) {
    *os << c.op << "(" << c.arg;
    for (float v : c.values) *os << ", " << v;
    *os << ")";
}

// Installs itself as the process-wide mixer for its lifetime and puts the former one back when
// destroyed. Several recorders must be destroyed in the reverse order of their creation, which
// plain local variables ensure. Only calls made after construction are recorded, so tests place it
// after any setup they don't want to see.
class RecordingMixer : public CFxMixerCalls {
  public:
    RecordingMixer() { previous_ = SetFxMixer(this); }
    ~RecordingMixer() override { SetFxMixer(previous_); }
    void SetRealTimeDSP(int slot, int algorithm, const float v[6]) override {
        // The six values are copied out at the moment of the call, so later changes to the unit's
        // parameters don't alter what was recorded.
        calls.push_back({"unit", slot, {float(algorithm), v[0], v[1], v[2], v[3], v[4], v[5]}});
    }
    void SetFXGain(float gain) override { calls.push_back({"gain", 0, {gain}}); }
    void SetFXMix(float mix) override { calls.push_back({"mix", 0, {mix}}); }
    void SetProcessingGeometry(int g) override { calls.push_back({"geometry", g, {}}); }
    void SetDSPOn() override { calls.push_back({"dspOn", 0, {}}); }
    void SetDSPOff() override { calls.push_back({"dspOff", 0, {}}); }
    int InitPreset(int p) override {
        calls.push_back({"initPreset", p, {}});
        return 1;
    }
    void SetPreset(int p) override { calls.push_back({"preset", p, {}}); }
    std::vector<MixerCall> calls;

  private:
    CFxMixerCalls* previous_;
};

// Builds the expected call from the unit's present state, so it must run after the operation under
// test has finished moving values. It shows that the mixer got what the unit holds, not that those
// values are right; the tests check the values separately.
MixerCall UnitCall(int slot, const CRealTimeDSP& u) {
    const float* v = u.paramValue;
    return {"unit", slot, {float(u.algorithmCode), v[0], v[1], v[2], v[3], v[4], v[5]}};
}

// Records what the effect pad's display is told.
class RecordingDisplay : public CFxPadDisplay {
  public:
    // Replaces the process-wide display in the same scoped way as RecordingMixer replaces the
    // mixer.
    RecordingDisplay() { previous_ = SetFxPadDisplay(this); }
    ~RecordingDisplay() override { SetFxPadDisplay(previous_); }
    bool OfflineRender() const override { return offline; }
    void SetPosition(uint16_t x, uint16_t y) override {
        shown.push_back("position " + std::to_string(x) + "," + std::to_string(y));
    }
    void SetEngaged(bool on) override { shown.push_back(on ? "engaged" : "released"); }
    void SetReplaying(bool on) override { shown.push_back(on ? "replay" : "live"); }
    void SelectEffectSlot(int slot) override { shown.push_back("slot " + std::to_string(slot)); }
    // Tests set this after construction. The classes under test see it only through
    // OfflineRender().
    bool offline = false;
    std::vector<std::string> shown;

  private:
    CFxPadDisplay* previous_;
};

// Keeps the process-wide availability flag as it was.
class FxAvailability {
  public:
    // The old value is saved in the initializer list, before the body overwrites it. The
    // destructor then restores it however the scope is left, so one case can't leak its setting
    // into the next.
    explicit FxAvailability(int available) : saved_(GetProcessSettings().fxAvailable) {
        GetProcessSettings().fxAvailable = available;
    }
    ~FxAvailability() { GetProcessSettings().fxAvailable = saved_; }

  private:
    int32_t saved_;
};

// ---- stored-form builder: one unit record from explicit values ----

struct ParamRecord {
    // The members stand in the order AppendUnit writes them: value, axis, min, max, unit, id. That
    // is 18 bytes per parameter and 108 for a unit's six. NamedParam below uses another order,
    // with the value after the range and id before unit, so rows can't be copied from one to the
    // other.
    float value;
    int16_t axis;
    float min, max;
    int16_t unit, id;
};

// Ordered by list index, not by algorithm code: "High Pass Filter" is at index 3 but has code 12,
// while code 3 is the flange at index 4.
const std::vector<std::string> kAlgorithmNames = {
    "Undefined", "Low Pass Filter", "Band Pass Filter", "High Pass Filter",
    "Flange",    "Distortion",      "Digital Delay",    "Reverb"};

// Writes a 16-bit count, then each string as one length byte followed by its characters without a
// terminator. The length is cut to a byte, so a name of 256 characters would be written with
// length 0 and spoil everything after it.
void AppendStrings(Bytes& b, const std::vector<std::string>& list) {
    b.u16(uint16_t(list.size()));
    for (const auto& s : list) b.u8(uint8_t(s.size())).text(s);
}

// Lays out one unit record: version word, algorithm names, parameter names, algorithm code, then
// six parameters. Nothing here calls Serialize, so the expected bytes are independent of the code
// they check. Spans and tempo have no place in the record.
Bytes& AppendUnit(Bytes& b, uint16_t version, const std::vector<std::string>& algorithmNames,
                  const std::vector<std::string>& parameterNames, uint16_t code,
                  const std::array<ParamRecord, 6>& params) {
    b.u16(version);
    AppendStrings(b, algorithmNames);
    AppendStrings(b, parameterNames);
    b.u16(code);
    for (const auto& p : params) {
        // The float's bit pattern is written as it is, so the comparison is exact and no rounding
        // through text or integers can creep in.
        b.u32(std::bit_cast<uint32_t>(p.value)).u16(uint16_t(p.axis));
        b.u32(std::bit_cast<uint32_t>(p.min)).u32(std::bit_cast<uint32_t>(p.max));
        b.u16(uint16_t(p.unit)).u16(uint16_t(p.id));
    }
    return b;
}

constexpr ParamRecord kUnusedParam = {1.0f, 0, 0.0f, 1.0f, 0, 0};
const std::array<ParamRecord, 6> kUnusedParams = {kUnusedParam, kUnusedParam, kUnusedParam,
                                                  kUnusedParam, kUnusedParam, kUnusedParam};
const std::vector<std::string> kUnusedNames(6, "Unused");

// The returned bytes serve as a snapshot for comparing whole units, but they leave out the tempo
// and positions reached by following the mouse. Masters are passed through this same base
// reference, and the master layout tests hold only if the call reaches the master's own Serialize.
// The reference can't be const because Serialize handles loading as well as storing.
std::vector<uint8_t> Store(CRealTimeDSP& object) {
    return test::StoreBytes([&](CArchive& ar) { object.Serialize(ar); });
}

// A flange unit with two parameters on the axes and a shaped value.
CRealTimeDSP ShapedFlange() {
    CRealTimeDSP u;
    // The algorithm must be chosen first. SetAlgorithm resets all names, ranges, axes and values,
    // so calling it later would wipe out the settings below.
    u.SetAlgorithm(CRealTimeDSP::codeFlange);
    u.SetAxis(1, CRealTimeDSP::axisX, 0.25f, 0.75f);
    // SetAxis changes the axis and range but leaves the value alone. The flange's default 0.25
    // stays here although the new minimum is 0.5, and ShapedFlangeBytes expects exactly that.
    u.SetAxis(2, CRealTimeDSP::axisY, 0.5f, 4.5f);
    u.SetValue(3, 0.125f);
    return u;
}

// The byte image of ShapedFlange, written out from literals. Parameters 0 to 3 combine flange
// defaults with the shaped settings, and the last two are unused. Any change to ShapedFlange has
// to be repeated here and in the tests that use its values.
std::vector<uint8_t> ShapedFlangeBytes() {
    Bytes b;
    AppendUnit(b, 1, kAlgorithmNames,
               {"Delay Time", "Depth", "LFO Speed", "Feedback", "Unused", "Unused"}, 3,
               {ParamRecord{0.002f, 0, 0.0001f, 0.1f, 0, 10},
                {0.5f, 1, 0.25f, 0.75f, 0, 11},
                {0.25f, 2, 0.5f, 4.5f, 0, 12},
                {0.125f, 0, 0.0f, 1.0f, 0, 13},
                kUnusedParam,
                kUnusedParam});
    return b.data;
}

// ---- unit defaults and mappings ----

struct NamedParam {
    const char* name;
    float min, max, value;
    int16_t id, unit;
};

struct DefaultsCase {
    // The code is what a unit stores and sends to the mixer; the index is its place in the list of
    // algorithm names. The two differ for every entry except 0.
    int code;
    int index;
    std::array<NamedParam, 6> params;
};

constexpr NamedParam U = {"Unused", 0.0f, 1.0f, 1.0f, 0, 0};

TEST(RealTimeDSPDefaults, EveryAlgorithmResetsItsSixParameters) {
    // The three filters share one set of defaults, so the rows for codes 11, 13 and 12 differ only
    // in code and index.
    const NamedParam filterParams[3] = {{"Frequency", 100, 10000, 1000, 2, 0},
                                        {"Quality", 1, 20, 5, 3, 0},
                                        {"Gain", 0, 2, 1, 1, 0}};
    const std::vector<DefaultsCase> cases = {
        {0, 0, {U, U, U, U, U, U}},
        {11, 1, {filterParams[0], filterParams[1], filterParams[2], U, U, U}},
        {13, 2, {filterParams[0], filterParams[1], filterParams[2], U, U, U}},
        {12, 3, {filterParams[0], filterParams[1], filterParams[2], U, U, U}},
        {3,
         4,
         {NamedParam{"Delay Time", 0.0001f, 0.1f, 0.002f, 10, 0},
          {"Depth", 0, 1, 0.5f, 11, 0},
          {"LFO Speed", 0, 5, 0.25f, 12, 0},
          {"Feedback", 0, 1, 0.5f, 13, 0},
          U,
          U}},
        {17,
         5,
         {NamedParam{"Overdrive", 0, 20, 3, 20, 0},
          {"Gain", 0.01f, 1, 0.25f, 21, 0},
          {"Unused", 0, 1, 0, 0, 0},
          U,
          U,
          U}},
        {4,
         6,
         {NamedParam{"Delay Time", 0.01f, 0.2f, 0.05f, 30, 0},
          {"Feedback", 0, 1, 0.5f, 31, 0},
          {"Gain", 0, 1, 0.5f, 0, 0},
          {"0(msec); 1(16ths)", 0, 1, 0, 0, 0},
          U,
          {"Unused", 0, 1, 0.125f, 0, 8}}},
        {5,
         7,
         {NamedParam{"Size", 0.001f, 1, 0.015f, 0, 0},
          {"Surface", 0, 1, 0.25f, 0, 0},
          {"Mix", 0, 1, 0.5f, 0, 0},
          {"Cutoff Freq.", 100, 20000, 20000, 0, 0},
          {"Diffusion", 0, 1, 0.5f, 0, 0},
          {"Gate", 0, 3, 1, 44, 0}}},
        // Codes outside the list get the "Undefined" defaults.
        {7, 0, {U, U, U, U, U, U}},
        {999, 0, {U, U, U, U, U, U}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        // Start from a unit whose parameters are all disturbed, so a reset
        // that forgets a field shows.
        CRealTimeDSP u;
        // Reverb is the one algorithm in the table that names all six parameters, so a name left
        // over from it shows up as well wherever "Unused" is expected.
        u.SetAlgorithm(CRealTimeDSP::codeReverb);
        for (int i = 0; i < 6; ++i) {
            u.SetAxis(i, CRealTimeDSP::axisY, -3.0f, 7.0f);
            u.SetValue(i, 42.0f);
            u.paramUnit[i] = 8;
            u.paramId[i] = 99;
        }
        u.SetAlgorithm(c.code);
        // An unlisted code is kept as given and not replaced: after SetAlgorithm(999) the unit
        // still holds 999, while its index and defaults are those of entry 0.
        EXPECT_EQ(u.algorithmCode, c.code);
        EXPECT_EQ(u.AlgorithmIndex(), c.index);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE("parameter " + std::to_string(i));
            const NamedParam& p = c.params[size_t(i)];
            EXPECT_EQ(u.ParameterName(i), p.name);
            EXPECT_FLOAT_EQ(u.paramMin[i], p.min);
            EXPECT_FLOAT_EQ(u.paramMax[i], p.max);
            // The span is derived from the range and must be renewed with it. The setup above left
            // 7 - (-3) = 10, so a stale span would show for each parameter whose range isn't 10
            // wide.
            EXPECT_FLOAT_EQ(u.paramSpan[i], p.max - p.min);
            EXPECT_FLOAT_EQ(u.paramValue[i], p.value);
            EXPECT_EQ(u.paramId[i], p.id);
            EXPECT_EQ(u.paramUnit[i], p.unit);
            EXPECT_EQ(u.paramAxis[i], 0);
        }
    }
}

TEST(RealTimeDSPDefaults, ListIndexAndCodeMapBothWays) {
    // The position in this array is the list index. Codes 13 and 12 stand in that order because
    // band pass comes before high pass in the list.
    const int codes[] = {0, 11, 13, 12, 3, 17, 4, 5};
    for (int index = 0; index < 8; ++index) {
        EXPECT_EQ(CRealTimeDSP::CodeOfIndex(index), codes[index]);
        EXPECT_EQ(CRealTimeDSP::IndexOfCode(codes[index]), index);
        CRealTimeDSP u;
        u.SetAlgorithmByIndex(index);
        EXPECT_EQ(u.algorithmCode, codes[index]);
        EXPECT_EQ(u.AlgorithmIndex(), index);
    }
    for (int index : {-1, 8, 100}) EXPECT_EQ(CRealTimeDSP::CodeOfIndex(index), 0);
    // Unlisted codes all fall back to index 0, so the mapping can be reversed only for the eight
    // listed codes. Going from code 6 to an index and back gives 0, not 6.
    for (int code : {1, 2, 6, 14, 18, 0xFFFF}) EXPECT_EQ(CRealTimeDSP::IndexOfCode(code), 0);
    CRealTimeDSP u;
    EXPECT_EQ(u.algorithmNames, kAlgorithmNames);
    EXPECT_EQ(u.screenWidth, 640);
    EXPECT_EQ(u.screenHeight, 480);
    EXPECT_FLOAT_EQ(u.unitTempo, 120.0f);
    // A sixteenth is a quarter of a beat: 60 / 120 / 4 = 0.125 seconds.
    EXPECT_FLOAT_EQ(u.sixteenthSeconds, 0.125f);
}

struct MouseCase {
    int16_t axis;
    float min, max;
    uint16_t x, y;
    float expected;
};

// Axis 1 gives min + span * x / width, and axis 2 gives min + span * (1 - y / height), because y
// grows downwards. On the default 640 by 480 screen, y = 120 with the range -1 to 3 gives -1 + 4 *
// 0.75 = 2. With the falling range 5 to 1 the span is -4, so y = 240 gives 5 - 4 * 0.5 = 3.
TEST(RealTimeDSPMouse, AxesMapThePositionIntoTheRange) {
    const MouseCase cases[] = {
        {1, 100, 10000, 320, 77, 5050},     // half the width
        {1, 100, 10000, 0, 77, 100},        // left edge: the minimum
        {1, 100, 10000, 640, 77, 10000},    // right edge: the maximum
        {1, 0.5f, 2.5f, 160, 0, 1.0f},      // a quarter of the width
        {2, 100, 10000, 320, 0, 10000},     // top: the maximum
        {2, 100, 10000, 320, 480, 100},     // bottom: the minimum
        {2, -1.0f, 3.0f, 5, 120, 2.0f},     // a quarter down
        {2, 5.0f, 1.0f, 5, 240, 3.0f},      // a falling range works as well
        {0, 100, 10000, 320, 240, 0.375f},  // off: the value stays
        {7, 100, 10000, 320, 240, 0.375f},  // an unknown axis is off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("axis " + std::to_string(c.axis) + " x " + std::to_string(c.x) + " y " +
                     std::to_string(c.y));
        CRealTimeDSP u;
        for (int i = 0; i < 6; ++i) u.SetValue(i, 0.375f);
        // Only parameter 4 is put on an axis. The other five stay off, so a move that writes to
        // the wrong parameter is caught by the loop at the end.
        u.SetAxis(4, c.axis, c.min, c.max);
        u.FollowMouse(c.x, c.y);
        EXPECT_FLOAT_EQ(u.paramValue[4], c.expected);
        // The other parameters are off and keep their values.
        for (int i : {0, 1, 2, 3, 5}) EXPECT_FLOAT_EQ(u.paramValue[i], 0.375f);
    }
}

TEST(RealTimeDSPMouse, ScreenSizeIsTakenAtConstruction) {
    SetFxScreenSize(800, 600);
    CRealTimeDSP wide;
    SetFxScreenSize(0, 0);  // refused
    // Built after the refused call, so it shows that the earlier 800 by 600 is still in force and
    // that zero didn't replace it. A zero size would leave the position mapping dividing by zero.
    CRealTimeDSP stillWide;
    // The screen size is process-wide, and other tests count on 640 by 480, so it is put back
    // before the checks. Both units keep the size they were built with.
    SetFxScreenSize(640, 480);
    EXPECT_EQ(wide.screenWidth, 800);
    EXPECT_EQ(stillWide.screenHeight, 600);
    wide.SetAxis(0, CRealTimeDSP::axisX, 0, 8);
    wide.SetAxis(1, CRealTimeDSP::axisY, 0, 6);
    wide.FollowMouse(200, 150);
    // 8 * 200 / 800 = 2 for x. For y, counted from the bottom, it is 6 * (1 - 150 / 600) = 4.5.
    EXPECT_FLOAT_EQ(wide.paramValue[0], 2.0f);
    EXPECT_FLOAT_EQ(wide.paramValue[1], 4.5f);
}

TEST(RealTimeDSPMouse, OutOfRangeParameterNumbersChangeNothing) {
    CRealTimeDSP u = ShapedFlange();
    const auto before = Store(u);
    // 6 and -1 are the first numbers outside the range on either side. Comparing the whole stored
    // form also catches a write that lands in a neighbouring parameter or field.
    u.SetAxis(6, 1, 5, 9);
    u.SetAxis(-1, 1, 5, 9);
    u.SetValue(6, 3);
    u.SetValue(-1, 3);
    EXPECT_EQ(Store(u), before);
}

TEST(RealTimeDSPMouse, MovesComeBackToRestAndAreNeverStored) {
    CRealTimeDSP u = ShapedFlange();
    const float before = u.paramValue[0];
    u.SetAxis(0, CRealTimeDSP::axisX, 0.0f, 0.1f);
    u.SetAxis(1, CRealTimeDSP::axisY, 0.0f, 1.0f);
    // Taken after the axes are set and before the first move, so it holds the rest values: 0.002
    // for parameter 0 and 0.5 for parameter 1.
    const auto onAxes = Store(u);
    u.FollowMouse(320, 120);
    // A second move without a return in between. The first one took parameter 0 to 0.05, and that
    // must not be remembered as its rest, or ReturnToRest would bring back 0.05 in place of 0.002.
    u.FollowMouse(640, 0);
    EXPECT_FLOAT_EQ(u.paramValue[0], 0.1f);
    EXPECT_EQ(Store(u), onAxes);  // the preset as set, not where the pad left it
    // A value set while moved is the new rest.
    u.SetValue(1, 0.75f);
    // The result tells whether anything had been moved. The second call below finds all parameters
    // at rest and returns false.
    EXPECT_TRUE(u.ReturnToRest());
    EXPECT_FLOAT_EQ(u.paramValue[0], before);
    EXPECT_FLOAT_EQ(u.paramValue[1], 0.75f);
    EXPECT_FALSE(u.ReturnToRest());
}

TEST(RealTimeDSPTempo, TempoBoundValueIsTheLengthOfASixteenth) {
    CRealTimeDSP u;
    u.SetAlgorithm(CRealTimeDSP::codeDigitalDelay);
    u.SetValue(0, 0.07f);
    u.SetTempo(100.0f);
    EXPECT_FLOAT_EQ(u.unitTempo, 100.0f);
    // 60 / 100 / 4 = 0.15 seconds. The delay's last parameter, the one with unit 8 in the defaults
    // table, takes this value.
    EXPECT_FLOAT_EQ(u.sixteenthSeconds, 0.15f);
    EXPECT_FLOAT_EQ(u.paramValue[5], 0.15f);
    EXPECT_FLOAT_EQ(u.paramValue[0], 0.07f);  // not tempo-bound
    // The same tempo again still rewrites the tempo-bound value.
    u.SetValue(5, 9.0f);
    // SetTempo must not return early when the tempo is unchanged, or the 9 set just above would
    // survive.
    u.SetTempo(100.0f);
    EXPECT_FLOAT_EQ(u.paramValue[5], 0.15f);
    // A unit without tempo-bound parameters keeps its values.
    CRealTimeDSP reverb;
    reverb.SetAlgorithm(CRealTimeDSP::codeReverb);
    reverb.SetTempo(60.0f);
    // The reverb's "Gate" has the same index as the delay's tempo-bound parameter but unit 0, so
    // it keeps its default of 1. Being tempo-bound doesn't depend on the index alone.
    EXPECT_FLOAT_EQ(reverb.paramValue[5], 1.0f);
    EXPECT_FLOAT_EQ(reverb.sixteenthSeconds, 0.25f);
}

TEST(RealTimeDSPSend, AlgorithmAndSixValuesGoToTheSlot) {
    RecordingMixer mixer;
    CRealTimeDSP u = ShapedFlange();
    u.Send(3);
    // Has to be ASSERT: with no recorded call the test must stop here, because the next line reads
    // the first element.
    ASSERT_EQ(mixer.calls.size(), 1u);
    // The first 3 is the slot passed to Send, the second is the flange's algorithm code. Unused
    // parameters are sent too, with their value of 1.
    EXPECT_EQ(mixer.calls[0], (MixerCall{"unit", 3, {3, 0.002f, 0.5f, 0.25f, 0.125f, 1, 1}}));
}

// ---- unit stored form ----

TEST(RealTimeDSPStoredForm, BytesFollowTheFieldOrder) {
    CRealTimeDSP u = ShapedFlange();
    EXPECT_EQ(Store(u), ShapedFlangeBytes());

    CRealTimeDSP plain;
    Bytes b;
    AppendUnit(b, 1, kAlgorithmNames, kUnusedNames, 0, kUnusedParams);
    EXPECT_EQ(Store(plain), b.data);
}

TEST(RealTimeDSPStoredForm, LoadTakesEveryFieldAndRecomputesTheSpans) {
    // Stored names and counts other than the usual round-trip as they are.
    Bytes b;
    // Version 0 is accepted as an older form. The rows include an empty range, 3 to 3, and a
    // falling one, 10 to 0, whose spans must come out as 0 and -10.
    AppendUnit(b, 0, {"A", "Bee"}, {"one", "two", "three"}, 12,
               {ParamRecord{2.5f, 1, 1.0f, 4.0f, 8, 7},
                {0.5f, 2, -2.0f, 2.0f, 0, 6},
                {3, 0, 3, 3, 0, 5},
                {4, 0, 0, 8, 1, 4},
                {5, 1, 10, 0, 2, 3},
                {6, 2, 0, 0.5f, 3, 2}});
    CRealTimeDSP u;
    // Set before loading, so that a load which put the tempo back to 120 would be noticed.
    u.SetTempo(90.0f);
    EXPECT_EQ(test::LoadBytes(b.data, [&](CArchive& ar) { u.Serialize(ar); }), 0u);
    EXPECT_EQ(u.algorithmNames, (std::vector<std::string>{"A", "Bee"}));
    EXPECT_EQ(u.parameterNames, (std::vector<std::string>{"one", "two", "three"}));
    // Only three names were loaded, so asking for the sixth must give an empty string and not read
    // past the end of the list.
    EXPECT_EQ(u.ParameterName(5), "");
    EXPECT_EQ(u.algorithmCode, 12);
    // This parameter has unit 8, yet loading keeps the stored 2.5 and doesn't replace it with the
    // sixteenth at 90 bpm, about 0.167. Tempo-bound values are renewed by SetTempo, not by
    // reading.
    EXPECT_FLOAT_EQ(u.paramValue[0], 2.5f);
    EXPECT_EQ(u.paramAxis[1], 2);
    EXPECT_FLOAT_EQ(u.paramMin[1], -2.0f);
    EXPECT_EQ(u.paramUnit[0], 8);
    EXPECT_EQ(u.paramId[5], 2);
    const float spans[6] = {3, 4, 0, 8, -10, 0.5f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(u.paramSpan[i], spans[i]) << i;
    // The tempo is not stored.
    EXPECT_FLOAT_EQ(u.unitTempo, 90.0f);
    // Written back, only the version word changes to the current one.
    std::vector<uint8_t> expected = b.data;
    // Words are stored low byte first, so changing byte 0 turns version 0 into version 1.
    expected[0] = 1;
    EXPECT_EQ(Store(u), expected);
}

TEST(RealTimeDSPStoredForm, NewerVersionIsABadSchema) {
    std::vector<uint8_t> bytes = ShapedFlangeBytes();
    bytes[0] = 2;
    CRealTimeDSP u;
    const auto before = Store(u);
    try {
        test::LoadBytes(bytes, [&](CArchive& ar) { u.Serialize(ar); });
        ADD_FAILURE() << "version 2 was taken";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.kind, CArchiveException::badSchema);
    }
    // The version has to be checked before any field is assigned. A refused record must leave the
    // unit exactly as it was.
    EXPECT_EQ(Store(u), before);
}

TEST(RealTimeDSPStoredForm, TruncatedAnywhereIsEndOfFile) {
    test::ExpectEndOfFileAtEveryCut(ShapedFlangeBytes(), [](CArchive& ar) {
        // Created inside the callback, so each load starts from a fresh unit and nothing carries
        // over from an earlier cut.
        CRealTimeDSP u;
        u.Serialize(ar);
    });
}

TEST(RealTimeDSPStoredForm, HugeNameCountIsRefusedBeforeAllocating) {
    Bytes b;
    // After the version word, the count word 0xFFFF announces a 32-bit count, here 2147483647.
    // Only four bytes follow, a length byte and "abc", so the count can't be met and must be
    // refused before the list is resized.
    b.u16(1).u16(0xFFFF).u32(0x7FFFFFFF).u8(3).text("abc");
    CRealTimeDSP u;
    try {
        test::LoadBytes(b.data, [&](CArchive& ar) { u.Serialize(ar); });
        ADD_FAILURE();
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.kind, CArchiveException::endOfFile);
    }
    // The old names must survive, so the list may not be cleared or resized until the count has
    // been accepted.
    EXPECT_EQ(u.algorithmNames, kAlgorithmNames);
}

// ---- master ----

TEST(RealTimeDSPMasterDefaults, EverythingOffAndUndefined) {
    CRealTimeDSPMaster m;
    EXPECT_EQ(m.algorithmNames[0], "MasterGainMix");
    EXPECT_EQ(m.algorithmNames[7], "Reverb");
    EXPECT_EQ(m.ParameterName(0), "FX Send Gain");
    EXPECT_EQ(m.ParameterName(1), "FX Dry/Wet Mix");
    EXPECT_EQ(m.ParameterName(2), "Unused");
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(m.paramValue[i], 1.0f);
        EXPECT_FLOAT_EQ(m.paramMin[i], 0.0f);
        EXPECT_FLOAT_EQ(m.paramMax[i], 1.0f);
        EXPECT_EQ(m.paramAxis[i], 0);
    }
    EXPECT_EQ(m.geometry, 0);
    EXPECT_EQ(m.xyActive, 0);
    EXPECT_EQ(m.dspOn, 0);
    EXPECT_FLOAT_EQ(m.masterTempo, 120.0f);
    for (const auto& u : m.units) EXPECT_EQ(u.algorithmCode, 0);
    const char* labels[] = {"5S", "2S, 3P", "1S3P1S", "3P, 2S", "5P", "2P,2P,1S"};
    for (int g = 0; g < 6; ++g) EXPECT_STREQ(CRealTimeDSPMaster::GeometryLabel(g), labels[g]);
    // 6 is the first number past the six geometries. It gives an empty string, not a null pointer.
    EXPECT_STREQ(CRealTimeDSPMaster::GeometryLabel(6), "");
}

// A master with shaped settings in every part.
CRealTimeDSPMaster ShapedMaster() {
    CRealTimeDSPMaster m;
    m.SetAxis(0, CRealTimeDSP::axisX, 0.25f, 0.75f);
    m.SetValue(0, 0.5f);
    m.SetAxis(1, CRealTimeDSP::axisY, 0.0f, 0.5f);
    m.SetValue(1, 0.375f);
    // Written straight to the field, which sends nothing. SetGeometry would also call the mixer.
    m.geometry = 3;
    m.units[0].SetAlgorithm(CRealTimeDSP::codeLowPass);
    m.units[0].SetAxis(0, CRealTimeDSP::axisX, 200, 6600);
    m.units[1] = ShapedFlange();
    m.units[2].SetAlgorithm(CRealTimeDSP::codeDigitalDelay);
    m.units[2].SetAxis(1, CRealTimeDSP::axisY, 0.25f, 0.5f);
    m.units[3].SetAlgorithm(CRealTimeDSP::codeDistortion);
    m.units[4].SetAlgorithm(CRealTimeDSP::codeReverb);
    return m;
}

// The byte image together with its section boundaries, so tests can cut or patch at exact places.
// Each end is also the start of the next section: ownEnd is where the layout version word lies,
// and unitEnd[k] is where the version word of unit k + 1 lies.
struct MasterLayout {
    std::vector<uint8_t> bytes;
    size_t ownEnd;                  // end of the master's own unit record
    size_t geometryEnd;             // end of the version and geometry words
    std::array<size_t, 5> unitEnd;  // end of each unit record
};

MasterLayout ShapedMasterBytes() {
    std::vector<std::string> names = kAlgorithmNames;
    // The master's own record has the same form as a unit's, but its first algorithm name and
    // first two parameter names differ.
    names[0] = "MasterGainMix";
    std::vector<std::string> masterParams = kUnusedNames;
    masterParams[0] = "FX Send Gain";
    masterParams[1] = "FX Dry/Wet Mix";
    std::array<ParamRecord, 6> ownParams = kUnusedParams;
    ownParams[0] = {0.5f, 1, 0.25f, 0.75f, 0, 0};
    ownParams[1] = {0.375f, 2, 0.0f, 0.5f, 0, 0};

    MasterLayout layout;
    Bytes b;
    AppendUnit(b, 1, names, masterParams, 0, ownParams);
    layout.ownEnd = b.data.size();
    // The layout version, 2, and then the geometry, 3. This version is separate from the version
    // word that opens each unit record.
    b.u16(2).u16(3);
    layout.geometryEnd = b.data.size();
    AppendUnit(b, 1, kAlgorithmNames,
               {"Frequency", "Quality", "Gain", "Unused", "Unused", "Unused"}, 11,
               {ParamRecord{1000, 1, 200, 6600, 0, 2},
                {5, 0, 1, 20, 0, 3},
                {1, 0, 0, 2, 0, 1},
                kUnusedParam,
                kUnusedParam,
                kUnusedParam});
    layout.unitEnd[0] = b.data.size();
    const auto flange = ShapedFlangeBytes();
    b.data.insert(b.data.end(), flange.begin(), flange.end());
    layout.unitEnd[1] = b.data.size();
    // The last parameter is stored as 0.125, the sixteenth at the default 120 bpm, since
    // ShapedMaster doesn't set a tempo.
    AppendUnit(b, 1, kAlgorithmNames,
               {"Delay Time", "Feedback", "Gain", "0(msec); 1(16ths)", "Unused", "Unused"}, 4,
               {ParamRecord{0.05f, 0, 0.01f, 0.2f, 0, 30},
                {0.5f, 2, 0.25f, 0.5f, 0, 31},
                {0.5f, 0, 0, 1, 0, 0},
                {0, 0, 0, 1, 0, 0},
                kUnusedParam,
                {0.125f, 0, 0, 1, 8, 0}});
    layout.unitEnd[2] = b.data.size();
    AppendUnit(b, 1, kAlgorithmNames, {"Overdrive", "Gain", "Unused", "Unused", "Unused", "Unused"},
               17,
               {ParamRecord{3, 0, 0, 20, 0, 20},
                {0.25f, 0, 0.01f, 1, 0, 21},
                {0, 0, 0, 1, 0, 0},
                kUnusedParam,
                kUnusedParam,
                kUnusedParam});
    layout.unitEnd[3] = b.data.size();
    AppendUnit(b, 1, kAlgorithmNames,
               {"Size", "Surface", "Mix", "Cutoff Freq.", "Diffusion", "Gate"}, 5,
               {ParamRecord{0.015f, 0, 0.001f, 1, 0, 0},
                {0.25f, 0, 0, 1, 0, 0},
                {0.5f, 0, 0, 1, 0, 0},
                {20000, 0, 100, 20000, 0, 0},
                {0.5f, 0, 0, 1, 0, 0},
                {1, 0, 0, 3, 0, 44}});
    layout.unitEnd[4] = b.data.size();
    layout.bytes = b.data;
    return layout;
}

// A master whose every unit and control differs from ShapedMaster's, to
// tell what a load changed.
CRealTimeDSPMaster PreviousMaster() {
    CRealTimeDSPMaster m;
    m.SetValue(0, 0.0625f);
    m.geometry = 5;
    for (auto& u : m.units) {
        u.SetAlgorithm(CRealTimeDSP::codeBandPass);
        // Parameter 2 of the band pass is "Gain" with a default of 1, so 1.75 tells an untouched
        // unit from one that was merely reset.
        u.SetValue(2, 1.75f);
    }
    return m;
}

TEST(RealTimeDSPMasterStoredForm, BytesFollowTheFieldOrder) {
    CRealTimeDSPMaster m = ShapedMaster();
    EXPECT_EQ(Store(m), ShapedMasterBytes().bytes);
}

TEST(RealTimeDSPMasterStoredForm, RoundTripKeepsEveryField) {
    const auto layout = ShapedMasterBytes();
    CRealTimeDSPMaster m = PreviousMaster();
    EXPECT_EQ(test::LoadBytes(layout.bytes, [&](CArchive& ar) { m.Serialize(ar); }), 0u);
    EXPECT_FALSE(m.StoppedEarly());
    EXPECT_EQ(Store(m), layout.bytes);
    EXPECT_EQ(m.geometry, 3);
    // Spans aren't stored, so these show that loading worked them out again: 6600 - 200 = 6400,
    // and 0.5 - 0 below.
    EXPECT_FLOAT_EQ(m.units[0].paramSpan[0], 6400.0f);
    EXPECT_FLOAT_EQ(m.paramSpan[1], 0.5f);
}

TEST(RealTimeDSPMasterStoredForm, OlderLayoutsReadAlike) {
    auto bytes = ShapedMasterBytes();
    // Changes the low byte of the layout version from 2 to 1. The contents are read the same way,
    // and storing writes the current version 2 again.
    bytes.bytes[bytes.ownEnd] = 1;
    CRealTimeDSPMaster m;
    test::LoadBytes(bytes.bytes, [&](CArchive& ar) { m.Serialize(ar); });
    EXPECT_EQ(Store(m), ShapedMasterBytes().bytes);
}

TEST(RealTimeDSPMasterStoredForm, CutAnywhereKeepsWhatWasReadAndThePreviousRest) {
    const auto layout = ShapedMasterBytes();
    const CRealTimeDSPMaster previous = PreviousMaster();
    CRealTimeDSPMaster complete;
    test::LoadBytes(layout.bytes, [&](CArchive& ar) { complete.Serialize(ar); });

    for (size_t cut = 0; cut < layout.bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::vector<uint8_t> part(layout.bytes.begin(), layout.bytes.begin() + long(cut));
        CRealTimeDSPMaster m = PreviousMaster();
        // A single unit throws on truncated data, but the master keeps the error to itself and
        // reports it through StoppedEarly. Callers have to ask for it, because no exception tells
        // them.
        EXPECT_NO_THROW(test::LoadBytes(part, [&](CArchive& ar) { m.Serialize(ar); }));
        EXPECT_TRUE(m.StoppedEarly());
        // The geometry changes only when both its word and the layout version before it are
        // complete. One byte short, it keeps the previous 5.
        EXPECT_EQ(m.geometry, cut >= layout.geometryEnd ? 3 : 5);
        for (size_t k = 0; k < 5; ++k) {
            CRealTimeDSP& u = m.units[k];
            // The first unit begins right after the geometry word, and each later one where the
            // unit before it ends.
            const size_t start = k == 0 ? layout.geometryEnd : layout.unitEnd[k - 1];
            if (cut >= layout.unitEnd[k]) {
                EXPECT_EQ(Store(u), Store(complete.units[k])) << "unit " << k;
            } else if (cut <= start + 1) {
                // Not reached, or only part of its version word.
                CRealTimeDSP untouched = previous.units[k];
                EXPECT_EQ(Store(u), Store(untouched)) << "unit " << k;
            }
        }
    }
    // Ending right after the master's own record: the units stay as they were.
    std::vector<uint8_t> ownOnly(layout.bytes.begin(), layout.bytes.begin() + long(layout.ownEnd));
    CRealTimeDSPMaster m = PreviousMaster();
    test::LoadBytes(ownOnly, [&](CArchive& ar) { m.Serialize(ar); });
    // The master's own controls were loaded from the complete first record, while the geometry and
    // units after it keep their previous state. A short load is therefore a mix of new and old,
    // and nothing is rolled back.
    EXPECT_FLOAT_EQ(m.paramValue[0], 0.5f);
    EXPECT_EQ(m.geometry, 5);
    for (auto& u : m.units) {
        EXPECT_EQ(u.algorithmCode, CRealTimeDSP::codeBandPass);
        EXPECT_FLOAT_EQ(u.paramValue[2], 1.75f);
    }
}

TEST(RealTimeDSPMasterStoredForm, UnknownVersionStopsTheLoadQuietly) {
    const auto layout = ShapedMasterBytes();
    struct Case {
        const char* what;
        size_t versionAt;
        uint16_t version;
        bool ownRead;
        int unitsRead;
    };
    const Case cases[] = {
        {"master record version 2", 0, 2, false, 0},
        {"master layout version 3", layout.ownEnd, 3, true, 0},
        {"unit 2 version 2", layout.unitEnd[1], 2, true, 2},
        {"unit 4 version 0xFFFF", layout.unitEnd[3], 0xFFFF, true, 4},
    };
    CRealTimeDSPMaster complete;
    test::LoadBytes(layout.bytes, [&](CArchive& ar) { complete.Serialize(ar); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = layout.bytes;
        // Patches the version word low byte first, as the archive stores it.
        bytes[c.versionAt] = uint8_t(c.version);
        bytes[c.versionAt + 1] = uint8_t(c.version >> 8);
        CRealTimeDSPMaster m = PreviousMaster();
        const CRealTimeDSPMaster previous = PreviousMaster();
        EXPECT_NO_THROW(test::LoadBytes(bytes, [&](CArchive& ar) { m.Serialize(ar); }));
        EXPECT_TRUE(m.StoppedEarly());
        EXPECT_FLOAT_EQ(m.paramValue[0], c.ownRead ? 0.5f : 0.0625f);
        // The geometry is new only if the load got past the layout version word. With layout
        // version 3, versionAt equals ownEnd and no unit was read, so the previous 5 must remain.
        EXPECT_EQ(m.geometry, c.unitsRead > 0 || c.versionAt > layout.ownEnd ? 3 : 5);
        for (int k = 0; k < 5; ++k) {
            // Units before the refused one carry the new data. The refused unit and those after it
            // keep their previous state, because reading can't go on past a record of unknown
            // form.
            CRealTimeDSP expected = k < c.unitsRead ? complete.units[k] : previous.units[k];
            EXPECT_EQ(Store(m.units[k]), Store(expected)) << "unit " << k;
        }
    }
}

// ---- master behaviour and what reaches the mixer ----

TEST(RealTimeDSPMasterSend, SendAllGoesInItsFixedOrder) {
    for (int on : {1, 0}) {
        SCOPED_TRACE(on ? "chain on" : "chain off");
        RecordingMixer mixer;
        CRealTimeDSPMaster m = ShapedMaster();
        m.dspOn = on;
        m.SetTempo(100.0f);
        // Drops whatever was recorded during setup, so that the list holds only what SendAll
        // sends.
        mixer.calls.clear();
        m.SendAll();
        std::vector<MixerCall> expected = {{on ? "dspOn" : "dspOff", 0, {}},
                                           {"geometry", 3, {}},
                                           {"gain", 0, {0.5f}},
                                           {"mix", 0, {0.375f}}};
        for (int slot = 0; slot < 5; ++slot) expected.push_back(UnitCall(slot, m.units[slot]));
        EXPECT_EQ(mixer.calls, expected);
        // Index 6 is slot 2, the delay, after the four leading calls. Within its values, index 6
        // is parameter 5, because the algorithm code comes first.
        EXPECT_FLOAT_EQ(expected[6].values[6], 0.15f);  // the delay's sixteenth at 100 bpm
    }
}

TEST(RealTimeDSPMasterSend, SwitchesAndGeometrySendOnlyTheirOwnCall) {
    RecordingMixer mixer;
    CRealTimeDSPMaster m;
    m.SetGeometry(4);
    // Neither XYOn nor XYOff appears in the expected list: they change state without calling the
    // mixer. DspOn likewise sends only the switch and no unit values, and SendMaster accounts for
    // both the gain and the mix.
    m.XYOn();
    m.DspOn();
    m.XYOff();
    m.DspOff();
    m.SendMaster();
    EXPECT_EQ(mixer.calls, (std::vector<MixerCall>{{"geometry", 4, {}},
                                                   {"dspOn", 0, {}},
                                                   {"dspOff", 0, {}},
                                                   {"gain", 0, {1}},
                                                   {"mix", 0, {1}}}));
    EXPECT_EQ(m.geometry, 4);
}

TEST(RealTimeDSPMasterTempo, DspOnAndSetTempoRecomputeTempoBoundValues) {
    CRealTimeDSPMaster m;
    m.units[1].SetAlgorithm(CRealTimeDSP::codeDigitalDelay);
    m.units[3].SetAlgorithm(CRealTimeDSP::codeDigitalDelay);
    m.SetTempo(100.0f);
    EXPECT_FLOAT_EQ(m.units[1].paramValue[5], 0.15f);
    EXPECT_FLOAT_EQ(m.units[3].paramValue[5], 0.15f);
    // A value disturbed by hand (an editor, a file) comes back at DspOn.
    m.units[1].SetValue(5, 3.0f);
    // With the tempo already equal, DspOn can restore this unit only by rewriting the value
    // regardless. A check for a changed tempo would leave the 4 set on the next line.
    m.units[3].SetTempo(100.0f);  // unit already at the tempo, value disturbed next
    m.units[3].SetValue(5, 4.0f);
    // Takes the place of the installed mixer while DspOn runs. Its record isn't examined, as this
    // test is about values.
    RecordingMixer mixer;
    m.DspOn();
    EXPECT_FLOAT_EQ(m.units[1].paramValue[5], 0.15f);
    EXPECT_FLOAT_EQ(m.units[3].paramValue[5], 0.15f);
    EXPECT_FLOAT_EQ(m.units[1].unitTempo, 100.0f);
}

TEST(RealTimeDSPMasterTrack, MouseDrivesUnitsThenMasterOnlyWhenBothSwitchesAreOn) {
    const uint16_t x = 320, y = 120;
    // Bit 0 of state is dspOn and bit 1 is xyActive, so the loop runs through all four
    // combinations and only state 3 has both on.
    for (int state = 0; state < 4; ++state) {
        SCOPED_TRACE("dspOn " + std::to_string(state & 1) + " xyActive " +
                     std::to_string(state >> 1));
        CRealTimeDSPMaster m = ShapedMaster();
        m.dspOn = state & 1;
        m.xyActive = state >> 1;
        RecordingMixer mixer;
        m.Track(x, y);
        if (state != 3) {
            EXPECT_TRUE(mixer.calls.empty());
            // 1000 is the low pass filter's default frequency. A blocked Track must leave the
            // values alone as well as send nothing.
            EXPECT_FLOAT_EQ(m.units[0].paramValue[0], 1000.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(m.units[0].paramValue[0], 3400.0f);  // 200 + 6400 / 2
        EXPECT_FLOAT_EQ(m.units[1].paramValue[1], 0.5f);     // 0.25 + 0.5 / 2
        EXPECT_FLOAT_EQ(m.units[1].paramValue[2], 3.5f);     // 0.5 + 4 * 3/4
        EXPECT_FLOAT_EQ(m.units[2].paramValue[1], 0.4375f);  // 0.25 + 0.25 * 3/4
        EXPECT_FLOAT_EQ(m.paramValue[0], 0.5f);              // 0.25 + 0.5 / 2
        EXPECT_FLOAT_EQ(m.paramValue[1], 0.375f);            // 0.5 * 3/4
        std::vector<MixerCall> expected;
        // Read after Track, so the expected calls hold the moved values. The units go first in
        // slot order, and the master's gain and mix come last.
        for (int slot = 0; slot < 5; ++slot) expected.push_back(UnitCall(slot, m.units[slot]));
        expected.push_back({"gain", 0, {0.5f}});
        expected.push_back({"mix", 0, {0.375f}});
        EXPECT_EQ(mixer.calls, expected);
    }
}

TEST(RealTimeDSPMasterPadEvent, PositionTracksAndShowsUnlessRenderingOffline) {
    for (bool offline : {false, true}) {
        RecordingMixer mixer;
        RecordingDisplay display;
        display.offline = offline;
        CRealTimeDSPMaster m = ShapedMaster();
        m.dspOn = m.xyActive = 1;
        // The first word packs x into the upper half and y into the lower. All ones in the second
        // word means the event carries no switch states, just as all ones in the first means it
        // carries no position.
        m.PadEvent((320u << 16) | 120u, 0xFFFFFFFF);
        EXPECT_FLOAT_EQ(m.units[0].paramValue[0], 3400.0f);
        // Five units plus gain and mix. Rendering offline silences the display only; tracking and
        // sending go on as usual.
        EXPECT_EQ(mixer.calls.size(), 7u);
        EXPECT_EQ(display.shown, offline ? std::vector<std::string>{}
                                         : std::vector<std::string>{"position 320,120"});
    }
}

TEST(RealTimeDSPMasterPadEvent, SwitchStatesFollowTheBits) {
    struct Case {
        int available;
        uint32_t b;
        int dspOn, xyActive;
        const char* mixerCall;
        std::vector<std::string> shown;
    };
    // Bit 0 of b drives the effect chain and bit 1 the XY switch. The upper half is filled in two
    // of the rows to show that it has no influence: 0x00050002 turns the chain off and XY on.
    const Case cases[] = {
        {1, 0x00030003, 1, 1, "dspOn", {"engaged"}},
        {1, 0x00000001, 1, 0, "dspOn", {"released"}},
        {1, 0x00050002, 0, 1, "dspOff", {"engaged"}},
        {1, 0x00000000, 0, 0, "dspOff", {"released"}},
        // Without real-time effects the chain only goes off.
        {0, 0x00000003, 0, 1, "dspOff", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("b " + std::to_string(c.b) + " available " + std::to_string(c.available));
        FxAvailability available(c.available);
        CRealTimeDSPMaster m;
        // Starts from the opposite state, so the expected dspOn can be reached only if the event
        // really changes it.
        m.dspOn = 1 - c.dspOn;
        m.xyActive = 1;  // so that an ignored XY bit shows
        RecordingMixer mixer;
        RecordingDisplay display;
        m.PadEvent(0xFFFFFFFF, c.b);
        EXPECT_EQ(m.dspOn, c.dspOn);
        EXPECT_EQ(m.xyActive, c.xyActive);
        // Exactly one mixer call is expected per event. The XY switch reaches the display but
        // never adds a mixer call.
        EXPECT_EQ(mixer.calls, (std::vector<MixerCall>{{c.mixerCall, 0, {}}}));
        EXPECT_EQ(display.shown, c.shown);
    }
}

TEST(RealTimeDSPMasterReset, ControlsGeometryAndSwitchesResetUnitsStay) {
    CRealTimeDSPMaster m = ShapedMaster();
    m.dspOn = m.xyActive = 1;
    // The delay is slot 2 of ShapedMaster and has its own axis and range, so a reset that touched
    // the units would change these bytes.
    const auto unitsBefore = Store(m.units[2]);
    RecordingMixer mixer;
    m.ResetMaster();
    // The geometry goes out before the chain is switched off. Gain and mix return to 1 in the
    // fields but aren't sent, so the mixer learns of them only through a later SendMaster or
    // SendAll.
    EXPECT_EQ(mixer.calls, (std::vector<MixerCall>{{"geometry", 0, {}}, {"dspOff", 0, {}}}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m.paramAxis[i], 0);
        EXPECT_FLOAT_EQ(m.paramMin[i], 0.0f);
        EXPECT_FLOAT_EQ(m.paramMax[i], 1.0f);
        EXPECT_FLOAT_EQ(m.paramSpan[i], 1.0f);
        EXPECT_FLOAT_EQ(m.paramValue[i], 1.0f);
    }
    EXPECT_EQ(m.geometry, 0);
    EXPECT_EQ(m.dspOn, 0);
    EXPECT_EQ(m.xyActive, 0);
    EXPECT_EQ(Store(m.units[2]), unitsBefore);
}

TEST(RealTimeFxAvailability, ProcessorTestSeesTheStreamingExtensions) {
#if defined(__x86_64__)
    // Every 64-bit x86 processor has them.
    EXPECT_TRUE(ProcessorHasStreamingSimd());
#else
    // Reported as skipped, not passed, since on other processors there is no fixed answer to
    // expect.
    GTEST_SKIP() << "no x86-64 processor";
#endif
}

}  // namespace
}  // namespace korvan
