// What the mixing, menu and exit pages' input asks of the screen object: the
// page shown, its hit tests, the knob modes, the pad lights, the panel, the
// pressed look of the buttons and the tooltip. The screen object answers
// through an adapter (CMixingScreenAdapter); tests give a stand-in.
// Coordinates are the client's. User-interface thread.
#pragma once

#include <string>

namespace korvan {

class CTrk;

class CMixingScreen {
  public:
    enum Page : int { pageMixing = 0, pageExit = 3, pageStudio = 4, pageMenu = 6 };
    enum Transport : int {
        stopButton,
        playButton,
        recordButton,
        openButton,
        saveButton,
        exportButton
    };
    enum TrackControl : int {
        loadControl,
        deleteControl,
        leftKnobLeft,
        leftKnobRight,
        rightKnobDown,
        rightKnobUp
    };
    enum ModeArea : int { leftModeArea, rightModeArea };
    // Pad light states of a pad that is not playing.
    static constexpr int kEmptyLight = 6, kLoadedLight = 7, kEmptySelected = 8, kLoadedSelected = 9;
    // Menu page buttons: the seven menu buttons, then help and quit.
    enum MenuButton : int {
        newMixButton,
        openMixButton,
        saveMixButton,
        exportMenuButton,
        optionsButton,
        mixingStudioButton,
        recordingStudioButton,
        menuHelpButton,
        menuQuitButton
    };

    virtual ~CMixingScreen() = default;

    // ---- pages ----
    virtual int CurPage() const = 0;
    virtual bool ShowsHelp() const = 0;
    virtual void DrawMixingPage(bool help) = 0;
    virtual void DrawExitPage(bool help) = 0;
    virtual void DrawMenuPage() = 0;

    // ---- hit tests: -1 (false) for nothing ----
    virtual int HitTransport(int x, int y) const = 0;
    virtual int HitPad(int x, int y) const = 0;
    virtual int HitTrackControl(int x, int y) const = 0;
    virtual int HitModeArea(int x, int y) const = 0;
    virtual int HitFxSlot(int x, int y) const = 0;
    virtual bool HitHelp(int x, int y) const = 0;
    virtual bool HitQuit(int x, int y) const = 0;
    // With `forTooltip` the two studio buttons count only well inside their pictures.
    virtual int HitMenuButton(int x, int y, bool forTooltip) const = 0;
    virtual int HitExitButton(int x, int y) const = 0;

    // ---- pressed and lit looks ----
    virtual void LightTransportButton(int button) = 0;
    virtual void ReleaseTransportButton(int button) = 0;
    virtual void ShowTrackControlPressed(int control, bool pressed) = 0;
    virtual void ShowMenuButtonPressed(int button, bool pressed) = 0;
    // The exit page lights the button the mouse is over (-1: none).
    virtual void HighlightExitButton(int button) = 0;

    // ---- knob modes: left 0 pan, 1 tempo; right 0 volume, 1 pitch ----
    virtual int LeftKnobMode() const = 0;
    virtual void SetLeftKnobMode(int mode) = 0;
    virtual int RightKnobMode() const = 0;
    virtual void SetRightKnobMode(int mode) = 0;

    // ---- pad lights and panel ----
    virtual void SetPadLight(int pad, int state) = 0;
    virtual void SetPanel(int pan, int pitch, int volume, int tempo, const std::string& mixName,
                          const std::string& trackName) = 0;
    virtual void DrawPanel() = 0;
    virtual void ShowTrack(const CTrk* track) = 0;
    virtual void ShowMixName(const std::string& name) = 0;
    virtual void ShowTempo(int bpm) = 0;
    virtual void ShowPan(int pan) = 0;
    virtual void ShowVolume(int volume) = 0;
    virtual void ShowPitch(int pitch) = 0;

    // ---- tooltip ----
    virtual void HideTooltip() = 0;
    // The tooltip of whatever control is under the point on the page shown
    // (hidden when there is none).
    virtual void HoverTooltip(int x, int y) = 0;
    // A text anchored on pad `pad`, or on menu button `button`.
    virtual void ShowPadTooltip(int pad, const std::string& text) = 0;
    virtual void ShowMenuTooltip(int button, const std::string& text) = 0;
};

}  // namespace korvan
