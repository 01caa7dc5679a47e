// The small stored objects: preferences, performance settings and an effect
// preset. Each input goes through all three readers; the seeds hold one file
// of each kind.
#include <cstddef>
#include <cstdint>

#include "Engine/performance.h"
#include "Engine/preferences.h"
#include "Engine/real_time_dsp_master.h"
#include "Engine/real_time_dsp_presets.h"
#include "Mains/object_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvan;
    fuzz::SilenceMessageBoxes();
    const std::string path = fuzz::WriteInput("input.obj", data, size);
    CPreferences prefs;
    LoadObjectFile(path, prefs);
    CPerformance performance;
    LoadPerformanceFile(path, performance);
    CRealTimeDSPMaster master;
    ReadPresetFile(path, master);
    return 0;
}
