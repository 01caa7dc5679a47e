// The sound format record: rate, bytes per sample, encoding style and channel
// count of a sound object. Unknown fields are -1 and are filled by the file.
#pragma once

#include <cstdint>

namespace korvan {

constexpr int kSoundUnknown = -1;
constexpr int kStyleSignedLinear = 2;

struct CSoundInfo {
    float rate = 0;                    // frames per second
    int16_t size = kSoundUnknown;      // bytes per sample, 1 to 3
    int32_t style = kSoundUnknown;     // 2 signed linear; unknown means 8-bit data is unsigned
    int32_t channels = kSoundUnknown;  // 1, 2 or 4
};

// A new record with everything unknown (rate 0); null when memory runs out.
CSoundInfo* SoundInfoCreate();
// Sets all four fields; values outside the allowed sets become unknown.
void SoundInfoSet(CSoundInfo* info, double rate, int size, int style, int channels);
// The same rules on a record held by value.
CSoundInfo MakeSoundInfo(double rate, int size, int style, int channels);
void SoundInfoRelease(CSoundInfo* info);

}  // namespace korvan
