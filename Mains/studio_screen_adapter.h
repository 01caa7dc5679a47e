// The studio's screen object behind the shell's screen interface: the
// display bound to the main window and the CSongUI that draws on it. The
// whole adapter is placed in the user-interface pool with the screen object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Mains/file_commands.h"
#include "Mains/recording_studio_view.h"
#include "Mains/studio_screen.h"
#include "platform/display_surface.h"
#include "platform/v_global.h"
#include "ui/menu_page_input.h"
#include "ui/mixing_input.h"
#include "ui/mixing_screen_adapter.h"
#include "ui/song_ui.h"

struct SDL_Cursor;

namespace korvan {

class CMainWindow;

class CStudioScreenAdapter : public CStudioScreen, public CFileCommandsScreen, public CPoolPlaced {
  public:
    // `splashWait` replaces the splash hold (null: the hold presents the
    // splash and keeps the window's events moving).
    CStudioScreenAdapter(CMainWindow& window,
                         std::function<void(uint32_t ms)> splashWait = nullptr);
    ~CStudioScreenAdapter() override;

    CSongUI& SongUI() { return songUI; }
    // The mixing page's input while a shell is attached, else null.
    CMixingInput* MixingInput() { return mixingInput_.get(); }
    // The mixing page's hit tests, knob modes and tooltips.
    CMixingScreenAdapter& MixingScreen() { return mixingScreen_; }

    int InitDisplay() override;
    int OpenDataFile() override;
    int LoadGraphics() override;
    int RestoreGraphics() override;
    void RestoreSplashIfLost() override;
    void ReleaseDisplay() override;
    void ReleaseDataFile() override;
    CDisplay* Display() override;
    CSongScreen* SongScreen() override { return &songUI; }
    void SetSong(CSong* song) override { songUI.SetSong(song); }
    CFileCommandsScreen* FileCommandsScreen() override { return this; }
    int CurPage() const override { return songUI.curPage; }
    bool ShowsHelp() const override { return songUI.mixingHelpShown; }
    void DrawMixingPage(bool help) override;
    void DrawExitPage(bool help) override { songUI.DrawExitPage(help); }
    void DrawStudioPage(bool help) override { songUI.DrawStudioPage(help); }
    void DrawMenuPage() override { songUI.DrawMenuPage(); }
    void SetPanel(int pan, int pitch, int volume, int tempo, const std::string& mixName,
                  const std::string& trackName) override;
    void DrawPanel() override { songUI.DrawPanel(); }
    void ShowMixName(const std::string& name) override { songUI.ShowMixName(name); }
    void ShowTempo(int bpm) override { songUI.ShowTempo(bpm); }
    void ShowStatus(const std::string& text) override { songUI.ShowStatus(text); }
    void ShowLoadingTrack(const std::string& name) override;
    void EndProgress() override { songUI.EndProgress(); }
    void ShowProgressText(const std::string& text) override {
        songUI.ShowStatus(text);
        songUI.Present();
    }
    void SetWaitCursor(bool on) override;
    void ShowTooltip() override;
    void DropFile(const std::string& path, int x, int y) override;
    LRESULT HandlePageMessage(uint32_t message, WPARAM wParam, LPARAM lParam,
                              bool& handled) override;
    void AttachShell(CStudioShell* shell) override;
    CStudioPageView* StudioPage() override { return &studioPage_; }

    // CFileCommandsScreen
    bool ShowsMixingOrMenuPage() const override;
    void ResetPage() override;
    void RepaintMainWindow() override;

  private:
    CMainWindow& window_;
    CDisplay display_;
    CSongUI songUI;
    bool displayOpen_ = false;
    SDL_Cursor* waitCursor_ = nullptr;
    SDL_Cursor* arrowCursor_ = nullptr;
    CMixingScreenAdapter mixingScreen_{songUI};
    CSongUIStudioPage studioPage_{songUI};
    CStudioShell* shell_ = nullptr;
    std::unique_ptr<CMixingInput> mixingInput_;
    std::unique_ptr<CMenuPageInput> menuInput_;
};

// The factory the studio starts with.
std::unique_ptr<CStudioScreen> MakeStudioScreenAdapter(CMainWindow& window,
                                                       std::function<void(uint32_t ms)> splashWait);

}  // namespace korvan
