/*
 * Checks the performance settings object in three respects: its High, Medium and Low sets, its
 * transfer to and from the process settings, and its versioned archive form. Objects with telling
 * values go through one operation, and the result is compared field by field with an expected
 * object built by hand. The stored bytes are also assembled by hand, so writing and reading are
 * each held against a layout that does not come from Serialize itself. One test changes the
 * process-wide settings and must put the saved copy back for the tests that run after it.
 */
#include "Engine/performance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Engine/archive.h"
#include "platform/process_settings.h"
#include "support/archive_io.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;

using Fields = std::vector<std::pair<const char*, double>>;

// Flattens the object into name and value pairs so that one loop can compare everything and name
// the field that differs. A field missing from this list is never compared by ExpectSameFields, so
// a new field has to be added here too.
Fields FieldsOf(const CPerformance& p) {
    return {{"perfVersion", p.perfVersion},
            {"latencyFill", p.latencyFill},
            {"latencyNormal", p.latencyNormal},
            {"latencyMax", p.latencyMax},
            {"maxVoices", p.maxVoices},
            {"showBarBeat", p.showBarBeat},
            {"showMeters", p.showMeters},
            {"showTurntableLights", p.showTurntableLights},
            {"showPanelGraphics", p.showPanelGraphics},
            {"fastPanelUpdates", p.fastPanelUpdates},
            {"mixOnGraphics", p.mixOnGraphics},
            {"panelOnPlayback", p.panelOnPlayback},
            {"mmxEnabled", p.mmxEnabled},
            {"use44k", p.use44k},
            {"useVideoRam", p.useVideoRam},
            {"lockAllGraphics", p.lockAllGraphics},
            {"silenceLevel", p.silenceLevel},
            {"silenceTime", p.silenceTime},
            {"preloadGraphics", p.preloadGraphics},
            {"audioDriver", p.audioDriver},
            {"audioDevice", p.audioDevice}};
}

// Both lists come from FieldsOf, so index i means the same field in each. EXPECT rather than
// ASSERT lets one run report every differing field. The version is compared as well, so callers
// must set perfVersion on the expected object.
void ExpectSameFields(const CPerformance& actual, const CPerformance& expected,
                      const std::string& where) {
    Fields a = FieldsOf(actual), e = FieldsOf(expected);
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].second, e[i].second) << a[i].first << where;
}

// Every field different from every other and from the defaults, so a swapped
// or skipped field shows.
CPerformance Shaped() {
    // perfVersion is not set here and stays at the constructor's 4, which tests comparing against
    // Shaped() rely on.
    CPerformance p;
    p.latencyFill = 5;
    p.latencyNormal = 17;
    p.latencyMax = 40;
    p.maxVoices = 29;
    // The flags from here to use44k run from 101 to 109 in stored order, which lets StoredShaped
    // write them with a counting loop.
    p.showBarBeat = 101;
    p.showMeters = 102;
    p.showTurntableLights = 103;
    p.showPanelGraphics = 104;
    p.fastPanelUpdates = 105;
    p.mixOnGraphics = 106;
    p.panelOnPlayback = 107;
    p.mmxEnabled = 108;
    p.use44k = 109;
    p.silenceLevel = 0.2125;
    p.silenceTime = 0.0625;
    p.preloadGraphics = 110;
    p.useVideoRam = 111;
    p.lockAllGraphics = 112;
    p.audioDriver = 2;
    p.audioDevice = -1;
    return p;
}

// What an object held before a load, to see which fields a version leaves.
CPerformance Sentinel() {
    // Each value differs from the one Shaped() gives the same field, so a field that was read and
    // a field that was left alone cannot be confused. Some fields share a value here, so a swap
    // among them is caught by Shaped(), not by this object.
    CPerformance p;
    p.latencyFill = 901;
    p.latencyNormal = 902;
    p.latencyMax = 903;
    p.maxVoices = 9;
    p.showBarBeat = p.showMeters = p.showTurntableLights = p.showPanelGraphics = 904;
    p.fastPanelUpdates = p.mixOnGraphics = p.panelOnPlayback = p.mmxEnabled = 905;
    p.use44k = 906;
    p.silenceLevel = p.silenceTime = 9.5;
    p.preloadGraphics = 907;
    p.useVideoRam = 908;
    p.lockAllGraphics = 909;
    p.audioDriver = 1;
    p.audioDevice = 7;
    return p;
}

// Appends the bit pattern of a double, low 32 bits first. For example 0.0625 is
// 0x3FB0000000000000, so the words are 0 and then 0x3FB00000. The copy through memcpy reads the
// bits without breaking the aliasing rules.
Bytes& Double(Bytes& b, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return b.u32(uint32_t(bits)).u32(uint32_t(bits >> 32));
}

// The stored form of Shaped() as a file of `version` would hold it.
std::vector<uint8_t> StoredShaped(uint16_t version) {
    Bytes b;
    // The part common to all versions takes 2 + 3 * 4 + 1 + 9 * 4 + 2 * 8 = 67 bytes. maxVoices is
    // a single byte among wider fields, so everything after it sits at an odd offset.
    b.u16(version).u32(5).u32(17).u32(40).u8(29);
    for (uint32_t flag = 101; flag <= 109; ++flag) b.u32(flag);
    Double(b, 0.2125);
    Double(b, 0.0625);
    // Later versions only append: 4 bytes from version 2, 8 more from version 3 and 4 more from
    // version 4, giving 71, 79 and 83 bytes. The device -1 is stored as the 16-bit value 0xFFFF
    // and must come back with its sign.
    if (version >= 2) b.u32(110);
    if (version >= 3) b.u32(111).u32(112);
    if (version >= 4) b.u16(2).u16(0xFFFF);
    return b.data;
}

// Loads into an object the caller has already filled, so fields that the stored version does not
// carry keep their old values and can be checked.
void Load(CPerformance& p, const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(test::LoadBytes(bytes, [&](CArchive& ar) { p.Serialize(ar); }), 0u);
}

TEST(PerformanceSets, NewObjectHoldsTheHighSet) {
    CPerformance p;
    EXPECT_EQ(p.perfVersion, 4);
    EXPECT_EQ(p.audioDriver, 0);
    EXPECT_EQ(p.audioDevice, 0);
    // Starting from Shaped() proves that SetHigh writes each remaining field, since a skipped one
    // would still hold its odd value. The driver and device are zeroed by hand because the sets
    // leave them alone.
    CPerformance high = Shaped();
    high.audioDriver = 0;
    high.audioDevice = 0;
    high.SetHigh();
    ExpectSameFields(p, high, " new object");
}

TEST(PerformanceSets, EachSetLoadsItsColumnAndKeepsTheDevice) {
    struct Case {
        const char* name;
        void (CPerformance::*set)();
        int32_t latencyMax, fastPanelUpdates, use44k;
    };
    // Only these three columns differ between the sets; the other expected values are written once
    // in the loop.
    const Case cases[] = {{"High", &CPerformance::SetHigh, 12, 1, 1},
                          {"Medium", &CPerformance::SetMedium, 24, 0, 1},
                          {"Low", &CPerformance::SetLow, 36, 0, 0}};
    for (const auto& c : cases) {
        CPerformance p = Shaped();
        // A version other than the constructor's 4 shows that choosing a set does not touch it.
        p.perfVersion = 3;
        (p.*c.set)();
        // Driver 2 and device -1 are the only values left over from Shaped(); all other fields are
        // overwritten below.
        CPerformance expected = Shaped();
        expected.perfVersion = 3;
        expected.latencyFill = 4;
        expected.latencyNormal = 12;
        expected.latencyMax = c.latencyMax;
        expected.maxVoices = 20;
        expected.showBarBeat = expected.showMeters = expected.showTurntableLights = 1;
        expected.showPanelGraphics = 1;
        expected.fastPanelUpdates = c.fastPanelUpdates;
        expected.mixOnGraphics = expected.panelOnPlayback = 0;
        expected.mmxEnabled = 1;
        expected.use44k = c.use44k;
        expected.useVideoRam = 1;
        expected.lockAllGraphics = 0;
        expected.silenceLevel = 0.15;
        expected.silenceTime = 0.035;
        expected.preloadGraphics = 0;
        ExpectSameFields(p, expected, std::string(" in set ") + c.name);
    }
}

TEST(PerformanceSettings, ApplyAndCaptureCarryEveryField) {
    const CPerformance p = Shaped();
    CProcessSettings s;
    // These flags are raised before Apply so that a reset of the whole settings object would show
    // up in the checks further down.
    s.fxAvailable = 1;
    s.songLoaded = 1;
    s.uiReady = 1;
    p.Apply(s);
    EXPECT_EQ(s.latencyFill, 5);
    EXPECT_EQ(s.latencyNormal, 17);
    EXPECT_EQ(s.latencyMax, 40);
    EXPECT_EQ(s.maxVoices, 29);
    EXPECT_EQ(s.showBarBeat, 101);
    EXPECT_EQ(s.showMeters, 102);
    EXPECT_EQ(s.showTurntableLights, 103);
    EXPECT_EQ(s.showPanelGraphics, 104);
    EXPECT_EQ(s.fastPanelUpdates, 105);
    EXPECT_EQ(s.mixOnGraphics, 106);
    EXPECT_EQ(s.panelOnPlayback, 107);
    EXPECT_EQ(s.mmxEnabled, 108);
    EXPECT_EQ(s.use44k, 109);
    EXPECT_EQ(s.silenceLevel, 0.2125);
    EXPECT_EQ(s.silenceTime, 0.0625);
    EXPECT_EQ(s.preloadGraphics, 110);
    EXPECT_EQ(s.useVideoRam, 111);
    EXPECT_EQ(s.lockAllGraphics, 112);
    EXPECT_EQ(s.audioDriver, 2);
    EXPECT_EQ(s.audioDevice, -1);
    // The shell's own flags are not performance settings.
    EXPECT_EQ(s.fxAvailable, 1);
    EXPECT_EQ(s.songLoaded, 1);
    EXPECT_EQ(s.uiReady, 1);

    CPerformance back;
    // Capture must leave the version alone, so it is given a value that neither Shaped() nor a new
    // object has.
    back.perfVersion = 2;
    back.Capture(s);
    CPerformance expected = p;
    expected.perfVersion = 2;
    ExpectSameFields(back, expected, " after capture");
}

TEST(PerformanceSettings, LatenciesInForceAreSixteenBits) {
    CPerformance p;
    // Apply keeps the low 16 bits as a signed number: 0x11170 becomes 0x1170, which is 4464, and
    // 0x18000 becomes 0x8000, which is -32768. A small negative such as -3 passes unchanged.
    p.latencyFill = 70000;  // 0x11170
    p.latencyNormal = -3;
    p.latencyMax = 0x18000;
    CProcessSettings s;
    p.Apply(s);
    EXPECT_EQ(s.latencyFill, 4464);
    EXPECT_EQ(s.latencyNormal, -3);
    EXPECT_EQ(s.latencyMax, -32768);
    // Capturing into the same object brings the narrowed values back, so Apply followed by Capture
    // is not neutral for latencies outside the 16-bit range.
    p.Capture(s);
    EXPECT_EQ(p.latencyFill, 4464);
    EXPECT_EQ(p.latencyNormal, -3);
    EXPECT_EQ(p.latencyMax, -32768);
}

TEST(PerformanceSettings, ProcessValuesStartAsANewObjectWouldSet) {
    CProcessSettings fresh;
    CProcessSettings applied;
    // Values unlike the defaults, so the two sides can match only if Apply really writes these
    // fields.
    applied.latencyFill = applied.latencyNormal = applied.latencyMax = 99;
    applied.maxVoices = 1;
    applied.use44k = applied.mmxEnabled = 0;
    applied.showBarBeat = applied.useVideoRam = 0;
    applied.silenceLevel = applied.silenceTime = 1;
    CPerformance().Apply(applied);
    CPerformance fromFresh, fromApplied;
    fromFresh.Capture(fresh);
    fromApplied.Capture(applied);
    ExpectSameFields(fromFresh, fromApplied, " start values");
    EXPECT_EQ(fresh.use44k, 1);
    EXPECT_EQ(fresh.mmxEnabled, 1);
    EXPECT_EQ(fresh.silenceLevel, 0.15);
    EXPECT_EQ(fresh.silenceTime, 0.035);
    // The OR is zero only when all four flags are zero.
    EXPECT_EQ(fresh.fxAvailable | fresh.fxForced | fresh.songLoaded | fresh.uiReady, 0);
}

TEST(PerformanceSettings, ProcessWideValuesAreOneSet) {
    // A copy by value, because the accessor hands out the shared object that Apply() without an
    // argument writes to. The checks below do not stop the test when they fail, so the restore at
    // the end is still reached.
    CProcessSettings saved = GetProcessSettings();
    Shaped().Apply();
    EXPECT_EQ(GetProcessSettings().latencyNormal, 17);
    CPerformance captured;
    captured.Capture();
    ExpectSameFields(captured, Shaped(), " from the values in force");
    GetProcessSettings() = saved;
}

TEST(PerformanceSettings, CopyFromKeepsTheVersion) {
    CPerformance target;
    target.perfVersion = 1;
    CPerformance source = Shaped();
    source.perfVersion = 4;
    target.CopyFrom(source);
    CPerformance expected = Shaped();
    expected.perfVersion = 1;
    ExpectSameFields(target, expected, " after copy");
}

TEST(PerformanceFile, StoredFormIsExact) {
    CPerformance p = Shaped();
    std::vector<uint8_t> bytes = test::StoreBytes([&](CArchive& ar) { p.Serialize(ar); });
    EXPECT_EQ(bytes.size(), CPerformance::kStoredBytes);
    EXPECT_EQ(bytes, StoredShaped(4));

    CPerformance defaults;
    Bytes b;
    b.u16(4).u32(4).u32(12).u32(12).u8(20);
    // In stored order the two zeros are mixOnGraphics and panelOnPlayback; the rest of the nine
    // flags are on in the High set.
    for (uint32_t flag : {1, 1, 1, 1, 1, 0, 0, 1, 1}) b.u32(flag);
    Double(b, 0.15);
    Double(b, 0.035);
    b.u32(0).u32(1).u32(0).u16(0).u16(0);
    EXPECT_EQ(test::StoreBytes([&](CArchive& ar) { defaults.Serialize(ar); }), b.data);
}

TEST(PerformanceFile, EachVersionReadsTheFieldsItCarries) {
    struct Case {
        uint16_t version;
        size_t bytes;
    };
    // Version 0 reads like 1, and versions above 4 read like 4. The value 300 does not fit in one
    // byte, so it also proves that both bytes of the version are kept.
    const Case cases[] = {{0, 67}, {1, 67}, {2, 71}, {3, 79}, {4, 83}, {5, 83}, {300, 83}};
    const CPerformance shaped = Shaped(), sentinel = Sentinel();
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = StoredShaped(c.version);
        ASSERT_EQ(bytes.size(), c.bytes) << c.version;
        CPerformance p = Sentinel();
        Load(p, bytes);

        CPerformance expected = shaped;
        expected.perfVersion = c.version;
        // Only version 2 delivers the stored 110. Versions 0 and 1 do not carry the field, so the
        // old value stays, while from version 3 on the field is consumed but ends up as 0.
        if (c.version < 2) expected.preloadGraphics = sentinel.preloadGraphics;
        if (c.version >= 3) expected.preloadGraphics = 0;
        if (c.version < 3) {
            expected.useVideoRam = sentinel.useVideoRam;
            expected.lockAllGraphics = sentinel.lockAllGraphics;
        }
        if (c.version < 4) {
            expected.audioDriver = sentinel.audioDriver;
            expected.audioDevice = sentinel.audioDevice;
        }
        ExpectSameFields(p, expected, " in version " + std::to_string(c.version));
    }
}

TEST(PerformanceFile, EveryCutIsAnEndOfFile) {
    for (uint16_t version : {1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        test::ExpectEndOfFileAtEveryCut(StoredShaped(version), [](CArchive& ar) {
            CPerformance p;
            p.Serialize(ar);
        });
    }
}

TEST(PerformanceFile, CutFileKeepsTheFieldsReadBeforeIt) {
    std::vector<uint8_t> bytes = StoredShaped(4);
    bytes.resize(2 + 4 + 4 + 2);  // inside latencyMax
    CPerformance p = Sentinel();
    EXPECT_THROW(test::LoadBytes(bytes, [&](CArchive& ar) { p.Serialize(ar); }), CArchiveException);
    // The load is not undone when it throws: the version and the two complete latencies are
    // already in place. latencyMax had only two of its four bytes and keeps its old 903 rather
    // than a half-read number.
    EXPECT_EQ(p.perfVersion, 4);
    EXPECT_EQ(p.latencyFill, 5);
    EXPECT_EQ(p.latencyNormal, 17);
    EXPECT_EQ(p.latencyMax, 903);
    EXPECT_EQ(p.maxVoices, 9);
}

TEST(PerformanceFile, RoundTripKeepsEveryField) {
    CPerformance written = Shaped();
    CPerformance read = Sentinel();
    Load(read, test::StoreBytes([&](CArchive& ar) { written.Serialize(ar); }));
    CPerformance expected = written;
    expected.preloadGraphics = 0;  // stored, but a version 4 file never pre-loads
    ExpectSameFields(read, expected, " after round trip");
}

TEST(PerformanceFile, OlderFileIsWrittenBackWhole) {
    CPerformance p = Sentinel();
    // The version 2 file fills the fields up to preloadGraphics; the video and audio device fields
    // keep the Sentinel values. Storing then writes all 83 bytes marked as version 4, whatever
    // perfVersion says, so those kept values reach the new file.
    Load(p, StoredShaped(2));
    EXPECT_EQ(p.perfVersion, 2);
    std::vector<uint8_t> bytes = test::StoreBytes([&](CArchive& ar) { p.Serialize(ar); });
    ASSERT_EQ(bytes.size(), CPerformance::kStoredBytes);
    EXPECT_EQ(bytes[0], 4);
    CPerformance again;
    Load(again, bytes);
    CPerformance expected = p;
    expected.perfVersion = 4;
    expected.preloadGraphics = 0;  // a version 4 file never pre-loads
    ExpectSameFields(again, expected, " written back");
}

TEST(PerformanceFile, TaggedObjectCarriesItsClassAndSchema) {
    // The 12 is the length of the class name. A tagged read finds the class through this lookup.
    ASSERT_EQ(FindRuntimeClass("CPerformance", 12), KORVAN_RUNTIME_CLASS(CPerformance));
    CPerformance p = Shaped();
    std::vector<uint8_t> bytes = test::StoreBytes([&](CArchive& ar) { ar.WriteObject(&p); });
    Bytes expected;
    expected.classTag("CPerformance", 9);
    std::vector<uint8_t> body = StoredShaped(4);
    expected.data.insert(expected.data.end(), body.begin(), body.end());
    EXPECT_EQ(bytes, expected.data);

    CPerformance* read = nullptr;
    // The object read from the tag belongs to the test, which deletes it at the end.
    test::LoadBytes(bytes, [&](CArchive& ar) { read = ar.ReadObjectOf<CPerformance>(); });
    ASSERT_NE(read, nullptr);
    CPerformance expectedRead = p;
    expectedRead.preloadGraphics = 0;
    ExpectSameFields(*read, expectedRead, " from a tag");
    delete read;
}

TEST(PerformanceFile, DumpNamesTheFields) {
    std::ostringstream out;
    Shaped().Dump(out);
    EXPECT_NE(out.str().find("latencyNormal 17"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("audioDevice -1"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace korvan
