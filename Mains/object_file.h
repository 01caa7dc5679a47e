// Saving one stored object to a file and loading it back, with the program's
// messages: the shared wrappers behind the preferences, performance settings
// and effect preset files.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/serial_object.h"

namespace korvan {

class CPerformance;

enum class CreateFailure { report, silent };

// Writes `object` as the top-level object of an archive stream. The new file is
// written beside the old one and renamed over it only when complete, so a
// failed save never destroys the file it was to replace. A write error shows
// 29 (directory full), 28 (disk full) or 30; so does a file that cannot be
// created unless `onCreateFailure` is silent. Returns 1 on success, else 0.
int SaveObjectFile(const std::string& path, CObject& object,
                   CreateFailure onCreateFailure = CreateFailure::report);

// Reads `object` from `path`; 1 only after a complete read. A missing file or
// one that cannot be opened gives 0 with nothing shown. A read error resets
// the program's preferences to their construction defaults and leaves the
// object with the fields read before the error; this flavour shows nothing
// (the effect presets use it).
int LoadObjectFile(const std::string& path, CObject& object);

// The performance settings flavour: as LoadObjectFile, but a read error shows
// message 36 and a good read sets `PerfSettingsLoaded()`.
int LoadPerformanceFile(const std::string& path, CPerformance& performance);

// The process flag `perfSettingsLoaded`: the performance settings named in the
// preferences were loaded. Start-up reads it to decide on the driver probe.
int32_t& PerfSettingsLoaded();

}  // namespace korvan
