// The recording studio page: a take from the sound card's input written to
// the temporary wave file while it goes on, its silence trimmed when it
// stops, played back through the system's sound player, saved as a .wav file
// and made into a track of the mix. The mixer is closed while the studio is
// shown, since the studio uses the sound card itself. The input device's
// buffers come back as messages, so everything here runs on the
// user-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "Mains/record_file.h"
#include "platform/sound_player.h"
#include "platform/wave_input.h"
#include "platform/window_messages.h"

namespace korvan {

class CFileBoxModel;
class CSong;

// What the studio page shows and where its buttons are.
class CStudioPageView {
  public:
    // The six studio buttons in their screen order, then help and quit.
    enum Button : int {
        stopButton = 0,
        playButton,
        recordButton,
        loadToMixButton,
        saveButton,
        backButton,
        helpButton,
        quitButton,
        noButton = -1,
    };
    virtual ~CStudioPageView() = default;
    virtual int HitButton(int x, int y) const = 0;
    virtual void ShowButton(int button, bool lit) = 0;
    virtual void ShowLevelCount(int n) = 0;
    virtual void DrawPage(bool help) = 0;
    // The tooltip of the control at (x, y), or none.
    virtual void Hover(int x, int y) = 0;
    virtual void HideTooltip() = 0;
};

// What the studio asks of the program around it.
struct CRecordingStudioHost {
    std::string progDir;  // ends with "/"
    // Where the take is recorded ("": temp.wav in the program folder).
    std::string tempWave;
    // The page as the screen shown now draws it (null: nothing is drawn).
    std::function<CStudioPageView*()> view;
    std::function<CSong*()> song;
    // Entering: the synthesiser's voices stop and the mixer is closed.
    std::function<void()> stopVoices;
    std::function<void()> closeMixer;
    // Leaving: the mixer opens again with the settings in force (437 when it will not).
    std::function<void()> reopenMixer;
    // The pages the studio returns to.
    std::function<void()> showMixingPage;
    std::function<void()> showMenuPage;
    // The quit button's flow after leaving: ask to save the mix, the exit page.
    std::function<void()> quitToExitPage;
    // The mixing page's track selection (the panel shows the track).
    std::function<void(int pad)> selectTrack;
    // The save box, with `fileDialogOpen` set while it is open; true when a file was chosen.
    std::function<bool(CFileBoxModel& box)> runFileBox;
    std::function<void(bool on)> waitCursor;
    std::function<void(uintptr_t id, uint32_t ms)> setTimer;
    std::function<void(uintptr_t id)> killTimer;
    std::function<bool()> ctrlDown;
    // The help bubbles preference.
    std::function<bool()> tooltipsOn;
    // The devices; null gives the system's.
    std::function<std::unique_ptr<CWaveInput>()> makeInput;
    std::function<std::unique_ptr<CSoundPlayer>()> makePlayer;
};

class CRecordingStudio {
  public:
    static constexpr int kBufferCount = 16;
    static constexpr uint32_t kBufferBytes = 7168;  // 3,584 samples, about 81 ms
    // More buffers than this written with no sample reaching kLoudPeak: too silent.
    static constexpr uint32_t kSilentBuffers = 140;
    static constexpr int kLoudPeak = 10000;
    static constexpr uintptr_t kPlayTimer = 7;
    static constexpr uint32_t kPlayPollMs = 500;
    static constexpr int kNoPad = -1;

    explicit CRecordingStudio(CRecordingStudioHost host);
    ~CRecordingStudio();
    CRecordingStudio(const CRecordingStudio&) = delete;
    CRecordingStudio& operator=(const CRecordingStudio&) = delete;

    // Shows the page (help picture when asked) and prepares the studio.
    // `dialogPad` is the track loading dialog's pad when the studio was
    // opened from it, else kNoPad; `fromMenu` tells which page Back returns to.
    bool Open(bool help, int dialogPad, bool fromMenu);
    bool EnterStudio();
    void StartRecording();
    void StopRecording();
    void PlayRecording();
    // 1 when the take was saved.
    int SaveRecording();
    void LoadToMix();
    void Back();
    void LeaveStudio();
    // The quit button: leaves, then the quit flow.
    void Quit();
    // step 1 create, 2 write `buffer`, 3 finish; 0 on success.
    int WriteRecordFile(int step, const CWaveInBuffer* buffer = nullptr);
    // 0 on success (or nothing to do), else the message shown.
    int TrimRecording();

    // MM_WIM_DATA: a buffer is back from the device.
    void OnBufferDone(uintptr_t id);
    // Input and timer messages of the studio page; true when taken.
    bool HandleMessage(uint32_t message, WPARAM wParam, LPARAM lParam);

    // ---- state ----
    std::string recPath;
    std::string savedPath;
    bool recording = false;
    bool playing = false;
    bool deviceOpen = false;
    bool studioReady = false;
    bool haveRecording = false;
    bool haveTake = false;
    bool haveSaved = false;
    bool writeFailed = false;
    bool tooSilent = false;
    int buffersQueued = 0;
    uint32_t buffersWritten = 0;
    int16_t peak = 0;
    bool shown = false;  // the page is up
    bool help = false;
    int dialogPad = kNoPad;
    bool fromMenu = false;

  private:
    void HandleReturned(CWaveInBuffer& buffer);
    bool Requeue(CWaveInBuffer& buffer);
    void CloseDevice();
    void StopPlayback();
    void OnPollTimer();
    void ShowIdleButtons();
    void Press(int button);
    void Release();
    void Act(int button);
    bool Busy() const { return recording || playing; }
    CStudioPageView* View() const { return host_.view ? host_.view() : nullptr; }
    // Makes a track of the saved file into `pad` (the first empty one for
    // kNoPad, then selected); false after its message.
    bool PlaceSavedTrack(int pad);

    CRecordingStudioHost host_;
    std::unique_ptr<CWaveInput> input_;
    std::unique_ptr<CSoundPlayer> player_;
    std::array<CWaveInBuffer, kBufferCount> buffers_;
    // The buffers with the device, in the order it fills and returns them.
    std::deque<CWaveInBuffer*> queued_;
    CRecordFile file_;
    CWaveInFormat format_;
    int pressed_ = CStudioPageView::noButton;
};

}  // namespace korvan
