/*
 * Starts the first usable volume control from a fixed list and returns without waiting for it. The
 * program of an entry and the further ones it needs are looked up in the search path; an entry
 * with one missing, or one that cannot be spawned, gives way to the next. The ids of started
 * children stay in one list shared across calls, and a new start first drops those that have
 * ended. That list has no lock, so calls belong on one thread.
 */
#include "Mains/volume_control.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace korvan {

namespace {

// Folders can carry the execute permission too, hence the test for a regular file.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Volume controls started earlier; each is collected once it has ended, so
// none is left behind as a zombie for long.
std::vector<pid_t>& Started() {
    static std::vector<pid_t> pids;
    return pids;
}

void CollectEnded() {
    auto& pids = Started();
    for (size_t i = 0; i < pids.size();) {
        int status = 0;
        // WNOHANG gives 0 while the child still runs; its id or an error drops the entry. After an
        // erase the next id has moved to index i, so i stays.
        if (::waitpid(pids[i], &status, WNOHANG) != 0)
            pids.erase(pids.begin() + long(i));
        else
            ++i;
    }
}

}  // namespace

const std::vector<CVolumeControlLaunch>& VolumeControlLaunches() {
    static const std::vector<CVolumeControlLaunch> launches = {
        {{"pavucontrol"}, {}},
        {{"pwvucontrol"}, {}},
        {{"x-terminal-emulator", "-e", "alsamixer"}, {"alsamixer"}},
        {{"xterm", "-e", "alsamixer"}, {"alsamixer"}},
    };
    return launches;
}

std::optional<std::string> FindProgram(const std::string& name, const std::string& searchPath) {
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    size_t start = 0;
    // With "/a:/b" the entries start at 0 and 3; the next start, 6, is past the size of 5 and ends
    // the loop.
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        // An empty entry would mean the current folder; it is passed over.
        const std::string folder = searchPath.substr(start, end - start);
        if (!folder.empty()) {
            const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
            if (IsExecutableFile(path)) return path;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> StartVolumeControl(
    const std::optional<std::string>& searchPath) {
    CollectEnded();
    std::string path;
    if (searchPath) {
        path = *searchPath;
    } else if (const char* env = std::getenv("PATH")) {
        path = env;
    }
    for (const CVolumeControlLaunch& launch : VolumeControlLaunches()) {
        const auto program = FindProgram(launch.argv.front(), path);
        if (!program) continue;
        // The terminal is given the mixer where it was found here.
        std::vector<std::string> args = launch.argv;
        bool complete = true;
        for (const std::string& need : launch.needs) {
            const auto found = FindProgram(need, path);
            if (!found) {
                complete = false;
                break;
            }
            for (std::string& a : args)
                if (a == need) a = *found;
        }
        if (!complete) continue;
        // The pointers lead into the strings of args, which must stay unchanged until the spawn
        // returns; the null ends the list.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, program->c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            continue;
        Started().push_back(pid);
        return args;
    }
    return std::nullopt;
}

}  // namespace korvan
