// The recording studio on the system's own capture path: SDL's disk audio
// driver reads a file made here as the input device, so every take is known
// sample for sample. A take that opens with two seconds of silence is
// trimmed to just before its sound and faded in; one that never gets loud
// stops itself with its message and stays as recorded; the save box refuses
// the temporary file's name; Load to Mix puts the take into a pad.
#include "Mains/recording_studio.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "Engine/song.h"
#include "Engine/trk.h"
#include "Mains/file_box.h"
#include "Mains/mix_commands.h"
#include "file_box_fixtures.h"
#include "platform/mixer.h"
#include "platform/process_settings.h"
#include "platform/window_messages.h"
#include "support/captured_boxes.h"
#include "support/jack_peer.h"
#include "support/jack_server.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using test::CapturedBoxes;
using test::TempFolder;

constexpr int kRate = 44100;
constexpr size_t kBufferSamples = CRecordingStudio::kBufferBytes / 2;

// A tone of `amplitude` (of 32,767) at `hz` for `seconds`.
void AddTone(std::vector<int16_t>& s, double seconds, double hz, double amplitude) {
    const size_t n = size_t(seconds * kRate);
    const size_t from = s.size();
    for (size_t i = 0; i < n; ++i)
        s.push_back(int16_t(std::lround(
            amplitude * std::sin(2 * std::numbers::pi * hz * double(from + i) / kRate))));
}

struct Wave {
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    std::vector<int16_t> samples;
};

Wave ReadWave(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    Wave w;
    auto le32 = [&](size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") return w;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + long(at), b.begin() + long(at + 4));
        const uint32_t length = le32(at + 4);
        if (id == "fmt ") {
            w.channels = uint16_t(b[at + 10] | b[at + 11] << 8);
            w.rate = le32(at + 12);
            w.bits = uint16_t(b[at + 22] | b[at + 23] << 8);
        } else if (id == "data") {
            for (size_t i = 0; i + 1 < length && at + 9 + i < b.size(); i += 2)
                w.samples.push_back(int16_t(uint16_t(b[at + 8 + i] | b[at + 9 + i] << 8)));
        }
        at += 8 + length + (length & 1);
    }
    return w;
}

class StudioView : public CStudioPageView {
  public:
    // Button b lies at (b, 0).
    int HitButton(int x, int y) const override {
        return y == 0 && x >= stopButton && x <= quitButton ? x : noButton;
    }
    void ShowButton(int button, bool lit) override { lit_[size_t(button)] = lit; }
    void ShowLevelCount(int n) override { levels.push_back(n); }
    void DrawPage(bool help) override { pages.push_back(help); }
    void Hover(int x, int y) override { hovers.push_back(x + 1000 * y); }
    void HideTooltip() override { ++hides; }
    bool Lit(int button) const { return lit_[size_t(button)]; }
    std::vector<int> levels;
    std::vector<bool> pages;
    std::vector<int> hovers;
    int hides = 0;

  private:
    bool lit_[8] = {};
};

class RecordingStudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = GetProcessSettings();
        GetProcessSettings().silenceLevel = 0.15;  // "Gain"
        GetProcessSettings().silenceTime = 0.035;  // "Silence"
        fs::create_directories(temp_.Path() / "Tracks" / "Wav");
        input_ = temp_.Path() / "input.raw";
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILEIN", input_.c_str(), 1);
        ::setenv("SDL_DISKAUDIOFILE", (temp_.Path() / "output.raw").c_str(), 1);
        // Faster than real time, slow enough that no buffer runs short.
        ::setenv("SDL_DISKAUDIODELAY", "6", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        mix_.SetSongPoolBytes(0);
        mix_.NewSong();

        CRecordingStudioHost host;
        host.progDir = temp_.Folder();
        host.view = [this] { return &view_; };
        host.song = [this] { return mix_.Song(); };
        host.closeMixer = [this] { ++mixerClosed_; };
        host.reopenMixer = [this] { ++mixerOpened_; };
        host.showMixingPage = [this] { shownPages_.push_back("mixing"); };
        host.showMenuPage = [this] { shownPages_.push_back("menu"); };
        host.runFileBox = [this](CFileBoxModel& box) {
            boxesRun_.push_back(box.Options().firstFolder);
            if (saveAnswers_.empty()) return false;
            box.SetFileNameText(saveAnswers_.front());
            saveAnswers_.pop_front();
            box.Accept();
            if (box.AskingOverwrite()) box.AnswerOverwrite(true);
            return box.IsDone() && box.Result() == CFileBoxModel::kChosen;
        };
        host.setTimer = [this](uintptr_t id, uint32_t ms) { timers_.push_back({id, ms}); };
        host.killTimer = [this](uintptr_t id) { killed_.push_back(id); };
        host.ctrlDown = [this] { return ctrl_; };
        host.tooltipsOn = [this] { return tooltips_; };
        host.quitToExitPage = [this] { shownPages_.push_back("exit"); };
        studio_ = std::make_unique<CRecordingStudio>(std::move(host));
    }
    void TearDown() override {
        studio_.reset();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        GetProcessSettings() = saved_;
    }

    void WriteInput(const std::vector<int16_t>& samples) {
        std::ofstream(input_, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   std::streamsize(samples.size() * 2));
    }

    // Hands the device's messages to the studio until `done` holds; false
    // when that takes more than 60 s.
    template <class Done>
    bool PumpUntil(Done done) {
        for (int i = 0; i < 6000 && !done(); ++i) {
            SDL_Event event;
            if (!SDL_WaitEventTimeout(&event, 10)) continue;
            if (event.type == CMainWindow::PostedEventType() && event.user.code == int(MM_WIM_DATA))
                studio_->OnBufferDone(reinterpret_cast<uintptr_t>(event.user.data1));
        }
        return done();
    }

    // Records until `buffers` buffers are written, then stops.
    void RecordBuffers(uint32_t buffers) {
        ASSERT_TRUE(studio_->Open(false, CRecordingStudio::kNoPad, true));
        studio_->StartRecording();
        ASSERT_TRUE(studio_->recording);
        ASSERT_TRUE(PumpUntil([&] { return studio_->buffersWritten >= buffers; }));
        studio_->StopRecording();
    }

    TempFolder temp_;
    fs::path input_;
    CProcessSettings saved_;
    CMixCommands mix_;
    StudioView view_;
    std::unique_ptr<CRecordingStudio> studio_;
    std::deque<std::string> saveAnswers_;
    std::vector<std::string> boxesRun_, shownPages_;
    int mixerClosed_ = 0, mixerOpened_ = 0;
    std::vector<std::pair<uintptr_t, uint32_t>> timers_;
    std::vector<uintptr_t> killed_;
    bool ctrl_ = false;
    bool tooltips_ = false;

    // A key as the page gets it, with or without Ctrl.
    void Key(uint32_t vk, bool ctrl = false) {
        ctrl_ = ctrl;
        studio_->HandleMessage(WM_KEYDOWN, vk, 1);
        studio_->HandleMessage(WM_KEYUP, vk, LPARAM(1) | kKeyRepeatBit | kKeyReleasedBit);
        ctrl_ = false;
    }
};

TEST_F(RecordingStudioTest, ATakeOpeningWithSilenceIsTrimmedToJustBeforeItsSoundAndFadedIn) {
    // Two seconds of a faint tone (far below the silence level), a loud one
    // for a second and a half, then faint again.
    std::vector<int16_t> take;
    AddTone(take, 2.0, 1000, 150);
    const size_t onset = take.size();
    AddTone(take, 1.5, 441, 16000);
    AddTone(take, 1.0, 1000, 150);
    WriteInput(take);
    CapturedBoxes boxes;
    RecordBuffers(uint32_t(take.size() / kBufferSamples) + 2);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    EXPECT_FALSE(studio_->recording);
    EXPECT_FALSE(studio_->deviceOpen);
    EXPECT_TRUE(studio_->haveTake);
    EXPECT_EQ(mixerClosed_, 1);
    ASSERT_FALSE(fs::exists(studio_->recPath + ".trimmed.wav"));

    const Wave w = ReadWave(studio_->recPath);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.bits, 16);
    ASSERT_GT(w.samples.size(), size_t(kRate));
    // The loud tone, raised or lowered to the average level 0.15 (about
    // 6,950 at its crests), shows within 10 ms of the pre-roll's 441
    // samples: the start lies within 441 samples of onset - 441. A crest
    // of the 441 Hz tone passes 3,000 within 8 samples of the tone's start.
    size_t firstLoud = 0;
    while (firstLoud < w.samples.size() && std::abs(w.samples[firstLoud]) < 3000) ++firstLoud;
    EXPECT_LE(firstLoud, size_t(2 * 441 + 8));
    EXPECT_LT(w.samples.size(), take.size() - onset + 2 * 441 + 8);
    // Faded in from 0 over 100 samples: the faint tone (about 65 at its
    // crests once the gain is applied) is much smaller at first.
    EXPECT_EQ(w.samples[0], 0);
    int early = 0, later = 0;
    for (size_t i = 0; i < 20; ++i) early = std::max(early, std::abs(int(w.samples[i])));
    for (size_t i = 100; i < 200; ++i) later = std::max(later, std::abs(int(w.samples[i])));
    if (firstLoud > 200) {
        EXPECT_GT(later, 50);
        EXPECT_LE(early, later / 5 + 1);
    }
    for (size_t i = 1; i < 100; ++i)
        EXPECT_LE(std::abs(int(w.samples[i])), int(std::ceil(later * double(i) / 100.0)) + 1) << i;
    // The level went through the two meters.
    EXPECT_FALSE(view_.levels.empty());
}

TEST_F(RecordingStudioTest, ATakeThatNeverGetsLoudStopsAfter142BuffersUntrimmed) {
    std::vector<int16_t> take;
    AddTone(take, 20.0, 441, 5000);
    WriteInput(take);
    CapturedBoxes boxes;
    ASSERT_TRUE(studio_->Open(false, CRecordingStudio::kNoPad, true));
    studio_->StartRecording();
    ASSERT_TRUE(studio_->recording);
    ASSERT_TRUE(PumpUntil([&] { return !studio_->recording; }));
    // The device is closed and the file finished by the time the box shows.
    EXPECT_FALSE(studio_->deviceOpen);
    EXPECT_TRUE(studio_->tooSilent);
    EXPECT_TRUE(studio_->haveTake);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Korvan Studio Error Message #93");
    EXPECT_EQ(boxes.boxes[0].text, "Recording aborted due to too much silence!");
    EXPECT_FALSE(view_.Lit(CStudioPageView::recordButton));

    const Wave w = ReadWave(studio_->recPath);
    // 142 whole buffers, and what the device had of the next when it stopped.
    EXPECT_GE(w.samples.size(), 142 * kBufferSamples);
    EXPECT_LT(w.samples.size(), 143 * kBufferSamples);
    // Not trimmed: the take begins as recorded, sample for sample (the
    // first 16 buffers were all with the device from the start).
    for (size_t i = 0; i < 16 * kBufferSamples; ++i) ASSERT_EQ(w.samples[i], take[i]) << i;
    int largest = 0;
    for (int16_t v : w.samples) largest = std::max(largest, std::abs(int(v)));
    EXPECT_EQ(largest, 5000);
}

TEST_F(RecordingStudioTest, SavingRefusesTheTemporaryFileAndAsksAgain) {
    std::vector<int16_t> take;
    AddTone(take, 1.0, 441, 16000);
    WriteInput(take);
    RecordBuffers(8);
    CapturedBoxes boxes;
    const std::string chosen = temp_.Folder() + "Tracks/Wav/take.wav";
    saveAnswers_ = {studio_->recPath, chosen};
    EXPECT_EQ(studio_->SaveRecording(), 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Korvan Studio Error Message #66");
    EXPECT_EQ(boxes.boxes[0].text, "Please choose a different filename.");
    ASSERT_EQ(boxesRun_.size(), 2u);
    EXPECT_EQ(boxesRun_[0], temp_.Folder() + "Tracks/Wav/");
    EXPECT_TRUE(studio_->haveSaved);
    EXPECT_FALSE(studio_->haveRecording);
    EXPECT_EQ(studio_->savedPath, chosen);
    EXPECT_FALSE(fs::exists(studio_->recPath));
    EXPECT_GT(ReadWave(chosen).samples.size(), size_t(kRate / 2));
    // With the take saved there is nothing left to save.
    EXPECT_EQ(studio_->SaveRecording(), 0);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].caption, "Korvan Studio Error Message #95");
    // The temporary file has gone with the save: a trim has nothing to open.
    EXPECT_EQ(studio_->TrimRecording(), 69);
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[2].text, "Couldn't find the temp.wav file.");
}

TEST_F(RecordingStudioTest, LoadToMixPutsTheTakeIntoTheFirstEmptyPadAndLeaves) {
    // Pad 0 holds a track already.
    const std::string loop = test::MakeTrackFile(temp_.Path() / "src", "Loop");
    mix_.Song()->PlaceTrack(ReadTrackFile(loop).release(), 0, 1);
    std::vector<int16_t> take;
    AddTone(take, 1.0, 441, 16000);
    WriteInput(take);
    RecordBuffers(10);
    CapturedBoxes boxes;
    // Without a saved file Load to Mix saves first.
    saveAnswers_ = {"rec1"};
    studio_->LoadToMix();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    ASSERT_TRUE(fs::exists(temp_.Path() / "Tracks" / "Wav" / "rec1.wav"));
    CSong& song = *mix_.Song();
    ASSERT_FALSE(song.IsSlotEmpty(1));
    const CTrk* track = song.slotTrack[1];
    ASSERT_EQ(track->samples.size(), 1u);
    EXPECT_EQ(track->tempo, song.tempo);
    EXPECT_EQ(song.currentTrack, 1);
    EXPECT_EQ(shownPages_, std::vector<std::string>{"mixing"});
    EXPECT_EQ(mixerOpened_, 1);
    EXPECT_FALSE(studio_->shown);
}

TEST_F(RecordingStudioTest, LoadToMixFromTheTrackDialogUsesItsPadAndWithoutRoomSaysSo) {
    std::vector<int16_t> take;
    AddTone(take, 1.0, 441, 16000);
    WriteInput(take);
    struct Case {
        const char* name;
        int dialogPad;
        bool fillAll;
        int wantSlot;  // -1: no slot took it
        const char* message;
    };
    const Case cases[] = {
        {"into the dialog's pad", 5, false, 5, nullptr},
        {"no empty pad", CRecordingStudio::kNoPad, true, -1, "Korvan Studio Error Message #109"},
    };
    const std::string loop = test::MakeTrackFile(temp_.Path() / "src", "Loop");
    for (const Case& c : cases) {
        mix_.NewSong();
        for (int i = 0; c.fillAll && i < CSong::kSlots; ++i)
            mix_.Song()->PlaceTrack(ReadTrackFile(loop).release(), i, 1);
        ASSERT_TRUE(studio_->Open(false, c.dialogPad, false));
        studio_->StartRecording();
        ASSERT_TRUE(PumpUntil([&] { return studio_->buffersWritten >= 6; }));
        studio_->StopRecording();
        CapturedBoxes boxes;
        saveAnswers_ = {std::string("take_") + std::to_string(c.dialogPad)};
        studio_->LoadToMix();
        if (c.message) {
            ASSERT_EQ(boxes.boxes.size(), 1u) << c.name;
            EXPECT_EQ(boxes.boxes[0].caption, c.message) << c.name;
        } else {
            EXPECT_TRUE(boxes.boxes.empty()) << c.name;
            EXPECT_FALSE(mix_.Song()->IsSlotEmpty(c.wantSlot)) << c.name;
            for (int i = 0; i < CSong::kSlots; ++i)
                EXPECT_EQ(mix_.Song()->IsSlotEmpty(i), i != c.wantSlot) << c.name << i;
        }
    }
}

TEST_F(RecordingStudioTest, AnInputThatWillNotOpenIsSaidAndNothingStarts) {
    ::setenv("SDL_DISKAUDIOFILEIN", (temp_.Path() / "no such input.raw").c_str(), 1);
    CapturedBoxes boxes;
    ASSERT_TRUE(studio_->Open(false, CRecordingStudio::kNoPad, true));
    studio_->StartRecording();
    EXPECT_FALSE(studio_->recording);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("No sound input could be opened"), std::string::npos);
    ::setenv("SDL_DISKAUDIOFILEIN", input_.c_str(), 1);
}

TEST_F(RecordingStudioTest, NothingToSaveOrLoadBeforeATakeAndNoTrimWithGainAndSilenceOff) {
    CapturedBoxes boxes;
    ASSERT_TRUE(studio_->Open(false, CRecordingStudio::kNoPad, true));
    studio_->LoadToMix();
    studio_->SaveRecording();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].caption, "Korvan Studio Error Message #95");
    EXPECT_EQ(boxes.boxes[1].caption, "Korvan Studio Error Message #95");
    EXPECT_TRUE(boxesRun_.empty());
    EXPECT_TRUE(studio_->shown);

    // "Gain" and "Silence" both 0: the take stays exactly as recorded.
    GetProcessSettings().silenceLevel = 0;
    GetProcessSettings().silenceTime = 0;
    std::vector<int16_t> take;
    AddTone(take, 0.5, 1000, 150);
    AddTone(take, 1.0, 441, 16000);
    WriteInput(take);
    studio_->StartRecording();
    ASSERT_TRUE(PumpUntil([&] { return studio_->buffersWritten >= 12; }));
    studio_->StopRecording();
    const Wave w = ReadWave(studio_->recPath);
    ASSERT_GE(w.samples.size(), 12 * kBufferSamples);
    for (size_t i = 0; i < 12 * kBufferSamples; ++i) ASSERT_EQ(w.samples[i], take[i]) << i;

    // Back offers to save the unsaved take, then returns to the menu page.
    studio_->Back();
    EXPECT_EQ(boxesRun_.size(), 1u);
    EXPECT_EQ(shownPages_, std::vector<std::string>{"menu"});
    EXPECT_EQ(mixerOpened_, 1);
}

TEST_F(RecordingStudioTest, AFullDiskEndsTheTakeWithWhatWasWrittenAndSaysSo) {
    std::vector<int16_t> take;
    AddTone(take, 3.0, 441, 16000);
    WriteInput(take);
    // Files of this process may not grow past the header and three buffers.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 46 + 3 * CRecordingStudio::kBufferBytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    CapturedBoxes boxes;
    ASSERT_TRUE(studio_->Open(false, CRecordingStudio::kNoPad, true));
    studio_->StartRecording();
    ASSERT_TRUE(studio_->recording);
    const bool stopped = PumpUntil([&] { return !studio_->recording; });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(studio_->writeFailed);
    EXPECT_TRUE(studio_->haveTake);
    EXPECT_FALSE(studio_->deviceOpen);
    ASSERT_GE(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Korvan Studio Error Message #78");
    // The three buffers written make a whole file (trimmed, being loud).
    const Wave w = ReadWave(studio_->recPath);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_GT(w.samples.size(), 2 * kBufferSamples);
    EXPECT_LE(w.samples.size(), 3 * kBufferSamples);
}

TEST_F(RecordingStudioTest, BackToTheTrackDialogSavesTheTakeAndPutsItIntoTheDialogsPad) {
    std::vector<int16_t> take;
    AddTone(take, 1.0, 441, 16000);
    WriteInput(take);
    ASSERT_TRUE(studio_->Open(false, 3, false));
    studio_->StartRecording();
    ASSERT_TRUE(PumpUntil([&] { return studio_->buffersWritten >= 6; }));
    studio_->StopRecording();
    CapturedBoxes boxes;
    saveAnswers_ = {"back"};
    studio_->Back();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    EXPECT_EQ(boxesRun_.size(), 1u);
    EXPECT_EQ(shownPages_, std::vector<std::string>{"mixing"});
    for (int i = 0; i < CSong::kSlots; ++i) EXPECT_EQ(mix_.Song()->IsSlotEmpty(i), i != 3) << i;
    EXPECT_EQ(mixerOpened_, 1);
}

TEST_F(RecordingStudioTest, ThePagesKeysActAsItsButtonsAndOnlyStopHelpAndQuitWhileBusy) {
    std::vector<int16_t> take;
    AddTone(take, 0.2, 1000, 150);
    AddTone(take, 6.0, 441, 16000);
    WriteInput(take);
    CapturedBoxes boxes;
    ASSERT_TRUE(studio_->Open(false, CRecordingStudio::kNoPad, true));
    Key('R');  // R alone is nothing
    EXPECT_FALSE(studio_->recording);
    Key('R', true);
    ASSERT_TRUE(studio_->recording);
    EXPECT_TRUE(view_.Lit(CStudioPageView::recordButton));
    // While recording: Save, Load to Mix, Back and Play are ignored.
    Key('S', true);
    Key('L', true);
    Key(VK_BACK);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(boxesRun_.empty());
    EXPECT_TRUE(shownPages_.empty());
    ASSERT_TRUE(PumpUntil([&] { return studio_->buffersWritten >= 40; }));
    Key(VK_SPACE);  // Stop Recording
    EXPECT_FALSE(studio_->recording);
    EXPECT_FALSE(view_.Lit(CStudioPageView::recordButton));
    ASSERT_TRUE(studio_->haveTake);

    // Space again plays the take, polled every 500 ms until it has ended.
    Key(VK_SPACE);
    ASSERT_TRUE(studio_->playing);
    EXPECT_TRUE(view_.Lit(CStudioPageView::playButton));
    ASSERT_EQ(timers_.size(), 1u);
    EXPECT_EQ(timers_[0].second, 500u);
    for (int i = 0; i < 3000 && studio_->playing; ++i) {
        SDL_Delay(10);
        studio_->HandleMessage(WM_TIMER, timers_[0].first, 0);
    }
    EXPECT_FALSE(studio_->playing);
    EXPECT_FALSE(view_.Lit(CStudioPageView::playButton));
    EXPECT_EQ(killed_, std::vector<uintptr_t>{timers_[0].first});

    // The help button shows the page with its help picture; Ctrl+S saves;
    // Q leaves and quits.
    studio_->HandleMessage(WM_LBUTTONDOWN, MK_LBUTTON,
                           MakePointParam(CStudioPageView::helpButton, 0));
    studio_->HandleMessage(WM_LBUTTONUP, 0, MakePointParam(CStudioPageView::helpButton, 0));
    EXPECT_EQ(view_.pages, (std::vector<bool>{false, true}));
    // Moves show the tooltips only with the help bubbles on.
    studio_->HandleMessage(WM_MOUSEMOVE, 0, MakePointParam(3, 0));
    tooltips_ = true;
    studio_->HandleMessage(WM_MOUSEMOVE, 0, MakePointParam(4, 2));
    EXPECT_EQ(view_.hovers, std::vector<int>{2004});
    EXPECT_GE(view_.hides, 2);
    saveAnswers_ = {"keys"};
    Key('S', true);
    EXPECT_TRUE(studio_->haveSaved);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    Key('Q');
    EXPECT_EQ(shownPages_, std::vector<std::string>{"exit"});
    EXPECT_EQ(mixerOpened_, 1);
    EXPECT_FALSE(studio_->shown);
}

// With JACK in force the studio records from its JACK input pair: a client
// of the test plays a tone into it on a server at another rate. The take is
// at the studio's 44,100 Hz, the tone's pitch is kept, and once trimmed its
// level is even throughout (a lost stretch would show as a quiet window).
class RecordingStudioJackTest : public RecordingStudioTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Running()) << "jackd -d dummy did not start:\n" << server_.Log();
        RecordingStudioTest::SetUp();
        GetProcessSettings().audioDriver = kMixerTypeLowLatency;
    }
    test::CTestJackServer server_{48000, 256};
};

TEST_F(RecordingStudioJackTest, TheTakeComesFromTheJackInputPair) {
    test::CJackPeer player(0, 441, 0.5);
    ASSERT_TRUE(player.Open());
    CapturedBoxes boxes;
    ASSERT_TRUE(studio_->Open(false, CRecordingStudio::kNoPad, true));
    studio_->StartRecording();
    ASSERT_TRUE(studio_->recording) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
    ASSERT_TRUE(player.Connect(player.PortName(0), "korvan:in_1"));
    ASSERT_TRUE(player.Connect(player.PortName(1), "korvan:in_2"));
    ASSERT_TRUE(PumpUntil([&] { return studio_->buffersWritten >= 30; }));
    studio_->StopRecording();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    ASSERT_TRUE(studio_->haveTake);

    const Wave w = ReadWave(studio_->recPath);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.channels, 1);
    ASSERT_GT(w.samples.size(), size_t(kRate));
    // The trim leaves the tone and fades its ends; measure inside them.
    const size_t from = 2000, to = w.samples.size() - 12000;
    ASSERT_GT(to, from + kRate / 2);
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = from + 1; i < to; ++i) {
        const int a = w.samples[i - 1], b = w.samples[i];
        if (a < 0 && b >= 0) {
            const double at = double(i - 1) + double(-a) / (b - a);
            if (first < 0) first = at;
            last = at;
            ++cycles;
        }
    }
    ASSERT_GT(cycles, 100);
    EXPECT_NEAR(cycles * kRate / (last - first), 441.0, 0.05);
    // The trim brings the average level to "Gain" (0.15 of full scale).
    const double expected = 0.15 * 32768;
    const size_t window = 1102;
    for (size_t at = from; at + window <= to; at += window) {
        double sum = 0;
        for (size_t i = at; i < at + window; ++i) sum += double(w.samples[i]) * w.samples[i];
        ASSERT_NEAR(std::sqrt(sum / window), expected, expected * 0.03) << "at sample " << at;
    }
}

}  // namespace
}  // namespace korvan
