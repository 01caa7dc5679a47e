// The Options command, from the mixing and menu pages and from the missing
// track folder notice: the "Korvan Studio Options" dialog, then what it closed
// with asks for: the desktop's volume control, or the "Performance Settings"
// dialog and the Options dialog again. User-interface thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace korvan {

class CDialogRunner;
class CMixCommands;
class CPerformance;

struct COptionsCommandHost {
    std::string progDir;  // ends in "/"
    // Shows the dialogs (none: they stay closed).
    CDialogRunner* runner = nullptr;
    // The song, its copy of the preferences and the folder Open Mix starts in.
    CMixCommands* mix = nullptr;
    // The program's own performance settings object.
    CPerformance* perfSettings = nullptr;
    // Closes and reopens the mixer with the values in force.
    std::function<void()> reopenMixer;
    // The studio covers the screen, so a program it starts opens behind it.
    std::function<bool()> fullScreen;
    std::function<void()> minimise;
    // Starts the volume control; false when none is installed (default:
    // StartVolumeControl on the process's PATH).
    std::function<bool()> startVolumeControl;
    // For tests: the output devices by driver and the drives.
    std::function<std::vector<std::string>(int driver)> deviceList;
    std::function<std::vector<CDrive>()> drives;
};

void RunOptionsCommand(const COptionsCommandHost& host);

// The objects the two dialogs keep for the whole run: the one a file chosen
// in the Options dialog's list is loaded into, and the Performance Settings
// dialog's own.
CPerformance& OptionsListPerformance();
CPerformance& PerformanceDialogObject();

}  // namespace korvan
