// The block loop the audio exports share: the song's recorded performance
// rendered offline through the mixer at 44,100 Hz, one sequencer tick per
// 64-frame block on the block clock, the effect pad's recording replayed on
// the same clock, and the last voices rung out. The clock is the block
// counter, so the same mix gives the same blocks on any machine. Runs on the
// user-interface thread inside the export that asks for it.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>

namespace korvan {

class CExportProgress;
class CSong;

// Closes the mixer and opens it at 44,100 Hz with the configured voices;
// false when it would not open.
bool OpenMixerForRender();
// The mixer back at the rate the studio plays at, with its MMX path as
// configured; false when it would not open.
bool ReopenStudioMixer();

// Gets each finished 256-byte block and the number of blocks rendered with
// it; false ends the render early (the sink's own failure).
using CRenderBlockSink = std::function<bool(const uint8_t* block, uint64_t blocks)>;

enum class RenderEnd {
    done,        // the performance ended and the last voice has rung out
    notStarted,  // the song did not start playing
    stopped,     // the sink ended the render
};

struct CRenderRequest {
    // The tick past which the song is ticked no more (at most the render
    // length every export shares); the song's own stop request ends the
    // ticking in any case.
    uint32_t lengthTicks = std::numeric_limits<uint32_t>::max();
    // About twenty progress steps over this many ticks (0: none).
    uint32_t progressTicks = 0;
    CExportProgress* progress = nullptr;
};

// Renders the performance of `song` into `sink`, with the mixer already open
// at 44,100 Hz. The song plays its performance in render mode from tick 0 and
// is stopped afterwards; its effect hooks, output and the synthesiser's
// render mark are as they were before, however the render ends. After the
// song's stop request (or once the tick passes the length) the song is ticked
// no more and the voices ring out, for at most the ring-out limit: a player
// still running cannot keep the render going.
RenderEnd RenderPerformance(CSong& song, const CRenderRequest& request,
                            const CRenderBlockSink& sink);

}  // namespace korvan
