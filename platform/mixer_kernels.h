// The inner loops of the mixer: each reads one voice's interpolated frames
// and adds them, with the voice's left and right gains, into the block's
// 32-bit sums. Every kernel does the plain loop's integer arithmetic, so all
// give the same sums bit for bit; the wider ones only do more frames at once.
#pragma once

#include <cstdint>

namespace korvan {

enum class MixKernel : uint8_t { plain, sse2, sse41, avx2 };

struct CMixSpan {
    const int16_t* data = nullptr;
    uint64_t position = 0;  // 32.32 frames into `data`, moved past what was mixed
    uint64_t step = 0;      // 32.32 frames per output frame
    int16_t gainLeft = 0;
    int16_t gainRight = 0;
};

// Mixes up to `frames` frames of `span` into `sum` (interleaved left, right);
// every frame mixed must have its right neighbour inside the data. Returns
// the frames mixed: all of them for the plain kernel, a multiple of the
// kernel's width for the others (the caller finishes with the plain one).
using MixFramesFunction = int (*)(CMixSpan& span, int32_t* sum, int frames);

// The kernel's loop; the plain one for a kernel this build or processor lacks.
MixFramesFunction MixFramesFor(MixKernel kernel);
// True when this build and processor run `kernel`.
bool MixKernelRuns(MixKernel kernel);
// The widest kernel that runs here.
MixKernel BestMixKernel();
const char* MixKernelName(MixKernel kernel);

}  // namespace korvan
