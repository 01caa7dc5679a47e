// The two ten-segment level meters of the mixing and recording studio pages.
#include <algorithm>

#include "ui/song_ui.h"

namespace korvan {

namespace P = pictures;

void CSongUI::DrawMeterSegment(int meter, int segment) {
    const int base = meterLit[meter][segment] ? P::kMeterSegmentsLit : P::kMeterSegments;
    DrawPicture(base + meter * P::kMeterSegmentCount + segment);
}

void CSongUI::ClearMeterState() {
    // The page backgrounds show every segment unlit.
    for (auto& meter : meterLit) std::fill(std::begin(meter), std::end(meter), 0);
}

void CSongUI::UpdateMeters(int left, int right) {
    if (!OnMeterPage()) return;
    const int levels[2] = {std::clamp(left, 0, 32767), std::clamp(right, 0, 32767)};
    for (int m = 0; m < 2; ++m) {
        // The lowest segment is always lit: segment i shows level / 3276 >= i.
        const int top = levels[m] / kMeterStep;
        for (int s = 0; s < kMeterSegments; ++s) {
            const int32_t lit = s <= top ? 1 : 0;
            if (lit == meterLit[m][s]) continue;
            meterLit[m][s] = lit;
            DrawMeterSegment(m, s);
        }
    }
}

void CSongUI::ShowLevelCount(int n) {
    if (!OnMeterPage()) return;
    const int k = n <= 2 ? 0 : n == 3 ? 1 : n == 4 ? 2 : n == 5 ? 4 : std::min(n, kMeterSegments);
    for (int m = 0; m < 2; ++m)
        for (int s = 0; s < kMeterSegments; ++s) {
            const int32_t lit = s < k ? 1 : 0;
            if (lit == meterLit[m][s]) continue;
            meterLit[m][s] = lit;
            DrawMeterSegment(m, s);
        }
}

}  // namespace korvan
