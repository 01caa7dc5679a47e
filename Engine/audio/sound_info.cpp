/*
 * Creates, fills and frees format records, with SoundInfoSet going through MakeSoundInfo so that
 * both follow the same rules.
 */
#include "Engine/audio/sound_info.h"

#include <new>

namespace korvan {

CSoundInfo* SoundInfoCreate() {
    return new (std::nothrow) CSoundInfo();
}

CSoundInfo MakeSoundInfo(double rate, int size, int style, int channels) {
    CSoundInfo info;
    // The rate is narrowed to float without a range check, unlike the other three fields.
    info.rate = float(rate);
    info.size = int16_t(size >= 1 && size <= 3 ? size : kSoundUnknown);
    info.style = style == kStyleSignedLinear ? kStyleSignedLinear : kSoundUnknown;
    // Three channels, for example, are stored as -1.
    info.channels = channels == 1 || channels == 2 || channels == 4 ? channels : kSoundUnknown;
    return info;
}

void SoundInfoSet(CSoundInfo* info, double rate, int size, int style, int channels) {
    if (info) *info = MakeSoundInfo(rate, size, style, channels);
}

void SoundInfoRelease(CSoundInfo* info) {
    delete info;
}

}  // namespace korvan
