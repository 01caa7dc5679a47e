// Files of three to eight channels folded to stereo on reading: each channel
// of the standard layout for its count goes to the side it stands on, the
// centre and the surrounds 3 dB down, the low-frequency effects channel
// left out (it is meant for a subwoofer played louder, and folded in it
// would boom and clip).
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvan {

// The order in which a file holds its channels.
enum class ChannelOrder {
    wave,    // wave, Wave64, FLAC, AIFF: L R C LFE back-L back-R side-L side-R
    vorbis,  // Ogg Vorbis and Opus: L C R, then the surrounds, LFE last
};

constexpr int kMostMixedChannels = 8;
// Centre and surround channels enter each side at -3 dB.
constexpr double kMixdownSideGain = 0.70710678118654752;

// The gains with which channel `channel` of `channels` (3 to 8) enters the
// left and the right side.
void MixdownGains(int channels, ChannelOrder order, int channel, double& left, double& right);

// Folds `frames` frames of `channels` (3 to 8) interleaved values into
// stereo frames in `stereo`, clipping at full scale.
void MixDownToStereo(const int32_t* values, size_t frames, int channels, ChannelOrder order,
                     int32_t* stereo);

}  // namespace korvan
