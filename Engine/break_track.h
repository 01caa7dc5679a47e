// The break player of the old mix layouts: a pattern player with four extra
// values that those layouts store and nothing reads.
#pragma once

#include <cstdint>

#include "Engine/track.h"

namespace korvan {

class CBreakTrack : public CTrack {
    KORVAN_DECLARE_SERIAL(CBreakTrack)
  public:
    static constexpr size_t kBreakDataBytes = 16;

    // The player's record, then breakValue1, breakValue2, breakValue3 and the
    // 16 bytes of breakData; a load reads them only when the pattern loaded.
    void Serialize(CArchive& ar) override;

    uint8_t breakValue1 = 0;
    uint8_t breakData[kBreakDataBytes] = {};
    uint8_t breakValue3 = 0;
    uint8_t breakValue2 = 0;
};

}  // namespace korvan
