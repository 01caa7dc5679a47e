// The application state for the whole run and its life: start-up in its
// fixed order (window, user-interface pool with the screen object, settings,
// synthesiser, audio probe, effect presets, display and pictures, real-time
// effects, mixer), the init message that makes the first song, NewMix, the
// screen rebuild and the teardown in its fixed order. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Mains/first_run_help.h"
#include "Mains/mix_commands.h"
#include "Mains/studio_screen.h"
#include "platform/window_messages.h"

namespace korvan {

class CAudioOutput;
class CDialogHost;
class CDialogMessagePresenter;
class CInstanceLock;
class CEditHistory;
class CMixRecovery;
class CPerformance;
class CPresetSongEffects;
class CSong;
class CStudioShell;
class CSynth;
class CVGlobal;

// Makes the screen object for `window`; called with the user-interface pool
// current, so a pool-placed screen object lands in it.
using CScreenFactory = std::function<std::unique_ptr<CStudioScreen>(CMainWindow& window)>;

// How the studio window opens.
struct CStudioWindowOptions {
    bool fullScreen = false;
    bool hidden = false;
};

class CKorvanApp : private CMixScreen {
  public:
    static constexpr uint32_t kUiPoolBytes = 524288;
    static constexpr uint32_t kSongPoolBytes = 262144;
    static constexpr uint32_t kMinimumRamMB = 15;
    static constexpr int kFirstTrackShown = 6;
    static constexpr int kTooltipTimer = 5;
    static constexpr int kNoTrack = 17;
    static constexpr int kNoTooltip = 26;

    explicit CKorvanApp(CScreenFactory screenFactory);
    ~CKorvanApp() override;
    CKorvanApp(const CKorvanApp&) = delete;
    CKorvanApp& operator=(const CKorvanApp&) = delete;

    // Start-up up to the posted init message; false when it failed, after
    // its message (the process then ends with exit code 1). `mixPath` is the
    // mix named on the command line ("" for none).
    bool StartUp(const std::string& mixPath, const CStudioWindowOptions& windowOptions = {});

    // WM_CREATE: the init message gets its number.
    void RegisterInitMessage();
    // The init message: the first song, the level tables, `uiReady`. 0 when
    // the program is to quit.
    int HandleInitMessage();
    // Creates or resets the song; 1 on success.
    int NewMix(int redraw);
    // Alt+T: a new screen object with its display and pictures, unless the
    // song plays.
    void RebuildScreen();
    // WM_CLOSE: everything goes in its fixed order and the quit message is
    // posted. Runs once; later calls do nothing.
    void Teardown();
    // One idle step of the main loop: the song's update and the picture's
    // presentation. Returns 1.
    int IdleStep();
    // How long the main loop may sleep after an idle step when no message
    // comes: 1 ms while the song plays or rings out or a track preview plays,
    // until the next refresh while a changed picture waits to be shown, else
    // `kWaitLong` (nothing is due).
    uint32_t IdleWaitMs() const;
    // The first-run help, once per process.
    void RunFirstRunHelp();
    // What happens after the loop: the help page when the exit page asked.
    void AfterMainLoop();

    // The long-lived objects.
    CMainWindow* MainWindow() const { return mainWindow.get(); }
    CStudioScreen* SongUI() const { return songUI.get(); }
    CSong* Song() const;
    CMixCommands* MixCommands() const { return mixCommands.get(); }
    // The undo history of the song's edits, and the copy kept for a crash.
    CEditHistory* Edits() const { return edits.get(); }
    CMixRecovery* Recovery() const { return recovery.get(); }
    // At start-up: a copy left by a run that did not end cleanly is offered back.
    void OfferRecoveredMix();
    // What the file commands and the track finder ask of the screen.
    CMixScreen* MixScreen() { return this; }
    CSynth* Synth() const { return synth.get(); }
    CPerformance* PerfSettings() const { return perfSettings.get(); }
    CVGlobal* UiPool() const { return uiPool.get(); }
    CDialogHost* DialogHost() const { return dialogHost.get(); }
    // What the pages' input asks of the application.
    CStudioShell* Shell() const { return shell.get(); }
    uint32_t InitMessage() const { return initMessage; }
    bool TornDown() const { return tornDown; }
    // The exit code of a start-up that failed: 1, so that a script sees the
    // studio refused to start (the message said why).
    int StartUpExitCode() const { return startUpExitCode; }

    // Closes the mixer and opens it again with the values in force: the
    // driver, the voices, the rate and the mixing path (message 437 when it
    // will not open).
    void ReopenMixer();
    // The recording studio takes the sound card: playback stops, the output
    // closes, the mixing path goes back to the plain one and the mixer closes.
    void CloseMixerForStudio();
    // Stops playback as switching away does: the synthesiser's voices and
    // the song's playing flag.
    void StopPlayback();
    // The song holds at least one track.
    bool OpenMixHasTracks() const;
    // Redraws the page shown; `sameVariant` keeps its help picture.
    void RedrawPage(bool sameVariant);

    // Process-wide flags and values of the shell.
    int32_t uiCreated = 0;
    int32_t firstRunPending = 1;
    int32_t openMenuPageOnExit = 0;
    int32_t fileDialogOpen = 0;
    int32_t enhancedKeyboard = 0;
    uint32_t ramMB = 0;
    uint16_t trackDataWarnMB = 0;
    int32_t currentTrack = kNoTrack;
    int32_t tooltipState = kNoTooltip;
    CHelpFlags helpFlags;
    std::string cmdLineMix;
    uint32_t startTime = 0;

    // Folders and file names, built from the program folder.
    std::string defaultMixName = "demo.mix";
    std::string driversFolder = "Drivers/";
    std::string progDir;
    std::string tracksFolder;
    std::string mixesFolder;
    std::string effectsFolder;
    std::string waveTracksFolder;
    std::string exportFolder;
    std::string preferencesFile;
    std::string defaultPerfFile;
    std::string helpFile;
    std::string tempWaveFile = "temp.wav";
    std::string tempTrackFile = "temp.trk";

    // Opens the template mix for the first-run help (the studio's Open Mix).
    std::function<void()> openTemplateMix;
    // Called first thing in the teardown, while the song is still there (debug dumps).
    std::function<void()> beforeTeardown;
    // Called when a dialog frame was shown (debug runs end boxes with it).
    std::function<void(int frame)> dialogFrameHook;
    // Sees the pages' input and paint messages first (the MIDI controllers'
    // learn); true when it took the message.
    std::function<bool(uint32_t message, WPARAM wParam, LPARAM lParam)> inputFilter;

  private:
    // Application initialisation: the settings objects, folders, preferences,
    // audio probe, keyboard and effect presets.
    void InitApplication();
    bool CreateScreen();
    bool LoadScreen();
    void InstallBoxes();
    void RemoveBoxes();
    void DecideRealTimeEffects();
    void OpenMixer();
    void DestroyScreen();
    void ReleaseAll();

    // CMixScreen: what the file commands ask of the screen.
    bool UiCreated() const override { return uiCreated != 0; }
    bool ShowsMixingPage() const override;
    void ResetMixingPage() override;
    void SetPanel(int pan, int pitch, int volume, float tempo, const std::string& mixName,
                  const std::string& trackName) override;
    void RedrawPanel() override;
    void SetWaitCursor(bool on) override;
    void ShowLoadingTrack(const std::string& name) override;
    void EndProgress() override;
    void ConnectSong(CSong& song) override;

    CScreenFactory screenFactory;
    std::unique_ptr<CMainWindow> mainWindow;
    std::unique_ptr<CStudioShell> shell;
    uint32_t initMessage = 0;
    std::unique_ptr<CVGlobal> uiPool;
    std::unique_ptr<CStudioScreen> songUI;
    std::unique_ptr<CSynth> synth;
    std::unique_ptr<CAudioOutput> output;
    std::unique_ptr<CPerformance> perfSettings;
    std::unique_ptr<CPresetSongEffects> songEffects;
    // They outlive the mix commands, which tell them of each song.
    std::unique_ptr<CEditHistory> edits;
    std::unique_ptr<CMixRecovery> recovery;
    // The song and its pool.
    std::unique_ptr<CMixCommands> mixCommands;
    std::unique_ptr<CDialogHost> dialogHost;
    std::unique_ptr<CDialogMessagePresenter> boxes;
    // The presets box went to stderr before the boxes existed.
    bool presetsMissingUnseen = false;
    // Held from the first data file opened to the end of the run.
    std::unique_ptr<CInstanceLock> instanceLock;
    bool mixerOpen = false;
    bool tornDown = false;
    int startUpExitCode = 1;
};

}  // namespace korvan
