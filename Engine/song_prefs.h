// The song's copy of the preferences fields it reads: how a stop ends the
// song and which pan a track takes from its pad.
#pragma once

#include <array>
#include <cstdint>

namespace korvan {

struct CSongPrefs {
    static constexpr int kPadPans = 19;

    uint32_t fadeOutTicks = 3840;
    uint16_t fadeOutOnStop = 0;
    uint16_t stopOnDownbeat = 0;
    // "Auto Panning": a track put into a pad takes that pad's pan.
    int32_t usePadPans = 1;
    std::array<uint8_t, kPadPans> padPans = {63, 76, 95, 76, 63, 50, 31, 50, 63, 76,
                                             95, 76, 63, 50, 31, 50, 63, 63, 63};
};

}  // namespace korvan
