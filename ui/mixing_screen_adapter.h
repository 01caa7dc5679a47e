// The screen object as the mixing, menu and exit pages' input sees it: each
// call goes to the CSongUI it wraps; the few the input needs in other terms
// (menu page help and quit, the studio buttons' tooltip areas, the tooltip
// of a pad) are worked out here. User-interface thread.
#pragma once

#include <functional>
#include <string>

#include "platform/display_surface.h"
#include "ui/mixing_screen.h"

namespace korvan {

class CSongUI;

class CMixingScreenAdapter : public CMixingScreen {
  public:
    // The tooltip ids of pads and menu buttons, apart from the screen's own.
    static constexpr int kPadTooltipBase = 900;
    static constexpr int kMenuTooltipBase = 950;
    // The studio buttons of the menu page show their tooltips only this far inside.
    static constexpr int kStudioTooltipInset = 40;

    explicit CMixingScreenAdapter(CSongUI& ui) : ui_(ui) {}

    // Called after every drawing of the mixing page (what is painted over it
    // goes back on).
    void SetMixingPageDrawn(std::function<void()> hook) { mixingPageDrawn_ = std::move(hook); }

    int CurPage() const override;
    bool ShowsHelp() const override;
    void DrawMixingPage(bool help) override;
    void DrawExitPage(bool help) override;
    void DrawMenuPage() override;

    int HitTransport(int x, int y) const override;
    int HitPad(int x, int y) const override;
    int HitTrackControl(int x, int y) const override;
    int HitModeArea(int x, int y) const override;
    int HitFxSlot(int x, int y) const override;
    bool HitHelp(int x, int y) const override;
    bool HitQuit(int x, int y) const override;
    int HitMenuButton(int x, int y, bool forTooltip) const override;
    int HitExitButton(int x, int y) const override;

    void LightTransportButton(int button) override;
    void ReleaseTransportButton(int button) override;
    void ShowTrackControlPressed(int control, bool pressed) override;
    void ShowMenuButtonPressed(int button, bool pressed) override;
    void HighlightExitButton(int button) override;

    int LeftKnobMode() const override;
    void SetLeftKnobMode(int mode) override;
    int RightKnobMode() const override;
    void SetRightKnobMode(int mode) override;

    void SetPadLight(int pad, int state) override;
    void SetPanel(int pan, int pitch, int volume, int tempo, const std::string& mixName,
                  const std::string& trackName) override;
    void DrawPanel() override;
    void ShowTrack(const CTrk* track) override;
    void ShowMixName(const std::string& name) override;
    void ShowTempo(int bpm) override;
    void ShowPan(int pan) override;
    void ShowVolume(int volume) override;
    void ShowPitch(int pitch) override;

    void HideTooltip() override;
    void HoverTooltip(int x, int y) override;
    void ShowPadTooltip(int pad, const std::string& text) override;
    void ShowMenuTooltip(int button, const std::string& text) override;

  private:
    // Starts the tooltip `id` unless it is the one set already.
    void StartTooltip(int id, const std::string& text, const CRect* anchor);

    CSongUI& ui_;
    std::function<void()> mixingPageDrawn_;
};

}  // namespace korvan
