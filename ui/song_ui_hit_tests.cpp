// Where the controls of each page lie, as rectangles the input code tests
// points against, and the tooltip each control shows.
#include "Engine/real_time_dsp_presets.h"
#include "platform/string_table.h"
#include "ui/song_ui.h"

namespace korvan {

namespace P = pictures;

namespace {
// A tooltip id per control: never the "no command" code 26.
constexpr int kTooltipIdBase = 100;
// The three tip tables are indexed by the control's index from ControlRects, so their order has to
// follow the order of the pictures there.
constexpr int kTransportTips[P::kTransportCount] = {193, 192, 194, 177, 178, 458};
constexpr int kStudioTips[P::kStudioButtonCount] = {208, 209, 210, 211, 212, 195};
constexpr int kExitTips[P::kExitButtonCount] = {183, 185};
}  // namespace

// Builds the list afresh on each call from where the pictures lie now. The order of the entries
// matters: HitTest and TooltipHitTest walk it from the front, so where two rectangles overlap the
// earlier one wins.
std::vector<CSongUI::CControlRect> CSongUI::ControlRects(int page) const {
    std::vector<CControlRect> out;
    auto add = [&](CControl control, int index, int entryNumber) {
        // A control whose picture is not there gets no entry, so it can be neither hit nor given a
        // tooltip, and callers need no null check of their own.
        if (const CGraphicDD* p = ControlPicture(entryNumber))
            out.push_back({control, index, p->dstRect});
    };
    auto addHelpQuit = [&]() {
        add(CControl::help, 0, P::kHelpQuit);
        add(CControl::quit, 0, P::kHelpQuit + 1);
    };
    switch (page) {
        case pageExit:
            // Exit buttons have two pictures each, highlighted first and normal second. The
            // rectangle comes from the normal one: button 1 uses kExitButtons + 3.
            for (int i = 0; i < P::kExitButtonCount; ++i)
                add(CControl::exitButton, i, P::kExitButtons + 2 * i + 1);
            break;
        case pageStudio:
            for (int i = 0; i < P::kStudioButtonCount; ++i)
                add(CControl::studioButton, i, P::kStudioButtons + i);
            addHelpQuit();
            break;
        case pageMenu:
            for (int i = 0; i < P::kMenuButtonCount; ++i)
                add(CControl::menuButton, i, P::kMenuButtons + i);
            addHelpQuit();
            break;
        // Any page other than the three above gets the controls of the mixing page.
        default:
            for (int i = 0; i < kPads; ++i) add(CControl::pad, i, P::kPads + i);
            for (int i = 0; i < P::kTransportCount; ++i)
                add(CControl::transport, i, P::kTransportButtons + i);
            for (int i = 0; i < P::kTrackControlCount; ++i)
                add(CControl::trackControl, i, P::kTrackControls + i);
            out.push_back(
                {CControl::leftMode, 0, layout::Shifted(layout::kLeftModeArea, offsetX, offsetY)});
            out.push_back({CControl::rightMode, 0,
                           layout::Shifted(layout::kRightModeArea, offsetX, offsetY)});
            for (int i = 0; i < P::kFxSlotCount; ++i) add(CControl::fxSlot, i, P::kFxSlots + i);
            addHelpQuit();
            // The panel comes after the effect slots, so a point that lies in both counts as the
            // slot.
            out.push_back(
                {CControl::fxPanel, 0, layout::Shifted(layout::kFxPanelArea, offsetX, offsetY)});
            break;
    }
    return out;
}

// Tests against the page passed in, not the page on screen. A point outside every rectangle gives
// a default CHit.
CSongUI::CHit CSongUI::HitTest(int page, int x, int y) const {
    for (const CControlRect& c : ControlRects(page))
        if (c.rect.Contains(x, y)) return {c.control, c.index};
    return {};
}

namespace {
// Gives -1 both when nothing is hit and when the first control at the point is of another kind,
// even if one of the wanted kind lies beneath it.
int IndexIn(const CSongUI& ui, int page, CSongUI::CControl control, int x, int y) {
    const CSongUI::CHit hit = ui.HitTest(page, x, y);
    return hit.control == control ? hit.index : -1;
}
}  // namespace

int CSongUI::HitPad(int x, int y) const {
    return IndexIn(*this, pageMixing, CControl::pad, x, y);
}
int CSongUI::HitTransport(int x, int y) const {
    return IndexIn(*this, pageMixing, CControl::transport, x, y);
}
int CSongUI::HitTrackControl(int x, int y) const {
    return IndexIn(*this, pageMixing, CControl::trackControl, x, y);
}
// Gives 0 for the left area, 1 for the right and -1 for neither. Each area has index 0 in the
// list, so the kind of control tells them apart, not the index.
int CSongUI::HitModeArea(int x, int y) const {
    const CHit hit = HitTest(pageMixing, x, y);
    return hit.control == CControl::leftMode ? 0 : hit.control == CControl::rightMode ? 1 : -1;
}
int CSongUI::HitFxSlot(int x, int y) const {
    return IndexIn(*this, pageMixing, CControl::fxSlot, x, y);
}
// Asks the picture itself instead of going through HitTest. No page is involved, and no control
// earlier in a page's list can take the point first.
bool CSongUI::HitHelp(int x, int y) const {
    const CGraphicDD* p = ControlPicture(P::kHelpQuit);
    return p && p->HitTest(x, y);
}
bool CSongUI::HitQuit(int x, int y) const {
    const CGraphicDD* p = ControlPicture(P::kHelpQuit + 1);
    return p && p->HitTest(x, y);
}
int CSongUI::HitMenuButton(int x, int y) const {
    return IndexIn(*this, pageMenu, CControl::menuButton, x, y);
}
int CSongUI::HitExitButton(int x, int y) const {
    return IndexIn(*this, pageExit, CControl::exitButton, x, y);
}
int CSongUI::HitStudioButton(int x, int y) const {
    return IndexIn(*this, pageStudio, CControl::studioButton, x, y);
}

// Looks a control up by kind and index. On false, rect keeps whatever the caller had in it.
bool CSongUI::ControlRect(int page, CControl control, int index, CRect& rect) const {
    for (const CControlRect& c : ControlRects(page))
        if (c.control == control && c.index == index) {
            rect = c.rect;
            return true;
        }
    return false;
}

// Works on the page on screen and clears hit first, so a false return leaves no text or anchor
// from an earlier call.
bool CSongUI::TooltipHitTest(int x, int y, CTooltipHit& hit) const {
    hit = {};
    for (const CControlRect& c : ControlRects(curPage)) {
        if (!c.rect.Contains(x, y)) continue;
        // Zero means that the case below has filled in the text itself, as the effect slots do.
        int stringId = 0;
        switch (c.control) {
            case CControl::transport:
                stringId = kTransportTips[c.index];
                break;
            case CControl::trackControl:
                // Controls 0 and 1 have fixed texts. 2 and 3 follow the left knob's mode and the
                // rest the right knob's: control 2 shows string 623 in left mode 1 and 614
                // otherwise.
                stringId = c.index == 0   ? 196
                           : c.index == 1 ? 197
                           : c.index < 4  ? (leftKnobMode == 1 ? 623 : 614)
                                          : (rightKnobMode == 1 ? 615 : 622);
                break;
            case CControl::leftMode:
                stringId = leftKnobMode == 1 ? 619 : 618;
                break;
            case CControl::rightMode:
                stringId = rightKnobMode == 1 ? 620 : 621;
                break;
            case CControl::fxSlot: {
                const CRealTimeDSPPresets& presets = FxPresets();
                hit.text = FormatStringById(613, presets.presetNames[size_t(c.index)].c_str());
                break;
            }
            case CControl::fxPanel:
                stringId = 617;
                break;
            case CControl::help:
                stringId = 183;
                break;
            case CControl::quit:
                stringId = 184;
                break;
            case CControl::exitButton:
                stringId = kExitTips[c.index];
                break;
            case CControl::studioButton:
                stringId = kStudioTips[c.index];
                break;
            default:
                // The search goes on here, so a later control under the same point can still
                // supply a tooltip.
                continue;  // pads and menu buttons have tooltips of their own or none
        }
        if (stringId) hit.text = LoadStringById(stringId);
        // Each kind of control has a block of 16 ids, so an index must stay below 16 to keep ids
        // distinct. A control of kind 2 with index 3 gets 100 + 32 + 3 = 135.
        hit.id = kTooltipIdBase + 16 * int(c.control) + c.index;
        hit.anchor = c.rect;
        hit.hasAnchor = true;
        return true;
    }
    return false;
}

// Redraws every exit button on each call, whether or not its look has changed. With the pointer on
// button 1, button 0 draws picture kExitButtons + 1 and button 1 draws kExitButtons + 2.
void CSongUI::TrackExitButtons(int x, int y) {
    if (curPage != pageExit) return;
    for (int i = 0; i < P::kExitButtonCount; ++i) {
        const CGraphicDD* normal = ControlPicture(P::kExitButtons + 2 * i + 1);
        // The area tested is that of the normal picture even while the highlighted one shows, so
        // highlighting cannot change which button is hit.
        const bool over = normal && normal->HitTest(x, y);
        DrawPicture(P::kExitButtons + 2 * i + (over ? 0 : 1));
    }
}

}  // namespace korvan
