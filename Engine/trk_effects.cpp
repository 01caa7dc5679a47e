#include <algorithm>
#include <cmath>

#include "Engine/dsp_effect.h"
#include "Engine/trk.h"

namespace korvan {

namespace {

constexpr int kChainLength = CTrk::kChainCodes - 1;  // the last word ends the chain in the file
// The table holds the parameters of this many effects; later codes have none
// and are not applied.
constexpr int kChainEffects = CTrk::kChainValues / CDSPEffect::kChainValuesPerEffect;

// A stored unit or kind: the value truncated to 16 bits.
uint16_t Word(double v) {
    if (!std::isfinite(v)) return 0;
    return uint16_t(int64_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)));
}

}  // namespace

int CTrk::ApplyEffectChain(double chainTempo) {
    CDSPEffect effect;
    chainCodeIndex = 0;
    chainValueIndex = 0;
    for (int c = 0; c < kChainLength && c < kChainEffects; ++c) {
        const uint16_t code = chainCodes[c];
        if (code == 0) break;
        chainCodeIndex = c;
        effect.SetEffectType(code);
        const double* v = chainValues + chainValueIndex;
        constexpr int n = CDSPEffect::kParams;
        for (int i = 0; i < n; ++i) {
            effect.fxValue[i] = v[i];
            effect.fxUnit[i] = Word(v[n + i]);
            effect.fxMin[i] = v[2 * n + i];
            effect.fxMax[i] = v[3 * n + i];
            effect.fxKind[i] = Word(v[4 * n + i]);
        }
        chainValueIndex += CDSPEffect::kChainValuesPerEffect;
        if (effect.ApplyToTrack(*this, chainTempo) == 0) return 0;
    }
    effectsApplied = 1;
    return 1;
}

}  // namespace korvan
