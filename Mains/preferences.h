// The program's own preferences and the preferences file: start-up load,
// save and the factory defaults.
#pragma once

#include <string>

#include "Engine/preferences.h"

namespace korvan {

// The program's own preferences, for the whole run (`preferences`).
CPreferences& GetPreferences();

// The preferences file and the performance settings it names are the user's:
// they lie in the user's configuration folder (UserConfigFolder()). The
// program folder's drivers folder holds the defaults a first run starts from.
// `progDir` ends in "/".
std::string PreferencesFilePath(const std::string& progDir);
// The default preferences of the program folder, found without regard to case.
std::string DefaultPreferencesFilePath(const std::string& progDir);
// The drivers folder of the program folder as it lies on disk, ending in "/".
std::string DriversFolderPath(const std::string& progDir);
// The performance settings file `name`: the user's own when there is one,
// else the one in the drivers folder, found there without regard to letter
// case. Only the file name of `name` counts, so a stored name cannot lead
// elsewhere; "" when it has none.
std::string PerformanceFilePath(const std::string& progDir, const std::string& name);
// Where the performance settings file `name` is saved: the user's folder
// (made when missing), or the drivers folder when no user folder can be
// named. "" when `name` has no file name.
std::string PerformanceSavePath(const std::string& progDir, const std::string& name);

// Start-up load of `preferences` from the preferences file. A user without
// one gets a copy of the program folder's default preferences first (when
// there are any). A missing file gives the factory defaults, a bad one
// message 35 and the construction defaults; otherwise the performance
// settings it names are loaded and applied. Folders stored relative to the
// program folder ("Tracks/") are made full; an empty export folder becomes
// the user's export folder. `mixFolder` takes the mixes folder.
void LoadPreferences(const std::string& progDir, std::string& mixFolder);

// Writes `preferences` to the preferences file while a song is loaded. The file
// is replaced only once the whole new one is written, so a failed save (message
// 29, 28 or 30) keeps the old one; a file that cannot be created is not reported.
void SavePreferences(const std::string& progDir);

// The construction defaults with the program's own folders and the default
// performance settings, which are loaded and applied. Nothing is written.
void FactoryDefaults(const std::string& progDir);

}  // namespace korvan
