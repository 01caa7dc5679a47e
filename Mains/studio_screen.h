// What the application shell asks of the screen object: set up the display,
// load the pictures, draw the pages, show the panel and the title line, and
// take the input of the page shown. The studio's screen object answers it
// through a thin adapter; tests give a stand-in that draws nothing.
// User-interface thread only.
#pragma once

#include <string>

#include "platform/window_messages.h"

namespace korvan {

class CDisplay;
class CFileCommandsScreen;
class CSong;
class CSongScreen;
class CStudioPageView;
class CStudioShell;

class CStudioScreen {
  public:
    // Pages as the screen counts them.
    enum Page : int {
        pageMixing = 0,
        pageExit = 3,
        pageStudio = 4,
        pageMenu = 6,
        pageNone = 7,
    };

    virtual ~CStudioScreen() = default;

    // 0 on success, else an error code (the shell shows its message).
    virtual int InitDisplay() = 0;
    // 0 on success; the screen has shown why not (237, 101 or 111).
    virtual int OpenDataFile() = 0;
    // 0 on success. Shows the splash picture while the rest loads.
    virtual int LoadGraphics() = 0;
    // 1 when every lost picture came back.
    virtual int RestoreGraphics() = 0;
    virtual void RestoreSplashIfLost() = 0;
    // Releases the display objects (before destruction or a rebuild).
    virtual void ReleaseDisplay() = 0;
    // Drops the loaded entries of the data file.
    virtual void ReleaseDataFile() = 0;

    // The display the pages are presented on; null before InitDisplay.
    virtual CDisplay* Display() = 0;
    // What the song calls back while it plays.
    virtual CSongScreen* SongScreen() = 0;
    // The song the pages draw from (null: none, before a song is replaced).
    virtual void SetSong(CSong* song) { (void)song; }
    // What the file commands show on the page (null: nothing).
    virtual CFileCommandsScreen* FileCommandsScreen() { return nullptr; }

    virtual int CurPage() const = 0;
    // The page shown carries its help picture.
    virtual bool ShowsHelp() const = 0;
    virtual void DrawMixingPage(bool help) = 0;
    virtual void DrawExitPage(bool help) = 0;
    virtual void DrawStudioPage(bool help) = 0;
    virtual void DrawMenuPage() = 0;

    // Panel values (stored only) and their drawing.
    virtual void SetPanel(int pan, int pitch, int volume, int tempo, const std::string& mixName,
                          const std::string& trackName) = 0;
    virtual void DrawPanel() = 0;
    virtual void ShowMixName(const std::string& name) = 0;
    virtual void ShowTempo(int bpm) = 0;
    // A status or progress text on the title line.
    virtual void ShowStatus(const std::string& text) = 0;
    virtual void ShowLoadingTrack(const std::string& name) = 0;
    virtual void EndProgress() = 0;
    // A progress text on the title line, put on the screen at once (a long
    // operation shows it while the main loop waits).
    virtual void ShowProgressText(const std::string& text) { ShowStatus(text); }
    virtual void SetWaitCursor(bool on) = 0;
    // Timer 5: the tooltip waiting to be shown.
    virtual void ShowTooltip() = 0;

    // An input, paint or timer message for the handler of the page shown
    // (the mixing page also serves the exit page). `handled` false leaves it
    // to default processing.
    virtual LRESULT HandlePageMessage(uint32_t message, WPARAM wParam, LPARAM lParam,
                                      bool& handled) = 0;

    // A file dropped on the window at (x, y) of the picture; the page shown
    // decides what it does.
    virtual void DropFile(const std::string& path, int x, int y) {
        (void)path;
        (void)x;
        (void)y;
    }

    // The shell the pages' input works with (null: input is left alone).
    virtual void AttachShell(CStudioShell* shell) { (void)shell; }
    // The recording studio page's buttons and meters (null: nothing is drawn).
    virtual CStudioPageView* StudioPage() { return nullptr; }
};

}  // namespace korvan
