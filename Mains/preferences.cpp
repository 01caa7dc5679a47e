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
#include "platform/process_settings.h"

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
    return FindInFolder(DriversFolder(progDir), "Default.prf");
}

std::string DriversFolderPath(const std::string& progDir) {
    return DriversFolder(progDir);
}

std::string PerformanceFilePath(const std::string& progDir, const std::string& name) {
    const std::string plain = PlainFileName(name);
    return plain.empty() ? std::string() : FindInFolder(DriversFolder(progDir), plain);
}

void LoadPreferences(const std::string& progDir, std::string& mixFolder) {
    CPreferences& preferences = GetPreferences();
    std::string path = PreferencesFilePath(progDir);
    struct stat st {};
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
    }
    LoadAndApplyPerformance(progDir, preferences.perfFileName);
    mixFolder = preferences.folders[CPreferences::kMixesFolder];
}

void SavePreferences(const std::string& progDir) {
    if (!GetProcessSettings().songLoaded) return;
    SaveObjectFile(PreferencesFilePath(progDir), GetPreferences(), CreateFailure::silent);
}

void FactoryDefaults(const std::string& progDir) {
    CPreferences& preferences = GetPreferences();
    preferences.ResetToDefaults();
    for (int i = 0; i < CPreferences::kPadCount; ++i) preferences.folders[i] = progDir + "Tracks/";
    preferences.folders[CPreferences::kMixesFolder] = progDir + "Mixes/";
    preferences.folders[CPreferences::kExportFolder] = progDir + "Export/";
    preferences.perfFileName = "default.pfm";
    LoadAndApplyPerformance(progDir, "default.pfm");
}

}  // namespace korvan
