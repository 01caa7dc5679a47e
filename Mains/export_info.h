// What the export box hands to the compressed-audio export: the clip's title,
// author and copyright, the chosen compression setting and the three
// permission flags. The box starts from a zeroed record each time.
#pragma once

#include <cstdint>

namespace korvan {

struct CExportInfo {
    static constexpr int kTextBytes = 256;
    char title[kTextBytes] = {};
    char author[kTextBytes] = {};
    char copyright[kTextBytes] = {};
    int32_t compressionIndex = 0;
    uint8_t allowPerfectPlay = 0;
    uint8_t allowSaveToDisk = 0;
    uint8_t allowMobilePlay = 0;
};

}  // namespace korvan
