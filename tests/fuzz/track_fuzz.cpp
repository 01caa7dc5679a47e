// Track files: a damaged or hostile track file gives its message and no track.
#include <cstddef>
#include <cstdint>

#include "Engine/track_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvan::fuzz::SilenceMessageBoxes();
    const std::string path = korvan::fuzz::WriteInput("input.trk", data, size);
    std::unique_ptr<korvan::CTrk> track = korvan::ReadTrackFile(path);
    if (track) track->RebuildWavePattern();
    return 0;
}
