// The display refresh at the end of every update: position lamps, meters,
// pad lights and the track panel.
#include "Engine/song.h"
#include "Engine/song_screen.h"
#include "Engine/trk.h"
#include "platform/mixer.h"
#include "platform/process_settings.h"

namespace korvan {

namespace {
constexpr uint32_t kBeatsShown = 4;
constexpr uint32_t kBarsShown = 8;
constexpr uint32_t kMeterEvery = 3;
}  // namespace

// CaptureLive runs even without a screen, so liveScene is current for whoever reads it next; the
// lights are then drawn from that same record.
void CSong::ShowPadLights() {
    CaptureLive();
    if (!screen) return;
    screen->ShowSongStates(liveScene);
    screen->RedrawAllLights();
}

void CSong::RefreshDisplay() {
    FillMax();
    const CProcessSettings& settings = GetProcessSettings();
    if (settings.showBarBeat && ticksPerBeat != 0) {
        const uint32_t p = position;
        // Both numbers count from 1 and wrap. With 96 ticks per beat and 4 beats per bar, position
        // 1000 is beat 10 % 4 + 1 = 3 and bar 2 % 8 + 1 = 3.
        const uint32_t beat = (p / ticksPerBeat) % kBeatsShown + 1;
        const uint32_t barTicks = static_cast<uint32_t>(beatsPerBar) * ticksPerBeat;
        const uint32_t bar = (barTicks != 0 ? p / barTicks : 0) % kBarsShown + 1;
        // The bar is compared only when the beat number changes. Start sets lastBeat and lastBar
        // to 0, which neither number can be, so the first position shown after a start carries
        // both.
        if (beat != lastBeat) {
            lastBeat = beat;
            int barShown = 0;
            if (bar != lastBar) {
                lastBar = bar;
                barShown = static_cast<int>(bar);
            }
            if (screen) screen->ShowPosition(static_cast<int>(beat), barShown);
        }
    }
    if (settings.showMeters) {
        // The count runs 0, 1, 2 and the meters are drawn at 0, so one refresh in three pays for
        // them.
        if (meterCount == 0 && screen) screen->UpdateMeters(MixerLeftPeak(), MixerRightPeak());
        meterCount = (meterCount + 1) % kMeterEvery;
    }
    if (screen) {
        screen->ShowSongStates(liveScene);
        if (settings.showTurntableLights) screen->UpdatePadLights();
    }

    // A currentTrack of kSlots or above means the extra track, not a pad. SetCurrentTrack lets
    // kSlots through for this.
    CTrk* shown = currentTrack < kSlots ? slotTrack[currentTrack] : extraTrack;
    const bool drawPanel = screen && settings.showPanelGraphics;
    if (settings.fastPanelUpdates) {
        if (shown != knobTrack) {
            // knobTrack follows the shown track even when the panel is not drawn, because the knob
            // setters act on it.
            knobTrack = shown;
            if (drawPanel) screen->ShowTrack(shown);
        }
        return;
    }
    const uint32_t now = Now();
    if (shown != knobTrack) {
        // The unsigned difference stays right when the clock wraps. A change is drawn at once only
        // if the one before it is more than kPanelSettleMs old. Quicker changes stay pending, and
        // the last branch draws the final one after the choice has rested that long.
        const uint32_t d = now - panelChangeTime;
        panelChangeTime = now;
        knobTrack = shown;
        if (drawPanel) {
            panelPending = currentTrack;
            if (d > kPanelSettleMs) {
                screen->ShowTrack(shown);
                panelPending = kNoPanel;
            }
        }
    } else if (panelPending != kNoPanel && now - panelChangeTime > kPanelSettleMs) {
        if (drawPanel) screen->ShowTrack(knobTrack);
        panelPending = kNoPanel;
    }
}

}  // namespace korvan
