#include "Mains/korvan_app.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "Engine/edit_history.h"
#include "Engine/performance.h"
#include "Engine/real_time_dsp.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/song.h"
#include "Engine/synth.h"
#include "Engine/track_preview.h"
#include "Mains/mix_recovery.h"
#include "Mains/object_file.h"
#include "Mains/preferences.h"
#include "Mains/preset_song_effects.h"
#include "Mains/studio_shell.h"
#include "Mains/window_choice.h"
#include "Mains/window_procedure.h"
#include "platform/audio_output.h"
#include "platform/dialog_host.h"
#include "platform/dialog_message_boxes.h"
#include "platform/display_surface.h"
#include "platform/file.h"
#include "platform/level_tables.h"
#include "platform/message_box.h"
#include "platform/mixer.h"
#include "platform/paths.h"
#include "platform/process_settings.h"
#include "platform/string_table.h"
#include "platform/user_folders.h"
#include "platform/v_global.h"

extern char** environ;

namespace korvan {

namespace {

constexpr int kMsgNoGraphics = 25;
constexpr int kMsgNoMemory = 26;
constexpr int kMsgAskSaveMix = 50;
constexpr int kMsgDisplay = 100;
constexpr int kMsgDataFile = 101;
constexpr int kMsgLowMemory = 102;
constexpr int kMsgUnsupportedDepth = 170;
constexpr int kMsgDataFileShared = 237;
constexpr int kMsgMixNotLoaded = 106;
constexpr int kMsgNoEmptyMix = 107;
constexpr int kMsgNoTrackLoaded = 231;
constexpr int kMsgLoadingMixFile = 235;
constexpr int kMsgMixer = 437;
constexpr int kMsgExitPage = 457;
constexpr int kMsgNoStreamingSimd = 462;

constexpr int kPanelPan = 63;
constexpr int kPanelPitch = 0;
constexpr int kPanelVolume = 75;
constexpr double kSilenceLevel = 0.15;
constexpr double kSilenceTime = 0.035;
constexpr int kKeyboardTypeEnhanced = 4;

const char kPresetsMissing[] = "One or more preset Real Time Effects files are missing.";
const char kEnableFxFile[] = "EnableFX.txt";

// Physical memory in whole megabytes, or 0 when the system does not tell: 2097152 pages of 4096
// bytes give 8192. The product is formed in 64 bits because it no longer fits 32 bits from 4 GB
// up.
uint32_t MeasureRamMB() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return uint32_t((uint64_t(pages) * uint64_t(pageSize)) >> 20);
}

// Every keyboard this platform knows has the enhanced layout.
int KeyboardType() {
    return kKeyboardTypeEnhanced;
}

// The mix named on the command line, with the quotes a shell left on it
// removed, made absolute before the program folder becomes the current one.
std::string CommandLineMix(const std::string& argument) {
    std::string path = argument;
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    // An empty name has to stay empty, because HandleInitMessage takes any other for a mix to
    // open. A path that cannot be made absolute is handed on as given.
    if (path.empty()) return path;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// Opens `target` with the desktop's "open"; the program is not waited for.
void OpenWithDesktop(const std::string& target) {
    const char* argv[] = {"xdg-open", target.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv),
                       environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, WNOHANG);
    }
}

}  // namespace

CKorvanApp::CKorvanApp(CScreenFactory factory) : screenFactory(std::move(factory)) {}

CKorvanApp::~CKorvanApp() {
    ReleaseAll();
}

CSong* CKorvanApp::Song() const {
    return mixCommands ? mixCommands->Song() : nullptr;
}

bool CKorvanApp::StartUp(const std::string& mixPath, const CStudioWindowOptions& windowOptions) {
    CProcessSettings& settings = GetProcessSettings();
    settings.uiReady = 0;

    mainWindow = std::make_unique<CMainWindow>();
    mainWindow->SetWindowProc([this](uint32_t message, WPARAM wParam, LPARAM lParam) {
        return TopWindowProc(*this, message, wParam, lParam);
    });
    CMainWindow::CCreateParams params;
    params.title = "Korvan Studio";
    // The size and full-screen choice the user left, else a window that
    // fits the desktop.
    const CWindowChoice kept = CWindowChoice::Read(params.logicalWidth, params.logicalHeight);
    params.fitDesktop = true;
    params.windowWidth = kept.width;
    params.windowHeight = kept.height;
    params.fullScreen = windowOptions.fullScreen || kept.fullScreen;
    params.hidden = windowOptions.hidden;
    if (!mainWindow->Create(params)) {
        std::fprintf(stderr, "korvan: the studio needs a display, and none could be opened (%s)\n",
                     mainWindow->Error().c_str());
        mainWindow.reset();
        return false;
    }
    // A signal's close keeps the copy of a changed mix for the next start.
    NoteTerminationSignals();

    // The program folder is where everything relative is looked for.
    cmdLineMix = CommandLineMix(mixPath);
    progDir = ProgDir();
    if (::chdir(progDir.c_str()) != 0) ShowInfo(progDir);

    uiPool = std::make_unique<CVGlobal>();
    if (!uiPool->ReserveMemoryPool(kUiPoolBytes)) {
        ShowErrorById(kMsgNoMemory);
        uiPool.reset();
        return false;
    }
    shell = std::make_unique<CStudioShell>(*this);
    if (!openTemplateMix)
        openTemplateMix = [this] {
            // A mix with tracks already open (the studio started on it) is
            // shown as it is; only an empty mix asks for one.
            if (OpenMixHasTracks()) {
                songUI->DrawMixingPage(false);
                songUI->ShowMixName(mixCommands->MixDisplayName());
                return;
            }
            if (shell) shell->OpenMix();
        };
    if (!CreateScreen()) return false;

    InitApplication();

    if (!LoadScreen()) return false;
    uiCreated = 1;
    songUI->RestoreSplashIfLost();
    songUI->DrawMixingPage(false);

    DecideRealTimeEffects();
    OpenMixer();

    mainWindow->PostMessage(initMessage);
    startTime = mainWindow->Now();
    return true;
}

bool CKorvanApp::CreateScreen() {
    CCurrentPoolScope scope(uiPool.get());
    songUI = screenFactory ? screenFactory(*mainWindow) : nullptr;
    if (!songUI) {
        ShowErrorById(kMsgNoMemory);
        return false;
    }
    songUI->AttachShell(shell.get());
    return true;
}

// The display, the data file and the pictures, with their messages.
bool CKorvanApp::LoadScreen() {
    const int display = songUI->InitDisplay();
    // The screen has said which depths it needs.
    if (display == kMsgUnsupportedDepth) return false;
    if (display != 0) {
        ShowErrorById(kMsgDisplay);
        return false;
    }
    // One studio per user, whoever else runs one from the same program
    // folder; a lock that cannot be made at all does not stop the studio.
    if (!instanceLock) instanceLock = std::make_unique<CInstanceLock>();
    if (instanceLock->Acquire() == CInstanceLock::heldElsewhere) {
        ShowErrorById(kMsgDataFileShared);
        return false;
    }
    // The screen names an unopened data file itself; a damaged one gets the
    // general message after its own.
    const int dataFile = songUI->OpenDataFile();
    if (dataFile == kMsgDataFile || dataFile == kMsgDataFileShared) return false;
    if (dataFile != 0 || songUI->LoadGraphics() != 0) {
        ShowErrorById(kMsgDataFile);
        return false;
    }
    // Boxes become dialogs once there is a page to show them over; a studio
    // that cannot get that far says why on stderr and never waits for an
    // answer nobody can give.
    InstallBoxes();
    if (boxes && presetsMissingUnseen) ShowInfo(kPresetsMissing);
    presetsMissingUnseen = false;
    return true;
}

void CKorvanApp::InstallBoxes() {
    CDisplay* display = songUI->Display();
    // Without an open display no presenter is installed. The host is given the renderer and a
    // function holding the bare display pointer, so RemoveBoxes has to run before the screen is
    // destroyed.
    if (!display || !display->IsOpen()) return;
    dialogHost = std::make_unique<CDialogHost>(mainWindow.get(), display->Renderer(),
                                               [display] { return display->RenderFrame(); });
    dialogHost->SetFrameHook([this](int frame) {
        if (dialogFrameHook) dialogFrameHook(frame);
    });
    boxes = std::make_unique<CDialogMessagePresenter>(*dialogHost);
    boxes->Install();
}

void CKorvanApp::RemoveBoxes() {
    if (boxes) boxes->Uninstall();
    boxes.reset();
    dialogHost.reset();
}

void CKorvanApp::InitApplication() {
    CProcessSettings& settings = GetProcessSettings();
    defaultMixName = "demo.mix";
    currentTrack = kNoTrack;

    perfSettings = std::make_unique<CPerformance>();
    synth = std::make_unique<CSynth>();
    output = std::make_unique<CAudioOutput>(synth->outputOpen, synth->driverIsWave,
                                            synth->driverIsAsio, synth->lastFillTime);
    output->SetMainWindow(mainWindow.get());
    songEffects = std::make_unique<CPresetSongEffects>(FxPresets());
    mixCommands = std::make_unique<CMixCommands>();
    mixCommands->SetScreen(this);
    mixCommands->SetSongPoolBytes(kSongPoolBytes);
    edits = std::make_unique<CEditHistory>();
    recovery = std::make_unique<CMixRecovery>(*mixCommands);
    mixCommands->beforeSongGoes = [this] { edits->Detach(); };
    mixCommands->afterSongCame = [this] { edits->Attach(Song(), &FxPresets()); };
    mixCommands->afterSave = [this] {
        edits->MarkSaved();
        recovery->Remove();
    };

    settings.songLoaded = 0;
    uiCreated = 0;
    settings.use44k = 1;
    tooltipState = kNoTooltip;
    ramMB = MeasureRamMB();

    tracksFolder = progDir + "Tracks/";
    mixesFolder = progDir + "Mixes/";
    effectsFolder = progDir + "Effects/";
    waveTracksFolder = progDir + "Tracks/Wav/";
    exportFolder = UserExportFolder();
    preferencesFile = PreferencesFilePath(progDir);
    defaultPerfFile = PerformanceSavePath(progDir, "default.pfm");

    std::string storedMixes;
    LoadPreferences(progDir, storedMixes);
    // The values in force now are what the object carries for the dialogs.
    perfSettings->Capture(settings);
    if (!storedMixes.empty()) mixesFolder = NormalisePath(storedMixes);
    mixCommands->mixFolder = mixesFolder;

    if (!PerfSettingsLoaded() && output->ProbeAudioDriver()) {
        // The file records the driver that worked, so the next start uses it
        // without probing again.
        perfSettings->Capture(settings);
        SaveObjectFile(defaultPerfFile, *perfSettings);
    }

    helpFile = progDir + "Korvan.hlp";
    // Temporary files are the user's, away from a shared program folder.
    const std::string temporary = UserRuntimeFolder();
    tempWaveFile = temporary + "temp.wav";
    tempTrackFile = temporary + "temp.trk";

    if (KeyboardType() == kKeyboardTypeEnhanced) {
        enhancedKeyboard = 1;
        mainWindow->SetKeyToggled(VK_NUMLOCK, true);
    } else {
        enhancedKeyboard = 0;
    }

    // Loading selects preset 0.
    if (!FxPresets().LoadAllPresets()) {
        ShowInfo(kPresetsMissing);
        // Said on stderr before the studio's boxes exist: shown again in one.
        presetsMissingUnseen = !MessagePresenterInstalled();
    }
}

// The effects become available when the processor has streaming SIMD or when EnableFX.txt can be
// opened; its content is not read. fxForced is set whenever the file is there, even on a processor
// that passes by itself.
void CKorvanApp::DecideRealTimeEffects() {
    CProcessSettings& settings = GetProcessSettings();
    CDiskFile probe;
    const bool forced = probe.Open(progDir + kEnableFxFile, CDiskFile::modeRead);
    if (forced) probe.Close();
    if (ProcessorHasStreamingSimd() || forced) {
        settings.fxAvailable = 1;
        if (forced) settings.fxForced = 1;
    } else {
        ShowInfo(LoadStringById(kMsgNoStreamingSimd));
    }
}

void CKorvanApp::OpenMixer() {
    const CProcessSettings& settings = GetProcessSettings();
    output->SetDriver(settings.audioDriver);
    MixerOpen(settings.maxVoices & 0xFF, settings.use44k ? kMixerRate : kMixerHalfRate);
    mixerOpen = true;
    if (MixerError() > 256) ShowErrorById(kMsgMixer);
    if (settings.mmxEnabled == 1)
        MixerEnableMMX();
    else
        MixerDisableMMX();
}

void CKorvanApp::ReopenMixer() {
    // The dialogs come up while the song is stopped; should one play, it
    // stops, since its voices go with the mixer. A stream still open from
    // the last playback would be filled by a mixer that no longer has it.
    StopPlayback();
    if (CSong* song = Song()) song->EndRingOut();
    if (output) output->CloseOutput();
    if (mixerOpen) MixerClose();
    OpenMixer();
}

void CKorvanApp::CloseMixerForStudio() {
    StopPlayback();
    if (output) output->CloseOutput();
    if (mixerOpen) {
        MixerDisableMMX();
        MixerClose();
    }
    mixerOpen = false;
}

int CKorvanApp::HandleInitMessage() {
    CProcessSettings& settings = GetProcessSettings();
    if (ramMB < kMinimumRamMB && !AskYesNoById(kMsgLowMemory)) return 0;
    trackDataWarnMB = uint16_t(ramMB * 0.5);
    [[maybe_unused]] const int changed = ::chdir(progDir.c_str());

    if (!cmdLineMix.empty()) {
        NewMix(0);
        songUI->DrawMixingPage(false);
        songUI->ShowStatus(LoadStringById(kMsgLoadingMixFile));
        if (!mixCommands->OpenFileByType(cmdLineMix))
            ShowInfo(LoadStringById(kMsgMixNotLoaded) + cmdLineMix);
    } else {
        if (!NewMix(0)) {
            ShowErrorById(kMsgNoEmptyMix);
            return 0;
        }
        songUI->DrawMixingPage(false);
    }

    settings.silenceLevel = kSilenceLevel;
    settings.silenceTime = kSilenceTime;
    GetLevelTables();
    settings.uiReady = 1;
    OfferRecoveredMix();
    return 1;
}

void CKorvanApp::OfferRecoveredMix() {
    CRecoveryInfo info;
    if (!recovery || !recovery->Pending(info)) return;
    if (!AskYesNo(CMixRecovery::Question(info))) {
        recovery->Remove();
        return;
    }
    if (!recovery->Restore(info)) return;
    // The copy is no saved state: undoing never reaches an unchanged mix.
    edits->Attach(Song(), &FxPresets());
    edits->ForgetSaved();
    if (songUI) {
        songUI->DrawMixingPage(false);
        songUI->ShowMixName(mixCommands->MixDisplayName());
        if (CSong* song = Song()) songUI->ShowTempo(int(song->tempo));
    }
}

int CKorvanApp::NewMix(int redraw) {
    CProcessSettings& settings = GetProcessSettings();
    if (!uiCreated) {
        ShowErrorById(kMsgNoGraphics);
        return 0;
    }
    if (CSong* old = Song()) {
        if (old->modified == 1) {
            if (AskYesNoById(kMsgAskSaveMix)) mixCommands->SaveMix();
            if (CSong* still = Song()) still->modified = 0;
        }
        settings.songLoaded = 0;
    }
    // A new song in a new pool of its own replaces the old one and its pool.
    mixCommands->NewSong();
    CSong* song = Song();
    if (!song) {
        settings.songLoaded = 0;
        return 0;
    }
    mixCommands->mixPath.clear();
    mixCommands->mixTitle = defaultMixName;

    if (redraw == 1) songUI->DrawMixingPage(false);
    songUI->SetPanel(kPanelPan, kPanelPitch, kPanelVolume, int(song->tempo),
                     mixCommands->MixDisplayName(), LoadStringById(kMsgNoTrackLoaded));
    settings.songLoaded = 1;
    if (redraw == 1) {
        songUI->ShowMixName(mixCommands->MixDisplayName());
        songUI->ShowTempo(int(song->tempo));
        song->SelectTrack(kFirstTrackShown);
    }
    return 1;
}

void CKorvanApp::ConnectSong(CSong& song) {
    song.SetWindow(mainWindow.get());
    song.SetScreen(songUI ? songUI->SongScreen() : nullptr);
    if (songUI) songUI->SetSong(&song);
    song.SetSynth(synth.get());
    song.SetOutput(output.get());
    song.SetEffects(songEffects.get());
    song.trackDataWarnMB = trackDataWarnMB;
    // Whether voices ring out when playback ends is the program's choice,
    // whatever mix the song came from.
    song.cutOnStop = GetPreferences().cutOnStop;
}

bool CKorvanApp::OpenMixHasTracks() const {
    const CSong* song = Song();
    if (!song || !songUI) return false;
    for (int i = 0; i < CSong::kSlots; ++i)
        if (!song->IsSlotEmpty(i)) return true;
    return false;
}

void CKorvanApp::StopPlayback() {
    CSong* song = Song();
    if (!song || !song->playing) return;
    if (synth) synth->StopAllVoices();
    song->Halt();
}

// sameVariant keeps the help variant if it is showing: with help on the exit page, true redraws it
// with help and false without. The menu page is repainted only for true; otherwise the mixing page
// replaces it.
void CKorvanApp::RedrawPage(bool sameVariant) {
    if (!songUI) return;
    const bool help = sameVariant && songUI->ShowsHelp();
    switch (songUI->CurPage()) {
        case CStudioScreen::pageMixing:
            songUI->DrawMixingPage(help);
            break;
        case CStudioScreen::pageExit:
            songUI->DrawExitPage(help);
            break;
        case CStudioScreen::pageStudio:
            songUI->DrawStudioPage(help);
            break;
        case CStudioScreen::pageMenu:
            if (sameVariant) {
                songUI->DrawMenuPage();
                break;
            }
            songUI->DrawMixingPage(false);
            break;
        default:
            songUI->DrawMixingPage(false);
            break;
    }
}

void CKorvanApp::RebuildScreen() {
    CSong* song = Song();
    if (song && song->playing) return;
    if (song) song->SetScreen(nullptr);
    if (songUI) songUI->SetSong(nullptr);
    if (shell) shell->DropFileCommands();
    RemoveBoxes();
    DestroyScreen();
    // The pool has no block now, so the new screen object comes from the heap.
    uiPool = std::make_unique<CVGlobal>();
    if (!CreateScreen()) return;
    if (!uiPool->ReserveMemoryPool(kUiPoolBytes)) {
        ShowErrorById(kMsgNoMemory);
        uiPool->FreeMemoryPool();
        return;
    }
    if (!LoadScreen()) return;
    uiCreated = 1;
    if (song) song->SetScreen(songUI->SongScreen());
    songUI->SetSong(song);
    songUI->DrawMixingPage(false);
}

void CKorvanApp::DestroyScreen() {
    if (!songUI) return;
    songUI->AttachShell(nullptr);
    songUI->ReleaseDisplay();
    songUI->ReleaseDataFile();
    // The screen object goes back to the pool it came from before the pool goes.
    songUI.reset();
    uiPool.reset();
}

int CKorvanApp::IdleStep() {
    if (GetProcessSettings().songLoaded == 1) {
        if (CSong* song = Song()) song->Update();
        if (recovery) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            recovery->Tick(
                uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
        }
    }
    if (songUI) {
        if (CDisplay* display = songUI->Display(); display && display->Primary())
            display->PresentIfDue();
    }
    return 1;
}

uint32_t CKorvanApp::IdleWaitMs() const {
    // The song keeps the output queue filled and its clock read from here.
    if (const CSong* song = GetProcessSettings().songLoaded == 1 ? Song() : nullptr;
        song && (song->playing || song->RingingOut()))
        return 1;
    if (CTrackPreview::AnyRunning()) return 1;
    uint32_t wait = kWaitLong;
    if (songUI) {
        if (CDisplay* display = songUI->Display(); display && display->Primary())
            wait = std::min(wait, display->MsUntilPresent());
    }
    return std::max<uint32_t>(wait, 1);
}

void CKorvanApp::RegisterInitMessage() {
    initMessage = RegisterWindowMessage("InitKorvan");
}

void CKorvanApp::RunFirstRunHelp() {
    // Cleared before the boxes open, so a test of the flag while one is up does not start the
    // sequence again.
    firstRunPending = 0;
    // The member hides the free function of the same name, so without the qualifier this would
    // name the member itself.
    korvan::RunFirstRunHelp(helpFlags, openTemplateMix);
}

void CKorvanApp::Teardown() {
    if (tornDown) return;
    tornDown = true;
    if (beforeTeardown) beforeTeardown();
    // A clean exit leaves no copy; a signal's close keeps one of a changed mix.
    if (recovery) {
        if (TerminationRequested())
            recovery->Write(std::time(nullptr));
        else
            recovery->Remove();
    }
    CProcessSettings& settings = GetProcessSettings();
    if (shell) shell->DropFileCommands();
    helpFlags.Write();
    FxPresets().ClearPresets();
    MixerDestroyAll();
    if (songUI) songUI->SetWaitCursor(true);
    if (mixerOpen) MixerClose();
    mixerOpen = false;
    if (songUI) songUI->SetSong(nullptr);
    if (settings.songLoaded) {
        mixCommands.reset();
        settings.songLoaded = 0;
    }
    mixCommands.reset();
    songEffects.reset();
    output.reset();
    synth.reset();
    perfSettings.reset();
    RemoveBoxes();
    if (uiCreated) {
        if (songUI) songUI->SetWaitCursor(false);
        DestroyScreen();
    }
    settings.uiReady = 0;
    if (mainWindow) {
        if (mainWindow->IsCreated()) CWindowChoice::Write(*mainWindow);
        mainWindow->Destroy();
        mainWindow->PostQuitMessage(0);
    }
}

// Whatever start-up made when it stopped early or the loop ended without a
// teardown (the init handler refused), in the teardown's order.
void CKorvanApp::ReleaseAll() {
    if (!tornDown) {
        tornDown = true;
        if (shell) shell->DropFileCommands();
        FxPresets().ClearPresets();
        if (mixerOpen) {
            MixerDestroyAll();
            MixerClose();
            mixerOpen = false;
        }
        if (songUI) songUI->SetSong(nullptr);
        mixCommands.reset();
        GetProcessSettings().songLoaded = 0;
        GetProcessSettings().uiReady = 0;
        songEffects.reset();
        output.reset();
        synth.reset();
        perfSettings.reset();
        RemoveBoxes();
    }
    DestroyScreen();
    uiPool.reset();
    shell.reset();
    mainWindow.reset();
}

void CKorvanApp::AfterMainLoop() {
    if (openMenuPageOnExit == 1)
        OpenWithDesktop(progDir + NormalisePath(LoadStringById(kMsgExitPage)));
}

// ---- what the file commands ask of the screen ------------------------------

bool CKorvanApp::ShowsMixingPage() const {
    return songUI && songUI->CurPage() == CStudioScreen::pageMixing;
}

// Like the calls below, this does nothing while there is no screen, as in the middle of
// RebuildScreen.
void CKorvanApp::ResetMixingPage() {
    if (songUI) songUI->DrawMixingPage(false);
}

// The tempo is cut to a whole number, not rounded: 120.7 is passed on as 120.
void CKorvanApp::SetPanel(int pan, int pitch, int volume, float tempo, const std::string& mixName,
                          const std::string& trackName) {
    if (songUI) songUI->SetPanel(pan, pitch, volume, int(tempo), mixName, trackName);
}

void CKorvanApp::RedrawPanel() {
    if (songUI) songUI->DrawPanel();
}

void CKorvanApp::SetWaitCursor(bool on) {
    if (songUI) songUI->SetWaitCursor(on);
}

void CKorvanApp::ShowLoadingTrack(const std::string& name) {
    if (songUI) songUI->ShowLoadingTrack(name);
}

void CKorvanApp::EndProgress() {
    if (songUI) songUI->EndProgress();
}

}  // namespace korvan
