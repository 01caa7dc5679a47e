/*
 * Runs the user folder functions and the instance lock against a scratch directory tree, so the
 * real home and runtime folders stay out of it. The fixture builds the tree before each test and
 * deletes it afterwards. Tests that depend on the environment point the variables into that tree
 * through a guard object, then compare the returned paths, which end in a slash, with what the
 * tree should give.
 */
#include "platform/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace korvan {
namespace {

namespace fs = std::filesystem;

// Sets or clears variables for one test and puts them back afterwards.
class ScopedEnv {
  public:
    void Set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        // The old value is copied into a string before the variable changes, because the pointer
        // from getenv may not survive setenv. An unset variable is saved as nullopt, which differs
        // from one set to empty.
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        // Newest first, so a name set twice ends at its first saved value: XDG_RUNTIME_DIR in the
        // lock test goes back to the "run" folder, then to what it was before the test.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class UserFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart; remove_all clears what
        // an earlier run with the same id left.
        root_ = fs::temp_directory_path() / ("korvan_user_folders_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "home" / ".config");
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(UserFolders, ExportFolderFollowsTheUsersMusicFolder) {
    const std::string home = (root_ / "home").string();
    std::ofstream(root_ / "home" / ".config" / "user-dirs.dirs")
        << "# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
           "XDG_MUSIC_DIR=\"$HOME/Klänge\"\n";
    fs::create_directories(root_ / "other");
    // An entry that is just the home folder means "no music folder", so the last case expects the
    // fallback to Music under home.
    std::ofstream(root_ / "other" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/\"\n";
    struct Case {
        const char* what;
        std::optional<std::string> music, configHome;
        std::string folder;
    } cases[] = {
        {"the variable", "/srv/tunes", std::nullopt, "/srv/tunes/Korvan/"},
        {"the user-dirs file", std::nullopt, std::nullopt, home + "/Klänge/Korvan/"},
        {"a relative variable is passed over", "tunes", std::nullopt, home + "/Klänge/Korvan/"},
        {"a music folder switched off", std::nullopt, (root_ / "other").string(),
         home + "/Music/Korvan/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so one case's variables are undone before the next; nullopt
        // clears whatever the machine running the test has set.
        ScopedEnv env;
        env.Set("HOME", home);
        env.Set("XDG_MUSIC_DIR", c.music);
        env.Set("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(UserExportFolder(), c.folder);
    }
}

TEST_F(UserFolders, RuntimeFolderIsTheUsersOwnAndHoldsOneStudioLock) {
    ScopedEnv env;
    env.Set("XDG_RUNTIME_DIR", (root_ / "run").string());
    fs::create_directories(root_ / "run");
    const std::string folder = UserRuntimeFolder();
    EXPECT_EQ(folder, (root_ / "run" / "korvan").string() + "/");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "no one else enters it";

    // Both objects live in one process, so the lock has to tell holders apart by object; fcntl
    // record locks alone, which belong to the process, would let the second in.
    CInstanceLock first, second;
    EXPECT_EQ(first.Acquire(), CInstanceLock::acquired);
    EXPECT_EQ(first.Acquire(), CInstanceLock::acquired) << "taking it again keeps it";
    EXPECT_EQ(second.Acquire(), CInstanceLock::heldElsewhere);
    // One release is enough after two acquires: they are not counted.
    first.Release();
    EXPECT_EQ(second.Acquire(), CInstanceLock::acquired);
    EXPECT_EQ(CInstanceLock::LockFilePath(), folder + "studio.lock");

    // A runtime folder that cannot be made: no lock, and no refusal either.
    env.Set("XDG_RUNTIME_DIR", (root_ / "run" / "korvan" / "studio.lock").string());
    // The variable now names the lock file that second still holds, and no folder can be made
    // beneath a file.
    CInstanceLock third;
    EXPECT_EQ(third.Acquire(), CInstanceLock::unavailable);
}

TEST_F(UserFolders, MakeUserFolderMakesItsParentsAndRefusesAFileInTheWay) {
    const std::string deep = (root_ / "a" / "b" / "c").string() + "/";
    EXPECT_TRUE(MakeUserFolder(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(MakeUserFolder(deep)) << "an existing folder is fine";
    std::ofstream(root_ / "plain") << "x";
    // The parent here is a regular file, so creation must fail rather than replace it.
    EXPECT_FALSE(MakeUserFolder((root_ / "plain" / "sub").string()));
    EXPECT_FALSE(MakeUserFolder(""));
}

}  // namespace
}  // namespace korvan
