/*
 * Turns interleaved frames of three to eight channels into stereo through a small gain matrix. The
 * tables give each channel's place by channel count and order, MixdownGains turns a place into a
 * left and a right gain, and MixDownToStereo fetches the gains once per call and applies them to
 * each frame. Nothing is kept between calls, so a signal may be folded in blocks of whole frames.
 */
#include "Engine/audio/channel_mixdown.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvan {

namespace {

// Where a channel stands.
enum Place : char { L, R, C, LFE, BL, BR, SL, SR, BC };

// The standard layouts for 3 to 8 channels in each order.
constexpr Place kWaveLayouts[6][8] = {
    {L, R, C},                      // 3.0
    {L, R, BL, BR},                 // quad
    {L, R, C, BL, BR},              // 5.0
    {L, R, C, LFE, BL, BR},         // 5.1
    {L, R, C, LFE, BC, SL, SR},     // 6.1
    {L, R, C, LFE, BL, BR, SL, SR}  // 7.1
};
constexpr Place kVorbisLayouts[6][8] = {
    {L, C, R},                      // 3.0
    {L, R, BL, BR},                 // quad
    {L, C, R, BL, BR},              // 5.0
    {L, C, R, BL, BR, LFE},         // 5.1
    {L, C, R, SL, SR, BC, LFE},     // 6.1
    {L, C, R, SL, SR, BL, BR, LFE}  // 7.1
};

}  // namespace

void MixdownGains(int channels, ChannelOrder order, int channel, double& left, double& right) {
    left = right = 0;
    // Unused entries at the end of a table row are zero, which is L, so an index past the count
    // would otherwise enter the left side at full gain.
    if (channels < 3 || channels > kMostMixedChannels || channel < 0 || channel >= channels) return;
    const auto& layouts = order == ChannelOrder::vorbis ? kVorbisLayouts : kWaveLayouts;
    // Row 3 holds six channels: channel 5 is BR in wave order (right, 0.7071) but LFE in Vorbis
    // order (both gains stay 0).
    switch (layouts[channels - 3][channel]) {
        case L:
            left = 1;
            break;
        case R:
            right = 1;
            break;
        case C:
        case BC:
            left = right = kMixdownSideGain;
            break;
        case BL:
        case SL:
            left = kMixdownSideGain;
            break;
        case BR:
        case SR:
            right = kMixdownSideGain;
            break;
        case LFE:
            break;
    }
}

void MixDownToStereo(const int32_t* values, size_t frames, int channels, ChannelOrder order,
                     int32_t* stereo) {
    // A count outside 3 to 8 leaves these gains at zero, and the output is then silence.
    double gains[kMostMixedChannels][2] = {};
    for (int c = 0; c < channels && c < kMostMixedChannels; ++c)
        MixdownGains(channels, order, c, gains[c][0], gains[c][1]);
    constexpr double top = double(std::numeric_limits<int32_t>::max());
    constexpr double bottom = double(std::numeric_limits<int32_t>::min());
    for (size_t f = 0; f < frames; ++f) {
        const int32_t* frame = values + f * size_t(channels);
        double left = 0, right = 0;
        for (int c = 0; c < channels && c < kMostMixedChannels; ++c) {
            left += gains[c][0] * frame[c];
            right += gains[c][1] * frame[c];
        }
        // In 5.1 the left gains add up to 1 + 0.7071 + 0.7071 = 2.41, so a sum can pass the 32-bit
        // range; it is clamped as a double because converting an out-of-range double to an integer
        // is undefined.
        stereo[2 * f] = int32_t(std::clamp(std::nearbyint(left), bottom, top));
        stereo[2 * f + 1] = int32_t(std::clamp(std::nearbyint(right), bottom, top));
    }
}

}  // namespace korvan
