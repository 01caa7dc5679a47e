// The track loading dialog's model without a display: the half-step and
// ratio fields with their limits and rewrites, the automatic rules on wave
// files made at a given tempo, the file list with folders in brackets, OK,
// Cancel and " Record  a Sound", and the notices when a folder cannot be
// listed or nothing is selected.
#include "Mains/track_loading_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/preferences.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/sample.h"
#include "Engine/song.h"
#include "Engine/synth.h"
#include "Engine/track_preview.h"
#include "Engine/trk.h"
#include "Mains/mix_commands.h"
#include "Mains/studio_file_commands.h"
#include "Mains/track_finder.h"
#include "file_box_fixtures.h"
#include "platform/audio_output.h"
#include "platform/mixer.h"
#include "platform/paths.h"
#include "platform/process_settings.h"
#include "support/captured_boxes.h"
#include "support/wave_file.h"

namespace korvan {
namespace {

using test::CapturedBoxes;
using test::ScriptedRunner;
using test::TempFolder;
namespace fs = std::filesystem;
using D = CTrackLoadingDialog;

constexpr int kRate = 44100;

std::string Caption(int id) {
    return "Korvan Studio Error Message #" + std::to_string(id);
}

// `beats` beats at `tempo` of a decaying tone, so that a changed length or
// pitch shows in the audio.
std::vector<int16_t> Loop(double tempo, int beats) {
    const int frames = int(std::lround(beats * 60.0 / tempo * kRate));
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[size_t(i)] =
            int16_t(std::lround(9000 * std::sin(i * 0.06) * (1.0 - i / (frames + 1.0))));
    return out;
}

class TrackLoadingDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* sub : {"config", "prog/Tracks/Wav", "cd"})
            fs::create_directories(temp.Path() / sub);
        ::setenv("KORVAN_CONFIG_DIR", (temp.Path() / "config").c_str(), 1);
        SetProgDir(Folder("prog"));
        presets.SetProgramFolder(Folder("prog"));
        mix = std::make_unique<CMixCommands>();
        mix->SetPresets(&presets);
        mix->SetProgramPreferences(&prefs);
        mix->SetSongPoolBytes(0);
        mix->NewSong();
        song = mix->Song();
        song->tempo = 120.0f;
        song->tempoSet = 1;
        finder.SetRunner(&runner);
        finder.SetCdRomRoot(Folder("cd"));
        test::WriteMonoWave(temp.Path() / "prog/Tracks/Wav/loop90.wav", Loop(90.0, 4));
        test::WriteMonoWave(temp.Path() / "prog/Tracks/Wav/loop120.wav", Loop(120.0, 4));
        test::MakeTrackFile(temp.Path() / "prog/Tracks", "Beat");
        state = CTrackDialogState{};
        for (int i = 0; i < 16; ++i)
            mix->Extras().prefs.folders[size_t(i)] = Folder("prog/Tracks/Wav");
    }
    void TearDown() override {
        dialog.reset();
        mix.reset();
        SetProgDir("");
    }
    std::string Folder(const std::string& sub) const { return temp.Folder() + sub + "/"; }
    D& Open(int pad = 3, int mode = 0) {
        CTrackLoadingDialogHost host;
        host.mix = mix.get();
        host.finder = &finder;
        host.tracksFolder = Folder("prog/Tracks");
        host.drives = [this] {
            return std::vector<CDrive>{{"/", "", "ext4", DriveType::fixed},
                                       {Folder("cd"), "/dev/sr0", "iso9660", DriveType::cdRom}};
        };
        dialog = std::make_unique<D>(state, std::move(host), mode, pad);
        return *dialog;
    }
    int IndexOf(const std::string& entry) const {
        const auto& e = dialog->Entries();
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i] == entry) return int(i);
        return -1;
    }
    void SetCheck(D::CheckBox box, bool on) {
        if (dialog->Checked(box) != on) dialog->ToggleCheckBox(box);
        ASSERT_EQ(dialog->Checked(box), on) << D::CheckBoxLabel(box);
    }
    // Loads `entry` (reduced: plain), then shows the extended form.
    void LoadThenExtend(const std::string& entry) {
        D& d = *dialog;
        d.SelectEntry(IndexOf(entry));
        ASSERT_TRUE(d.LoadSelected());
        d.Settings();
        ASSERT_TRUE(d.Extended());
    }

    TempFolder temp;
    CPreferences prefs;
    CRealTimeDSPPresets presets;
    std::unique_ptr<CMixCommands> mix;
    CSong* song = nullptr;
    ScriptedRunner runner;
    CTrackFinder finder;
    CTrackDialogState state;
    std::unique_ptr<D> dialog;
};

TEST_F(TrackLoadingDialogTest, HalfStepsAndRatioAreLimitedRewrittenAndUsedAsShown) {
    struct Case {
        D::Field field;
        const char* typed;
        const char* shown;  // after the field is left
        double pitchRatio, timeRatio;
    } cases[] = {
        {D::halfSteps, "12", "12", 0.5, 1.0},
        {D::halfSteps, "-12", "-12", 2.0, 1.0},
        {D::halfSteps, "100", "96.00", std::pow(1.059463094, -96.0), 1.0},
        {D::halfSteps, "-200", "-96.00", std::pow(1.059463094, 96.0), 1.0},
        {D::ratio, "0.001", "0.0039", 1.0, 0.00390625},
        {D::ratio, "9", "8.0000", 1.0, 8.0},
        {D::ratio, "0.75", "0.75", 1.0, 0.75},
        // What does not read as a number is shown as the value used.
        {D::halfSteps, "up", "0.00", 1.0, 1.0},
        {D::ratio, "", "1.0000", 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        D& d = Open();
        // An empty pad's track has automatic pitch on.
        SetCheck(D::autoPitchBox, false);
        SetCheck(D::autoTimeBox, false);
        d.SetFieldText(c.field, c.typed);
        d.CommitField(c.field);
        EXPECT_EQ(d.FieldText(c.field), c.shown);
        d.GetDsp();
        EXPECT_NEAR(d.State().pitchRatio, c.pitchRatio, 0.00005);
        EXPECT_DOUBLE_EQ(d.State().timeRatio, c.timeRatio);
        // Read again unchanged when the field was not left first.
        d.SetFieldText(c.field, c.typed);
        d.GetDsp();
        EXPECT_EQ(d.FieldText(c.field), c.shown);
    }
    // An empty pad's track has automatic pitch: its field reads "0.0";
    // unticked, the value is reset in the field's own format.
    D& d = Open();
    EXPECT_TRUE(d.Checked(D::autoPitchBox));
    EXPECT_FALSE(d.FieldEnabled(D::halfSteps));
    EXPECT_EQ(d.FieldText(D::halfSteps), "0.0");
    EXPECT_EQ(d.FieldText(D::ratio), "1.0000");
    SetCheck(D::autoPitchBox, false);
    EXPECT_TRUE(d.FieldEnabled(D::halfSteps));
    EXPECT_EQ(d.FieldText(D::halfSteps), "0.00");
}

TEST_F(TrackLoadingDialogTest, TheAutomaticRulesFitANinetyBpmWaveIntoTheSong) {
    const double frames90 = 4 * 60.0 / 90.0 * kRate;
    struct Case {
        const char* what;
        bool autoPitch, autoTime;
        double pitchRatio, timeRatio;
    } cases[] = {
        {"both: only the pitch follows", true, true, 0.75, 1.0},
        {"pitch", true, false, 0.75, 1.0},
        {"time", false, true, 1.0, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D& d = Open();
        LoadThenExtend("loop90.wav");
        EXPECT_TRUE(d.WaveOptionsEnabled());
        // The wave's own tempo; ticking "Tempo:" switches automatic pitch
        // on when neither automatic setting is.
        SetCheck(D::autoPitchBox, false);
        SetCheck(D::autoTimeBox, false);
        SetCheck(D::wavTempoBox, false);
        SetCheck(D::wavTempoBox, true);
        EXPECT_TRUE(d.Checked(D::autoPitchBox));
        d.SetFieldText(D::wavTempo, "90");
        d.CommitField(D::wavTempo);
        EXPECT_EQ(d.FieldText(D::wavTempo), " 90.0");
        SetCheck(D::autoPitchBox, c.autoPitch);
        SetCheck(D::autoTimeBox, c.autoTime);
        ASSERT_TRUE(d.LoadSelected());
        const CTrk* t = d.State().dlgTrack;
        ASSERT_TRUE(t && t->samples.size() == 1);
        EXPECT_NEAR(t->pitchRatio, c.pitchRatio, 1e-9);
        EXPECT_NEAR(t->timeRatio, c.timeRatio, 1e-9);
        // Either way the loop now lasts 4 beats at 120 bpm.
        const double frames = t->samples[0]->DurationSeconds() * kRate;
        EXPECT_NEAR(frames, frames90 * 0.75, 200.0);
        EXPECT_EQ(d.TrackTempoText(), "90");
        EXPECT_EQ(d.SongTempoText(), "120");
    }
}

TEST_F(TrackLoadingDialogTest, ATrackAtTheSongTempoIsNotProcessed) {
    for (int rules = 0; rules < 4; ++rules) {
        SCOPED_TRACE(rules);
        D& d = Open();
        LoadThenExtend("loop120.wav");
        const double before = d.State().dlgTrack->samples[0]->DurationSeconds();
        SetCheck(D::wavTempoBox, true);
        d.SetFieldText(D::wavTempo, "120");
        SetCheck(D::autoPitchBox, rules & 1);
        SetCheck(D::autoTimeBox, rules & 2);
        ASSERT_TRUE(d.LoadSelected());
        const CTrk* t = d.State().dlgTrack;
        EXPECT_EQ(t->appliedPitchRatio, 1.0);
        EXPECT_EQ(t->appliedTimeRatio, 1.0);
        EXPECT_EQ(t->samples[0]->DurationSeconds(), before);
    }
}

TEST_F(TrackLoadingDialogTest, TheListShowsFoldersInBracketsAndNavigates) {
    D& d = Open();
    EXPECT_EQ(d.Folder(), Folder("prog/Tracks/Wav"));
    EXPECT_EQ(d.Entries(), (std::vector<std::string>{"[..]", "loop120.wav", "loop90.wav"}));
    EXPECT_EQ(d.DriveSelection(), 0);
    d.ActivateEntry(IndexOf("[..]"));
    EXPECT_EQ(d.Folder(), Folder("prog/Tracks"));
    EXPECT_EQ(d.Entries(), (std::vector<std::string>{"[..]", "[Wav]", "Beat.trk"}));
    EXPECT_TRUE(d.State().newSelection);
    EXPECT_EQ(d.Selection(), 0);
    // The browse folder of the pad the dialog follows moved along.
    EXPECT_EQ(mix->Extras().prefs.folders[0], Folder("prog/Tracks"));
    // OK on a folder opens it and keeps the dialog open.
    d.SelectEntry(IndexOf("[Wav]"));
    d.Ok();
    EXPECT_FALSE(d.IsDone());
    EXPECT_EQ(d.Folder(), Folder("prog/Tracks/Wav"));
    // The CD-ROM drive holds no Tracks folder: its root is listed.
    d.ChooseDrive(1);
    EXPECT_EQ(d.Folder(), Folder("cd"));
    EXPECT_EQ(d.DriveSelection(), 1);
}

TEST_F(TrackLoadingDialogTest, AFileChosenFromOutsideIsListedInItsFolderAndOkPlacesIt) {
    D& d = Open(5);
    // A file the list does not show leaves the listing as it was.
    EXPECT_FALSE(d.SelectFile(Folder("prog/Tracks") + "missing.wav"));
    EXPECT_FALSE(d.SelectFile(Folder("nowhere") + "loop90.wav"));
    EXPECT_EQ(d.Folder(), Folder("prog/Tracks/Wav"));
    EXPECT_EQ(d.Selection(), -1);
    ASSERT_TRUE(d.SelectFile(Folder("prog/Tracks") + "Beat.trk"));
    EXPECT_EQ(d.Folder(), Folder("prog/Tracks"));
    EXPECT_EQ(d.Selection(), IndexOf("Beat.trk"));
    EXPECT_TRUE(d.State().newSelection);
    d.Ok();
    EXPECT_EQ(d.Result(), D::kTrackLoaded);
    ASSERT_FALSE(song->IsSlotEmpty(5));
    EXPECT_EQ(song->slotTrack[5]->fileName, "Beat.trk");
}

TEST_F(TrackLoadingDialogTest, OkPlacesTheTrackCancelAndRecordLeaveThePad) {
    {
        D& d = Open(3);
        d.SelectEntry(IndexOf("loop120.wav"));
        d.Ok();
        ASSERT_TRUE(d.IsDone());
        EXPECT_EQ(d.Result(), D::kTrackLoaded);
        ASSERT_FALSE(song->IsSlotEmpty(3));
        EXPECT_EQ(song->slotTrack[3]->fileName, "loop120.wav");
        EXPECT_EQ(state.dlgTrack, song->slotTrack[3]);
        EXPECT_EQ(mix->Extras().prefs.folders[3], Folder("prog/Tracks/Wav"));
    }
    {
        // Opened again on the loaded pad: its folder, its file selected.
        D& d = Open(3);
        EXPECT_EQ(d.Selection(), IndexOf("loop120.wav"));
        EXPECT_EQ(d.TrackNameText(), "loop120");
        // OK with nothing changed keeps the very track.
        const CTrk* before = song->slotTrack[3];
        d.Ok();
        EXPECT_EQ(d.Result(), D::kTrackLoaded);
        EXPECT_EQ(song->slotTrack[3], before);
    }
    for (bool record : {false, true}) {
        SCOPED_TRACE(record);
        D& d = Open(4);
        d.SelectEntry(IndexOf("loop90.wav"));
        ASSERT_TRUE(d.LoadSelected());
        record ? d.RecordSound() : d.Cancel();
        EXPECT_EQ(d.Result(), record ? D::kRecordSound : D::kNothingLoaded);
        EXPECT_TRUE(song->IsSlotEmpty(4));
        EXPECT_EQ(state.dlgTrack, song->slotTrack[4]);
    }
    {
        // Mode 5 loads without placing.
        D& d = Open(5, D::kModeNoPlacing);
        d.SelectEntry(IndexOf("loop90.wav"));
        d.Ok();
        EXPECT_EQ(d.Result(), D::kTrackLoaded);
        EXPECT_TRUE(song->IsSlotEmpty(5));
    }
}

TEST_F(TrackLoadingDialogTest, NoticesForMissingFoldersNoSelectionAndBadWaves) {
    struct Case {
        const char* what;
        std::string folder;
        std::string shown;  // the notice or box
    } cases[] = {
        {"missing folder", Folder("prog/Gone"), CTrackFinder::kMissingFolderCaption},
        {"CD-ROM", Folder("cd") + "Gone/", "Korvan Zeduzu RI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedBoxes boxes;
        runner.shown.clear();
        for (auto& f : mix->Extras().prefs.folders) f = c.folder;
        D& d = Open();
        EXPECT_TRUE(d.IsDone());
        EXPECT_EQ(d.Result(), D::kNothingLoaded);
        const bool notice = !runner.shown.empty() && runner.shown[0] == c.shown;
        const bool box = !boxes.boxes.empty() && boxes.boxes[0].caption == c.shown;
        EXPECT_TRUE(notice || box);
        if (box) {
            std::string drive = Folder("cd");
            drive.pop_back();
            EXPECT_EQ(boxes.boxes[0].text, "Please insert your CD-ROM into drive " + drive + ":.");
        }
    }
    for (auto& f : mix->Extras().prefs.folders) f = Folder("prog/Tracks/Wav");
    test::Touch(temp.Path() / "prog/Tracks/Wav/words.wav", "not a wave");
    CapturedBoxes boxes;
    D& d = Open();
    EXPECT_FALSE(d.LoadSelected());
    d.SelectEntry(IndexOf("words.wav"));
    EXPECT_FALSE(d.LoadSelected());
    d.SelectEntry(IndexOf("loop90.wav"));
    EXPECT_TRUE(d.LoadSelected());
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].caption, Caption(54));
    EXPECT_EQ(boxes.boxes[1].caption, Caption(157));
}

TEST_F(TrackLoadingDialogTest, KeyNamesAndTheStateThatOutlivesADialog) {
    EXPECT_STREQ(D::KeyName(0), "None");
    EXPECT_STREQ(D::KeyName(2), "Bb");
    EXPECT_STREQ(D::KeyName(12), "Ab");
    EXPECT_STREQ(D::KeyName(13), "?");
    EXPECT_STREQ(D::KeyName(-1), "?");
    D& d = Open();
    d.Settings();
    d.ToggleCheckBox(D::longReleaseBox);
    d.SetFieldText(D::timeShift, "-30");
    d.CommitField(D::timeShift);
    d.Cancel();
    // Offered again, reduced as every opening is.
    D& again = Open();
    EXPECT_FALSE(again.Extended());
    EXPECT_EQ(again.FieldText(D::timeShift), "-30");
    EXPECT_TRUE(again.Checked(D::longReleaseBox));
    // No song tempo yet: "---".
    song->tempoSet = 0;
    EXPECT_EQ(again.SongTempoText(), "---");
}

// The preview through the real mixer and SDL's disk driver: it plays on its
// own thread while the song is stopped, and Stop leaves no thread and no
// voice, gives the track its pad's channel back and enables " Record  a Sound".
TEST_F(TrackLoadingDialogTest, PreviewPlaysOnItsOwnThreadAndStopLeavesNothingBehind) {
    const std::string played = (temp.Path() / "played.raw").string();
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    const std::string previousDriver = driver ? driver : "";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    const CProcessSettings previousSettings = GetProcessSettings();
    GetProcessSettings().audioDriver = kMixerTypeDefault;
    MixerOpen(32, kRate);
    ASSERT_LE(MixerError(), 256);
    CSynth synth;
    CAudioOutput output(synth.outputOpen, synth.driverIsWave, synth.driverIsAsio,
                        synth.lastFillTime);
    song->SetSynth(&synth);
    song->SetOutput(&output);

    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "Cancel" : "Stop");
        D& d = Open(3);
        d.SelectEntry(IndexOf("loop120.wav"));
        d.Preview();
        ASSERT_TRUE(d.Previewing());
        EXPECT_TRUE(CTrackPreview::AnyRunning());
        EXPECT_FALSE(d.RecordEnabled());
        const CTrk* track = d.State().dlgTrack;
        ASSERT_TRUE(track && !track->samples.empty());
        // Played on channel 0 while it previews.
        EXPECT_EQ(track->samples[0]->channel, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel ? d.Cancel() : d.Stop();
        EXPECT_FALSE(d.Previewing());
        EXPECT_FALSE(CTrackPreview::AnyRunning());
        EXPECT_EQ(MixerActiveVoices(), 0);
        EXPECT_EQ(synth.ActiveVoices(), 0);
        EXPECT_EQ(synth.outputOpen, 0);
        EXPECT_TRUE(d.RecordEnabled());
        if (!cancel) {
            EXPECT_EQ(d.State().dlgTrack->samples[0]->channel, 3);
        }
    }
    // While the song plays nothing previews.
    D& d = Open(3);
    d.SelectEntry(IndexOf("loop120.wav"));
    song->playing = 1;
    d.Preview();
    EXPECT_FALSE(d.Previewing());
    song->playing = 0;
    dialog.reset();

    song->SetOutput(nullptr);
    song->SetSynth(nullptr);
    MixerStopSample(0, 0);
    MixerClose();
    GetProcessSettings() = previousSettings;
    if (previousDriver.empty())
        ::unsetenv("SDL_AUDIODRIVER");
    else
        ::setenv("SDL_AUDIODRIVER", previousDriver.c_str(), 1);
    // What the device got holds the loop.
    std::ifstream in(played, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    int peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        peak =
            std::max(peak, std::abs(int(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8))));
    EXPECT_GT(peak, 1000);
}

// The studio's entry, which every opener of the mixing page reaches (a double
// click on a pad, Ctrl+I, the load button), runs this dialog on its runner.
TEST_F(TrackLoadingDialogTest, TheStudiosEntryRunsTheDialogForThePad) {
    struct Runner : ScriptedRunner {
        std::function<void(D&)> answer;
        void Run(D& d) override {
            if (answer) answer(d);
        }
    } dialogs;
    CStudioFileCommands studio(*mix, nullptr);
    studio.SetRunner(&dialogs);
    dialogs.answer = [](D& d) {
        for (size_t i = 0; i < d.Entries().size(); ++i)
            if (d.Entries()[i] == "loop120.wav") d.SelectEntry(int(i));
        d.Ok();
    };
    EXPECT_EQ(studio.TrackLoadingDialog(6), D::kTrackLoaded);
    ASSERT_FALSE(song->IsSlotEmpty(6));
    EXPECT_EQ(song->slotTrack[6]->fileName, "loop120.wav");
    dialogs.answer = [](D& d) { d.RecordSound(); };
    EXPECT_EQ(studio.TrackLoadingDialog(7), D::kRecordSound);
    // A runner that shows nothing leaves it cancelled.
    dialogs.answer = nullptr;
    EXPECT_EQ(studio.TrackLoadingDialog(7), D::kNothingLoaded);
    EXPECT_TRUE(song->IsSlotEmpty(7));
}

}  // namespace
}  // namespace korvan
