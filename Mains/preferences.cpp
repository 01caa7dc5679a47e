#include "Mains/preferences.h"

#include <sys/stat.h>

#include <cctype>
#include <exception>
#include <filesystem>

#include "Engine/archive.h"
#include "Engine/performance.h"
#include "Mains/object_file.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process_settings.h"
#include "platform/user_folders.h"

namespace korvan {

namespace {

constexpr int kBadPreferencesMessage = 35;

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// `name` in `folder` (which ends in "/"): as written when that exists, else the
// entry whose name matches without regard to case ("drivers" and "Drivers",
// "Default.pfm" and "default.pfm"); as written when none does.
std::string FindInFolder(const std::string& folder, const std::string& name) {
    std::string asWritten = folder + name;
    struct stat st {};
    if (::stat(asWritten.c_str(), &st) == 0) return asWritten;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (SameName(it->path().filename().string(), name))
            return folder + it->path().filename().string();
    return asWritten;
}

std::string DriversFolder(const std::string& progDir) {
    return FindInFolder(progDir, "drivers") + "/";
}

// The stored name is a file name only; any folder part it carries is dropped so
// that a preferences file cannot send the loader elsewhere.
std::string PlainFileName(const std::string& stored) {
    size_t cut = stored.find_last_of("/\\");
    std::string name = cut == std::string::npos ? stored : stored.substr(cut + 1);
    if (name == "." || name == "..") name.clear();
    return name;
}

// Loads the named performance settings into a fresh object and applies it,
// loaded or not.
// A folder the program's own default preferences name below the program
// folder ("Tracks/"), as opposed to a full path or one from another system.
bool IsProgramRelative(const std::string& folder) {
    if (folder.empty() || folder[0] == '/' || folder[0] == '\\') return false;
    return !(folder.size() >= 2 && std::isalpha(static_cast<unsigned char>(folder[0])) &&
             folder[1] == ':');
}

void MakeFoldersFull(CPreferences& preferences, const std::string& progDir) {
    for (std::string& folder : preferences.folders)
        if (IsProgramRelative(folder)) folder = progDir + NormalisePath(folder);
    std::string& exports = preferences.folders[CPreferences::kExportFolder];
    if (exports.empty()) exports = UserExportFolder();
}

// A user's first run: the program folder's defaults become the user's file.
void SeedUserPreferences(const std::string& progDir, const std::string& userPath) {
    const std::string seed = DefaultPreferencesFilePath(progDir);
    struct stat st {};
    if (userPath == seed || ::stat(seed.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (!MakeUserFolder(FolderOf(userPath))) return;
    std::error_code ec;
    std::filesystem::copy_file(seed, userPath, ec);
    // The copy is the user's to change, whatever the installed file allows.
    if (!ec) ::chmod(userPath.c_str(), 0644);
}

void LoadAndApplyPerformance(const std::string& progDir, const std::string& perfFileName) {
    CPerformance performance;
    std::string path = PerformanceFilePath(progDir, perfFileName);
    if (!path.empty()) LoadPerformanceFile(path, performance);
    performance.Apply();
}

}  // namespace

CPreferences& GetPreferences() {
    static CPreferences preferences;
    return preferences;
}

std::string PreferencesFilePath(const std::string& progDir) {
    const std::string user = UserConfigFolder();
    if (user.empty()) return DefaultPreferencesFilePath(progDir);
    return FindInFolder(user, "Default.prf");
}

std::string DefaultPreferencesFilePath(const std::string& progDir) {
    return FindInFolder(DriversFolder(progDir), "Default.prf");
}

std::string DriversFolderPath(const std::string& progDir) {
    return DriversFolder(progDir);
}

std::string PerformanceFilePath(const std::string& progDir, const std::string& name) {
    const std::string plain = PlainFileName(name);
    if (plain.empty()) return std::string();
    if (const std::string user = UserConfigFolder(); !user.empty()) {
        const std::string own = FindInFolder(user, plain);
        struct stat st {};
        if (::stat(own.c_str(), &st) == 0) return own;
    }
    return FindInFolder(DriversFolder(progDir), plain);
}

std::string PerformanceSavePath(const std::string& progDir, const std::string& name) {
    const std::string plain = PlainFileName(name);
    if (plain.empty()) return std::string();
    const std::string user = UserConfigFolder();
    if (user.empty()) return FindInFolder(DriversFolder(progDir), plain);
    MakeUserFolder(user);
    return FindInFolder(user, plain);
}

void LoadPreferences(const std::string& progDir, std::string& mixFolder) {
    CPreferences& preferences = GetPreferences();
    std::string path = PreferencesFilePath(progDir);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) SeedUserPreferences(progDir, path);
    // A seed that could not be copied is read where it lies.
    if (::stat(path.c_str(), &st) != 0) path = DefaultPreferencesFilePath(progDir);
    if (::stat(path.c_str(), &st) != 0) {
        FactoryDefaults(progDir);
        return;
    }
    CDiskFile file;
    // A preferences file that exists but cannot be read as a file is passed
    // over like one that cannot be opened.
    if (S_ISREG(st.st_mode) && file.Open(path, CDiskFile::modeRead)) {
        try {
            CArchive ar(&file, CArchive::load, CArchive::kStoreBufferSize);
            preferences.Serialize(ar);
        } catch (const std::exception&) {
            ShowErrorById(kBadPreferencesMessage,
                          path + ": damaged, or not a preferences file of this version");
            preferences.ResetToDefaults();
            return;
        }
        file.Close();
        MakeFoldersFull(preferences, progDir);
    }
    LoadAndApplyPerformance(progDir, preferences.perfFileName);
    mixFolder = preferences.folders[CPreferences::kMixesFolder];
}

void SavePreferences(const std::string& progDir) {
    if (!GetProcessSettings().songLoaded) return;
    const std::string path = PreferencesFilePath(progDir);
    MakeUserFolder(FolderOf(path));
    SaveObjectFile(path, GetPreferences(), CreateFailure::silent);
}

void FactoryDefaults(const std::string& progDir) {
    CPreferences& preferences = GetPreferences();
    preferences.ResetToDefaults();
    for (int i = 0; i < CPreferences::kPadCount; ++i) preferences.folders[i] = progDir + "Tracks/";
    preferences.folders[CPreferences::kMixesFolder] = progDir + "Mixes/";
    preferences.folders[CPreferences::kExportFolder] = UserExportFolder();
    preferences.perfFileName = "default.pfm";
    LoadAndApplyPerformance(progDir, "default.pfm");
}

}  // namespace korvan
