/*
 * Checks CPreferences by itself and then the functions that load and save it. The first group
 * compares what Serialize() writes with Fixture(), which lays the format out by hand for each
 * version, so a mistake shared by writer and reader cannot hide. The second group runs
 * LoadPreferences(), SavePreferences() and FactoryDefaults() in a scratch folder. There the user's
 * Default.prf is tried first, then the program's, then the factory defaults, and the preferences
 * name the performance file to apply. These functions work on process-wide objects, which the
 * fixture sets up before and puts back after each test.
 */
#include "Mains/preferences.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/performance.h"
#include "Mains/object_file.h"
#include "platform/process_settings.h"
#include "support/archive_io.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// The folders a newly constructed CPreferences holds. The factory defaults replace them with real
// folders, except for entry 16.
const char* const kTracks = "C:\\Korvan Studio\\Tracks\\";
const char* const kMixes = "C:\\Korvan Studio\\Mixes\\";
const char* const kExport = "C:\\Korvan Studio\\Export\\";
// One pan for each folder entry. The sixteen pads run through the same eight values twice; the
// last three entries are 63.
const std::array<uint8_t, 19> kDefaultPans = {63, 76, 95, 76, 63, 50, 31, 50, 63, 76,
                                              95, 76, 63, 50, 31, 50, 63, 63, 63};

// Every field differs from its default and from the others, so a swapped or
// skipped field shows.
CPreferences Shaped() {
    CPreferences p;
    p.fadeOutOnStop = 1;
    p.cutOnStop = 2;
    p.stopOnDownbeat = 3;
    p.fadeOutBeats = 6;
    p.fadeOutTicks = 2881;  // deliberately not 6 x 480: both are stored as they are
    p.spareWord = 0x1234;
    p.trackNameBubbles = 0;
    p.spareFlag1 = 0x01020304;
    p.usePadPans = 0;
    p.spareFlag2 = -7;
    p.helpBubbles = 0;
    for (int i = 0; i < 19; ++i) {
        // The number of x's changes with the entry, so lengths vary as well as names: entry 6 has
        // two and becomes D:\Pads\xx6 with a closing backslash. Its pan is 10 + 6 * 6 = 46, and
        // the largest, 118, still fits a byte.
        p.folders[i] = "D:\\Pads\\" + std::string(size_t(i % 4), 'x') + std::to_string(i) + "\\";
        p.padPans[i] = uint8_t(10 + 6 * i);
    }
    p.trackCopyMode = 3;
    p.perfFileName = "Studio B.pfm";
    return p;
}

// Comparing two dumps replaces a comparison field by field, so a field counts here only as far as
// Dump() prints it.
std::string Text(const CPreferences& p) {
    std::ostringstream out;
    p.Dump(out);
    return out.str();
}

// The stored form of `p` as version `version` lays it out.
std::vector<uint8_t> Fixture(const CPreferences& p, uint16_t version) {
    Bytes b;
    b.u16(version).u16(p.fadeOutOnStop).u16(p.cutOnStop).u16(p.stopOnDownbeat);
    b.u32(uint32_t(p.fadeOutBeats)).u32(p.fadeOutTicks).u16(p.spareWord);
    b.u32(uint32_t(p.trackNameBubbles)).u32(uint32_t(p.spareFlag1)).u32(uint32_t(p.usePadPans));
    b.u32(uint32_t(p.spareFlag2)).u32(uint32_t(p.helpBubbles));
    // Entry 18 is present from version 4 on, the pan byte after each folder from version 3 and the
    // performance file name from version 5.
    int entries = version >= 4 ? 19 : 18;
    for (int i = 0; i < entries; ++i) {
        // Writes the one-byte length prefix, which serves the short strings used here. Longer ones
        // take a wider prefix and have a test of their own.
        b.u8(uint8_t(p.folders[i].size())).text(p.folders[i]);
        if (version >= 3) b.u8(p.padPans[i]);
    }
    b.u16(p.trackCopyMode);
    if (version >= 5) b.u8(uint8_t(p.perfFileName.size())).text(p.perfFileName);
    return b.data;
}

// Works on a copy, because Serialize() also loads and so cannot be called on a const object.
std::vector<uint8_t> Store(CPreferences p) {
    return test::StoreBytes([&](CArchive& ar) { p.Serialize(ar); });
}

TEST(PreferencesTest, ConstructionDefaults) {
    CPreferences p;
    // Eight beats of 480 ticks.
    EXPECT_EQ(p.fadeOutTicks, 3840u);
    EXPECT_EQ(p.fadeOutBeats, 8);
    EXPECT_EQ(p.prefsVersion, 5);
    EXPECT_EQ(p.fadeOutOnStop, 0);
    EXPECT_EQ(p.cutOnStop, 0);
    EXPECT_EQ(p.stopOnDownbeat, 0);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(p.folders[i], kTracks) << i;
    EXPECT_EQ(p.folders[17], kMixes);
    EXPECT_EQ(p.folders[18], kExport);
    EXPECT_EQ(p.trackCopyMode, 0);
    EXPECT_EQ(p.spareWord, 0xFFFF);
    EXPECT_EQ(p.trackNameBubbles, 1);
    EXPECT_EQ(p.spareFlag1, 0);
    EXPECT_EQ(p.usePadPans, 1);
    EXPECT_EQ(p.spareFlag2, 0);
    EXPECT_EQ(p.helpBubbles, 1);
    EXPECT_EQ(p.padPans, kDefaultPans);
    EXPECT_EQ(p.perfFileName, "Default.pfm");
    EXPECT_TRUE(CPreferences::StaticClass() == p.GetRuntimeClass());
    // The class schema is a number of its own, not the layout version 5 held in prefsVersion.
    EXPECT_EQ(p.GetRuntimeClass()->schema, 9);
}

TEST(PreferencesTest, ResetToDefaultsRestoresEveryField) {
    CPreferences p = Shaped();
    p.prefsVersion = 3;
    p.ResetToDefaults();
    EXPECT_EQ(Text(p), Text(CPreferences()));
}

// Negative beats are raised to 0, and the ticks are the stored beats times 480: 33 beats give
// 15840.
TEST(PreferencesTest, FadeOutBeatsSetTheTicks) {
    struct Case {
        int32_t beats, storedBeats;
        uint32_t ticks;
    } cases[] = {{-3, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {1, 1, 480}, {8, 8, 3840}, {33, 33, 15840}};
    for (const Case& c : cases) {
        // Starts with 6 beats and 2881 ticks, which match no row, so a field that was not set
        // would show.
        CPreferences p = Shaped();
        p.SetFadeOutBeats(c.beats);
        EXPECT_EQ(p.fadeOutBeats, c.storedBeats) << c.beats;
        EXPECT_EQ(p.fadeOutTicks, c.ticks) << c.beats;
    }
}

TEST(PreferencesTest, CopyFromTakesEveryFieldButTheVersion) {
    CPreferences source = Shaped();
    source.prefsVersion = 3;
    CPreferences copy;
    // Source, target and the default of 5 all differ, so both a copied and a reset version would
    // be noticed.
    copy.prefsVersion = 4;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.prefsVersion, 4);
    // The ticks follow the beats through SetFadeOutBeats.
    EXPECT_EQ(copy.fadeOutBeats, 6);
    // Worked out anew as 6 x 480. The source holds 2881, so a plain copy of the field would show.
    EXPECT_EQ(copy.fadeOutTicks, 2880u);
    // Evens out the two fields that CopyFrom() does not take over as they are; the rest has to
    // match already.
    copy.prefsVersion = source.prefsVersion;
    copy.fadeOutTicks = source.fadeOutTicks;
    EXPECT_EQ(Text(copy), Text(source));
}

TEST(PreferencesTest, StoredFormIsExact) {
    CPreferences shaped = Shaped();
    shaped.prefsVersion = 2;  // whatever was read, the current layout is written
    EXPECT_EQ(Store(shaped), Fixture(Shaped(), 5));

    // The construction defaults, spelled out in full.
    Bytes b;
    // This line and the next make the fixed part: four words, two longs and a word, then five
    // longs, 8 + 8 + 2 + 20 = 38 bytes.
    b.u16(5).u16(0).u16(0).u16(0).u32(8).u32(3840).u16(0xFFFF);
    b.u32(1).u32(0).u32(1).u32(0).u32(1);
    for (int i = 0; i < 19; ++i) {
        const char* folder = i == 17 ? kMixes : i == 18 ? kExport : kTracks;
        // A tracks entry takes one length byte, 24 characters and one pan byte, 26 in all. The
        // mixes folder is one character shorter and takes 25.
        b.u8(uint8_t(std::string(folder).size())).text(folder).u8(kDefaultPans[i]);
    }
    b.u16(0).u8(11).text("Default.pfm");
    EXPECT_EQ(Store(CPreferences()), b.data);
    // 38 bytes of words and longs, 17 tracks pairs of 26, the mixes and export
    // pairs, the copy mode and the file name.
    EXPECT_EQ(b.data.size(), 38u + 17 * 26 + 25 + 26 + 2 + 12);
}

TEST(PreferencesTest, LongFolderTakesTheWideLengthPrefix) {
    CPreferences p;
    // 302 characters, more than a single length byte can express.
    p.folders[4] = "/" + std::string(300, 'f') + "/";
    std::vector<uint8_t> bytes = Store(p);
    // Loaded over an object whose fields differ from those of p, so a field the load skipped would
    // show.
    CPreferences back = Shaped();
    EXPECT_EQ(test::LoadBytes(bytes, [&](CArchive& ar) { back.Serialize(ar); }), 0u);
    EXPECT_EQ(back.folders[4], p.folders[4]);
    EXPECT_EQ(Text(back), Text(p));
}

TEST(PreferencesTest, RoundTripKeepsFoldersAsStored) {
    CPreferences p = Shaped();
    // The \xE9 bytes are Latin-1 and not valid UTF-8 here, so a conversion on the way would change
    // them.
    p.folders[0] = "e:\\Mes Pistes\\\xE9t\xE9\\";
    p.folders[5] = "/home/ann/Korvan Studio/Tracks/";
    p.folders[17] = "";
    std::vector<uint8_t> bytes = Store(p);
    CPreferences back;
    EXPECT_EQ(test::LoadBytes(bytes, [&](CArchive& ar) { back.Serialize(ar); }), 0u);
    EXPECT_EQ(Text(back), Text(p));
    // Storing the loaded object again has to give the same bytes, which also covers whatever
    // Dump() might leave out.
    EXPECT_EQ(Store(back), bytes);
}

// Each older layout fills what it carries and leaves the rest as it was.
TEST(PreferencesTest, OlderVersionsFillOnlyWhatTheyCarry) {
    // Version 6 is laid out like 5 in Fixture(): a number above the current one is accepted, read
    // as the current layout and kept in prefsVersion.
    for (uint16_t version : {2, 3, 4, 5, 6}) {
        SCOPED_TRACE(version);
        CPreferences file = Shaped();
        CPreferences before;  // what the object holds when the load starts
        // The three things an older layout may lack get marks that are neither the defaults nor
        // Shaped()'s values, so the source of each loaded value can be told.
        before.folders[18] = "Z:\\before export\\";
        before.padPans.fill(7);
        before.perfFileName = "Before.pfm";

        CPreferences loaded = before;
        EXPECT_EQ(
            test::LoadBytes(Fixture(file, version), [&](CArchive& ar) { loaded.Serialize(ar); }),
            0u);
        EXPECT_EQ(loaded.prefsVersion, version);
        // Taken as stored. Going through SetFadeOutBeats() with 6 beats would give 2880.
        EXPECT_EQ(loaded.fadeOutTicks, 2881u);
        EXPECT_EQ(loaded.fadeOutBeats, 6);
        EXPECT_EQ(loaded.helpBubbles, 0);
        EXPECT_EQ(loaded.trackCopyMode, 3);
        for (int i = 0; i < 18; ++i) EXPECT_EQ(loaded.folders[i], file.folders[i]) << i;
        EXPECT_EQ(loaded.folders[18], version >= 4 ? file.folders[18] : before.folders[18]);
        for (int i = 0; i < 19; ++i) {
            // Version 3 carries pans for its 18 entries but has no entry 18, and version 2 carries
            // none.
            bool carried = version >= 4 || (version == 3 && i < 18);
            EXPECT_EQ(loaded.padPans[i], carried ? file.padPans[i] : before.padPans[i]) << i;
        }
        EXPECT_EQ(loaded.perfFileName, version >= 5 ? file.perfFileName : before.perfFileName);
    }
}

TEST(PreferencesTest, VersionFourKeepsTheConstructedPerformanceFileName) {
    CPreferences loaded;
    test::LoadBytes(Fixture(Shaped(), 4), [&](CArchive& ar) { loaded.Serialize(ar); });
    EXPECT_EQ(loaded.perfFileName, "Default.pfm");
}

TEST(PreferencesTest, VersionsBelowTwoAreABadSchema) {
    for (uint16_t version : {0, 1}) {
        // The object holds Shaped() and the file the defaults, so a single field taken before the
        // refusal would show below.
        CPreferences loaded = Shaped();
        try {
            test::LoadBytes(Fixture(CPreferences(), version),
                            [&](CArchive& ar) { loaded.Serialize(ar); });
            // Reached when nothing was thrown. Without it the check in the catch block would
            // simply be skipped.
            ADD_FAILURE() << "version " << version << " was read";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.kind, CArchiveException::badSchema);
        }
        EXPECT_EQ(Text(loaded), Text(Shaped())) << "nothing is taken from a refused file";
    }
}

TEST(PreferencesTest, EveryTruncationIsEndOfFile) {
    for (uint16_t version : {2, 3, 4, 5}) {
        SCOPED_TRACE(version);
        test::ExpectEndOfFileAtEveryCut(Fixture(Shaped(), version), [](CArchive& ar) {
            // A new object for each cut, since a load that breaks off may leave the fields partly
            // filled.
            CPreferences p;
            p.Serialize(ar);
        });
    }
}

TEST(PreferencesTest, HugeStoredStringLengthFailsBeforeAllocating) {
    Bytes b;
    // The fixed 38 bytes, which bring the reader to the length of the first folder.
    b.u16(5).zeros(6).u32(8).u32(3840).u16(0).zeros(20);
    // The prefix widens twice: the byte 0xFF leads to a 16-bit length, and 0xFFFF there to a
    // 32-bit one. The length has to be held against the five bytes that really follow. A failed
    // allocation would throw something the handler below does not catch, and so fail the test.
    b.u8(0xFF).u16(0xFFFF).u32(0xFFFFFFF0u).text("short");  // a folder of ~4 GB
    CPreferences p;
    try {
        test::LoadBytes(b.data, [&](CArchive& ar) { p.Serialize(ar); });
        ADD_FAILURE() << "read";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.kind, CArchiveException::endOfFile);
    }
}

// The file commands run in a program folder of their own; the registry store
// is sent to a fresh folder as well so no real user's settings are touched.
class PreferencesFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/korvan_prefs_XXXXXX";
        // mkdtemp() writes the final name over the X's, so it needs a writable array and not a
        // string literal.
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        // Ends in a slash, unlike Config(), because the functions under test append to it directly
        // and the expected paths do the same.
        progDir_ = root_ + "/prog/";
        fs::create_directories(progDir_ + "Drivers");
        fs::create_directories(Config());
        ::setenv("KORVAN_CONFIG_DIR", Config().c_str(), 1);
        ::setenv("XDG_MUSIC_DIR", (root_ + "/music").c_str(), 1);
        savedSettings_ = GetProcessSettings();
        GetPreferences().ResetToDefaults();
        // Cleared first, so that a 1 afterwards was set by the load under test.
        PerfSettingsLoaded() = 0;
    }
    void TearDown() override {
        GetProcessSettings() = savedSettings_;
        GetPreferences().ResetToDefaults();
        PerfSettingsLoaded() = 0;
        ::unsetenv("KORVAN_CONFIG_DIR");
        ::unsetenv("XDG_MUSIC_DIR");
        std::error_code ec;
        // The overload with an error code reports a failure there instead of throwing out of
        // TearDown().
        fs::remove_all(root_, ec);
    }
    // The stream is a temporary and closes at the end of the statement, so the bytes are written
    // out before a following line reads the file.
    static void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Gives no bytes for a file that cannot be opened, the same as for an empty one, so comparing
    // with known contents also shows that the file exists.
    static std::vector<uint8_t> Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // A performance settings file whose voices mark which file was applied.
    static void PutPerformance(const std::string& path, uint8_t maxVoices) {
        CPerformance perf;
        perf.maxVoices = maxVoices;
        // Tied to the voices, so a second setting confirms the source: 23 voices go with a latency
        // of 53.
        perf.latencyMax = 30 + maxVoices;
        Put(path, test::StoreBytes([&](CArchive& ar) { perf.Serialize(ar); }));
    }
    // The user's preferences; the program folder's are the first run's defaults.
    std::string Config() const { return root_ + "/config"; }
    std::string Prf() const { return Config() + "/Default.prf"; }
    std::string DefaultPrf() const { return progDir_ + "Drivers/Default.prf"; }

    std::string root_, progDir_;
    CProcessSettings savedSettings_;
};

TEST_F(PreferencesFilesTest, MissingFileGivesTheFactoryDefaultsSilently) {
    PutPerformance(progDir_ + "Drivers/default.pfm", 23);
    // Odd values in both globals before the load, so whatever the defaults fail to replace shows
    // up below.
    GetPreferences() = Shaped();
    GetProcessSettings().maxVoices = 5;
    std::string mixFolder = "unchanged";
    test::CapturedBoxes boxes;
    LoadPreferences(progDir_, mixFolder);

    EXPECT_TRUE(boxes.boxes.empty());
    const CPreferences& p = GetPreferences();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p.folders[i], progDir_ + "Tracks/") << i;
    // Not one of the sixteen pads, so the constructor's folder stays.
    EXPECT_EQ(p.folders[16], kTracks);
    EXPECT_EQ(p.folders[17], progDir_ + "Mixes/");
    EXPECT_EQ(p.folders[18], root_ + "/music/Korvan/") << "the user's export folder";
    EXPECT_EQ(p.perfFileName, "default.pfm");
    EXPECT_EQ(p.padPans, kDefaultPans);
    EXPECT_EQ(p.fadeOutTicks, 3840u);
    EXPECT_EQ(p.helpBubbles, 1);
    EXPECT_EQ(GetProcessSettings().maxVoices, 23);
    EXPECT_EQ(GetProcessSettings().latencyMax, 53);
    EXPECT_EQ(PerfSettingsLoaded(), 1);
    // With no file there is no stored mixes folder to hand over, so the caller's string is left
    // alone.
    EXPECT_EQ(mixFolder, "unchanged");
    EXPECT_FALSE(fs::exists(Prf())) << "factory defaults write nothing";
}

TEST_F(PreferencesFilesTest, FactoryDefaultsWithoutAPerformanceFileApplyTheConstructedOne) {
    GetProcessSettings().maxVoices = 5;
    test::CapturedBoxes boxes;
    FactoryDefaults(progDir_);
    EXPECT_TRUE(boxes.boxes.empty());
    // The 5 set above gives way to the constructed value, yet the loaded flag stays 0, because no
    // file was read.
    EXPECT_EQ(GetProcessSettings().maxVoices, CPerformance().maxVoices);
    EXPECT_EQ(PerfSettingsLoaded(), 0);
    // An iterator equal to a default-constructed one is at its end: the folder is still empty, so
    // no file was written into it.
    EXPECT_EQ(fs::directory_iterator(progDir_ + "Drivers"), fs::directory_iterator());
}

TEST_F(PreferencesFilesTest, GoodFileLoadsItsNamedPerformanceSettings) {
    CPreferences file = Shaped();
    file.folders[17] = "e:\\My Mixes\\";
    Put(Prf(), Store(file));
    // Two candidates with different voices: 27 shows that the file named in the preferences was
    // taken, 11 would mean the default one.
    PutPerformance(progDir_ + "Drivers/Studio B.pfm", 27);
    PutPerformance(progDir_ + "Drivers/default.pfm", 11);
    std::string mixFolder;
    test::CapturedBoxes boxes;
    LoadPreferences(progDir_, mixFolder);

    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Text(GetPreferences()), Text(file));
    EXPECT_EQ(GetProcessSettings().maxVoices, 27);
    EXPECT_EQ(PerfSettingsLoaded(), 1);
    EXPECT_EQ(mixFolder, "e:\\My Mixes\\") << "kept as stored";
}

TEST_F(PreferencesFilesTest, NamesAreFoundWithoutRegardToCase) {
    // fs::remove() can take the folder because SetUp() left it empty. If it stayed beside the
    // lower-case one, the search could settle on the wrong folder.
    fs::remove(progDir_ + "Drivers");
    fs::create_directories(progDir_ + "drivers");
    CPreferences file;  // names "Default.pfm"
    // The user's folder holds no preferences here, so the search goes on to the program's, under a
    // name in different case.
    Put(progDir_ + "drivers/default.PRF", Store(file));
    PutPerformance(progDir_ + "drivers/DEFAULT.PFM", 19);
    std::string mixFolder;
    LoadPreferences(progDir_, mixFolder);
    EXPECT_EQ(PerfSettingsLoaded(), 1);
    EXPECT_EQ(GetProcessSettings().maxVoices, 19);
    EXPECT_EQ(DefaultPreferencesFilePath(progDir_), progDir_ + "drivers/default.PRF");
}

TEST_F(PreferencesFilesTest, PerformanceFileNameCannotLeaveTheDriversFolder) {
    CPreferences file;
    // Followed from Drivers/, this would reach elsewhere.pfm in root_, whose 31 voices would give
    // it away. Just the part after the last separator counts, backslashes included, so the file in
    // Drivers/ with 17 is read.
    file.perfFileName = "..\\..\\elsewhere.pfm";
    Put(Prf(), Store(file));
    PutPerformance(root_ + "/elsewhere.pfm", 31);
    PutPerformance(progDir_ + "Drivers/elsewhere.pfm", 17);
    std::string mixFolder;
    LoadPreferences(progDir_, mixFolder);
    EXPECT_EQ(GetProcessSettings().maxVoices, 17);

    // The last part of each name is either empty or "..", which names no file. Nothing is loaded,
    // and the constructed settings replace the 3 voices.
    for (const char* name : {"../", "..", "Drivers/../../elsewhere.pfm/.."}) {
        GetProcessSettings().maxVoices = 3;
        file.perfFileName = name;
        Put(Prf(), Store(file));
        PerfSettingsLoaded() = 0;
        LoadPreferences(progDir_, mixFolder);
        EXPECT_EQ(PerfSettingsLoaded(), 0) << name;
        EXPECT_EQ(GetProcessSettings().maxVoices, CPerformance().maxVoices) << name;
    }
}

TEST_F(PreferencesFilesTest, BadFileShowsMessage35AndKeepsTheFile) {
    std::vector<uint8_t> good = Store(Shaped());
    // A file cut at 40 bytes, two bytes into the first folder entry; a version that is refused;
    // and a file without contents.
    std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.begin() + 40),
        Fixture(Shaped(), 1),
        {},
    };
    for (const auto& bytes : bad) {
        Put(Prf(), bytes);
        // The file Shaped() names is present and good, so the voices staying at 9 show that it is
        // not applied after bad preferences.
        PutPerformance(progDir_ + "Drivers/Studio B.pfm", 27);
        GetPreferences() = Shaped();
        GetProcessSettings().maxVoices = 9;
        std::string mixFolder = "unchanged";
        test::CapturedBoxes boxes;
        LoadPreferences(progDir_, mixFolder);

        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "Korvan Studio Error Message #35");
        EXPECT_EQ(boxes.boxes[0].text, "Preferences file was corrupt or old version.");
        // These are the constructor's values. The factory defaults would have named folders below
        // progDir_ instead.
        EXPECT_EQ(Text(GetPreferences()), Text(CPreferences()));
        EXPECT_EQ(PerfSettingsLoaded(), 0);
        EXPECT_EQ(GetProcessSettings().maxVoices, 9) << "no performance settings are applied";
        EXPECT_EQ(mixFolder, "unchanged");
        EXPECT_EQ(Get(Prf()), bytes);
    }
}

TEST_F(PreferencesFilesTest, BadPerformanceFileResetsThePreferences) {
    Put(Prf(), Store(Shaped()));
    CPerformance perf;
    std::vector<uint8_t> bytes = test::StoreBytes([&](CArchive& ar) { perf.Serialize(ar); });
    // Half of a valid file, so reading starts normally and then runs out of bytes.
    bytes.resize(bytes.size() / 2);
    Put(progDir_ + "Drivers/Studio B.pfm", bytes);
    std::string mixFolder;
    test::CapturedBoxes boxes;
    LoadPreferences(progDir_, mixFolder);

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Korvan Studio Error Message #36");
    // The preferences were read without trouble, but the bad performance file makes the load throw
    // them away again.
    EXPECT_EQ(Text(GetPreferences()), Text(CPreferences()));
    // After a bad preferences file the caller's string stays untouched. Here the load still hands
    // over a mixes folder, by now the one from the reset object.
    EXPECT_EQ(mixFolder, kMixes);
    EXPECT_EQ(PerfSettingsLoaded(), 0);
}

TEST_F(PreferencesFilesTest, UnopenableFileStillLoadsThePerformanceSettings) {
    fs::create_directories(Prf());  // exists, but is no file
    // The name that reset preferences hold. The load goes on with them after the failed open, so
    // this file is the one applied.
    PutPerformance(progDir_ + "Drivers/Default.pfm", 21);
    std::string mixFolder;
    test::CapturedBoxes boxes;
    LoadPreferences(progDir_, mixFolder);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(GetProcessSettings().maxVoices, 21);
    EXPECT_EQ(mixFolder, kMixes);
}

TEST_F(PreferencesFilesTest, SaveWritesOnlyWhileASongIsLoaded) {
    GetPreferences() = Shaped();
    GetProcessSettings().songLoaded = 0;
    SavePreferences(progDir_);
    EXPECT_FALSE(fs::exists(Prf()));

    GetProcessSettings().songLoaded = 1;
    test::CapturedBoxes boxes;
    SavePreferences(progDir_);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Get(Prf()), Fixture(Shaped(), 5));
    // Saving again replaces the file.
    GetPreferences().perfFileName = "x.pfm";
    // The new name is shorter than the first, so bytes left over from the longer file would show
    // at the end.
    SavePreferences(progDir_);
    CPreferences expected = Shaped();
    expected.perfFileName = "x.pfm";
    EXPECT_EQ(Get(Prf()), Fixture(expected, 5));
}

TEST_F(PreferencesFilesTest, FailedSaveKeepsTheOldFile) {
    GetProcessSettings().songLoaded = 1;
    // A version 3 layout, which SavePreferences() does not write, so an old file left in place
    // cannot be mistaken for a new one.
    std::vector<uint8_t> old = Fixture(CPreferences(), 3);
    Put(Prf(), old);
    GetPreferences() = Shaped();

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error that the save can report.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The shaped preferences take well over 100 bytes, so the save breaks off part way. Just the
    // soft limit is lowered, as it can be raised again without privileges.
    small.rlim_cur = 100;
    test::CapturedBoxes boxes;
    // Nothing between this line and the restoring calls may leave the test, or later tests could
    // not write files of more than 100 bytes either.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    SavePreferences(progDir_);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Unrecoverable error occurred trying to write file.");
    EXPECT_EQ(Get(Prf()), old);
    // One entry is left, the old file, so no partial file remains beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(Config()), fs::directory_iterator()), 1);
}

TEST_F(PreferencesFilesTest, SaveThatCannotCreateTheFileShowsNothing) {
    GetProcessSettings().songLoaded = 1;
    // The settings folder would lie below a plain file.
    std::ofstream(root_ + "/plain") << "x";
    ::setenv("KORVAN_CONFIG_DIR", (root_ + "/plain/config").c_str(), 1);
    test::CapturedBoxes boxes;
    SavePreferences(progDir_);
    EXPECT_TRUE(boxes.boxes.empty());
    // A settings folder that cannot be made is no reason to write into the program folder instead.
    EXPECT_FALSE(fs::exists(progDir_ + "Drivers/Default.prf"));
}

TEST_F(PreferencesFilesTest, SavedFileLoadsBack) {
    GetProcessSettings().songLoaded = 1;
    CPreferences saved = Shaped();
    // No such file exists. A missing performance file must leave the preferences as loaded, where
    // a broken one would reset them.
    saved.perfFileName = "none here.pfm";
    GetPreferences() = saved;
    SavePreferences(progDir_);
    GetPreferences().ResetToDefaults();
    std::string mixFolder;
    LoadPreferences(progDir_, mixFolder);
    EXPECT_EQ(Text(GetPreferences()), Text(saved));
    EXPECT_EQ(mixFolder, saved.folders[17]);
}

TEST_F(PreferencesFilesTest, FirstRunCopiesTheProgramsDefaultsToTheUser) {
    CPreferences defaults = Shaped();
    // A folder below the program folder, written without its root; entry 0 keeps a full path for
    // comparison.
    defaults.folders[3] = "Tracks/Drums/";
    defaults.folders[17] = "Mixes/";
    defaults.folders[18] = "";
    Put(DefaultPrf(), Store(defaults));
    ::chmod(DefaultPrf().c_str(), 0444);
    // The settings folder itself is gone, so the first load has to create it before it can copy
    // the file.
    fs::remove_all(Config());
    std::string mixFolder;
    test::CapturedBoxes boxes;
    LoadPreferences(progDir_, mixFolder);

    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Get(Prf()), Store(defaults)) << "the user's copy, as stored";
    // The program's file is read-only, and a copy that took over its mode could not be saved to
    // later. Root may write whatever the mode says, so the check is waived there.
    EXPECT_TRUE(::access(Prf().c_str(), W_OK) == 0 || ::geteuid() == 0);
    // Folders named below the program folder are made full; no export folder
    // is the user's own.
    const CPreferences& p = GetPreferences();
    // The full path exists just in memory; the file compared above still holds the short form.
    EXPECT_EQ(p.folders[3], progDir_ + "Tracks/Drums/");
    EXPECT_EQ(p.folders[0], defaults.folders[0]) << "a full path stays";
    EXPECT_EQ(p.folders[17], progDir_ + "Mixes/");
    EXPECT_EQ(mixFolder, progDir_ + "Mixes/");
    EXPECT_EQ(p.folders[18], root_ + "/music/Korvan/");

    // Later runs read the user's file, whatever the program's defaults say.
    GetProcessSettings().songLoaded = 1;
    GetPreferences().helpBubbles = 0;
    SavePreferences(progDir_);
    LoadPreferences(progDir_, mixFolder);
    EXPECT_EQ(GetPreferences().helpBubbles, 0);
    EXPECT_EQ(Get(DefaultPrf()), Store(defaults)) << "the program folder is never written";
}

TEST_F(PreferencesFilesTest, UsersOwnPerformanceSettingsComeFirst) {
    CPreferences file;
    file.perfFileName = "Studio B.pfm";
    Put(Prf(), Store(file));
    PutPerformance(progDir_ + "Drivers/Studio B.pfm", 27);
    std::string mixFolder;
    LoadPreferences(progDir_, mixFolder);
    EXPECT_EQ(GetProcessSettings().maxVoices, 27) << "the program's when the user has none";

    // The same name in the user's folder now comes before the program's: the second load gives 12
    // voices where the first gave 27, with the preferences file unchanged.
    PutPerformance(Config() + "/Studio B.pfm", 12);
    LoadPreferences(progDir_, mixFolder);
    EXPECT_EQ(GetProcessSettings().maxVoices, 12);
    // Saving goes to the user's folder even though the program's folder has a file of that name.
    EXPECT_EQ(PerformanceSavePath(progDir_, "Studio B.pfm"), Config() + "/Studio B.pfm");
    // The name is reduced to its last part as on loading, so a stored path cannot lead the save
    // out of the settings folder.
    EXPECT_EQ(PerformanceSavePath(progDir_, "..\\x\\Other.pfm"), Config() + "/Other.pfm");
}

}  // namespace
}  // namespace korvan
