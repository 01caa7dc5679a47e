/*
 * Feeds key and mouse messages to a CMixingInput and checks what comes out: the state of a real
 * CSong, the calls a fake shell writes down, what a fake screen was told to show, and the command
 * and phase pairs handed to the live monitor. The fixture's song has tracks in pads 0, 1 and 9 and
 * a clock that moves by being read, so playing needs no real time. Ctrl lasts from one message to
 * the next, so the order of the calls in a test matters. StartPlaying also empties the queue, so
 * that a test sees just its own commands.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/edit_history.h"
#include "Engine/korvan_event.h"
#include "Engine/mem_midi_file.h"
#include "Engine/song.h"
#include "Engine/song_clock.h"
#include "Engine/song_voices.h"
#include "Engine/trk.h"
#include "platform/process_settings.h"
#include "platform/string_table.h"
#include "platform/virtual_keys.h"
#include "support/captured_boxes.h"
#include "ui/mixing_input.h"
#include "ui/mixing_screen.h"
#include "ui/mixing_shell.h"

namespace korvan {
namespace {

// Time moves by 2 ms whenever it is read and by the full span on a sleep, so a song that waits for
// the clock gets on without real waiting and runs the same on a slow machine as on a fast one.
class StepClock : public CSongClock {
  public:
    uint32_t NowMs() override { return now += 2; }
    void SleepMs(uint32_t ms) override { now += ms; }
    uint32_t now = 1000;
};

// Stands in for the sound output: note-ons are counted and the rest is dropped. It finds no sample
// and reports no voice sounding.
class SilentVoices : public CSongVoices {
  public:
    void NoteOn(uint8_t, uint8_t, uint8_t, int16_t, uint32_t) override { ++notes; }
    void NoteOff(uint8_t, uint8_t, uint8_t) override {}
    void SetMasterVolume(float) override {}
    void StopAllVoices() override {}
    int ActiveVoices() const override { return 0; }
    void BuildKeyMap(std::span<CSample* const>) override {}
    CSample* LookupSample(int, int) const override { return nullptr; }
    int notes = 0;
};

// Pads laid out as 16 squares of 10 x 10 from (0, 0); the six track controls
// from (0, 100) and the transport buttons from (0, 200), both 20 wide.
class FakeScreen : public CMixingScreen {
  public:
    int CurPage() const override { return page; }
    bool ShowsHelp() const override { return help; }
    void DrawMixingPage(bool h) override {
        help = h;
        ++mixingDraws;
    }
    void DrawExitPage(bool h) override { help = h; }
    void DrawMenuPage() override { ++menuDraws; }
    int HitTransport(int x, int y) const override { return y >= 200 && y < 210 ? x / 20 : -1; }
    int HitPad(int x, int y) const override { return y >= 0 && y < 10 && x < 160 ? x / 10 : -1; }
    int HitTrackControl(int x, int y) const override {
        return y >= 100 && y < 110 && x < 120 ? x / 20 : -1;
    }
    int HitModeArea(int, int y) const override { return y == 300 ? 0 : y == 301 ? 1 : -1; }
    int HitFxSlot(int, int) const override { return -1; }
    bool HitHelp(int, int y) const override { return y == 400; }
    bool HitQuit(int, int y) const override { return y == 401; }
    int HitMenuButton(int, int, bool) const override { return -1; }
    int HitExitButton(int, int) const override { return -1; }
    void LightTransportButton(int b) override { lit.push_back(b); }
    void ReleaseTransportButton(int) override {}
    void ShowTrackControlPressed(int, bool) override {}
    void ShowMenuButtonPressed(int, bool) override {}
    void HighlightExitButton(int) override {}
    int LeftKnobMode() const override { return leftMode; }
    void SetLeftKnobMode(int m) override { leftMode = m; }
    int RightKnobMode() const override { return rightMode; }
    void SetRightKnobMode(int m) override { rightMode = m; }
    void SetPadLight(int pad, int state) override { lights[pad] = state; }
    void SetPanel(int, int, int, int, const std::string&, const std::string& t) override {
        panelTrack = t;
    }
    void DrawPanel() override {}
    void ShowTrack(const CTrk*) override {}
    void ShowMixName(const std::string&) override {}
    void ShowTempo(int) override {}
    void ShowPan(int) override {}
    void ShowVolume(int) override {}
    void ShowPitch(int) override {}
    void HideTooltip() override {}
    void HoverTooltip(int, int) override {}
    void ShowPadTooltip(int, const std::string&) override {}
    void ShowMenuTooltip(int, const std::string&) override {}

    int page = pageMixing;
    bool help = false;
    int leftMode = 0, rightMode = 0;
    int mixingDraws = 0, menuDraws = 0;
    int lights[16] = {};
    std::vector<int> lit;
    std::string panelTrack;
};

// Answers for the application around the input. A recorded command leaves a word in calls, in
// order, so a test compares whole sequences and sees an unwanted call as well as a missing one.
class FakeShell : public CMixingShell {
  public:
    CSong* Song() override { return song; }
    std::string MixName() const override { return "demo.mix"; }
    void NewMix(int) override { calls.push_back("new"); }
    // The comma operator records the call and then yields 1 as the result.
    int OpenMix() override { return calls.push_back("open"), 1; }
    int SaveMix() override { return calls.push_back("save"), 1; }
    int SaveMixAs() override { return calls.push_back("saveas"), 1; }
    void OptionsDialog() override { calls.push_back("options"); }
    void ExportCommand() override { calls.push_back("export"); }
    int TrackLoadingDialog(int pad) override {
        calls.push_back("load " + std::to_string(pad));
        return 1;
    }
    int TrackLoadingDialogWithFile(int pad, const std::string& file) override {
        calls.push_back("load " + std::to_string(pad) + " " + file);
        return 1;
    }
    int OpenMixFile(const std::string& path) override { return calls.push_back("open " + path), 1; }
    bool Undo() override { return calls.push_back("undo"), true; }
    bool Redo() override { return calls.push_back("redo"), true; }
    void QuickBrowse(int pad) override { calls.push_back("browse " + std::to_string(pad)); }
    void QuickBrowseChoice(WPARAM, LPARAM) override {}
    void FxParameterDialog() override { calls.push_back("fx"); }
    void EnterRecordingStudio(bool) override { calls.push_back("studio"); }
    void QuitToExitPage() override { calls.push_back("quit"); }
    void SetOpenMenuPageOnExit() override {}
    void PostClose() override { calls.push_back("close"); }
    void ShowOpenMixHelp() override { calls.push_back("openhelp"); }
    bool ExportHelpWanted() const override { return helpExport; }
    void ShowExportHelp() override { calls.push_back("exporthelp"); }
    // The shell reports Ctrl as up, so a test's Ctrl comes from the key messages it sends.
    bool CtrlKeyDown() const override { return false; }
    bool EnhancedKeyboard() const override { return false; }
    void SetNumLockOn() override {}
    bool FxPanelExists() const override { return false; }
    void FxPanelMouse(uint32_t, int, int) override {}
    bool FxChangesRecorded() const override { return false; }
    void SelectFxSlot(int) override {}
    bool TooltipsOn() const override { return true; }
    bool TrackNameTooltips() const override { return false; }

    CSong* song = nullptr;
    bool helpExport = true;
    std::vector<std::string> calls;
};

// Writes a note-on and, 120 ticks later, its note-off for the pairs given. The records go out in
// the order of the list, so its times must rise by at least 120 to keep them in time order; the
// beats of MakeTrack are 480 apart.
void FillPattern(CMemMidiFile& pattern, std::initializer_list<std::pair<uint32_t, uint8_t>> on) {
    pattern.Reset(0, 1, 480);
    for (auto [t, key] : on) {
        pattern.WriteRecord(t, 0x90, key, 100);
        pattern.WriteRecord(t + 120, 0x80, key, 64);
    }
    pattern.Finalise();
}

// A loaded one-bar track that plays `key` on every beat.
CTrk* MakeTrack(uint8_t key, const std::string& name) {
    // Held by a unique_ptr while it is filled and released at the end, so the caller owns the
    // result; SetUp hands it straight to PlaceTrack.
    auto t = std::make_unique<CTrk>();
    t->direction = std::make_unique<CDirectionTrack>();
    t->direction->keyMode = 0;
    t->direction->breakMode = 0;
    // Four beats of 480 ticks make the bar: 4 x 480 = 1920, the loop length set for both patterns.
    FillPattern(t->direction->pattern, {{0, key}, {480, key}, {960, key}, {1440, key}});
    t->direction->patternLoaded = 1;
    t->direction->loopTicks = 1920;
    t->player = std::make_unique<CTrack>();
    FillPattern(t->player->pattern, {{0, uint8_t(key + 1)}});
    t->player->loopTicks = 1920;
    t->loaded = 1;
    t->direction->stateEvent.SetLoaded();
    // The knob tests count from these values: one step up makes the volume 61, and a drag of 7
    // makes the pan 70.
    t->SetVolume(60);
    t->SetPan(63);
    t->name = name;
    return t.release();
}

class MixingInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The settings are shared by the whole process, so a copy is taken first and TearDown puts
        // it back; a test may then change songLoaded without touching the next one.
        saved = GetProcessSettings();
        GetProcessSettings().songLoaded = 1;
        song = std::make_unique<CSong>();
        song->SetClock(&clock);
        song->SetVoices(&voices);
        song->songPrefs.usePadPans = 0;
        song->PlaceTrack(MakeTrack(36, "kick"), 0, 1);
        song->PlaceTrack(MakeTrack(40, "snare"), 1, 1);
        song->PlaceTrack(MakeTrack(44, "hats"), 9, 1);
        shell.song = song.get();
        // Notes the command number and its phase, 25 for down and 24 for up, in the order they
        // come.
        input.SetLiveMonitor([this](uint32_t c, uint32_t p) { queued.push_back({c, p}); });
    }
    void TearDown() override { GetProcessSettings() = saved; }

    void Down(uint32_t vk, bool repeat = false) {
        // The repeat bit says that the key was down already, which tells a held key from a new
        // press.
        input.HandleMessage(WM_KEYDOWN, vk, repeat ? (kKeyRepeatBit | 1) : 1);
    }
    void Up(uint32_t vk) { input.HandleMessage(WM_KEYUP, vk, kKeyRepeatBit | kKeyReleasedBit | 1); }
    void AltDown(uint32_t vk) { input.HandleMessage(WM_SYSKEYDOWN, vk, kKeyAltBit | 1); }
    void Tap(uint32_t vk) {
        Down(vk);
        Up(vk);
    }
    void Idle(int n) {
        // Counts updates, not milliseconds, and ends early when the song stops by itself.
        for (int i = 0; i < n && song->playing; ++i) song->Update();
    }
    void Click(int x, int y) {
        input.HandleMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(x, y));
        input.HandleMessage(WM_LBUTTONUP, 0, MakePointParam(x, y));
    }
    // A failed ASSERT returns from this helper alone and marks the test as failed; the test itself
    // goes on.
    void StartPlaying() {
        Down(VK_RETURN);
        ASSERT_EQ(song->playing, 1);
        queued.clear();
    }
    using Queued = std::vector<std::pair<uint32_t, uint32_t>>;

    CProcessSettings saved;
    // Clock and voices come before the song that points at them, and shell and screen before
    // input, because members are destroyed in reverse order.
    StepClock clock;
    SilentVoices voices;
    std::unique_ptr<CSong> song;
    FakeScreen screen;
    FakeShell shell;
    CMixingInput input{shell, screen};
    Queued queued;
};

// The repeats of a held pad key are dropped, so seven messages leave one down and one up for
// command 0.
TEST_F(MixingInputTest, HeldPadQueuesOneDownAndOneUp) {
    StartPlaying();
    Down('I');
    for (int i = 0; i < 5; ++i) Down('I', true);
    Up('I');
    EXPECT_EQ(queued, (Queued{{0, 25}, {0, 24}}));
    // The pad started its track and the song was waiting for it.
    EXPECT_EQ(song->waitingForPad, 0);
}

// Space and the keypad's minus queue both phases, while F3 and VK_OEM_3 queue a down and nothing
// for the release.
TEST_F(MixingInputTest, PlayingCommandsGoToTheQueueWithTheirPhase) {
    StartPlaying();
    Tap(VK_SPACE);
    Tap(VK_SUBTRACT);
    Tap(VK_F1 + 2);
    Tap(VK_OEM_3);
    AltDown('I');  // Alt with a pad: no pad command
    EXPECT_EQ(queued, (Queued{{17, 25}, {17, 24}, {18, 25}, {18, 24}, {36, 25}, {82, 25}}));
}

// Released with Alt, a pad key makes its track the one the knobs act on, without starting it or
// queuing a command.
TEST_F(MixingInputTest, AltPadKeyUpChoosesTheKnobTrackWhilePlaying) {
    StartPlaying();
    input.HandleMessage(WM_SYSKEYUP, 'R', kKeyAltBit | kKeyRepeatBit | kKeyReleasedBit | 1);
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(song->currentTrack, 9);
    EXPECT_FALSE(song->slotTrack[9]->IsPlaying());
}

// A held arrow key steps the knob with its repeats, stopped or playing, but the queue gets the
// first down alone. From 60 the volume goes to 61 and 62 stopped, then to 63 and 64 playing, with
// one entry for command 24.
TEST_F(MixingInputTest, UpArrowStepsTheVolumeStoppedAndQueuesItOnlyWhilePlaying) {
    Tap('I');  // selects track 0: the knobs act on it
    Down(VK_UP);
    EXPECT_EQ(song->slotTrack[0]->volume, 61);
    EXPECT_TRUE(queued.empty());
    Down(VK_UP, true);  // a repeat steps too
    EXPECT_EQ(song->slotTrack[0]->volume, 62);

    StartPlaying();
    // Alt with the pad: the knobs act on track 0 from the next update on.
    input.HandleMessage(WM_SYSKEYUP, 'I', kKeyAltBit | kKeyRepeatBit | kKeyReleasedBit | 1);
    Idle(1);
    Down(VK_UP);
    EXPECT_EQ(song->slotTrack[0]->volume, 63);
    Down(VK_UP, true);
    EXPECT_EQ(song->slotTrack[0]->volume, 64);
    EXPECT_EQ(queued, (Queued{{24, 25}}));
}

// Alt with an arrow jumps to the next stop in its direction. The stops are 0, 63 and 127 for pan
// and 0, 25, 50, 75 and 100 for volume: 74 goes up to 75, 25 up to 50, and 100 stays.
TEST_F(MixingInputTest, KnobJumps) {
    Tap('I');
    CTrk& t = *song->slotTrack[0];
    struct Case {
        uint32_t key;
        int before, after;
        bool pan;
    };
    const Case cases[] = {
        {VK_LEFT, 63, 0, true},    {VK_LEFT, 64, 63, true}, {VK_RIGHT, 62, 63, true},
        {VK_RIGHT, 63, 127, true}, {VK_UP, 25, 50, false},  {VK_UP, 100, 100, false},
        {VK_UP, 74, 75, false},    {VK_DOWN, 25, 0, false}, {VK_DOWN, 76, 75, false},
    };
    for (const Case& c : cases) {
        if (c.pan)
            t.SetPan(uint32_t(c.before));
        else
            t.SetVolume(uint32_t(c.before));
        AltDown(c.key);
        EXPECT_EQ(c.pan ? int(t.pan) : int(t.volume), c.after) << c.key << " from " << c.before;
    }
    // Tempo mode: ten at a time.
    Down(VK_INSERT);
    EXPECT_EQ(screen.leftMode, 1);
    AltDown(VK_RIGHT);
    EXPECT_FLOAT_EQ(song->tempo, 130.0f);
    Down(VK_LEFT);
    EXPECT_FLOAT_EQ(song->tempo, 129.0f);
}

TEST_F(MixingInputTest, StoppedKeysCarryOutTheirCommands) {
    test::CapturedBoxes boxes;
    Tap('R');
    EXPECT_EQ(song->currentTrack, 9);
    EXPECT_TRUE(song->slotTrack[9]->IsSelected());
    // Three looks of a pad: the selected track, a loaded one that is not selected, and an empty
    // pad.
    EXPECT_EQ(screen.lights[9], CMixingScreen::kLoadedSelected);
    EXPECT_EQ(screen.lights[0], CMixingScreen::kLoadedLight);
    EXPECT_EQ(screen.lights[5], CMixingScreen::kEmptyLight);

    // Ctrl commands clear Ctrl themselves, so the next one works at once.
    Down(VK_CONTROL);
    Down('O');
    // This S comes without Ctrl, as O has used it up, so the list holds no save until Ctrl is
    // pressed anew.
    Down('S');
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"open", "openhelp"}));
    EXPECT_FALSE(input.ctrlHeld);
    Down(VK_CONTROL);
    Down('S');
    Up(VK_CONTROL);
    EXPECT_EQ(shell.calls.back(), "save");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(queued.empty());
}

TEST_F(MixingInputTest, YEmptiesThePerformanceWithoutAQuestion) {
    // Answers OK to whatever is asked, so a question would not stop the clear; the empty list at
    // the end is what shows that none was put.
    test::CapturedBoxes boxes(true);
    Down(VK_CONTROL);
    Down('R');  // record
    ASSERT_EQ(song->playing, 1);
    Down('I');
    Idle(400);
    Down(VK_ESCAPE);
    ASSERT_EQ(song->playing, 0);
    ASSERT_EQ(song->sessionList.HasPerformance(), 1);
    Down('Y');
    EXPECT_EQ(song->sessionList.Count(), 0u);
    EXPECT_TRUE(boxes.boxes.empty());
}

// Undo and redo leave Ctrl held, unlike open, so one press serves both Z and Y. The event put in
// first shows which Y clears: the count stays 1 after Ctrl+Y and drops to 0 after Y alone.
TEST_F(MixingInputTest, CtrlZAndCtrlYStepThroughTheEditsWhileStopped) {
    song->sessionList.Append(std::make_unique<CKorvanEvent>(960, 1, 0, 0x0101));
    Down(VK_CONTROL);
    Down('Z');
    Up('Z');
    Down('Y');
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"undo", "redo"}));
    // Ctrl+Y is no clear of the performance; Y alone still is.
    EXPECT_EQ(song->sessionList.Count(), 1u);
    Up('Y');
    Up(VK_CONTROL);
    Down('Y');
    EXPECT_EQ(song->sessionList.Count(), 0u);
    // While the song plays Ctrl is a modifier and nothing is undone.
    StartPlaying();
    shell.calls.clear();
    Down(VK_CONTROL);
    Down('Z');
    EXPECT_TRUE(shell.calls.empty());
}

// With a history attached the cut track is kept for undo, so the clipboard gets a copy; without
// one, as in CopyCutAndPaste, the object itself moves. Notice follows each of the two edits and
// makes it a step of its own, which is why two undos bring everything back.
TEST_F(MixingInputTest, WithAnEditHistoryACutTrackStaysForUndoAndTheClipboardHoldsACopy) {
    CEditHistory history;
    history.Attach(song.get(), nullptr);
    CTrk* kick = song->slotTrack[0];
    Tap('I');
    Down(VK_CONTROL);
    Down('X');
    history.Notice(true);
    EXPECT_TRUE(song->IsSlotEmpty(0));
    ASSERT_TRUE(input.Tracks().clipboardTrack);
    EXPECT_NE(input.Tracks().clipboardTrack.get(), kick);
    Tap('M');
    Down(VK_CONTROL);
    Down('V');
    history.Notice(true);
    EXPECT_EQ(song->slotTrack[5]->name, "kick");
    // Both steps back: the cut track itself is in its pad again.
    ASSERT_TRUE(history.Undo());
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(song->slotTrack[0], kick);
    EXPECT_TRUE(song->IsSlotEmpty(5));
    // The history is a local and goes before the fixture's song does, so the tie between them is
    // cut here.
    history.Detach();
}

// The extension decides, in upper or lower case, and it is that of the file, not of a folder. A
// mix needs no pad and opens on the menu page too; a wave or track needs a pad on the mixing page.
// While the song plays, a drop does nothing and shows no message.
TEST_F(MixingInputTest, DroppedFilesGoToThePadUnderThePointerOrOpenAsAMix) {
    struct Case {
        const char* what;
        int x, y;
        const char* path;
        int page;
        bool playing;
        std::vector<std::string> calls;
        const char* box;
    };
    const Case cases[] = {
        {"wave on pad 5",
         55,
         5,
         "/s/kick.WAV",
         FakeScreen::pageMixing,
         false,
         {"load 5 /s/kick.WAV"},
         nullptr},
        {"track on pad 12",
         125,
         3,
         "/s/bass line.trk",
         FakeScreen::pageMixing,
         false,
         {"load 12 /s/bass line.trk"},
         nullptr},
        {"a folder named like a mix",
         25,
         5,
         "/a.mix/b.wav",
         FakeScreen::pageMixing,
         false,
         {"load 2 /a.mix/b.wav"},
         nullptr},
        {"wave beside the pads",
         300,
         300,
         "/s/kick.wav",
         FakeScreen::pageMixing,
         false,
         {},
         nullptr},
        {"other file on a pad",
         35,
         5,
         "/s/notes.txt",
         FakeScreen::pageMixing,
         false,
         {},
         "Only a track file (.trk) or a wave file (.wav) can be dropped onto a pad."},
        {"mix anywhere",
         300,
         300,
         "/m/set.MIX",
         FakeScreen::pageMixing,
         false,
         {"open /m/set.MIX"},
         nullptr},
        {"mix on the menu page",
         5,
         5,
         "/m/set.mix",
         FakeScreen::pageMenu,
         false,
         {"open /m/set.mix"},
         nullptr},
        {"wave on the exit page", 55, 5, "/s/kick.wav", FakeScreen::pageExit, false, {}, nullptr},
        {"while playing", 55, 5, "/s/kick.wav", FakeScreen::pageMixing, true, {}, nullptr},
        {"mix while playing", 55, 5, "/m/set.mix", FakeScreen::pageMixing, true, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CapturedBoxes boxes(true);
        screen.page = c.page;
        if (c.playing) StartPlaying();
        // The shell lasts through the loop, so the calls of the case before are cleared.
        shell.calls.clear();
        input.OnDropFile(c.path, c.x, c.y);
        EXPECT_EQ(shell.calls, c.calls);
        if (c.box) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, c.box);
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
        }
        if (c.calls.size() == 1 && c.calls[0].starts_with("load")) {
            // Skips the five characters of "load " and lets stoi stop at the next blank, so load
            // 12 /s/bass line.trk gives 12, the pad that must now be current.
            EXPECT_EQ(song->currentTrack, std::stoi(c.calls[0].substr(5)));
        }
        if (song->playing) Down(VK_ESCAPE);
    }
}

// The box takes two things: a performance that was recorded, not just played, and a shell that
// wants the help shown.
TEST_F(MixingInputTest, ExportHelpAfterARecordedPerformanceOnly) {
    // Played, not recorded: no box.
    StartPlaying();
    Down('I');
    Idle(200);
    Down(VK_ESCAPE);
    EXPECT_EQ(song->playing, 0);
    EXPECT_TRUE(shell.calls.empty());

    // Recorded: the box.
    Down(VK_CONTROL);
    Down('R');
    Down('I');
    Idle(200);
    Down(VK_ESCAPE);
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"exporthelp"}));
    // No track is selected, but the mix has tracks: the line names none.
    EXPECT_EQ(screen.panelTrack, " ");

    // Recorded but the help flag is off.
    shell.helpExport = false;
    Down(VK_CONTROL);
    Down('R');
    Down('I');
    Idle(200);
    Down(VK_ESCAPE);
    // The calls were not cleared, so the 1 is the box of the second run and the third has added
    // none.
    EXPECT_EQ(shell.calls.size(), 1u);
}

TEST_F(MixingInputTest, PlayingAnEmptyMixShowsTheMessage) {
    test::CapturedBoxes boxes;
    for (int i : {0, 1, 9}) song->ClearSlot(i);
    Down(VK_RETURN);
    Down(VK_CONTROL);
    Down('R');
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "You must load at least one track before playing.");
    EXPECT_EQ(boxes.boxes[1].text, "You must load at least one track before recording.");
    EXPECT_EQ(song->playing, 0);
    EXPECT_EQ(song->transport, 0);
}

TEST_F(MixingInputTest, DeleteAsksWithTheComposedQuestion) {
    test::CapturedBoxes boxes(false);
    Tap('I');
    Down(VK_CONTROL);
    Down('D');
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              LoadStringById(9) + "kick" + LoadStringById(10) + "demo.mix" + "?");
    EXPECT_EQ(boxes.boxes[0].caption, "Korvan Zeduzu RI");
    EXPECT_EQ(boxes.boxes[0].buttons, CMessagePresenter::okCancel);
    // The mix by its name, without the size the title line shows.
    EXPECT_EQ(CTrackCommands::DeleteQuestion("kick", "demo.mix / 6.9 Meg"), boxes.boxes[0].text);
    EXPECT_FALSE(song->IsSlotEmpty(0));  // answered Cancel

    // Answers in place of the first capture, which is still in scope, now with OK.
    test::CapturedBoxes yes(true);
    Tap('I');
    Down(VK_CONTROL);
    Down('D');
    EXPECT_TRUE(song->IsSlotEmpty(0));
    // Ctrl+A selects the two tracks that remain, and with several selected delete asks about the
    // whole mix.
    Down(VK_CONTROL);
    Down('A');
    Down(VK_CONTROL);
    Down('D');
    EXPECT_EQ(yes.boxes.back().text, "Delete all tracks from mix?");
    EXPECT_EQ(yes.boxes.back().buttons, CMessagePresenter::okCancel);
    EXPECT_EQ(song->IsMixEmpty(), 1);
}

TEST_F(MixingInputTest, CopyCutAndPaste) {
    test::CapturedBoxes boxes;
    Down(VK_CONTROL);
    Down('C');
    Down(VK_CONTROL);
    Down('V');
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "You must select a track first!");
    EXPECT_EQ(boxes.boxes[1].text, "There is no track to paste.");

    // Cut track 0, paste it into pad 5: the object itself moves.
    CTrk* kick = song->slotTrack[0];
    Tap('I');
    Down(VK_CONTROL);
    Down('X');
    EXPECT_TRUE(song->IsSlotEmpty(0));
    Tap('M');
    Down(VK_CONTROL);
    Down('V');
    EXPECT_EQ(song->slotTrack[5], kick);
    EXPECT_FALSE(input.Tracks().clipboardTrack);
    EXPECT_EQ(song->currentTrack, 5);
    EXPECT_EQ(song->modified, 1);

    // Several selected: no copy.
    Down(VK_CONTROL);
    Down('A');
    Down(VK_CONTROL);
    Down('C');
    EXPECT_EQ(boxes.boxes.back().text, "You can't copy multiple tracks.");
    Tap('L');  // an empty pad
    Down(VK_CONTROL);
    Down('X');
    EXPECT_EQ(boxes.boxes.back().text, "You can't cut an empty track.");
}

// A click queues a marker, command 92, before the pad's own down, and letting the mouse button go
// adds nothing. A click on stop queues its command and has stopped the song by the time it
// returns.
TEST_F(MixingInputTest, ClickOnAPadWhilePlayingQueuesTheMarkerAndTheKeyDown) {
    StartPlaying();
    Click(5, 5);  // pad 0
    EXPECT_EQ(queued, (Queued{{92, 25}, {0, 25}}));
    queued.clear();
    Click(5, 205);  // the stop button
    EXPECT_EQ(queued, (Queued{{22, 25}}));
    EXPECT_EQ(song->playing, 0);
}

// Pan takes the pixels of a drag whole, 63 + 7 = 70; the others take half and drop the rest: tempo
// 120 + 3 = 123, volume 60 - 2 = 58. The direction of the move decides, not the half of the knob
// that was grabbed. Results stop at the ends, as pan at 0 and pitch at 24.
TEST_F(MixingInputTest, KnobDragHalvesTempoAndRightKnobButNotPan) {
    Tap('I');
    CTrk& t = *song->slotTrack[0];
    // Presses 5 pixels into the 20 wide button, moves once and releases. Once the mouse has moved,
    // the release adds no step of its own.
    auto drag = [&](int control, int dx) {
        const int x = control * 20 + 5;
        input.HandleMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(x, 105));
        input.HandleMessage(WM_MOUSEMOVE, MK_LBUTTON, MakePointParam(x + dx, 105));
        input.HandleMessage(WM_LBUTTONUP, 0, MakePointParam(x + dx, 105));
    };
    screen.leftMode = 1;
    drag(CMixingScreen::leftKnobRight, 7);
    EXPECT_FLOAT_EQ(song->tempo, 123.0f);
    screen.leftMode = 0;
    drag(CMixingScreen::leftKnobLeft, 7);
    EXPECT_EQ(t.pan, 70);
    drag(CMixingScreen::leftKnobLeft, -100);
    EXPECT_EQ(t.pan, 0);
    drag(CMixingScreen::rightKnobUp, -5);
    EXPECT_EQ(t.volume, 58);
    drag(CMixingScreen::rightKnobUp, 1);  // half a unit: nothing
    EXPECT_EQ(t.volume, 58);
    screen.rightMode = 1;
    drag(CMixingScreen::rightKnobDown, 99);
    EXPECT_EQ(t.pitch, 24);

    // A click without moving steps once.
    screen.rightMode = 0;
    Click(CMixingScreen::rightKnobUp * 20 + 5, 105);
    EXPECT_EQ(t.volume, 59);
    screen.leftMode = 0;
    // Pan is at its lower end, so a step left leaves 0, while the step right after it adds 9.
    Click(CMixingScreen::leftKnobLeft * 20 + 5, 105);
    EXPECT_EQ(t.pan, 0);
    Click(CMixingScreen::leftKnobRight * 20 + 5, 105);
    EXPECT_EQ(t.pan, 9);
}

// The click comes first because Windows sends a down and an up before the double click message.
// The right button acts on its release, and 25 / 10 gives pad 2.
TEST_F(MixingInputTest, DoubleClickOnAPadOpensTheLoadingDialog) {
    Click(15, 5);  // pad 1
    input.HandleMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MakePointParam(15, 5));
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"load 1"}));
    input.HandleMessage(WM_RBUTTONUP, 0, MakePointParam(25, 5));
    EXPECT_EQ(shell.calls.back(), "browse 2");
}

// The shell still has a song here; it is the songLoaded setting that makes the input ignore the
// key and the click.
TEST_F(MixingInputTest, NothingWithoutASong) {
    GetProcessSettings().songLoaded = 0;
    Down(VK_RETURN);
    Click(5, 5);
    EXPECT_EQ(song->playing, 0);
    EXPECT_EQ(song->currentTrack, CSong::kNoTrack);
}

}  // namespace
}  // namespace korvan
