/*
 * Turns stored paths with drive letters, backslashes or letters in the wrong case into paths that
 * exist on disk, and finds the program folder. NormalisePath only rewrites text; ResolvePath and
 * ResolveBelow split the '/' form into components, refuse any ".." and hand the rest to Walk,
 * which looks up one level at a time. FindFileBelow is a separate depth-first search for an exact
 * name. The program folder is worked out on first use and kept behind a mutex.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace korvan {

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Letters compare without case, everything else byte for byte: names from
// other systems differ from the disk only in the letters' case.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, CloseDir>;

// The non-empty components of a program-form path.
std::vector<std::string_view> Components(std::string_view path) {
    // The pieces are views into `path`, so its string must outlive them. "a//b/" gives "a" and
    // "b".
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool HasClimb(const std::vector<std::string_view>& parts) {
    for (auto part : parts)
        if (part == "..") return true;
    return false;
}

// The entry of `folder` whose name is `name` without regard to case (a folder
// when `needFolder`); nothing when none is, or when the folder is too large to
// search.
std::optional<std::string> FindIgnoringCase(const std::string& folder, std::string_view name,
                                            bool needFolder) {
    DirHandle dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return std::nullopt;
    // A copy, because the next readdir may overwrite the entry a view points to.
    std::optional<std::string> best;
    size_t looked = 0;
    while (dirent* entry = ::readdir(dir.get())) {
        // Gives up even with a match in hand, since a smaller name could still follow and the
        // result would then depend on the listing order.
        if (++looked > kResolveMaxEntries) return std::nullopt;
        std::string_view entryName = entry->d_name;
        if (!SameNameIgnoringCase(entryName, name)) continue;
        if (needFolder && !IsFolder(JoinPath(folder, entryName))) continue;
        // The smallest name wins, whatever order the listing comes in.
        if (!best || entryName < *best) best = std::string(entryName);
    }
    return best;
}

// Walks `parts` below `start` ("" for the current folder, "/" for the root).
std::optional<std::string> Walk(std::string start, const std::vector<std::string_view>& parts,
                                bool wantFolder) {
    std::string current = std::move(start);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        std::string prefix = current;
        if (!prefix.empty() && prefix.back() != '/') prefix += '/';
        // The exact spelling wins over other cases, and the folder is listed only when that fails.
        // With "Maps/Town.dat" on disk, "maps/town.dat" first finds "Maps" and then looks for
        // "town.dat" inside it.
        std::string exact = prefix + std::string(part);
        // Every component but the last must be a folder, and so must the last
        // when a folder is asked for.
        const bool needFolder = wantFolder || i + 1 < parts.size();
        // "." names the folder itself; there is no case to look for.
        if (part != "." && !(needFolder ? IsFolder(exact) : Exists(exact))) {
            auto found = FindIgnoringCase(current, part, needFolder);
            if (!found) return std::nullopt;
            exact = prefix + *found;
        }
        if (needFolder && !IsFolder(exact)) return std::nullopt;
        current = std::move(exact);
    }
    if (!Exists(current)) return std::nullopt;
    if (wantFolder && current.back() != '/') current += '/';
    return current;
}

// Kernel file systems hold no user files and some are endless to walk.
bool IsKernelFileSystem(const std::string& folder) {
    struct statfs fs {};
    // A folder that cannot be examined is treated as one to skip.
    if (::statfs(folder.c_str(), &fs) != 0) return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case PSTOREFS_MAGIC:
        case BPF_FS_MAGIC:
        case SELINUX_MAGIC:
        case EFIVARFS_MAGIC:
        case AUTOFS_SUPER_MAGIC:
        case BINFMTFS_MAGIC:
            return true;
        default:
            return false;
    }
}

// One state serves the whole search: `entries` adds up over all folders, and `exhausted` tells a
// search cut short from a folder that merely held no match, as both return nothing.
struct FindState {
    const std::string& name;
    const CFindLimits& limits;
    size_t entries = 0;
    bool exhausted = false;
};

// Goes into each subfolder as it is listed, so the first match in listing order wins, not the
// shallowest. `folder` must end in '/', because names are appended to it directly, and `device` is
// the file system it lies on.
std::optional<std::string> FindIn(const std::string& folder, dev_t device, int depth,
                                  FindState& state) {
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir) return std::nullopt;
    while (dirent* entry = ::readdir(dir.get())) {
        if (++state.entries > state.limits.maxEntries) {
            state.exhausted = true;
            return std::nullopt;
        }
        std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        std::string path = folder + std::string(entryName);
        unsigned char type = entry->d_type;
        struct stat st {};
        // Folders need lstat for their device number, and some file systems give no type at all.
        // lstat does not follow links, so a linked folder is seen as a link and not entered; a
        // link to a parent therefore cannot make the search loop.
        if (type == DT_UNKNOWN || type == DT_DIR) {
            if (::lstat(path.c_str(), &st) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            // The start folder is depth 0: a `maxDepth` of 0 searches it alone, 1 adds its direct
            // subfolders.
            if (depth >= state.limits.maxDepth) continue;
            // Only where another file system begins can it be a kernel one.
            if (st.st_dev != device && IsKernelFileSystem(path)) continue;
            auto hit = FindIn(path + "/", st.st_dev, depth + 1, state);
            if (hit || state.exhausted) return hit;
            continue;
        }
        if (entryName != state.name) continue;
        // A link counts as a file only when it leads to one.
        if (type == DT_LNK && IsFolder(path)) continue;
        // Drops links whose target is gone, since stat follows them.
        if (!Exists(path)) continue;
        return path;
    }
    return std::nullopt;
}

#ifndef KORVAN_DATA_FROM_BIN
#define KORVAN_DATA_FROM_BIN "../share/korvan"
#endif
constexpr const char* kDataFolderFromExecutable = KORVAN_DATA_FROM_BIN;

std::mutex progDirMutex;
std::string progDirValue;

// KORVAN_HOME decides when set and not empty; otherwise the executable's own folder does, or the
// data folder reached from it when that exists. The result ends in '/'.
std::string WorkOutProgDir() {
    std::string folder;
    const char* home = std::getenv("KORVAN_HOME");
    if (home && *home) {
        folder = home;
        // A relative folder is fixed now, so a later change of the current
        // folder does not move the program folder.
        char real[PATH_MAX];
        if (::realpath(home, real)) folder = real;
    } else {
        char exe[PATH_MAX];
        // readlink writes no terminator, so the length it returns sets the string's end.
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            folder.assign(exe, static_cast<size_t>(n));
            folder = FolderOf(folder);
        }
        if (folder.empty()) folder = "./";
        // Installed, the runtime tree lies in the data folder beside the
        // executable's folder; the build tree has it beside the executable.
        const std::string installed = folder + kDataFolderFromExecutable;
        if (IsFolder(installed)) {
            char real[PATH_MAX];
            // Takes out the "..": with the default above, /usr/bin/../share/korvan becomes
            // /usr/share/korvan when no links are involved.
            folder = ::realpath(installed.c_str(), real) ? std::string(real) : installed;
        }
    }
    if (folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

// Runs of separators shrink to one, so "C:\Sound\\hit.wav" gives "/Sound/hit.wav". Without a
// separator after the drive the result is relative: "C:hit.wav" gives "hit.wav". Case and ".."
// stay as they are.
std::string NormalisePath(std::string_view stored) {
    std::string_view rest = stored;
    if (rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == ':') rest.remove_prefix(2);
    std::string out;
    out.reserve(rest.size());
    for (char c : rest) {
        if (IsSeparator(c)) {
            if (!out.empty() && out.back() == '/') continue;
            out += '/';
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> ResolvePath(const std::string& path) {
    // The system calls stop at a NUL, so they would test a shorter path than the string holds.
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    const auto parts = Components(path);
    if (HasClimb(parts)) return std::nullopt;
    const bool wantFolder = path.back() == '/';
    if (Exists(path) && (!wantFolder || IsFolder(path))) return path;
    return Walk(path.front() == '/' ? "/" : "", parts, wantFolder);
}

// `base` must exist as spelled; only `relative` is matched without case. A trailing '/' on
// `relative` asks for a folder.
std::optional<std::string> ResolveBelow(const std::string& base, const std::string& relative) {
    if (relative.empty() || relative.front() == '/') return std::nullopt;
    if (relative.find('\0') != std::string::npos || base.find('\0') != std::string::npos)
        return std::nullopt;
    const auto parts = Components(relative);
    if (parts.empty() || HasClimb(parts)) return std::nullopt;
    if (base.empty() || !IsFolder(base)) return std::nullopt;
    return Walk(base, parts, relative.back() == '/');
}

std::string FileNameOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Keeps the slash, so FolderOf and FileNameOf together give back the path: "a/b" splits into "a/"
// and "b", and "a/" has an empty file name.
std::string FolderOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

namespace {
// Position of the extension's dot in `fileName`, or npos.
size_t ExtensionDot(std::string_view fileName) {
    // A dot that starts the name begins no extension: ".conf" has none, while "a.tar.gz" gives
    // ".gz".
    size_t dot = fileName.rfind('.');
    return dot == 0 ? std::string_view::npos : dot;
}
}  // namespace

std::string BaseNameOf(std::string_view path) {
    std::string name = FileNameOf(path);
    size_t dot = ExtensionDot(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtensionOf(std::string_view path) {
    std::string name = FileNameOf(path);
    size_t dot = ExtensionDot(name);
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Leading slashes of `name` are dropped even when `folder` is empty, so "/x" then gives the
// relative "x".
std::string JoinPath(std::string_view folder, std::string_view name) {
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    if (folder.empty()) return std::string(name);
    std::string out(folder);
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string ProgDir() {
    std::lock_guard<std::mutex> lock(progDirMutex);
    if (progDirValue.empty()) progDirValue = WorkOutProgDir();
    return progDirValue;
}

void SetProgDir(const std::string& folder) {
    std::lock_guard<std::mutex> lock(progDirMutex);
    // An empty folder clears the value, and the next ProgDir works it out afresh.
    progDirValue = folder;
    if (!progDirValue.empty() && progDirValue.back() != '/') progDirValue += '/';
}

std::optional<std::string> FindFileBelow(const std::string& folder, const std::string& name,
                                         const CFindLimits& limits) {
    if (folder.empty() || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return std::nullopt;
    struct stat st {};
    // stat follows links, so the start folder may be one, unlike the folders below it. Its device
    // number lets FindIn notice where another file system begins.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    FindState state{name, limits};
    std::string start = folder.back() == '/' ? folder : folder + "/";
    return FindIn(start, st.st_dev, 0, state);
}

}  // namespace korvan
