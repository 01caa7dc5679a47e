#include "platform/paths.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvan {
namespace {

namespace fs = std::filesystem;

// Each test builds its own tree in a fresh folder.
class PathsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/korvan_paths_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // A file below the root with its path as contents, folders made on the way.
    std::string Put(const std::string& relative) const {
        std::string path = root_ + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << relative;
        return path;
    }
    std::string Folder(const std::string& relative) const {
        std::string path = root_ + "/" + relative;
        fs::create_directories(path);
        return path;
    }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The entries of `folder` in the order the file system lists them.
    static std::vector<std::string> ListingOrder(const std::string& folder) {
        std::vector<std::string> names;
        DIR* dir = ::opendir(folder.c_str());
        while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        if (dir) ::closedir(dir);
        return names;
    }
    std::string root_;
};

TEST(NormalisePath, StoredFormsBecomeProgramPaths) {
    struct Case {
        const char* stored;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Korvan Studio\\Tracks\\x.trk", "/Korvan Studio/Tracks/x.trk"},
        {"d:\\Tracks\\Funk\\", "/Tracks/Funk/"},
        {"C:Tracks\\x.trk", "Tracks/x.trk"},  // drive-relative: relative here
        {"C:\\", "/"},
        {"C:", ""},
        {"", ""},
        {"\\\\server\\share\\Tracks\\x.trk", "/server/share/Tracks/x.trk"},
        {"Tracks\\\\Funk//\\x.trk", "Tracks/Funk/x.trk"},
        {"Mixes\\\\\\", "Mixes/"},
        {"/home/dj/Mixes/", "/home/dj/Mixes/"},
        {"x.trk", "x.trk"},
        {"1:\\x.trk", "1:/x.trk"},                 // no letter, no drive
        {"Tracks\\C:\\x.trk", "Tracks/C:/x.trk"},  // a drive only leads a path
        {"..\\Tracks\\x.trk", "../Tracks/x.trk"},  // kept; resolving refuses it
    };
    for (const auto& c : cases) EXPECT_EQ(NormalisePath(c.stored), c.expected) << c.stored;
}

TEST(PathSplitting, NameFolderBaseExtension) {
    struct Case {
        const char* path;
        const char* fileName;
        const char* folder;
        const char* baseName;
        const char* extension;
    };
    const Case cases[] = {
        {"/a/b/c.trk", "c.trk", "/a/b/", "c", ".trk"},
        {"c.trk", "c.trk", "", "c", ".trk"},
        {"/a/b/", "", "/a/b/", "", ""},
        {"/a/.hidden", ".hidden", "/a/", ".hidden", ""},
        {"/a.mixes/demo", "demo", "/a.mixes/", "demo", ""},
        {"x.tar.gz", "x.tar.gz", "", "x.tar", ".gz"},
        {"name.", "name.", "", "name", "."},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameOf(c.path), c.fileName) << c.path;
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(BaseNameOf(c.path), c.baseName) << c.path;
        EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
    }
}

TEST(PathSplitting, JoinPutsOneSeparator) {
    struct Case {
        const char* folder;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"a", "b", "a/b"}, {"a/", "b", "a/b"},
        {"", "b", "b"},    {"a", "/b", "a/b"},  // appended, never taking the folder's place
        {"/", "x", "/x"},  {"a", "", "a/"},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.expected);
}

TEST_F(PathsTest, ResolveFindsEntriesWhateverTheirCase) {
    const std::string mdf = Put("Drivers/Korpal8.MDF");
    const std::string track = Put("Tracks/Funk/Loop.trk");
    struct Case {
        std::string asked;
        std::string expected;
    };
    const Case cases[] = {
        {root_ + "/drivers/korpal8.mdf", mdf},
        {root_ + "/DRIVERS/KORPAL8.mdf", mdf},
        {mdf, mdf},
        {root_ + "/tracks//funk/loop.TRK", track},
        {root_ + "/tracks/funk/", root_ + "/Tracks/Funk/"},
        {root_ + "/tracks/./funk/loop.trk", root_ + "/Tracks/./Funk/Loop.trk"},
    };
    for (const auto& c : cases) {
        auto found = ResolvePath(c.asked);
        ASSERT_TRUE(found) << c.asked;
        EXPECT_EQ(*found, c.expected);
    }
}

TEST_F(PathsTest, ResolveGivesNothingForMissingOrClimbingPaths) {
    const std::string mdf = Put("Drivers/Korpal8.MDF");
    const std::string refused[] = {
        root_ + "/drivers/korpal16.mdf",
        root_ + "/drivers/korpal8.mdf/inside",      // a file used as a folder
        root_ + "/drivers/korpal8.mdf/",            // a folder asked for, a file there
        root_ + "/Drivers/../Drivers/Korpal8.MDF",  // exists, but climbs
        root_ + "/Drivers/..",
        mdf + std::string("\0.txt", 5),
        "",
    };
    for (const auto& path : refused) EXPECT_FALSE(ResolvePath(path)) << path;
}

TEST_F(PathsTest, ExactNameWinsOverOthersThatDifferOnlyByCase) {
    const std::string upper = Put("Mixes/Demo.mix");
    const std::string lower = Put("Mixes/demo.mix");
    const std::string shout = Put("Mixes/DEMO.MIX");
    EXPECT_EQ(ResolvePath(root_ + "/Mixes/demo.mix"), lower);
    EXPECT_EQ(ResolvePath(root_ + "/Mixes/Demo.mix"), upper);
    EXPECT_EQ(ResolvePath(root_ + "/Mixes/DEMO.MIX"), shout);
    // No exact entry: the smallest name in byte order, whatever the listing order.
    EXPECT_EQ(ResolvePath(root_ + "/mixes/demo.Mix"), shout);
}

TEST_F(PathsTest, FolderComponentSkipsAFileOfTheSameName) {
    Put("drivers");  // a plain file that would match "drivers" exactly
    const std::string font = Put("Drivers/font.fsf");
    EXPECT_EQ(ResolvePath(root_ + "/drivers/FONT.fsf"), font);
    EXPECT_EQ(ResolvePath(root_ + "/drivers"), root_ + "/drivers");
    EXPECT_EQ(ResolvePath(root_ + "/drivers/"), root_ + "/Drivers/");
}

TEST_F(PathsTest, ResolveBelowStaysInsideItsBase) {
    const std::string base = Folder("Studio");
    const std::string track = Put("Studio/Tracks/Funk/Loop.trk");
    Put("secret.txt");  // beside the base, reachable only by climbing
    EXPECT_EQ(ResolveBelow(base, "tracks/funk/loop.trk"), track);
    EXPECT_EQ(ResolveBelow(base + "/", "Tracks/Funk/Loop.trk"), track);
    EXPECT_EQ(ResolveBelow(base, "TRACKS/"), base + "/Tracks/");

    const std::string refused[] = {
        "../secret.txt",
        "Tracks/../../secret.txt",
        "Tracks/..",
        "/etc/passwd",
        root_ + "/secret.txt",
        "",
        "/",
        std::string("Tracks\0/../../secret.txt", 24),
        "Tracks/Funk/Missing.trk",
    };
    for (const auto& relative : refused) EXPECT_FALSE(ResolveBelow(base, relative)) << relative;
    EXPECT_FALSE(ResolveBelow(root_ + "/NoSuchBase", "Tracks"));
}

TEST_F(PathsTest, FindFileBelowMatchesTheNameExactly) {
    const std::string track = Put("Tracks/Funk/Deep/Loop.trk");
    Folder("Tracks/loop.trk");  // a folder of the wanted name is searched, not taken
    auto found = FindFileBelow(root_, "Loop.trk");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, track);
    EXPECT_EQ(FolderOf(*found), root_ + "/Tracks/Funk/Deep/");
    EXPECT_EQ(FindFileBelow(root_ + "/", "Loop.trk"), track);

    const char* missed[] = {"loop.trk", "LOOP.TRK", "Loop.tr", "Funk", "Deep/Loop.trk", ".", ""};
    for (const char* name : missed) EXPECT_FALSE(FindFileBelow(root_, name)) << name;
    EXPECT_FALSE(FindFileBelow(root_ + "/NoSuchFolder", "Loop.trk"));
}

TEST_F(PathsTest, FindFileBelowSearchesEachSubfolderCompletelyFirst) {
    // Two trees, each with one copy deep in one folder and one near the top of
    // the other; in one of them the deep copy comes first in the listing, and
    // a search level by level would take the near one there.
    for (const char* tree : {"one", "two"}) {
        Folder(std::string(tree) + "/P");
        Folder(std::string(tree) + "/Q");
    }
    Put("one/P/a/b/c/x.trk");
    Put("one/Q/x.trk");
    Put("two/P/x.trk");
    Put("two/Q/a/b/c/x.trk");
    for (const char* tree : {"one", "two"}) {
        const std::string top = root_ + "/" + tree;
        const std::string first = ListingOrder(top).front();
        auto found = FindFileBelow(top, "x.trk");
        ASSERT_TRUE(found) << tree;
        EXPECT_EQ(found->rfind(top + "/" + first + "/", 0), 0u) << *found;
    }
}

TEST_F(PathsTest, FindFileBelowEndsOnLinkCirclesAndKeepsToItsBounds) {
    Folder("Tracks/Funk");
    const std::string elsewhere = Put("Elsewhere/Hidden.trk");
    fs::create_directory_symlink(root_ + "/Tracks", root_ + "/Tracks/Funk/Round");
    fs::create_directory_symlink(root_ + "/Elsewhere", root_ + "/Tracks/Linked");
    // A circle of links ends, and a linked folder is not entered.
    EXPECT_FALSE(FindFileBelow(root_ + "/Tracks", "Hidden.trk"));
    // A link to a file counts as the file.
    fs::create_symlink(elsewhere, root_ + "/Tracks/Funk/Alias.trk");
    EXPECT_EQ(FindFileBelow(root_ + "/Tracks", "Alias.trk"), root_ + "/Tracks/Funk/Alias.trk");

    const std::string deep = Put("Deep/a/b/c/Far.trk");
    EXPECT_EQ(FindFileBelow(root_ + "/Deep", "Far.trk"), deep);
    EXPECT_FALSE(FindFileBelow(root_ + "/Deep", "Far.trk", CFindLimits{100, 2}));
    EXPECT_EQ(FindFileBelow(root_ + "/Deep", "Far.trk", CFindLimits{100, 3}), deep);
    // Each level lists ".", ".." and one entry: the file is at the earliest the
    // 4th entry seen and at the latest the 12th.
    EXPECT_FALSE(FindFileBelow(root_ + "/Deep", "Far.trk", CFindLimits{3, 64}));
    EXPECT_EQ(FindFileBelow(root_ + "/Deep", "Far.trk", CFindLimits{12, 64}), deep);
}

// Restores the environment and the program folder whatever the test did.
class ProgDirTest : public PathsTest {
  protected:
    void SetUp() override {
        PathsTest::SetUp();
        const char* home = std::getenv("KORVAN_HOME");
        hadHome_ = home != nullptr;
        if (home) savedHome_ = home;
        char cwd[PATH_MAX];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        savedCwd_ = cwd;
    }
    void TearDown() override {
        if (hadHome_)
            ::setenv("KORVAN_HOME", savedHome_.c_str(), 1);
        else
            ::unsetenv("KORVAN_HOME");
        SetProgDir("");
        EXPECT_EQ(::chdir(savedCwd_.c_str()), 0);
        PathsTest::TearDown();
    }
    std::string Real(const std::string& path) const { return fs::canonical(path).string(); }
    bool hadHome_ = false;
    std::string savedHome_, savedCwd_;
};

TEST_F(ProgDirTest, HomeVariableNamesTheProgramFolder) {
    ::setenv("KORVAN_HOME", root_.c_str(), 1);
    SetProgDir("");
    EXPECT_EQ(ProgDir(), Real(root_) + "/");

    // A relative home is fixed when first used, not at every change of folder.
    Folder("runtime");
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    ::setenv("KORVAN_HOME", "runtime", 1);
    SetProgDir("");
    EXPECT_EQ(ProgDir(), Real(root_ + "/runtime") + "/");
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(ProgDir(), Real(root_ + "/runtime") + "/");
}

TEST_F(ProgDirTest, WithoutHomeTheExecutablesFolder) {
    ::unsetenv("KORVAN_HOME");
    SetProgDir("");
    const std::string exeFolder = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(ProgDir(), exeFolder);
    ::setenv("KORVAN_HOME", "", 1);
    SetProgDir("");
    EXPECT_EQ(ProgDir(), exeFolder);
}

TEST_F(ProgDirTest, SetterWinsOverTheEnvironment) {
    ::setenv("KORVAN_HOME", root_.c_str(), 1);
    SetProgDir("/opt/korvan");
    EXPECT_EQ(ProgDir(), "/opt/korvan/");
    SetProgDir("/opt/korvan/");
    EXPECT_EQ(ProgDir(), "/opt/korvan/");
}

}  // namespace
}  // namespace korvan
