// Every offline render of a performance ends where the list says it ends: a
// damaged list whose events are out of order (one far-future tick in the
// middle holds the replay back, so the stop never comes) still renders only
// its length plus the ring-out, and a render too long for a WAV file is
// refused before anything is written.
#include "Engine/render_length.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "Mains/compressed_export.h"
#include "Mains/export_info.h"
#include "Mains/export_test_song.h"
#include "Mains/midi_export.h"
#include "Mains/wave_export.h"
#include "platform/string_table.h"
#include "support/captured_boxes.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using test::ReadAll;

// Works on the song that the base fixture supplies. MoveEvent damages its event list in place, and
// WaveSeconds turns the size of a rendered file into playing time, so the tests can compare
// renders without decoding them.
class RenderLengthTest : public test::ExportSongTest {
  protected:
    // The list again with the event at `position` moved to `ticks`, where it
    // no longer keeps the tick order.
    void MoveEvent(size_t position, int32_t ticks) {
        std::vector<std::unique_ptr<CKorvanEvent>> events;
        // The events are read by reference from the list itself, so all copies must exist before
        // Clear below. A tempo event is rebuilt through the constructor that takes a tempo, the
        // others through the one that takes a track and a value. A position past the end moves
        // nothing.
        for (size_t i = 0; i < song->sessionList.Count(); ++i) {
            const CKorvanEvent& e = song->sessionList.EventAt(i);
            if (i != position)
                events.push_back(std::make_unique<CKorvanEvent>(e));
            else if (e.GetType() == CKorvanEvent::typeTempo)
                events.push_back(std::make_unique<CKorvanEvent>(ticks, e.GetType(), e.GetTempo()));
            else
                events.push_back(std::make_unique<CKorvanEvent>(ticks, e.GetType(), e.GetTrack(),
                                                                int32_t(e.GetValue())));
        }
        song->sessionList.Clear();
        for (auto& e : events) song->sessionList.Append(std::move(e));
    }

    static double WaveSeconds(const fs::path& path) {
        // One second is 44,100 frames of 4 bytes, 176,400 bytes in all: a file with 352,800 bytes
        // after its header lasts 2.0 s.
        return double(fs::file_size(path) - kWaveHeaderBytes) / (44100.0 * 4.0);
    }
};

TEST_F(RenderLengthTest, ADamagedListEndsEveryRenderAtItsLengthPlusTheRingOut) {
    test::CapturedBoxes boxes;
    // The sound list is rendered first, as the yardstick for the damaged one. The lambda uses
    // EXPECT because a gtest ASSERT can only stand in a function returning void.
    const double sound = WaveSeconds([&] {
        const fs::path out = dir / "sound.wav";
        EXPECT_EQ(ExportWave(*song, out.string()), 0);
        return out;
    }());

    // 0x70000000 is 1,879,048,192, still positive as an int32_t; at 960 ticks a second that is
    // over 22 days away.
    MoveEvent(1, 0x70000000);
    const fs::path out = dir / "damaged.wav";
    ASSERT_EQ(ExportWave(*song, out.string()), 0);
    const double seconds = WaveSeconds(out);
    EXPECT_GE(seconds, song->sessionList.LengthSeconds(120.0)) << "the list was not played out";
    EXPECT_LE(seconds, RenderMostSeconds(*song));
    // Measured against the sound render too, so a bound that grew with the damaged tick could not
    // pass.
    EXPECT_LT(seconds, sound + kRingOutLimitMs / 1000.0 + 0.1);

    CExportInfo info;
    std::strcpy(info.title, "Damaged");
    info.compressionIndex = -1;
    EXPECT_EQ(ExportRealAudio(*song, (dir / "damaged.rm").string(),
                              uint32_t(song->sessionList.LastTick()), info),
              1);
    EXPECT_TRUE(WriteMidiFile(*song, (dir / "damaged.mid").string()));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(RenderLengthTest, TheStopAllowanceFollowsTheStopRule) {
    const uint32_t last = uint32_t(song->sessionList.LastTick());
    // Each row sets all four preferences, so nothing carries over from the row before. A fade
    // length counts only with the fade on: the plain stop has 3840 and adds nothing. With both on
    // the larger wins, 1,920 ticks for a bar of four against 100. Damaged values are held to 32
    // beats, 15,360 ticks; added unchecked in 32 bits, 0xFFFFFFF0 would wrap to 16 ticks before
    // the last event.
    struct Case {
        const char* what;
        uint16_t fade, downbeat;
        uint32_t fadeTicks;
        uint16_t beatsPerBar;
        uint32_t lastTick;
    } cases[] = {
        {"a plain stop", 0, 0, 3840, 4, last},
        {"a fade-out", 1, 0, 3840, 4, last + 3840},
        {"the next downbeat", 0, 1, 3840, 3, last + 3 * 480},
        {"the longer of both", 1, 1, 100, 4, last + 4 * 480},
        {"a damaged fade", 1, 0, 0xFFFFFFF0u, 4, last + 32 * 480},
        {"a damaged bar", 0, 1, 0, 60000, last + 32 * 480},
    };
    for (const Case& c : cases) {
        song->songPrefs.fadeOutOnStop = c.fade;
        song->songPrefs.stopOnDownbeat = c.downbeat;
        song->songPrefs.fadeOutTicks = c.fadeTicks;
        song->beatsPerBar = c.beatsPerBar;
        EXPECT_EQ(RenderLastTick(*song), c.lastTick) << c.what;
    }
}

TEST_F(RenderLengthTest, ARenderTooLongForAWaveFileIsRefusedAndKeepsTheOlderFile) {
    const fs::path out = dir / "old.wav";
    const std::vector<uint8_t> older(3000, 0x3C);
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(older.data()), std::streamsize(older.size()));
    // The last event seven hours in.
    song->sessionList.Append(std::make_unique<CKorvanEvent>(
        int32_t(7 * 3600 * 2 * 480), CKorvanEvent::typeState, uint16_t(0), int32_t(0)));
    // At two beats a second, seven hours of sound take 25,200 × 176,400 = 4,445,280,000 bytes,
    // more than the 32-bit sizes in a WAV header can hold.
    EXPECT_FALSE(RenderFitsWaveForm(*song));

    test::CapturedBoxes boxes;
    EXPECT_EQ(ExportWave(*song, out.string()), -1);
    EXPECT_EQ(ReadAll(out), older);
    // The first box gives the general write message and the last one the reason. ASSERT guards
    // front and back, which are undefined on an empty vector.
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes.front().text, LoadStringById(kMsgWaveWrite));
    EXPECT_NE(boxes.boxes.back().text.find("too long for a WAV file"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().extension() == ".saving", false) << entry.path();
}

}  // namespace
}  // namespace korvan
