/*
 * Stores and loads a pattern player's record followed by three single bytes and a 16-byte block,
 * which a load reads only if the pattern loaded.
 */
#include "Engine/break_track.h"

#include <algorithm>

#include "Engine/archive.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CBreakTrack, CTrack, 9)

void CBreakTrack::Serialize(CArchive& ar) {
    CTrack::Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteByte(breakValue1);
        ar.WriteByte(breakValue2);
        ar.WriteByte(breakValue3);
        ar.WriteRaw(breakData, kBreakDataBytes);
        return;
    }
    if (!patternLoaded) return;
    const uint8_t value1 = ar.ReadByte();
    const uint8_t value2 = ar.ReadByte();
    const uint8_t value3 = ar.ReadByte();
    // Members change only after this read, so one that throws leaves them untouched.
    uint8_t data[kBreakDataBytes];
    ar.ReadRaw(data, kBreakDataBytes);
    breakValue1 = value1;
    breakValue2 = value2;
    breakValue3 = value3;
    std::copy(data, data + kBreakDataBytes, breakData);
}

}  // namespace korvan
