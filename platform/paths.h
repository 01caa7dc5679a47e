// Paths inside the program use "/". Paths read from stored files (mixes,
// tracks, preferences) may come from another system with "\", drive letters
// and letter cases that no longer match the disk; they are normalised when
// used, and found again without regard to case when they do not exist as
// written. The stored text itself is never changed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvan {

// The program's form of a stored path: every "\" becomes "/", a leading drive
// letter ("C:") is dropped, so "C:\Korvan Studio\Tracks\x.trk" becomes
// "/Korvan Studio/Tracks/x.trk", and runs of separators become one. A network
// name "\\server\share\x" becomes "/server/share/x". A trailing separator is
// kept (one), since folders are stored with one. "C:" alone or "" give "".
std::string NormalisePath(std::string_view stored);

// The path on disk that `path` (program form) names: `path` itself when it
// exists as written, else the entries found again component by component
// without regard to letter case. An exact entry always wins over one that
// differs only by case; among several of those the smallest name in byte
// order is taken, so the result does not depend on the listing order. A
// trailing "/" is kept and asks for a folder. Nothing when some component
// cannot be found, when the path holds a ".." component (stored paths never
// climb) or a zero byte, or when a folder is too large to search.
std::optional<std::string> ResolvePath(const std::string& path);

// The path of `relative` below the folder `base`, found as ResolvePath does,
// `base` taken as written. `relative` comes from outside, so nothing is given
// for an absolute path, a ".." component, a zero byte or an empty path: the
// result always lies inside `base`.
std::optional<std::string> ResolveBelow(const std::string& base, const std::string& relative);

// Entries looked at in one folder while resolving before the search gives up.
inline constexpr size_t kResolveMaxEntries = 100000;

// Splitting helpers on program-form paths. The file name is what follows the
// last "/" ("" for a folder path ending in "/"); the folder is everything up
// to and including that "/" ("" when there is none). The extension is the
// last "." and what follows it in the file name ("" when none; a leading dot
// as in ".hidden" starts no extension); the base name is the file name
// without it.
std::string FileNameOf(std::string_view path);
std::string FolderOf(std::string_view path);
std::string BaseNameOf(std::string_view path);
std::string ExtensionOf(std::string_view path);

// `folder` and `name` with exactly one "/" between them. `name` is appended,
// never put in the folder's place, even when it begins with "/".
std::string JoinPath(std::string_view folder, std::string_view name);

// The program folder, ending in "/": KORVAN_HOME when set and not empty, else
// the installed data folder relative to the running executable's folder
// (../share/korvan) when it exists, else the executable's folder (the build
// tree). Worked out on first use.
std::string ProgDir();

// Makes `folder` the program folder (tests; a "/" is added when missing). An
// empty `folder` makes the next ProgDir() work it out again.
void SetProgDir(const std::string& folder);

// Bounds of one FindFileBelow search; a full search of a large disk ends
// after `maxEntries` entries even when nothing was found.
struct CFindLimits {
    size_t maxEntries = 4000000;
    int maxDepth = 64;
};

// The first file named exactly `name` (letter case counts) in `folder` or a
// folder below it, depth first: each folder's entries are taken in the order
// the file system gives them, and a subfolder is searched completely before
// the next entry. Symbolic links to folders are not entered (they could lead
// round in a circle) and neither are kernel file systems such as /proc.
// Gives the full path of the file found.
std::optional<std::string> FindFileBelow(const std::string& folder, const std::string& name,
                                         const CFindLimits& limits = {});

}  // namespace korvan
