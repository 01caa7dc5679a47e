// Every test program, and every studio it starts, keeps what a user's run
// would write in folders of its own below the build's: the runtime files (the
// one-per-user studio lock among them), the settings and the exports. Test
// programs, the suites of two builds and a studio the user runs never meet,
// and no test writes to the user's own folders. Tests that need folders of
// their own set them over these; the folders go when the program ends.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string& Home() {
    static std::string home;
    return home;
}

pid_t& Creator() {
    static pid_t pid = 0;
    return pid;
}

void RemoveHome() {
    // A forked child that ends through exit() leaves its parent's folders.
    if (::getpid() != Creator() || Home().empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(Home(), ec);
}

bool SetFolders() {
    std::string name = KORVAN_TEST_HOME "/run-XXXXXX";
    if (!::mkdtemp(name.data())) return false;
    Home() = name;
    Creator() = ::getpid();
    std::atexit(RemoveHome);
    for (const char* sub : {"/runtime", "/config", "/music"})
        if (::mkdir((name + sub).c_str(), 0700) != 0) return false;
    return ::setenv("XDG_RUNTIME_DIR", (name + "/runtime").c_str(), 1) == 0 &&
           ::setenv("KORVAN_CONFIG_DIR", (name + "/config").c_str(), 1) == 0 &&
           ::setenv("XDG_MUSIC_DIR", (name + "/music").c_str(), 1) == 0;
}

[[maybe_unused]] const bool kFoldersSet = SetFolders();

}  // namespace
