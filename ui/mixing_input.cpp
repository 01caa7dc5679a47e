/*
 * Routes the window messages of the mixing page to the song, the knobs, the track panel and the
 * shell. Keys are translated together with the remembered Ctrl, Shift and plus states into
 * commands; a playing song gets them through its live queue, while a stopped one has them carried
 * out here. A mouse press is kept in the pressed fields until the release turns it into a key or
 * command code, so clicks share much of the key handling. Code that opens a box from a Ctrl key
 * must clear ctrlHeld afterwards, since the key-up may not arrive here.
 */
#include "ui/mixing_input.h"

#include <cctype>

#include "Engine/song.h"
#include "Engine/song_effects.h"
#include "Engine/trk.h"
#include "platform/message_box.h"
#include "platform/process_settings.h"
#include "platform/string_table.h"
#include "platform/virtual_keys.h"
#include "ui/mixing_screen.h"
#include "ui/mixing_shell.h"

namespace korvan {

namespace {
constexpr int kMsgNoTrackToPlay = 23;
constexpr int kMsgNoTrackToRecord = 24;
constexpr int kEmptyPadTooltip = 616;
constexpr const char* kDropSoundOnly =
    "Only a track file (.trk) or a wave file (.wav) can be dropped onto a pad.";
// Key data of a key-up the page sends to itself.
constexpr LPARAM kReleasedKeyData = kKeyRepeatBit | kKeyReleasedBit | 1;

// Pad commands are the codes from 0 up, so the code is also the pad's track index and is cast to
// one directly.
bool IsPadCommand(uint32_t c) {
    return c < cmd::kPadCount;
}

// PressAt and ReleaseResult mix pad keys with command codes in one return value; this tells the
// pad keys apart.
bool IsPadKey(uint32_t key) {
    for (int i = 0; i < int(cmd::kPadCount); ++i)
        if (PadKey(i) == key) return true;
    return false;
}

// Relies on the four knob buttons standing together in the enum. kNoKnob has to lie outside that
// range, because OnMouseMove passes pressedKnob in without testing for it first.
bool IsKnobControl(int control) {
    return control >= CMixingScreen::leftKnobLeft && control <= CMixingScreen::rightKnobUp;
}

// The knob step an arrow key repeats while the song plays.
uint32_t ArrowStep(uint32_t vk) {
    switch (vk) {
        case VK_LEFT:
            return cmd::kLeft;
        case VK_RIGHT:
            return cmd::kRight;
        case VK_UP:
            return cmd::kUp;
        case VK_DOWN:
            return cmd::kDown;
        default:
            return cmd::kNone;
    }
}
}  // namespace

CMixingInput::CMixingInput(CMixingShell& shell, CMixingScreen& screen)
    : shell_(shell), screen_(screen), tracks_(shell, screen), exitPage_(shell, screen) {}

// Null also when the shell has a song object but the settings say that none is loaded, so one null
// test covers both cases.
CSong* CMixingInput::LoadedSong() const {
    return GetProcessSettings().songLoaded ? shell_.Song() : nullptr;
}

bool CMixingInput::Playing() const {
    const CSong* song = LoadedSong();
    return song && song->playing;
}

// Built afresh for each key, so a latch changed by one key is seen by the next. Without a loaded
// song the playing and bank fields keep their defaults.
CKeyMapState CMixingInput::KeyState() const {
    CKeyMapState s;
    s.ctrlHeld = ctrlHeld;
    s.shiftHeld = shiftHeld;
    s.plusLatch = plusLatch;
    if (const CSong* song = LoadedSong()) {
        s.playing = song->playing != 0;
        s.keypadBank = song->bankHeld || song->bankLatched;
    }
    s.enhancedKeyboard = shell_.EnhancedKeyboard();
    return s;
}

LRESULT CMixingInput::HandleMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Decoded for each message but used only by the mouse cases; for keys lParam holds the key
    // data and is passed on whole.
    const int x = PointParamX(lParam), y = PointParamY(lParam);
    switch (message) {
        case WM_PAINT:
            if (screen_.CurPage() == CMixingScreen::pageExit)
                screen_.DrawExitPage(screen_.ShowsHelp());
            else
                screen_.DrawMixingPage(screen_.ShowsHelp());
            break;
        case WM_KEYDOWN:
            OnKeyDown(uint32_t(wParam), lParam, false);
            break;
        case WM_SYSKEYDOWN:
            OnKeyDown(uint32_t(wParam), lParam, true);
            break;
        case WM_KEYUP:
            OnKeyUp(uint32_t(wParam), lParam, false);
            break;
        case WM_SYSKEYUP:
            OnKeyUp(uint32_t(wParam), lParam, true);
            break;
        case WM_COMMAND:
            OnCommand(wParam, lParam);
            break;
        case WM_MOUSEMOVE:
            OnMouseMove(x, y, wParam);
            break;
        case WM_LBUTTONDOWN:
            OnLButtonDown(x, y);
            break;
        case WM_LBUTTONUP:
            OnLButtonUp(x, y);
            break;
        case WM_LBUTTONDBLCLK:
            OnLButtonDblClk(x, y);
            break;
        case WM_RBUTTONUP:
            OnRButtonUp(x, y);
            break;
        default:
            break;
    }
    return 0;
}

// Takes the shell's song rather than LoadedSong, so a command can be queued without a loaded song;
// only the update depends on that flag. The monitor is told whether or not the queue had room.
void CMixingInput::QueueLiveCommand(uint32_t command, uint32_t phase) {
    CSong* song = shell_.Song();
    if (!song || command == cmd::kNone) return;
    song->QueueLive(command, phase);  // a full queue drops the command
    if (liveMonitor_) liveMonitor_(command, phase);
    if (GetProcessSettings().songLoaded) song->Update();
}

void CMixingInput::ApplyKeyAction(KeyAction action) {
    switch (action) {
        case KeyAction::none:
            break;
        case KeyAction::setShift:
            shiftHeld = true;
            break;
        case KeyAction::clearShift:
            shiftHeld = false;
            break;
        case KeyAction::setCtrl:
            ctrlHeld = true;
            break;
        case KeyAction::clearCtrl:
            ctrlHeld = false;
            break;
        case KeyAction::setPlusLatch:
            plusLatch = true;
            break;
        case KeyAction::clearPlusLatch:
            plusLatch = false;
            break;
        case KeyAction::numLockOn:
            shell_.SetNumLockOn();
            break;
        case KeyAction::optionsThenClearCtrl:
            // The dialog comes first and Ctrl is counted as released once it returns, whatever
            // happened to the key meanwhile.
            shell_.OptionsDialog();
            ctrlHeld = false;
            break;
        case KeyAction::fxParameterDialog:
            shell_.FxParameterDialog();
            break;
    }
}

// Also the entry for mouse clicks, which pass a pad's key or a button code as `vk`. Order matters:
// translate, sort out repeats, apply the state change, then act.
void CMixingInput::OnKeyDown(uint32_t vk, LPARAM keyData, bool systemKey) {
    CSong* song = LoadedSong();
    if (!song) return;
    if (screen_.CurPage() == CMixingScreen::pageExit) {
        if (vk == VK_BACK)
            RedrawMenuOrMixingPage();
        else if (vk == 'Q' && shell_.CtrlKeyDown())
            shell_.PostClose();
        return;
    }

    // KeyState is read before ApplyKeyAction, so a key is translated with the modifiers as they
    // stood before it.
    const CKeyResult r = TranslateKey(vk, systemKey ? kPhaseAlt : kPhaseDown, KeyState());
    uint32_t c = r.command;
    // Alt with a pad does nothing on the way down; while the song plays, OnKeyUp makes that track
    // current.
    if (systemKey && IsPadCommand(c)) c = cmd::kNone;

    if (KeyIsRepeat(keyData)) {
        // A held key acts once; only the knobs keep stepping.
        if (song->playing) {
            // The step is taken from the raw key and not from `c`, so during playback only the
            // four arrow keys repeat. With the song stopped, any key that translates to a step
            // does.
            const uint32_t step = ArrowStep(vk);
            if (step != cmd::kNone)
                Knobs(*song).Perform(step);
            else
                song->Update();
        } else if (CKnobActions::IsStep(c)) {
            Knobs(*song).Perform(c);
        }
        return;
    }
    // Placed after the repeat test, so holding a key down does not open its dialog again and
    // again.
    ApplyKeyAction(r.action);

    // Knob commands act here whether or not the song plays; during playback the same command is
    // queued as well.
    if (CKnobActions::IsKnobCommand(c)) Knobs(*song).Perform(c);

    if (song->playing) {
        // Read before the stop is queued, because afterwards the transport may no longer show that
        // a recording was running.
        const bool wasRecording = (song->transport & CSong::kRecordPerformance) != 0;
        QueueLiveCommand(c, kPhaseDown);
        if (c == cmd::kStop) StopHandling(wasRecording);
        return;
    }
    // Ctrl+Y while stopped steps forward again; Y alone still clears the performance.
    if (c == cmd::kClearPerformance && vk == 'Y' && ctrlHeld) c = kRedo;
    if (c == cmd::kNone) return;
    screen_.HideTooltip();
    StoppedCommand(c);
}

void CMixingInput::OnKeyUp(uint32_t vk, LPARAM, bool systemKey) {
    CSong* song = LoadedSong();
    if (!song || screen_.CurPage() == CMixingScreen::pageExit) return;
    const CKeyResult r = TranslateKey(vk, kPhaseUp, KeyState());
    const uint32_t c = r.command;
    if (systemKey && IsPadCommand(c) && song->playing) {
        // Alt+pad: the knobs act on that track without playing it.
        song->SetCurrentTrack(int(c));
        return;
    }
    ApplyKeyAction(r.action);
    // Runs in both states, ahead of the live queue, just as the knob commands do on the way down.
    if (CKnobActions::IsStep(c)) Knobs(*song).Perform(c);

    if (song->playing) {
        const bool wasRecording = (song->transport & CSong::kRecordPerformance) != 0;
        QueueLiveCommand(c, kPhaseUp);
        if (c == cmd::kStop) StopHandling(wasRecording);
        return;
    }
    // With the song stopped, only these two codes start anything on a release. CarryOutRelease
    // sends the export and play buttons of the page through here too.
    if (c == cmd::kExport)
        shell_.ExportCommand();
    else if (c == cmd::kPlayButton)
        StartPlaying(cmd::kPlay);
}

// A mix file is accepted wherever it lands; a sound has to land on a pad. A playing song refuses
// both.
void CMixingInput::OnDropFile(const std::string& path, int x, int y) {
    CSong* song = LoadedSong();
    if (!song || song->playing) return;
    // The dot counts only when no slash follows it: "/set.d/loop.wav" gives ".WAV", while
    // "/set.d/loop" gives nothing. The upper case makes the comparisons below ignore case.
    std::string extension;
    if (const size_t dot = path.rfind('.');
        dot != std::string::npos && path.find('/', dot) == std::string::npos)
        for (char ch : path.substr(dot)) extension += char(std::toupper(uint8_t(ch)));
    screen_.HideTooltip();
    if (extension == ".MIX") {
        shell_.OpenMixFile(path);
        ctrlHeld = false;
        tracks_.RefreshPanelValues();
        return;
    }
    // Pads take files only where they are shown.
    const int page = screen_.CurPage();
    if (page != CMixingScreen::pageMixing && page != 2) return;
    const int pad = screen_.HitPad(x, y);
    // A drop beside the pads ends silently; the message about file types appears only for a drop
    // on a pad.
    if (pad < 0 || pad >= CSong::kSlots) return;
    if (extension != ".WAV" && extension != ".TRK") {
        ShowInfo(kDropSoundOnly);
        return;
    }
    // Selecting comes first so that the load finds this pad current, the same order a double click
    // on a pad brings about.
    tracks_.SelectTrack(pad);
    tracks_.LoadTrackDialog(path);
    ctrlHeld = false;
}

// Called right after a stop has been queued, from key-down and key-up alike. `wasRecording` is the
// state from before the stop, so the caller has to sample it in time.
void CMixingInput::StopHandling(bool wasRecording) {
    screen_.DrawMixingPage(screen_.ShowsHelp());
    tracks_.RefreshTrackPanel();
    CSong* song = LoadedSong();
    // A performance was just recorded when the stop ended a recording that
    // holds events past its opening state.
    const bool justRecorded = song && wasRecording && song->sessionList.HasPerformance();
    if (justRecorded && shell_.ExportHelpWanted()) shell_.ShowExportHelp();
}

// Serves plain play and the play variants. Only plain play arms the transport here; a variant goes
// straight to StartPlayback with its own code.
void CMixingInput::StartPlaying(uint32_t command) {
    CSong* song = LoadedSong();
    if (!song) return;
    if (song->IsMixEmpty()) {
        // The transport may be armed already, as ReleaseResult does for the play button, so an
        // empty mix has to take that back before the message appears.
        song->ClearTransport();
        ShowErrorById(kMsgNoTrackToPlay);
        screen_.DrawMixingPage(screen_.ShowsHelp());
        return;
    }
    tracks_.RefreshTrackPanel();
    if (command == cmd::kPlay) song->ArmPlayback();
    song->StartPlayback(command, 0);
}

void CMixingInput::StartRecording() {
    CSong* song = LoadedSong();
    if (!song) return;
    if (song->IsMixEmpty()) {
        song->ClearTransport();
        ShowErrorById(kMsgNoTrackToRecord);
        screen_.DrawMixingPage(screen_.ShowsHelp());
        return;
    }
    tracks_.RefreshTrackPanel();
    ctrlHeld = false;
    // Arming and lighting come before StartPlayback, so the recording state is in place when
    // playback begins. An empty mix has already returned and leaves the buttons unlit.
    song->ArmRecording();
    screen_.LightTransportButton(CMixingScreen::recordButton);
    screen_.LightTransportButton(CMixingScreen::playButton);
    song->StartPlayback(cmd::kRecord, 0);
}

// Expects a stopped song: OnKeyDown and OnLButtonUp branch off for a playing one before they get
// here. Codes it does not know are ignored.
void CMixingInput::StoppedCommand(uint32_t c) {
    CSong* song = LoadedSong();
    if (!song) return;
    if (IsPadCommand(c)) {
        tracks_.SelectTrack(int(c));
        return;
    }
    if (c == cmd::kPlay ||
        (c >= cmd::kPlayVariantFirst && c < cmd::kPlayVariantFirst + cmd::kVariants)) {
        StartPlaying(c);
        return;
    }
    // Every Ctrl command counts Ctrl as released: its dialog or box swallows the key-up.
    switch (c) {
        case cmd::kRecord:
            StartRecording();
            break;
        case cmd::kNewMix:
            // The panel is refreshed after the call because the values it shows belong to the mix
            // that has just been replaced.
            shell_.NewMix(1);
            ctrlHeld = false;
            tracks_.RefreshPanelValues();
            break;
        case cmd::kSelectAll:
            tracks_.SelectAllTracks();
            ctrlHeld = false;
            break;
        case cmd::kLoadTrack:
            tracks_.LoadTrackDialog();
            ctrlHeld = false;
            break;
        case cmd::kCopyTrack:
            tracks_.CopyTrack();
            ctrlHeld = false;
            break;
        case cmd::kPasteTrack:
            tracks_.PasteTrack();
            ctrlHeld = false;
            break;
        case cmd::kCutTrack:
            tracks_.CutTrack();
            ctrlHeld = false;
            break;
        case cmd::kDeleteTrack:
            tracks_.DeleteTracks();
            ctrlHeld = false;
            break;
        case cmd::kRedrawPage:
            RedrawMenuOrMixingPage();
            break;
        case cmd::kQuit:
            shell_.PostClose();
            break;
        case cmd::kClearPerformance:
            song->ClearPerformance();
            break;
        // When Undo or Redo returns false the page is left as it is, without a redraw.
        case cmd::kCtrlZ:
        case kRedo:
            // No box opens, so Ctrl stays held for the next Z or Y.
            if (c == cmd::kCtrlZ ? shell_.Undo() : shell_.Redo()) {
                // The slots and the song's values came back from the history.
                screen_.DrawMixingPage(screen_.ShowsHelp());
                tracks_.RefreshTrackPanel();
                screen_.ShowMixName(shell_.MixName());
            }
            break;
        case cmd::kOpenMix:
            shell_.OpenMix();
            ctrlHeld = false;
            tracks_.RefreshPanelValues();
            shell_.ShowOpenMixHelp();
            break;
        // Grouped because all three end alike, with Ctrl released and the panel values read again.
        case cmd::kSaveMix:
        case cmd::kSaveMixAs:
        case cmd::kOptions:
            if (c == cmd::kSaveMix)
                shell_.SaveMix();
            else if (c == cmd::kSaveMixAs)
                shell_.SaveMixAs();
            else
                shell_.OptionsDialog();
            ctrlHeld = false;
            tracks_.RefreshPanelValues();
            break;
        default:
            break;
    }
}

void CMixingInput::RedrawMenuOrMixingPage() {
    if (screen_.CurPage() == CMixingScreen::pageMenu)
        screen_.DrawMenuPage();
    else
        screen_.DrawMixingPage(screen_.ShowsHelp());
}

void CMixingInput::ToggleHelpPicture() {
    if (screen_.CurPage() == CMixingScreen::pageExit) {
        screen_.DrawExitPage(!screen_.ShowsHelp());
        return;
    }
    screen_.DrawMixingPage(!screen_.ShowsHelp());
    // Drawing the page anew is followed by lighting the buttons of a running transport, so they
    // still match the song after the picture changes.
    if (const CSong* song = LoadedSong(); song && song->playing) {
        screen_.LightTransportButton(CMixingScreen::playButton);
        if (song->transport & CSong::kRecordPerformance)
            screen_.LightTransportButton(CMixingScreen::recordButton);
    }
}

// ---- mouse ----

void CMixingInput::ResetPress() {
    // pressX, pressY and the captured knob state are not cleared; they mean something only while
    // pressedKnob is set.
    pressedButton = kNoButton;
    pressedPad = kNoPad;
    pressedKnob = kNoKnob;
    knobDragged = false;
}

// Returns the code to run as a key-down at once, or kNone when the press is finished or waits for
// its release. The song is used without a null test, so the caller must have checked that one is
// loaded. The areas are tried in order and the first hit wins.
uint32_t CMixingInput::PressAt(int x, int y) {
    CSong* song = LoadedSong();
    const bool playing = song->playing != 0;
    const bool recording = playing && (song->transport & CSong::kRecordPerformance);

    const int button = screen_.HitTransport(x, y);
    if (button >= 0) {
        bool pressed = false;
        uint32_t result = cmd::kNone;
        switch (button) {
            case CMixingScreen::stopButton:
                // Stop needs a playing song; play, open and save need a stopped one. A press in
                // the wrong state still ends at this button, but leaves nothing pressed for the
                // release to find.
                pressed = playing;
                break;
            case CMixingScreen::playButton:
            case CMixingScreen::openButton:
            case CMixingScreen::saveButton:
                pressed = !playing;
                break;
            case CMixingScreen::recordButton:
                // Record is the one transport button that acts on the press; ReleaseResult returns
                // nothing for it. It lights its own lamps here, so the shared lighting below
                // leaves it out.
                if (!playing) {
                    pressed = true;
                    song->ArmRecording();
                    screen_.LightTransportButton(CMixingScreen::recordButton);
                    screen_.LightTransportButton(CMixingScreen::playButton);
                    result = VK_RETURN;  // playback starts at once
                }
                break;
            case CMixingScreen::exportButton:
                pressed = true;
                break;
            default:
                break;
        }
        if (pressed) {
            pressedButton = button;
            if (button != CMixingScreen::recordButton) screen_.LightTransportButton(button);
        }
        return result;
    }

    const int pad = screen_.HitPad(x, y);
    if (pad >= 0) {
        // The pad's key goes down with the press, so a pad responds without waiting for the
        // release.
        pressedPad = pad;
        return PadKey(pad);
    }

    const int control = screen_.HitTrackControl(x, y);
    if (control >= 0) {
        // During playback the knobs stay usable, while the load and delete controls do not
        // respond.
        if (playing && !IsKnobControl(control)) return cmd::kNone;
        pressedKnob = control;
        pressX = x;
        pressY = y;
        knobDragged = false;
        // OnMouseMove hands this state back to Drag on each move, together with the current x, so
        // it has to be captured before the first one.
        press = Knobs(*song).Capture(x);
        screen_.ShowTrackControlPressed(control, true);
        return cmd::kNone;
    }

    const int mode = screen_.HitModeArea(x, y);
    if (mode == CMixingScreen::leftModeArea) {
        // A click on the area switches to the other mode: tempo (1) goes to pan, anything else to
        // tempo. It is done at the press and leaves nothing for the release.
        Knobs(*song).Perform(screen_.LeftKnobMode() == 1 ? cmd::kPanMode : cmd::kTempoMode);
        return cmd::kNone;
    }
    if (mode == CMixingScreen::rightModeArea) {
        Knobs(*song).Perform(screen_.RightKnobMode() == 1 ? cmd::kVolumeMode : cmd::kPitchMode);
        return cmd::kNone;
    }

    const int slot = screen_.HitFxSlot(x, y);
    if (slot >= 0) {
        // A recorded effect performance keeps its slots while it plays back.
        if (!playing || !shell_.FxChangesRecorded() || recording) {
            // Reached with the song stopped, while recording, or when effect changes are not
            // recorded. The slot is selected now; the offset code only marks the press, and
            // ReleaseResult's default case turns it into nothing.
            shell_.SelectFxSlot(slot);
            pressedButton = kFxSlotButton + slot;
        }
        return cmd::kNone;
    }

    if (screen_.HitHelp(x, y)) {
        // Help and quit only remember the press here; the release carries them out.
        if (!playing) pressedButton = kHelpButton;
        return cmd::kNone;
    }
    if (screen_.HitQuit(x, y)) {
        if (!playing) pressedButton = kQuitButton;
        return cmd::kNone;
    }
    return cmd::kNone;
}

void CMixingInput::OnLButtonDown(int x, int y) {
    screen_.HideTooltip();
    // The first press or release after the popup opened only clears the flag and has no other
    // effect. OnLButtonUp makes the same test.
    if (popupMenuActive) {
        popupMenuActive = false;
        return;
    }
    CSong* song = LoadedSong();
    if (!song || screen_.CurPage() == CMixingScreen::pageExit) return;
    // The effect panel sees the click first, but does not consume it: the page goes on to handle
    // it too.
    if (song->playing && shell_.FxPanelExists()) shell_.FxPanelMouse(WM_LBUTTONDOWN, x, y);
    ResetPress();
    const uint32_t result = PressAt(x, y);
    // Queued ahead of the pad's own command, which follows through OnKeyDown, so the song meets
    // the marker first.
    if (IsPadKey(result) && song->playing) QueueLiveCommand(cmd::kPadMarker, kPhaseDown);
    // Key data 1 is a repeat count of one without the repeat bit, so OnKeyDown takes the click for
    // a fresh press.
    if (result != cmd::kNone) OnKeyDown(result, 1, false);
}

// Reads the knob modes at the time of the call, so the same button gives a tempo code in mode 1
// and a pan code otherwise.
uint32_t CMixingInput::KnobStepCode(int control) const {
    const bool tempo = screen_.LeftKnobMode() == 1;
    const bool pitch = screen_.RightKnobMode() == 1;
    switch (control) {
        case CMixingScreen::loadControl:
            return cmd::kLoadButton;
        case CMixingScreen::deleteControl:
            return cmd::kDeleteButton;
        case CMixingScreen::leftKnobLeft:
            return tempo ? cmd::kTempoDownButton : cmd::kPanLeftButton;
        case CMixingScreen::leftKnobRight:
            return tempo ? cmd::kTempoUpButton : cmd::kPanRightButton;
        case CMixingScreen::rightKnobDown:
            return pitch ? cmd::kPitchDownButton : cmd::kVolumeDownButton;
        case CMixingScreen::rightKnobUp:
            return pitch ? cmd::kPitchUpButton : cmd::kVolumeUpButton;
        default:
            return cmd::kNone;
    }
}

// Turns the remembered press into a code and puts its lamp out. For buttons, pads, load and delete
// only the press counts, even if the pointer has moved off since; the release position matters for
// the knobs alone.
uint32_t CMixingInput::ReleaseResult(int x, int y) {
    const bool playing = Playing();
    if (pressedButton != kNoButton) {
        switch (pressedButton) {
            case CMixingScreen::stopButton:
                screen_.ReleaseTransportButton(CMixingScreen::stopButton);
                screen_.ReleaseTransportButton(CMixingScreen::playButton);
                screen_.ReleaseTransportButton(CMixingScreen::recordButton);
                return cmd::kStopButton;
            case CMixingScreen::playButton:
                if (CSong* song = LoadedSong()) song->ArmPlayback();
                return cmd::kPlayButton;
            case CMixingScreen::recordButton:
                return cmd::kNone;
            case CMixingScreen::openButton:
                screen_.ReleaseTransportButton(CMixingScreen::openButton);
                return cmd::kOpenMix;
            case CMixingScreen::saveButton:
                screen_.ReleaseTransportButton(CMixingScreen::saveButton);
                return cmd::kSaveMixAs;
            case CMixingScreen::exportButton:
                screen_.ReleaseTransportButton(CMixingScreen::exportButton);
                // While the song plays, the export button serves as a stop: the lamps go out and
                // the stop code is returned in place of the export.
                if (!playing) return cmd::kExport;
                screen_.ReleaseTransportButton(CMixingScreen::stopButton);
                screen_.ReleaseTransportButton(CMixingScreen::playButton);
                return cmd::kStopButton;
            case kHelpButton:
                // Tested again although the press needed a stopped song, because playback may have
                // started between press and release.
                return playing ? cmd::kNone : cmd::kHelpPicture;
            case kQuitButton:
                return playing ? cmd::kNone : cmd::kQuitButton;
            default:
                return cmd::kNone;  // an effect slot
        }
    }
    if (pressedPad != kNoPad) return PadKey(pressedPad);
    if (pressedKnob != kNoKnob) {
        screen_.ShowTrackControlPressed(pressedKnob, false);
        if (!IsKnobControl(pressedKnob)) return KnobStepCode(pressedKnob);
        // A release away from the press point ends a drag, not a step.
        if (knobDragged || x != pressX || y != pressY) return cmd::kNone;
        // Reached only by a plain click. A press at x 100 dragged to 120 and back to 100 has
        // knobDragged set and has already returned.
        return KnobStepCode(pressedKnob);
    }
    return cmd::kNone;
}

void CMixingInput::OnLButtonUp(int x, int y) {
    if (popupMenuActive) {
        popupMenuActive = false;
        return;
    }
    CSong* song = LoadedSong();
    if (!song) return;
    if (screen_.CurPage() == CMixingScreen::pageExit) {
        exitPage_.OnLButtonUp(x, y);
        return;
    }
    if (song->playing && shell_.FxPanelExists()) shell_.FxPanelMouse(WM_LBUTTONUP, x, y);
    // The result must be worked out before ResetPress, which wipes the fields it is read from.
    const uint32_t result = ReleaseResult(x, y);
    ResetPress();
    if (song->playing) {
        // The pad's key went down at the press; its release sends nothing.
        if (!IsPadKey(result) && result != cmd::kNone) OnKeyDown(result, 1, false);
        return;
    }
    CarryOutRelease(result);
}

// The stopped song's counterpart to OnKeyDown in OnLButtonUp; double clicks on a track control
// come here as well. Codes not listed, among them the pad keys, go on to OnKeyUp as a key release.
void CMixingInput::CarryOutRelease(uint32_t result) {
    CSong* song = LoadedSong();
    if (!song || result == cmd::kNone) return;
    switch (result) {
        case cmd::kHelpPicture:
            ToggleHelpPicture();
            break;
        case cmd::kQuit:
            shell_.PostClose();
            break;
        case cmd::kRedrawFromMouse:
            RedrawMenuOrMixingPage();
            break;
        case cmd::kOpenMix:
        case cmd::kSaveMix:
        case cmd::kOptions:
        case cmd::kSaveMixAs:
            // Taking the same route as the keys also gives these the Ctrl reset and the panel
            // refresh.
            StoppedCommand(result);
            break;
        case cmd::kLoadButton:
            tracks_.LoadTrackDialog();
            break;
        case cmd::kDeleteButton:
            tracks_.DeleteTracks();
            break;
        case cmd::kTempoUpButton:
        case cmd::kTempoDownButton:
        case cmd::kPanRightButton:
        case cmd::kPanLeftButton:
        case cmd::kVolumeUpButton:
        case cmd::kVolumeDownButton:
        case cmd::kPitchUpButton:
        case cmd::kPitchDownButton:
            Knobs(*song).PerformButtonCode(result);
            break;
        case cmd::kQuitButton:
            shell_.QuitToExitPage();
            break;
        default:
            OnKeyUp(result, kReleasedKeyData, false);
            break;
    }
}

void CMixingInput::OnLButtonDblClk(int x, int y) {
    CSong* song = LoadedSong();
    if (!song || screen_.CurPage() == CMixingScreen::pageExit) return;
    if (!song->playing) {
        if (screen_.HitPad(x, y) >= 0) {
            // The first click has selected the pad.
            tracks_.LoadTrackDialog();
            ctrlHeld = false;
            return;
        }
        const int control = screen_.HitTrackControl(x, y);
        if (control >= 0) {
            // Carried out without recording a press, so the release that follows finds nothing and
            // does not step again. Two quick clicks on a knob button thus make two steps: one at
            // the first release, one here.
            CarryOutRelease(KnobStepCode(control));
            return;
        }
    }
    // Anywhere else the second click of the pair counts as a click of its own.
    OnLButtonDown(x, y);
}

void CMixingInput::OnMouseMove(int x, int y, WPARAM buttons) {
    CSong* song = LoadedSong();
    if (screen_.CurPage() == CMixingScreen::pageExit) {
        exitPage_.OnMouseMove(x, y);
        return;
    }
    if (!song) return;
    if (buttons & MK_LBUTTON) {
        if (IsKnobControl(pressedKnob)) {
            // The flag stays set until the press ends. Vertical movement sets it too, although
            // only x reaches Drag.
            if (x != pressX || y != pressY) knobDragged = true;
            Knobs(*song).Drag(pressedKnob, press, x);
        }
        // With the left button down nothing below runs, so no tooltip appears during a press.
        return;
    }
    if (song->playing) {
        if (shell_.FxPanelExists()) shell_.FxPanelMouse(WM_MOUSEMOVE, x, y);
        return;
    }
    const int pad = screen_.HitPad(x, y);
    if (pad >= 0 && shell_.TrackNameTooltips()) {
        // Resting on a pad also makes its index the current one, without going through
        // SelectTrack.
        tracks_.currentTrackIndex = pad;
        // The slot is tested first, so the track pointer is followed only for a slot that holds
        // one.
        const std::string text = song->IsSlotEmpty(pad) ? LoadStringById(kEmptyPadTooltip)
                                                        : " " + song->slotTrack[pad]->name + " ";
        screen_.ShowPadTooltip(pad, text);
        return;
    }
    if (shell_.TooltipsOn())
        screen_.HoverTooltip(x, y);
    else
        screen_.HideTooltip();
}

void CMixingInput::OnRButtonUp(int x, int y) {
    if (screen_.CurPage() == CMixingScreen::pageExit) return;
    screen_.HideTooltip();
    const int pad = screen_.HitPad(x, y);
    CSong* song = LoadedSong();
    // Browsing needs a pad under the pointer and a stopped song; otherwise the click has only
    // hidden the tooltip.
    if (pad >= 0 && song && !song->playing) shell_.QuickBrowse(pad);
}

void CMixingInput::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Menu commands count only while the popup is up. The flag is cleared before the choice is
    // carried out, so a click arriving meanwhile is not mistaken for the one that closes the
    // popup.
    if (!popupMenuActive) return;
    popupMenuActive = false;
    shell_.QuickBrowseChoice(wParam, lParam);
}

}  // namespace korvan
