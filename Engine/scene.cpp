/*
 * Builds and checks scene records, which keep every value in one flat array of signed 16-bit
 * numbers. MakeNew writes a complete record, while Capture refreshes only the first 28 values.
 * Both store the unsigned state words bit for bit, so StateWord gets them back by a plain cast.
 */
#include "Engine/scene.h"

#include <cmath>

#include "Engine/korvan_event.h"

namespace korvan {

int16_t SceneTempo(float tempo) {
    // The negated test also sends NaN to 0 instead of on to the cast. A tempo of 120.9 gives 120,
    // 0.5 gives 0 and 40000 gives 32767.
    if (!(tempo > 0.0f)) return 0;
    const float whole = std::trunc(tempo);
    return whole > 32767.0f ? int16_t{32767} : static_cast<int16_t>(whole);
}

void CScene::MakeNew(const std::array<uint16_t, kSlots>& stateWords, float tempo) {
    values.fill(0);
    for (int i = 0; i < kSlots; ++i) {
        values[static_cast<size_t>(kStateWord + i)] = static_cast<int16_t>(stateWords[i]);
        values[static_cast<size_t>(kVolume + i)] = kNewVolume;
        values[static_cast<size_t>(kPan + i)] = kNewPan;
        values[static_cast<size_t>(kPitch + i)] = kNewPitch;
    }
    values[kTimingState] = kNewTimingState;
    values[kTempo] = SceneTempo(tempo);
}

// Volumes, pans, pitches and tempo keep whatever the record held before.
void CScene::Capture(const std::array<uint16_t, kSlots>& stateWords, uint16_t timingState,
                     uint16_t currentTrack, const Modifiers& m) {
    for (int i = 0; i < kSlots; ++i)
        values[static_cast<size_t>(kStateWord + i)] = static_cast<int16_t>(stateWords[i]);
    values[kTimingState] = static_cast<int16_t>(timingState);
    values[kCurrentTrack] = static_cast<int16_t>(currentTrack);
    // Derived from the two flags stored next to it: held 0 and latched 1 store 1 here.
    values[kFxOn] = (m.fxHeld || m.fxLatched) ? 1 : 0;
    values[kFxLatched] = static_cast<int16_t>(m.fxLatched);
    values[kFxHeld] = static_cast<int16_t>(m.fxHeld);
    values[kBankOn] = (m.bankHeld || m.bankLatched) ? 1 : 0;
    values[kBankLatched] = static_cast<int16_t>(m.bankLatched);
    values[kBankHeld] = static_cast<int16_t>(m.bankHeld);
    values[kBreakOn] = (m.breakHeld || m.breakLatched) ? 1 : 0;
    values[kBreakLatched] = static_cast<int16_t>(m.breakLatched);
    values[kBreakHeld] = static_cast<int16_t>(m.breakHeld);
    values[kLockHeld] = static_cast<int16_t>(m.lockHeld);
}

bool CScene::AnyLoaded() const {
    for (int i = 0; i < kSlots; ++i)
        if (StateWord(i) & CKorvanEvent::loadedBit) return true;
    return false;
}

}  // namespace korvan
