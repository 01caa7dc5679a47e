/*
 * Drives undo and redo over a real song and compares whole serialized mixes instead of single
 * fields, so a step that loses or misplaces something stored in the mix shows up as a byte
 * difference. A test edits the song directly and then calls Notice, which is where the history
 * picks the change up; Undo and Redo write back into the same song object. Attach comes after the
 * starting mix is set up, which makes that mix the state that undo ends at. Edits during play,
 * held knobs and the limits on steps and kept tracks are checked on their own.
 */
#include "Engine/edit_history.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/korvan_event.h"
#include "Engine/mix_file.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/song.h"
#include "Engine/trk.h"
#include "support/archive_io.h"
#include "support/wave_file.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder named after the process id and the test, so that tests running side by
// side in separate processes do not share wave files or settings.
class EditHistory : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvan-edits-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown may have left a folder of the same name, so it is
        // cleared before use.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        ::setenv("KORVAN_CONFIG_DIR", (dir_ / "config").c_str(), 1);
        presets_.SetProgramFolder(dir_.string());
        // Three sounds of their own shape, so that a track in the wrong slot shows.
        for (int i = 0; i < 3; ++i) {
            // The lengths are 22050, 26460 and 30870 frames, and the sine advances 0.02, 0.03 or
            // 0.04 radians a frame, so the sounds differ in both length and pitch.
            std::vector<int16_t> frames(size_t(22050 + 4410 * i));
            for (size_t f = 0; f < frames.size(); ++f)
                frames[f] = int16_t(std::lround(8000 * std::sin(double(f) * (0.02 + 0.01 * i))));
            waves_.push_back((dir_ / ("sound" + std::to_string(i) + ".wav")).string());
            test::WriteMonoWave(waves_.back(), frames);
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Returns a bare pointer that the caller must hand over at once; the tests pass it straight to
    // PlaceTrack.
    CTrk* Track(int sound) {
        auto t = std::make_unique<CTrk>();
        EXPECT_EQ(t->CreateFromWave(waves_[size_t(sound)], 2), 0);
        return t.release();
    }

    // Song, extras and presets go through the same serializer, so two equal results mean equal
    // mixes as far as the stored form can tell.
    std::vector<uint8_t> Bytes(CSong& song) {
        CMixFile mix(song, extras_, presets_);
        return test::StoreBytes([&](CArchive& ar) { mix.Serialize(ar); });
    }

    fs::path dir_;
    std::vector<std::string> waves_;
    CRealTimeDSPPresets presets_;
    CMixExtras extras_;
};

// The knob setters act on the track the panel shows.
void Knobs(CSong& song, int slot, int pan, int volume, int pitch) {
    // Selecting comes first because the three setters take no slot; called earlier they would turn
    // the knobs of the track shown before.
    song.SelectTrack(slot, CSong::Show::no);
    song.SetPan(pan, CSong::Show::no);
    song.SetVolume(volume, CSong::Show::no);
    song.SetPitch(pitch, CSong::Show::no);
}

TEST_F(EditHistory, EverySequenceUndoesToTheSavedMixAndRedoesToTheEditedOne) {
    using Step = std::function<void(CSong&)>;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const auto load = [this](int slot, int sound) {
        // Slot and sound are captured by value since the step runs long after load has returned,
        // and the track itself is only built when the step runs.
        return Step([=, this](CSong& s) { s.PlaceTrack(Track(sound), slot, 1); });
    };
    const auto remove = [](int slot) { return Step([=](CSong& s) { s.ClearSlot(slot); }); };
    // Cut keeps the track aside; paste puts a copy of it in.
    const auto cutPaste = [](int from, int to) {
        return Step([=](CSong& s) {
            // The copy has to be made while the slot still holds the track, because the next line
            // takes it out and disposes of it.
            std::unique_ptr<CTrk> copy = s.slotTrack[size_t(from)]->Copy();
            s.DisposeTrack(s.TakeTrack(from));
            s.PlaceTrack(copy.release(), to, 1);
        });
    };
    const auto knobs = [](int slot, int pan, int volume, int pitch) {
        return Step([=](CSong& s) { Knobs(s, slot, pan, volume, pitch); });
    };
    const auto tempo = [](float bpm) { return Step([=](CSong& s) { s.SetTempo(bpm, 0); }); };
    const auto storeScene = [](int scene) {
        return Step([=](CSong& s) {
            // Scenes are stored while the song plays.
            s.playing = 1;
            s.StoreScene(s.scenes[size_t(scene)]);
        });
    };
    const auto clearPerformance = [this] {
        // The effect events live in the presets and not in the song, so undoing this step has to
        // restore two objects.
        return Step([this](CSong& s) {
            s.ClearPerformance();
            presets_.ClearFxEvents();
        });
    };
    const std::vector<Case> cases = {
        {"loads", {load(5, 0), load(5, 1), load(9, 2)}},
        {"deletes", {remove(0), remove(1)}},
        {"cut and paste", {cutPaste(0, 7), cutPaste(1, 0), load(1, 2)}},
        {"knobs and tempo", {knobs(0, 10, 40, -3), knobs(1, 120, 90, 7), tempo(97.0f)}},
        {"scenes", {knobs(0, 30, 20, 2), storeScene(2), storeScene(5), knobs(1, 99, 5, -9)}},
        {"performance", {clearPerformance(), load(3, 1)}},
        {"mixed",
         {remove(1), knobs(0, 0, 100, 24), cutPaste(0, 12), storeScene(0), clearPerformance(),
          load(0, 2), tempo(140.0f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto song = std::make_unique<CSong>();
        song->PlaceTrack(Track(0), 0, 1);
        song->PlaceTrack(Track(1), 1, 1);
        Knobs(*song, 1, 80, 60, 4);
        song->sessionList.Append(std::make_unique<CKorvanEvent>(0, 1, 0, 0x0100));
        song->sessionList.Append(std::make_unique<CKorvanEvent>(960, 1, 0, 0x0101));
        // The presets are shared by the cases and a clearing step leaves them empty, so they are
        // filled again for each case.
        presets_.fxEvents = {3, 1, 4, 1, 5};
        // Attaching with the flag at 0 marks the starting mix as the saved one, which is why
        // undoing to step 0 must bring the flag back to 0.
        song->modified = 0;
        CEditHistory history;
        history.Attach(song.get(), &presets_);
        const std::vector<uint8_t> saved = Bytes(*song);
        std::vector<std::vector<uint8_t>> states = {saved};
        for (const Step& step : c.steps) {
            step(*song);
            // Notice runs once as the step left the song, possibly playing, and once after play
            // has stopped. Scene steps set playing, the others do not, and either way the pair
            // must add exactly one step, as the count below checks.
            history.Notice(true);
            song->playing = 0;
            history.Notice(true);
            states.push_back(Bytes(*song));
        }
        ASSERT_EQ(history.UndoSteps(), c.steps.size());
        // With three steps, back runs 2, 1, 0, and states[back] is the mix before the step being
        // undone; states[0] is the saved mix.
        for (size_t back = c.steps.size(); back-- > 0;) {
            ASSERT_TRUE(history.Undo());
            EXPECT_EQ(Bytes(*song), states[back]) << "undone to step " << back;
            EXPECT_EQ(song->modified, back == 0 ? 0 : 1);
        }
        EXPECT_FALSE(history.Undo());
        EXPECT_EQ(Bytes(*song), saved);
        for (size_t forward = 1; forward <= c.steps.size(); ++forward) {
            ASSERT_TRUE(history.Redo());
            EXPECT_EQ(Bytes(*song), states[forward]) << "redone to step " << forward;
            EXPECT_EQ(song->modified, 1);
        }
        EXPECT_FALSE(history.Redo());
        history.Detach();
    }
}

TEST_F(EditHistory, PlayIsNotAnEditAndAKnobHeldIsOneStep) {
    auto song = std::make_unique<CSong>();
    song->PlaceTrack(Track(0), 0, 1);
    CEditHistory history;
    // The track is placed before Attach, so it is part of the starting state and adds no step.
    history.Attach(song.get(), &presets_);
    // A knob turned through many values before its release is one step.
    for (int v = 70; v > 40; --v) {
        Knobs(*song, 0, 63, v, 0);
        history.Notice();
    }
    // Notice without an argument lets the 30 values from 70 down to 41 run together; the call with
    // true ends the gesture as one step.
    history.Notice(true);
    EXPECT_EQ(history.UndoSteps(), 1u);
    // What the song does while it plays (its knobs, a recording) is no step.
    song->playing = 1;
    history.Notice();
    Knobs(*song, 0, 5, 5, 5);
    song->sessionList.Append(std::make_unique<CKorvanEvent>(0, 1, 0, 0x0100));
    history.Notice();
    song->playing = 0;
    history.Notice();
    EXPECT_EQ(history.UndoSteps(), 1u);
    ASSERT_TRUE(history.Undo());
    // Undo goes back past the 41 of the knob step and the 5 set during play to the volume the
    // track had at Attach, while the recorded event stays in the list.
    EXPECT_EQ(song->slotTrack[0]->volume, 75);
    EXPECT_EQ(song->sessionList.Count(), 1u);
}

TEST_F(EditHistory, StepsAreBoundedAndAnEditAfterUndoDropsTheRedoSteps) {
    auto song = std::make_unique<CSong>();
    CEditHistory history(60);
    history.Attach(song.get(), nullptr);
    // Of 80 placements only the last 60 stay undoable, and the tracks of the dropped steps must be
    // let go as well.
    for (int i = 0; i < 80; ++i) {
        song->PlaceTrack(Track(i % 3), i % 16, 1);
        history.Notice(true);
    }
    EXPECT_EQ(history.UndoSteps(), 60u);
    // Tracks are kept only while a step names them.
    EXPECT_LE(history.KeptTracks(), 61u);
    // Ten undos leave 50 steps behind and 10 ahead. Clearing slot 3, which is filled at that
    // point, makes 51 and drops the 10.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(history.Undo());
    song->ClearSlot(3);
    history.Notice(true);
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.UndoSteps(), 51u);
    // Tracks kept over the byte limit cost the oldest steps.
    CEditHistory small(100, 1);
    auto other = std::make_unique<CSong>();
    small.Attach(other.get(), nullptr);
    for (int i = 0; i < 5; ++i) {
        other->PlaceTrack(Track(0), 0, 1);
        small.Notice(true);
    }
    EXPECT_EQ(small.KeptTracks(), 0u);
    small.Detach();
    history.Detach();
}

}  // namespace
}  // namespace korvan
