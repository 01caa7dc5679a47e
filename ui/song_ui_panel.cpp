// The texts of the screen: the title line with progress, the track line and
// the two knob displays of the mixing page, the status line of the menu page.
#include "Engine/real_time_dsp_presets.h"
#include "Engine/song.h"
#include "Engine/trk.h"
#include "platform/string_table.h"
#include "ui/song_ui.h"

namespace korvan {

namespace P = pictures;

namespace {
// The last pan value of each of the fourteen bar positions.
constexpr int kPanBarEnds[14] = {8, 17, 26, 35, 44, 53, 60, 66, 82, 91, 100, 109, 118, 127};
// Position 7 covers pan values 61 to 66, the ones above the end of position 6 and up to its own.
constexpr int kPanCentrePosition = 7;
constexpr int kPanBarWidth = 14;
}  // namespace

// Finds the first bar position whose end is not below the pan value and puts one mark there among
// blanks. Pan 63 passes 60 and stops at 66, position 7, which shows '0'; pan 20 stops at 26,
// position 2, which shows '|'. Values above 127 keep the last position.
std::string CSongUI::PanText(int pan) {
    int position = kPanBarWidth - 1;
    for (int i = 0; i < kPanBarWidth; ++i)
        if (pan <= kPanBarEnds[i]) {
            position = i;
            break;
        }
    std::string bar(kPanBarWidth, ' ');
    bar[size_t(position)] = position == kPanCentrePosition ? '0' : '|';
    return bar;
}

// All texts of the panel pass through here, and the page test here drops those whose page is not
// showing. The status line belongs to the menu page, the other areas to the mixing page.
void CSongUI::DrawText(int area, const std::string& text) {
    if (!display || !display->Primary()) return;
    const bool menuStatus = area == layout::statusLine;
    if (menuStatus ? curPage != pageMenu : !OnMixingPage()) return;
    const CRect r = textAreas[size_t(area)];
    // Repaint the area from the page behind it first.
    CGraphicDD* backdrop = menuStatus
                               ? Picture(P::kMenuTextBackdrop)
                               : Picture(mixingHelpShown ? P::kMixingHelpPage : P::kMixingPage);
    if (backdrop) {
        // The text area is in screen coordinates, while DrawPart needs the part within the
        // picture, so the page offset and the picture's own position are taken off. With offset
        // 100 and picture position 0, a left edge of 250 becomes 150.
        const CRect part{r.left - offsetX - backdrop->x, r.top - offsetY - backdrop->y,
                         r.right - offsetX - backdrop->x, r.bottom - offsetY - backdrop->y};
        backdrop->DrawPart(part, offsetX, offsetY);
    }
    // The mouse pointer is drawn by the window system above the picture, so
    // it never has to be moved out of the way here.
    font.DrawText(*display->Primary(), r, text, layout::kPanelText, CTextFont::alignCentre);
}

// The left display is shared by tempo and pan, the right one by pitch and volume. Each of these
// four methods records the mode and the value before the page test, so DrawPanel can show them
// once the mixing page is back.
void CSongUI::ShowTempo(int v) {
    leftKnobMode = 1;
    panelTempo = v;
    if (curPage != pageMixing) return;
    DrawText(layout::leftLabel, LoadStringById(225));
    DrawText(layout::leftValue, FormatText("%d BPM", v));
}

void CSongUI::ShowPan(int v) {
    leftKnobMode = 0;
    panelPan = v;
    if (curPage != pageMixing) return;
    DrawText(layout::leftLabel, LoadStringById(226));
    DrawText(layout::leftValue, PanText(v));
}

void CSongUI::ShowVolume(int v) {
    rightKnobMode = 0;
    panelVolume = v;
    if (curPage != pageMixing) return;
    DrawText(layout::rightLabel, LoadStringById(227));
    DrawText(layout::rightValue, FormatText("%d", v));
}

void CSongUI::ShowPitch(int v) {
    rightKnobMode = 1;
    panelPitch = v;
    if (curPage != pageMixing) return;
    DrawText(layout::rightLabel, LoadStringById(228));
    DrawText(layout::rightValue, FormatText("%2d", v));
}

// Calls the Show method of the current mode with the stored value, so the mode does not change.
void CSongUI::DrawLeftValue() {
    if (leftKnobMode == 1)
        ShowTempo(panelTempo);
    else
        ShowPan(panelPan);
}

void CSongUI::DrawRightValue() {
    if (rightKnobMode == 1)
        ShowPitch(panelPitch);
    else
        ShowVolume(panelVolume);
}

// Stores the values without drawing; DrawPanel has to follow for them to appear. An empty track
// name is replaced by the text of NoTrackTitle.
void CSongUI::SetPanel(int pan, int pitch, int volume, int tempo, const std::string& mixName,
                       const std::string& trackName) {
    panelPan = pan;
    panelPitch = pitch;
    panelVolume = volume;
    panelTempo = tempo;
    mixTitle = mixName;
    trackTitle = trackName.empty() ? NoTrackTitle() : trackName;
}

// Does nothing off the mixing page, not even storing the values. Without a loaded track only the
// title changes, and the knob displays repeat the values they had.
void CSongUI::ShowTrack(const CTrk* track) {
    if (curPage != pageMixing) return;
    if (track && track->loaded) {
        panelPan = track->pan;
        panelPitch = track->pitch;
        panelVolume = track->volume;
        trackTitle = track->name.empty() ? std::string("unnamed") : track->name;
    } else {
        trackTitle = NoTrackTitle();
    }
    ShowFxLine(trackTitle);
    // A display in tempo mode is left alone, because the tempo does not come from the track.
    if (leftKnobMode != 1) ShowPan(panelPan);
    if (rightKnobMode == 1)
        ShowPitch(panelPitch);
    else
        ShowVolume(panelVolume);
}

namespace {
// An index past the slots means that there is no current track, and a slot may itself hold null;
// callers get null in both cases.
const CTrk* CurrentTrackOf(const CSong* song) {
    if (!song || song->currentTrack >= song->slotTrack.size()) return nullptr;
    return song->slotTrack[song->currentTrack];
}
}  // namespace

std::string CSongUI::NoTrackTitle() const {
    // "No Track Loaded" would be untrue while the mix has tracks: the line
    // then names none.
    if (song)
        for (int i = 0; i < CSong::kSlots; ++i)
            if (!song->IsSlotEmpty(i)) return " ";
    return LoadStringById(231);
}

bool CSongUI::ShowsCurrentTrack() const {
    return CurrentTrackOf(song) != nullptr;
}

// With a current track the values are read from it afresh; otherwise the stored ones are drawn
// again.
void CSongUI::RefreshPanel() {
    if (const CTrk* track = CurrentTrackOf(song))
        ShowTrack(track);
    else
        DrawPanel();
}

void CSongUI::DrawPanel() {
    if (curPage != pageMixing) return;
    // The title line carries the progress text while an operation runs, so the mix name must not
    // overwrite it.
    if (!inProgress) DrawText(layout::titleLine, mixTitle);
    ShowFxLine(trackTitle);
    DrawLeftValue();
    DrawRightValue();
}

void CSongUI::ShowMixName(const std::string& name) {
    mixTitle = name;
    DrawText(layout::titleLine, name);
    if (curPage == pageMenu) DrawText(layout::statusLine, name);
}

// Leaves mixTitle as it is, so the text lasts until the title line is next drawn, by DrawPanel or
// EndProgress for example.
void CSongUI::ShowStatus(const std::string& text) {
    DrawText(layout::titleLine, text);
}

void CSongUI::ShowTrackLine(const std::string& text) {
    DrawText(layout::trackLine, text);
}

// Adds the name of the current effect preset to the track name. With no valid preset index, or a
// preset without a name, the track name stands alone.
void CSongUI::ShowFxLine(const std::string& trackName) {
    const CRealTimeDSPPresets& presets = FxPresets();
    const int current = presets.currentPreset;
    const std::string fxName = current >= 0 && current < CRealTimeDSPPresets::slotCount
                                   ? presets.presetNames[size_t(current)]
                                   : std::string();
    if (fxName.empty())
        DrawText(layout::trackLine, trackName);
    else
        DrawText(layout::trackLine, FormatStringById(612, trackName.c_str(), fxName.c_str()));
}

// ---- progress ----------------------------------------------------------------

void CSongUI::StartProgress(int stringId) {
    // The id is kept because StepProgress loads the text again at each step.
    progressId = stringId;
    progressDots = 0;
    inProgress = true;
    DrawText(layout::titleLine, LoadStringById(stringId));
    Present();
}

void CSongUI::StepProgress() {
    if (!inProgress) return;
    const std::string text = LoadStringById(progressId);
    // The steps show 0, 1, 2 and so on up to kProgressDots dots; the step after that shows the
    // bare text and starts the count again.
    if (progressDots > kProgressDots) {
        DrawText(layout::titleLine, text);
        progressDots = 0;
    } else {
        DrawText(layout::titleLine, text + std::string(size_t(progressDots), '.'));
        ++progressDots;
    }
    Present();
}

// Puts the mix name back in the title line; from here DrawPanel draws that line again.
void CSongUI::EndProgress() {
    inProgress = false;
    progressDots = 0;
    DrawText(layout::titleLine, mixTitle);
}

}  // namespace korvan
