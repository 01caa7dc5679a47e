/*
 * Tests saving an object to disk and loading it back through SaveObjectFile, LoadObjectFile and
 * LoadPerformanceFile. Each test starts in a fresh folder with default process preferences, then
 * looks at the return value (1 for success, 0 for failure), the file's bytes, the message boxes
 * raised and two pieces of process-wide state: the preferences and the PerfSettingsLoaded flag. A
 * failed save must leave what stood at the path, while a read cut short keeps the fields already
 * read but resets the process preferences. Expected bytes come from running the object's own
 * Serialize into memory.
 */
#include "Mains/object_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/performance.h"
#include "Mains/preferences.h"
#include "support/archive_io.h"
#include "support/captured_boxes.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// The values serve as markers: finding them after a load proves that the bytes were read, and
// finding 27 voices after a refused load proves that the object was left alone.
CPerformance ShapedPerformance() {
    CPerformance p;
    p.latencyFill = 6;
    p.latencyNormal = 14;
    p.latencyMax = 44;
    p.maxVoices = 27;
    p.silenceLevel = 0.375;
    p.audioDriver = 2;
    p.audioDevice = 5;
    return p;
}

// Works on a copy, so that Serialize, which is used for loading as well as storing, cannot touch
// the caller's object.
std::vector<uint8_t> StoredPerformance(CPerformance p) {
    return test::StoreBytes([&](CArchive& ar) { p.Serialize(ar); });
}

// Files go to a fresh folder; the registry store too, so no real user's
// settings are touched.
class ObjectFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the name must be a writable array and
        // not a string literal.
        char name[] = "/tmp/korvan_objfile_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
        ::setenv("KORVAN_CONFIG_DIR", (dir_ + "/config").c_str(), 1);
        // The flag and the preferences belong to the whole process. They are set back here and
        // again in TearDown, or one test's marks would reach the next.
        PerfSettingsLoaded() = 0;
        GetPreferences().ResetToDefaults();
    }
    void TearDown() override {
        PerfSettingsLoaded() = 0;
        GetPreferences().ResetToDefaults();
        ::unsetenv("KORVAN_CONFIG_DIR");
        // The overload with an error_code keeps a failed clean-up from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The stream is a temporary that closes at the end of the statement, so the bytes are on their
    // way to the file before the caller opens it. Opening truncates, so a shorter write leaves no
    // tail of the earlier content.
    static void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    static std::vector<uint8_t> Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Counts the direct entries, folders included, so a temporary file left beside the target
    // raises the number.
    size_t FilesInFolder() const {
        return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    // Marks the process preferences so that a reset shows.
    static void MarkPreferences() {
        // Both marks differ from what a reset gives: helpBubbles goes back to 1 and folder 17 to
        // its constructed text.
        GetPreferences().helpBubbles = 0;
        GetPreferences().folders[17] = "X:\\marked\\";
    }
    // True needs both fields back at their defaults, so a single surviving mark makes it false.
    static bool PreferencesWereReset() {
        return GetPreferences().helpBubbles == 1 &&
               GetPreferences().folders[17] == CPreferences().folders[17];
    }

    std::string dir_;
};

// The old file has 500 bytes and the new one 83, so writing over it without truncating would leave
// 0xAB bytes behind and fail the comparison. Mode 0640 is chosen because it differs from the 0644
// that a new file gets under umask 022.
TEST_F(ObjectFileTest, SaveWritesTheObjectAndReplacesTheOldFile) {
    std::string path = dir_ + "/Studio.pfm";
    Put(path, std::vector<uint8_t>(500, 0xAB));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    CPerformance perf = ShapedPerformance();
    test::CapturedBoxes boxes;
    EXPECT_EQ(SaveObjectFile(path, perf), 1);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Get(path), StoredPerformance(ShapedPerformance()));
    EXPECT_EQ(Get(path).size(), CPerformance::kStoredBytes);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replacement keeps the old permissions";
    EXPECT_EQ(FilesInFolder(), 1u) << "no temporary file is left";
}

TEST_F(ObjectFileTest, SaveCreatesANewFileWithOrdinaryPermissions) {
    std::string path = dir_ + "/new.pfm";
    CPerformance perf = ShapedPerformance();
    // The mask is pinned so that the result does not depend on who runs the tests: 0666 without
    // the bits of 022 gives 0644. It is put back before the checks because it holds for the whole
    // process.
    mode_t mask = ::umask(022);
    EXPECT_EQ(SaveObjectFile(path, perf), 1);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(ObjectFileTest, FailedWriteShowsMessage30AndKeepsTheOldFile) {
    std::string path = dir_ + "/Studio.pfm";
    std::vector<uint8_t> old(60, 0x5A);
    Put(path, old);
    CPerformance perf = ShapedPerformance();

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and the save can report it.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    // Just the soft limit is lowered. A process without privileges could not raise a lowered hard
    // limit again, and the restore below would fail.
    struct rlimit small = saved;
    small.rlim_cur = 40;  // less than the 83 bytes of the settings
    test::CapturedBoxes boxes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is checked after the limit is lifted, since the limit also holds for files that
    // the test run itself writes.
    int result = SaveObjectFile(path, perf);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Korvan Studio Error Message #30");
    EXPECT_EQ(boxes.boxes[0].text, "Unrecoverable error occurred trying to write file.");
    EXPECT_EQ(Get(path), old);
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(ObjectFileTest, FileThatCannotBeCreatedIsReportedUnlessSilent) {
    // The parent folder is missing, so creation fails before a byte is written. By default the
    // save shows a box, CreateFailure::silent suppresses it, and both calls return 0 without
    // making the folder.
    std::string path = dir_ + "/no such folder/x.pfm";
    CPerformance perf;
    {
        test::CapturedBoxes boxes;
        EXPECT_EQ(SaveObjectFile(path, perf), 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "Korvan Studio Error Message #30");
    }
    {
        test::CapturedBoxes boxes;
        EXPECT_EQ(SaveObjectFile(path, perf, CreateFailure::silent), 0);
        EXPECT_TRUE(boxes.boxes.empty());
    }
    EXPECT_FALSE(fs::exists(dir_ + "/no such folder"));
}

// A folder with content sits at the target name. The save must fail with one box, leave the inner
// folder in place and remove its own traces: the single entry counted is the folder itself.
TEST_F(ObjectFileTest, ReplacingSomethingThatIsNoFileFailsAndLeavesIt) {
    std::string path = dir_ + "/taken.pfm";
    fs::create_directories(path + "/inside");
    CPerformance perf;
    test::CapturedBoxes boxes;
    EXPECT_EQ(SaveObjectFile(path, perf), 0);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(fs::is_directory(path + "/inside"));
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(ObjectFileTest, GoodReadsLoadTheObject) {
    std::string path = dir_ + "/Studio.pfm";
    Put(path, StoredPerformance(ShapedPerformance()));
    MarkPreferences();
    test::CapturedBoxes boxes;

    CPerformance quiet;
    EXPECT_EQ(LoadObjectFile(path, quiet), 1);
    EXPECT_EQ(quiet.maxVoices, 27);
    EXPECT_EQ(quiet.audioDevice, 5);
    EXPECT_EQ(PerfSettingsLoaded(), 0) << "only the performance flavour marks the settings";

    // A second object is used so that the values checked here cannot come from the quiet load
    // above.
    CPerformance perf;
    EXPECT_EQ(LoadPerformanceFile(path, perf), 1);
    EXPECT_EQ(perf.latencyMax, 44);
    EXPECT_EQ(perf.silenceLevel, 0.375);
    EXPECT_EQ(PerfSettingsLoaded(), 1);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(PreferencesWereReset());
}

TEST_F(ObjectFileTest, MissingOrUnreadableNamesLoadNothingAndShowNothing) {
    fs::create_directories(dir_ + "/folder.pfm");
    // A pipe must not make the loader wait for a writer.
    ASSERT_EQ(::mkfifo((dir_ + "/pipe.pfm").c_str(), 0600), 0);
    const std::string paths[] = {dir_ + "/missing.pfm", dir_ + "/folder.pfm", dir_ + "/pipe.pfm",
                                 ""};
    MarkPreferences();
    test::CapturedBoxes boxes;
    // The object starts with 27 voices and must still hold them after both calls, so a name that
    // cannot be read touches neither the object nor the marked preferences. A file that opens and
    // then breaks off does reset the preferences.
    for (const std::string& path : paths) {
        CPerformance perf = ShapedPerformance();
        EXPECT_EQ(LoadPerformanceFile(path, perf), 0) << path;
        EXPECT_EQ(LoadObjectFile(path, perf), 0) << path;
        EXPECT_EQ(perf.maxVoices, 27) << path;
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(PerfSettingsLoaded(), 0);
    EXPECT_FALSE(PreferencesWereReset());
}

// A read cut anywhere fails: the performance flavour says 36, the quiet one
// nothing; both reset the preferences and keep what was read.
TEST_F(ObjectFileTest, EveryTruncatedFileFailsAndResetsThePreferences) {
    std::string path = dir_ + "/Studio.pfm";
    std::vector<uint8_t> whole = StoredPerformance(ShapedPerformance());
    // The cuts run from 0 to one byte short of the whole, so the complete file is not among them.
    // With 83 stored bytes that makes 83 cuts and two loads for each.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        Put(path, std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
        for (bool performanceFlavour : {false, true}) {
            // Marked again for each flavour, because the load before has just reset the
            // preferences and would hide a missing reset.
            MarkPreferences();
            PerfSettingsLoaded() = 0;
            CPerformance perf;
            test::CapturedBoxes boxes;
            int result =
                performanceFlavour ? LoadPerformanceFile(path, perf) : LoadObjectFile(path, perf);
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(PreferencesWereReset());
            EXPECT_EQ(PerfSettingsLoaded(), 0);
            if (performanceFlavour) {
                ASSERT_EQ(boxes.boxes.size(), 1u);
                EXPECT_EQ(boxes.boxes[0].caption, "Korvan Studio Error Message #36");
                EXPECT_EQ(boxes.boxes[0].text, "Performance data file was corrupt or old version.");
            } else {
                EXPECT_TRUE(boxes.boxes.empty());
            }
            // Version (2 bytes) and the three latencies (12) come first.
            if (cut >= 14) {
                EXPECT_EQ(perf.latencyMax, 44);
            }
        }
    }
}

// The pair of functions is not tied to CPerformance. The two changed fields lie apart in the
// layout, a pan in the middle and the file name at the very end, so finding both shows that the
// read got through to the last field.
TEST_F(ObjectFileTest, PreferencesFileLoadsThroughTheQuietFlavourToo) {
    std::string path = dir_ + "/Default.prf";
    CPreferences saved;
    saved.perfFileName = "Other.pfm";
    saved.padPans[3] = 127;
    ASSERT_EQ(SaveObjectFile(path, saved), 1);
    CPreferences back;
    EXPECT_EQ(LoadObjectFile(path, back), 1);
    EXPECT_EQ(back.perfFileName, "Other.pfm");
    EXPECT_EQ(back.padPans[3], 127);
}

}  // namespace
}  // namespace korvan
