/*
 * Exercises a settings store kept as a text file of bracketed keys with name=value lines. The
 * tests write through the flag and string calls and read back, or put raw text in place of the
 * store to see how foreign content is taken. KORVAN_CONFIG_DIR steers the calls to a temporary
 * folder, so it has to be set before the first of them. Reads are expected to fall back to the
 * caller's default, and failed writes to report false and leave what was there.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/paths.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// Every test gets a fresh store folder, so no real user's settings are touched.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/korvan_registry_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        // Neither `config` nor `korvan` exists yet. Tests rely on this to see that reading creates
        // nothing and that the first write makes both levels.
        folder_ = root_ + "/config/korvan";
        ::setenv("KORVAN_CONFIG_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KORVAN_CONFIG_DIR");
        // With an error_code, remove_all reports trouble through it instead of throwing out of the
        // tear-down.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The raw bytes of the store, or an empty string when there is no file to open.
    std::string StoreText() const {
        std::ifstream in(RegistryFilePath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void PutStoreText(const std::string& text) const {
        // An ofstream makes no folders, so they must exist before the store is opened. Opening it
        // replaces any earlier text.
        fs::create_directories(folder_);
        std::ofstream(RegistryFilePath(), std::ios::binary) << text;
    }
    std::string root_, folder_;
};

// Shows the order of precedence: KORVAN_CONFIG_DIR as given, then an absolute XDG_CONFIG_HOME with
// /korvan added, then HOME with /.config/korvan added.
TEST_F(RegistryTest, FolderFollowsTheEnvironment) {
    EXPECT_EQ(RegistryFolder(), folder_);
    EXPECT_EQ(RegistryFilePath(), folder_ + "/registry.txt");

    ::unsetenv("KORVAN_CONFIG_DIR");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The text is copied at once because the pointer from getenv may no longer hold the old value
    // after setenv. The pointer itself is used later just to tell unset from set.
    std::string savedXdg = xdg ? xdg : "";
    const char* home = std::getenv("HOME");
    std::string savedHome = home ? home : "";
    ::setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    EXPECT_EQ(RegistryFolder(), "/x/conf/korvan");
    ::setenv("XDG_CONFIG_HOME", "relative/conf", 1);  // not absolute: ignored
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(RegistryFolder(), "/home/someone/.config/korvan");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryFolder(), "/home/someone/.config/korvan");
    // The checks above are EXPECTs, which do not leave the test, so these restoring lines are
    // reached even when one of them fails.
    if (xdg) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    if (home)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
    ::setenv("KORVAN_CONFIG_DIR", folder_.c_str(), 1);
}

TEST_F(RegistryTest, MissingStoreKeyOrValueGivesTheDefault) {
    EXPECT_TRUE(ReadRegistryFlag("HelpDlgs", "Tips", true));
    EXPECT_FALSE(ReadRegistryFlag("HelpDlgs", "Tips", false));
    EXPECT_EQ(ReadRegistryString("User Info", "Author", "Korvan User"), "Korvan User");
    EXPECT_FALSE(fs::exists(folder_)) << "reading must not create the store";

    // From here the store exists. The next two reads miss in different ways: the key is there
    // without the name, then the name is there but under another key.
    ASSERT_TRUE(WriteRegistryString("User Info", "Copyright", "(c) 2026 Q"));
    EXPECT_EQ(ReadRegistryString("User Info", "Author", "Korvan User"), "Korvan User");
    EXPECT_EQ(ReadRegistryString("Effects", "Copyright", "Unknown"), "Unknown");
    EXPECT_EQ(ReadRegistryString("User Info", "Copyright", "Unknown"), "(c) 2026 Q");
}

// The text is read like a C integer: leading blanks, an optional sign, then digits up to the first
// other character. So "1abc" and "1 0" give 1, while "11" is eleven. An empty text counts as a
// stored value that is not 1, so it gives false and not the default.
TEST_F(RegistryTest, FlagReadsAsOneExactlyWhenTheTextIsTheIntegerOne) {
    struct Case {
        const char* text;
        bool flag;
    } cases[] = {
        {"1", true},    {" 1", true},
        {"\t1", true},  {"01", true},
        {"+1", true},   {"1abc", true},
        {"1 0", true},  {"0", false},
        {"2", false},   {"-1", false},
        {"yes", false}, {"true", false},
        {"", false},    {"11", false},
        {"10", false},  {"18446744073709551617", false},  // 2^64 + 1 must not wrap round to 1
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteRegistryString("HelpDlgs", "Tips", c.text));
        // The default is the opposite of what the text gives, so a fallback shows.
        EXPECT_EQ(ReadRegistryFlag("HelpDlgs", "Tips", !c.flag), c.flag) << '"' << c.text << '"';
    }
}

TEST_F(RegistryTest, FlagsAreStoredAsOneAndZero) {
    ASSERT_TRUE(WriteRegistryFlag("HelpDlgs", "OpenMixTemplate", false));
    ASSERT_TRUE(WriteRegistryFlag("HelpDlgs", "Export", true));
    EXPECT_EQ(ReadRegistryString("HelpDlgs", "OpenMixTemplate", "x"), "0");
    EXPECT_EQ(ReadRegistryString("HelpDlgs", "Export", "x"), "1");
    EXPECT_FALSE(ReadRegistryFlag("HelpDlgs", "OpenMixTemplate", true));
    EXPECT_TRUE(ReadRegistryFlag("HelpDlgs", "Export", false));
    ASSERT_TRUE(WriteRegistryFlag("HelpDlgs", "Export", false));
    EXPECT_FALSE(ReadRegistryFlag("HelpDlgs", "Export", true));
}

TEST_F(RegistryTest, AwkwardTextsRoundTripUnderAwkwardNames) {
    const std::string texts[] = {
        "Preset1.rfx",
        "a=b==c",
        "line one\nline two\r\nthree",
        "[not a section]",
        "%41 is not A",
        "c:\\Korvan Studio\\Effects\\Preset 7.rfx",
        " leading and trailing blanks ",
        "",
        "tab\there; hash # semicolon",
        std::string("\xC3\xA9t\xC3\xA9 \xFF\x01\x7F", 9),
    };
    const std::string names[] = {"Slot #3", "a=b", "[x]", "new\nline", "%25"};
    // Each text overwrites the one before under the same name, so every name ends up with one line
    // however many texts passed through it.
    for (const std::string& name : names)
        for (const std::string& text : texts) {
            ASSERT_TRUE(WriteRegistryString("Effects", name, text));
            EXPECT_EQ(ReadRegistryString("Effects", name, "default"), text) << name;
        }
    // Odd subkeys are kept apart from each other too.
    ASSERT_TRUE(WriteRegistryString("Odd]\nKey=", "v", "one"));
    ASSERT_TRUE(WriteRegistryString("Odd", "v", "two"));
    EXPECT_EQ(ReadRegistryString("Odd]\nKey=", "v", ""), "one");
    EXPECT_EQ(ReadRegistryString("Odd", "v", ""), "two");
    // Every stored line still has the shape of the store: nothing a text holds
    // can start a new line.
    std::string text = StoreText();
    // The expected sum is 1 + 6 + 4 = 11. A newline from a name, a subkey or a text that reached
    // the file unescaped would raise it.
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 1u + (1u + 5u) + 2u * 2u);  // header, the five names, two one-entry keys
}

TEST_F(RegistryTest, ValuesAreKeptPerSubkeyAndNamesIgnoreCase) {
    ASSERT_TRUE(WriteRegistryString("User Info", "Author", "Ann"));
    ASSERT_TRUE(WriteRegistryString("Effects", "Author", "not the author"));
    // Differs from the first write in case alone, so it has to replace that value and not add a
    // second one.
    ASSERT_TRUE(WriteRegistryString("USER INFO", "author", "Bea"));
    EXPECT_EQ(ReadRegistryString("user info", "AUTHOR", ""), "Bea");
    EXPECT_EQ(ReadRegistryString("Effects", "Author", ""), "not the author");
    for (int n = 1; n <= 12; ++n) {
        // "Slot #1" is a prefix of "Slot #10" to "Slot #12", so a lookup that compared only the
        // start of a name would fetch the wrong text. The number in the text is n * 7, which keeps
        // it distinct from the slot's own number.
        std::string name = "Slot #" + std::to_string(n);
        ASSERT_TRUE(WriteRegistryString("Effects", name, "Mine" + std::to_string(n * 7) + ".rfx"));
    }
    for (int n = 1; n <= 12; ++n)
        EXPECT_EQ(ReadRegistryString("Effects", "Slot #" + std::to_string(n), ""),
                  "Mine" + std::to_string(n * 7) + ".rfx");
}

// The limit lies in reading: texts of any length here are written successfully, but one of 260
// characters or more reads as the default, not as a shortened text.
TEST_F(RegistryTest, TextsOfUpTo259CharactersFitTheReadBuffer) {
    struct Case {
        size_t length;
        bool fits;
    } cases[] = {{0, true},    {1, true},    {258, true},  {259, true},
                 {260, false}, {261, false}, {5000, false}};
    for (const Case& c : cases) {
        std::string text;
        for (size_t i = 0; i < c.length; ++i) text += char('a' + i % 26);
        ASSERT_TRUE(WriteRegistryString("User Info", "Author", text)) << c.length;
        EXPECT_EQ(ReadRegistryString("User Info", "Author", "Korvan User"),
                  c.fits ? text : std::string("Korvan User"))
            << c.length;
        // A fitting text starts with 'a' or is empty, which is not 1 and gives false. One that is
        // too long gives the default, true, so the expected flag is the reverse of `fits`.
        EXPECT_EQ(ReadRegistryFlag("User Info", "Author", true), !c.fits) << c.length;
    }
    // Escaped bytes count once: 259 newlines still fit.
    std::string newlines(259, '\n');
    ASSERT_TRUE(WriteRegistryString("User Info", "Author", newlines));
    EXPECT_EQ(ReadRegistryString("User Info", "Author", "d"), newlines);
}

// The cut applies to a zero byte passed in by the caller and equally to one that a store spells as
// %00. In both cases the rest of the text is dropped.
TEST_F(RegistryTest, TextEndsAtItsFirstZeroByte) {
    ASSERT_TRUE(WriteRegistryString("User Info", "Author", std::string("Ann\0Bea", 7)));
    EXPECT_EQ(ReadRegistryString("User Info", "Author", ""), "Ann");
    PutStoreText(std::string("[") + kRegistryBaseKey + "\\User Info]\nAuthor=Cy%00rest\n");
    EXPECT_EQ(ReadRegistryString("User Info", "Author", ""), "Cy");
}

TEST_F(RegistryTest, StoreIsReadableTextWithBackslashesKept) {
    ASSERT_TRUE(WriteRegistryString("Effects", "Slot #1", "c:\\fx\\a=b.rfx"));
    // The equals sign inside the text becomes %3D, since a bare one separates name from text.
    // Backslashes stay as they are, so Windows paths remain legible.
    EXPECT_EQ(StoreText(), std::string("; Korvan Studio settings\n[") + kRegistryBaseKey +
                               "\\Effects]\nSlot #1=c:\\fx\\a%3Db.rfx\n");
    // A hand-written store in the same shape reads, with CRLF line ends too.
    PutStoreText(std::string("[") + kRegistryBaseKey + "\\HelpDlgs]\r\nTips=0\r\nExport = 1\r\n");
    // The default is true, so false can only come from the stored 0. Two lines down the default is
    // false because "Export" without the blank must not be found.
    EXPECT_FALSE(ReadRegistryFlag("HelpDlgs", "Tips", true));
    EXPECT_TRUE(ReadRegistryFlag("HelpDlgs", "Export ", false));  // name is "Export "
    EXPECT_FALSE(ReadRegistryFlag("HelpDlgs", "Export", false));
}

TEST_F(RegistryTest, FailedWriteLeavesTheOldStore) {
    ASSERT_TRUE(WriteRegistryString("User Info", "Author", "Ann"));
    ASSERT_TRUE(WriteRegistryString("User Info", "Copyright", "Old"));
    // Kept for a byte-for-byte comparison after the failed write.
    const std::string before = StoreText();

    // A write cut short by the file size limit must not reach the store.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write call fail with an error instead, so it has to be set before the limit is
    // lowered.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // 200 characters cannot fit in 64 bytes, so the write is bound to fail. The limit and the
    // handler go back before the checks, as the test's own output may go to a file too.
    bool wrote = WriteRegistryString("User Info", "Copyright", std::string(200, 'N'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(wrote);
    EXPECT_EQ(StoreText(), before);
    EXPECT_EQ(ReadRegistryString("User Info", "Copyright", ""), "Old");
    // No temporary file is left behind.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        (void)entry;
        ++files;
    }
    // The one file is registry.txt itself.
    EXPECT_EQ(files, 1u);
}

// A plain file occupies the folder's path, so the write must report failure, while a read treats
// the store as missing and gives the default.
TEST_F(RegistryTest, WriteFailsWhenTheFolderCannotBeMade) {
    fs::create_directories(root_ + "/config");
    std::ofstream(folder_) << "a file where the folder should be";
    EXPECT_FALSE(WriteRegistryFlag("HelpDlgs", "Tips", false));
    EXPECT_TRUE(ReadRegistryFlag("HelpDlgs", "Tips", true));
}

TEST_F(RegistryTest, FolderIsCreatedWithItsParents) {
    ASSERT_FALSE(fs::exists(root_ + "/config"));
    ASSERT_TRUE(WriteRegistryFlag("HelpDlgs", "Tips", false));
    EXPECT_TRUE(fs::is_regular_file(folder_ + "/registry.txt"));
}

TEST_F(RegistryTest, HostileStoreReadsSafelyAndStaysUsable) {
    // The fixed seed makes the junk the same in each run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::string junk;
    for (int i = 0; i < 200000; ++i) junk += char(random() & 0xFF);
    const std::string base = std::string("[") + kRegistryBaseKey + "\\User Info]\n";
    const std::string stores[] = {
        junk,
        base + "Author=" + std::string(1 << 20, 'x') + "\n",  // one very long line
        base + std::string(1 << 20, '[') + "\n",
        base + "Author=%\n",
        base + "Author=%4\n",
        base + "Author=%zz%4",
        base + "=\n==\n[\n]\n[]\n" + std::string(5000, '\n'),
        std::string("Author=outside any section\n"),
        base + std::string("Author=Ann\0Bea\n", 15) + junk,
    };
    for (const std::string& store : stores) {
        PutStoreText(store);
        // What is read here depends on the store, so only the length limit is checked. The default
        // has 11 characters and passes as well.
        std::string author = ReadRegistryString("User Info", "Author", "Korvan User");
        EXPECT_LE(author.size(), 259u);
        EXPECT_TRUE(ReadRegistryFlag("HelpDlgs", "Tips", true));
        // A damaged store must still take a new value and give it back, which means the writer
        // copes with the odd lines around it.
        ASSERT_TRUE(WriteRegistryString("User Info", "Copyright", "Mine"));
        EXPECT_EQ(ReadRegistryString("User Info", "Copyright", ""), "Mine");
    }
    // The kept malformed escapes read literally.
    PutStoreText(base + "Author=%zz%4");
    EXPECT_EQ(ReadRegistryString("User Info", "Author", ""), "%zz%4");
}

TEST_F(RegistryTest, OversizedOrOddStoreIsNeitherReadNorOverwritten) {
    // The wanted value stands near the start, before more than 5 MiB of newlines. Getting the
    // default shows that the store as a whole is turned down for its size; the 1 MiB lines in the
    // test above are still accepted.
    const std::string huge = std::string("[") + kRegistryBaseKey + "\\User Info]\nAuthor=Ann\n" +
                             std::string(5u << 20, '\n');
    PutStoreText(huge);
    EXPECT_EQ(ReadRegistryString("User Info", "Author", "Korvan User"), "Korvan User");
    EXPECT_FALSE(WriteRegistryString("User Info", "Author", "Bea"));
    EXPECT_EQ(fs::file_size(RegistryFilePath()), huge.size());

    fs::remove(RegistryFilePath());
    fs::create_directories(RegistryFilePath());  // a folder where the store should be
    EXPECT_EQ(ReadRegistryString("User Info", "Author", "Korvan User"), "Korvan User");
    EXPECT_FALSE(WriteRegistryString("User Info", "Author", "Bea"));
    EXPECT_TRUE(fs::is_directory(RegistryFilePath()));

    // A pipe in its place must not make a reader wait for a writer.
    fs::remove(RegistryFilePath());
    // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a reader that waited would hang the test.
    ASSERT_EQ(::mkfifo(RegistryFilePath().c_str(), 0600), 0);
    EXPECT_EQ(ReadRegistryString("User Info", "Author", "Korvan User"), "Korvan User");
    EXPECT_FALSE(WriteRegistryString("User Info", "Author", "Bea"));
}

// The program folder's Drivers/registry.txt holds what the installed tree
// sets for every user: read where the user's store has no such value, never
// written, and a user's own value comes first.
TEST_F(RegistryTest, TheProgramFoldersValuesStandInForMissingOnesAndAreNeverWritten) {
    const std::string program = root_ + "/program/";
    fs::create_directories(program + "Drivers");
    // The key is spelled out instead of being built from kRegistryBaseKey, so the reads below
    // succeed only while that constant matches this text.
    const std::string machineText =
        "[Software\\Korvan Technologies, Inc.\\Korvan Zeduzu RI\\Effects]\n"
        "Slot #1=Filter Sweep.rfx\nSlot #2=Dub Delay.rfx\n";
    std::ofstream(program + "Drivers/registry.txt", std::ios::binary) << machineText;
    SetProgDir(program);
    EXPECT_EQ(MachineRegistryFilePath(), program + "Drivers/registry.txt");
    // No user store at all, then one that names slot 2 itself.
    EXPECT_EQ(ReadRegistryString("Effects", "Slot #1", "Preset1.rfx"), "Filter Sweep.rfx");
    // Slot 3 is in neither store, so the caller's default is the last resort.
    EXPECT_EQ(ReadRegistryString("Effects", "Slot #3", "Preset3.rfx"), "Preset3.rfx");
    ASSERT_TRUE(WriteRegistryString("Effects", "Slot #2", "Mine.rfx"));
    EXPECT_EQ(ReadRegistryString("Effects", "Slot #2", "Preset2.rfx"), "Mine.rfx");
    EXPECT_EQ(ReadRegistryString("Effects", "Slot #1", "Preset1.rfx"), "Filter Sweep.rfx");
    std::ifstream in(program + "Drivers/registry.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), machineText);
    SetProgDir("");
}

}  // namespace
}  // namespace korvan
