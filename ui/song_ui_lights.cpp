// Pad lights, ring lamps, the three song indicators, the transport buttons,
// the position lamps and the effect-slot row of the mixing page.
#include "Engine/korvan_event.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/scene.h"
#include "platform/process_settings.h"
#include "ui/song_ui.h"

namespace korvan {

namespace P = pictures;

namespace {
// Picture set (in load order) of pad light states 1 to 9.
constexpr int kSetOfLight[10] = {-1, 0, 2, 1, 3, 4, 5, 1, 6, 2};
// Scene values behind the bank, break and lock indicators.
constexpr int kIndicatorValue[P::kIndicatorCount] = {CScene::kBankOn, CScene::kBreakOn,
                                                     CScene::kLockHeld};

// These four lights decide in ShowSongStates whether the ring of a pad counts as active; a pad in
// another state, 3 for example, leaves its ring alone.
bool LightIsActive(int light) {
    return light == 1 || light == 2 || light == 4 || light == 5;
}
}  // namespace

// Light 0 and values outside 1 to 9 have no picture set and give -1, which callers test before
// drawing. Several lights share a set: 3 and 7 both give set 1.
int CSongUI::PictureSetOf(int light) {
    return light >= 1 && light <= 9 ? kSetOfLight[light] : -1;
}

void CSongUI::DrawPad(int pad) {
    const int set = PictureSetOf(padLight[size_t(pad)]);
    // The pad pictures lie set after set, kPadCount to a set. Light 4 is set 3, so pad 5 uses
    // picture kPads + 3 * kPadCount + 5.
    if (set >= 0) DrawPicture(P::kPads + set * P::kPadCount + pad);
}

void CSongUI::DrawRingLamps(int ring) {
    for (int l = 0; l < P::kRingLampCount; ++l)
        DrawPicture(P::RingLamp(ring, ringActive[size_t(ring)] != 0, l));
}

void CSongUI::DrawIndicator(int i) {
    // Pictures come in pairs with the "on" one first: indicator 1 uses offset 2 when on and 3 when
    // off.
    DrawPicture(P::kIndicators + 2 * i + (indicator[size_t(i)] ? 0 : 1));
}

// Copies the live scene into the light fields and leaves the drawing to UpdatePadLights. The
// fields are filled even when the setting keeps the lights from being drawn, so a later
// RedrawAllLights has current values.
void CSongUI::ShowSongStates(const CScene& live) {
    for (int pad = 0; pad < kPads; ++pad)
        padLight[size_t(pad)] = int16_t(CKorvanEvent::LightIndexOf(live.StateWord(pad)));
    // The pad lights must be filled in before this loop, since a ring is active when one of its
    // eight pads is: pads 0 to 7 for ring 0, 8 to 15 for ring 1.
    for (int ring = 0; ring < 2; ++ring) {
        bool active = false;
        for (int k = 0; k < 8; ++k)
            active = active || LightIsActive(padLight[size_t(ring * 8 + k)]);
        ringActive[size_t(ring)] = active ? 1 : 0;
    }
    for (int i = 0; i < P::kIndicatorCount; ++i)
        indicator[size_t(i)] = live[kIndicatorValue[i]] != 0 ? 1 : 0;
    if (GetProcessSettings().showTurntableLights) UpdatePadLights();
}

// Draws only what differs from the prev fields, which record what was last drawn, and brings those
// fields up to date as it goes.
void CSongUI::UpdatePadLights() {
    if (!OnMixingPage()) return;
    // A pad whose new light has no picture keeps its old picture and its old prev value. If it
    // then returns to the earlier light, nothing needs drawing.
    for (int pad = 0; pad < kPads; ++pad)
        if (padLight[size_t(pad)] != prevPadLight[size_t(pad)] &&
            PictureSetOf(padLight[size_t(pad)]) >= 0) {
            DrawPad(pad);
            prevPadLight[size_t(pad)] = padLight[size_t(pad)];
        }
    for (int ring = 0; ring < 2; ++ring)
        if (ringActive[size_t(ring)] != prevRingActive[size_t(ring)]) {
            DrawRingLamps(ring);
            prevRingActive[size_t(ring)] = ringActive[size_t(ring)];
        }
    for (int i = 0; i < P::kIndicatorCount; ++i)
        if (indicator[size_t(i)] != prevIndicator[size_t(i)]) {
            DrawIndicator(i);
            prevIndicator[size_t(i)] = indicator[size_t(i)];
        }
}

// Draws without comparing, for when the prev fields no longer tell what is on the screen. Setting
// them here lets the next UpdatePadLights draw just the later changes.
void CSongUI::RedrawAllLights() {
    if (!OnMixingPage()) return;
    for (int pad = 0; pad < kPads; ++pad) {
        DrawPad(pad);
        prevPadLight[size_t(pad)] = padLight[size_t(pad)];
    }
    for (int ring = 0; ring < 2; ++ring) {
        DrawRingLamps(ring);
        prevRingActive[size_t(ring)] = ringActive[size_t(ring)];
    }
    for (int i = 0; i < P::kIndicatorCount; ++i) {
        DrawIndicator(i);
        prevIndicator[size_t(i)] = indicator[size_t(i)];
    }
}

void CSongUI::LightTransportButton(int button) {
    if (button < 0 || button >= P::kTransportCount || !OnMixingPage()) return;
    DrawPicture(P::kTransportButtonsLit + button);
}

void CSongUI::ReleaseTransportButton(int button) {
    if (button < 0 || button >= P::kTransportCount || !OnMixingPage()) return;
    DrawPicture(P::kTransportButtons + button);
}

// Takes beats from 1 and bars from 0, and clamps both. The position is stored before the page
// test, so it is kept while another page shows; bar 0 does not replace the stored bar.
void CSongUI::ShowPosition(int beat, int bar) {
    beat = std::clamp(beat, 1, P::kBeatsPerBar);
    bar = std::clamp(bar, 0, P::kPositionLampCount - 1);
    shownBeat = beat;
    if (bar > 0) shownBar = bar;
    if (!OnMixingPage()) return;
    // The lamps are numbered from beat 1 and the display pictures from 0, hence the different
    // offsets: beat 3 uses lamp 2 and display picture 3.
    DrawPicture(P::kBeatLamps + beat - 1);
    DrawPicture(P::kBeatDisplay + beat);
    // Bar 0 leaves the bar lamps as they are.
    if (bar > 0) DrawPicture(P::kBarLamps + bar);
}

void CSongUI::SelectFxSlot(int slot) {
    if (!OnMixingPage()) return;
    // The whole row is first drawn unlit, so a slot number out of range ends with no slot lit.
    for (int i = 0; i < P::kFxSlotCount; ++i) DrawPicture(P::kFxSlots + i);
    CRealTimeDSPPresets& presets = FxPresets();
    if (slot < 0 || slot >= presets.presetCount || slot >= P::kFxSlotCount) return;
    presets.SelectPreset(slot);
    // The preset is already selected here; while the audio is busy only the lit slot and the panel
    // are left undrawn. An unset hook counts as not busy.
    if (hooks.audioBusy && hooks.audioBusy()) return;
    DrawPicture(P::kFxSlotsLit + slot);
    DrawPanel();
}

void CSongUI::SetPadLight(int pad, int state) {
    if (pad < 0 || pad >= kPads) return;
    // Stored even when the page is not shown or the state has no picture. The ring lamps are not
    // worked out again here; ShowSongStates does that.
    padLight[size_t(pad)] = int16_t(state);
    if (!OnMixingPage() || PictureSetOf(state) < 0) return;
    DrawPad(pad);
    prevPadLight[size_t(pad)] = int16_t(state);
}

void CSongUI::ShowTrackControlPressed(int control, bool pressed) {
    if (control < 0 || control >= P::kTrackControlCount || !OnMixingPage()) return;
    DrawPicture((pressed ? P::kTrackControlsLit : P::kTrackControls) + control);
}

void CSongUI::ShowMenuButtonPressed(int button, bool pressed) {
    if (curPage != pageMenu || button < 0) return;
    if (button < P::kMenuButtonCount) {
        DrawPicture((pressed ? P::kMenuButtonsLit : P::kMenuButtons) + button);
        return;
    }
    // Numbers after the menu buttons mean the help and quit pair: kMenuButtonCount gives 0 and the
    // next one 1. Higher numbers draw nothing.
    const int helpOrQuit = button - P::kMenuButtonCount;
    if (helpOrQuit < 2) DrawPicture((pressed ? P::kHelpQuitPressed : P::kHelpQuit) + helpOrQuit);
}

void CSongUI::ShowStudioButtonLit(int button, bool lit) {
    if (curPage != pageStudio || button < 0) return;
    if (button < P::kStudioButtonCount) {
        DrawPicture((lit ? P::kStudioButtonsLit : P::kStudioButtons) + button);
        return;
    }
    const int helpOrQuit = button - P::kStudioButtonCount;
    if (helpOrQuit < 2) DrawPicture((lit ? P::kHelpQuitPressed : P::kHelpQuit) + helpOrQuit);
}

void CSongUI::HighlightExitButton(int button) {
    if (curPage != pageExit) return;
    // Each button has a pair of pictures, the highlighted one first. A number that matches no
    // button, such as -1, draws them all plain.
    for (int i = 0; i < P::kExitButtonCount; ++i)
        DrawPicture(P::kExitButtons + 2 * i + (i == button ? 0 : 1));
}

}  // namespace korvan
