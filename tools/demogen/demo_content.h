// The demo content beside the korvan executable: the tracks made from the
// synthesised loops, the twelve effect presets, the default performance
// settings and preferences, and the demo mix with its recorded performance.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "demo_loops.h"

namespace korvan {
class CRealTimeDSPMaster;
class CRealTimeDSPPresets;
}  // namespace korvan

namespace korvan::demo {

// The twelve presets, in slot order.
std::vector<std::unique_ptr<CRealTimeDSPMaster>> MakeDemoPresets();
std::string PresetDisplayName(int slot);

// The effect pad's recording for the demo performance: the filter swept
// over the break and a flange over the last drop.
std::vector<uint32_t> MakeDemoFxRecording();

// Each writer returns false after printing what went wrong. `root` is the
// program folder, ending in "/".
bool WriteTracks(const std::string& root, const std::vector<CDemoLoop>& loops);
bool WritePresets(const std::string& root);
bool WriteSettings(const std::string& root);
// The help page the studio opens after quitting when asked to.
bool WriteHelpPage(const std::string& root);
bool WriteDemoMix(const std::string& root, const std::vector<CDemoLoop>& loops);

}  // namespace korvan::demo
