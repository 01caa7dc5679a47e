// The input of the mixing page (and the exit page it also serves): keys and
// mouse become command codes through the one key map; while the song plays
// they go to its live queue with their phase, while it is stopped they are
// carried out here as editing commands. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/window_messages.h"
#include "ui/exit_page_input.h"
#include "ui/key_map.h"
#include "ui/knob_actions.h"
#include "ui/track_commands.h"

namespace korvan {

class CMixingScreen;
class CMixingShell;
class CSong;

class CMixingInput {
  public:
    static constexpr int kNoButton = -1;
    static constexpr int kHelpButton = 40;
    static constexpr int kQuitButton = 41;
    static constexpr int kFxSlotButton = 50;  // 50 to 61
    static constexpr int kNoPad = 99;
    static constexpr int kNoKnob = 99;
    // Ctrl+Y while stopped: a private command code of the page.
    static constexpr uint32_t kRedo = 32810;

    CMixingInput(CMixingShell& shell, CMixingScreen& screen);

    // The page's window procedure for keys, mouse and commands; 0.
    LRESULT HandleMessage(uint32_t message, WPARAM wParam, LPARAM lParam);

    void OnKeyDown(uint32_t virtualKey, LPARAM keyData, bool systemKey);
    void OnKeyUp(uint32_t virtualKey, LPARAM keyData, bool systemKey);
    void OnLButtonDown(int x, int y);
    void OnLButtonUp(int x, int y);
    void OnLButtonDblClk(int x, int y);
    void OnMouseMove(int x, int y, WPARAM buttons);
    void OnRButtonUp(int x, int y);
    void OnCommand(WPARAM wParam, LPARAM lParam);
    // A file dropped on the window at (x, y) while the song is stopped: a mix
    // anywhere is opened; a track or wave file on a pad opens the track
    // loading dialog for that pad with the file chosen.
    void OnDropFile(const std::string& path, int x, int y);

    // Appends (command, phase) to the song's live queue unless it is 26, then
    // lets the song apply it at once.
    void QueueLiveCommand(uint32_t command, uint32_t phase);
    // Sees every command handed to the live queue (an activity display, tests).
    void SetLiveMonitor(std::function<void(uint32_t command, uint32_t phase)> monitor) {
        liveMonitor_ = std::move(monitor);
    }

    CTrackCommands& Tracks() { return tracks_; }
    CKeyMapState KeyState() const;

    // Input state.
    bool ctrlHeld = false;
    bool shiftHeld = false;
    bool plusLatch = false;
    // The quick-browse menu of a pad is open (its owner sets it).
    bool popupMenuActive = false;
    int pressedButton = kNoButton;
    int pressedPad = kNoPad;
    int pressedKnob = kNoKnob;
    int pressX = 0, pressY = 0;
    // The mouse left the press point while a knob control was held.
    bool knobDragged = false;
    CKnobActions::CPress press;

  private:
    CSong* LoadedSong() const;
    bool Playing() const;
    CKnobActions Knobs(CSong& song) { return CKnobActions(song, screen_); }
    void ApplyKeyAction(KeyAction action);
    void StopHandling(bool wasRecording);
    void StoppedCommand(uint32_t command);
    void StartPlaying(uint32_t command);
    void StartRecording();
    void RedrawMenuOrMixingPage();
    void ToggleHelpPicture();
    // A press on the page: the key code it sends down, or 26.
    uint32_t PressAt(int x, int y);
    uint32_t ReleaseResult(int x, int y);
    uint32_t KnobStepCode(int control) const;
    void CarryOutRelease(uint32_t result);
    void ResetPress();

    CMixingShell& shell_;
    CMixingScreen& screen_;
    CTrackCommands tracks_;
    CExitPageInput exitPage_;
    std::function<void(uint32_t, uint32_t)> liveMonitor_;
};

}  // namespace korvan
