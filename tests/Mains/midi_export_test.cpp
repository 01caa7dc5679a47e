#include "Mains/midi_export.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Engine/sample.h"
#include "Engine/smf_writer.h"
#include "Engine/song.h"
#include "Engine/trk.h"
#include "Mains/export_test_song.h"
#include "Mains/wave_export.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::ReadAll;
namespace fs = std::filesystem;

// ---- a small reader of standard MIDI files, independent of the writer ----

struct MidiEvent {
    uint32_t tick;
    std::vector<uint8_t> bytes;
};

// The default stands in for a file that failed to parse: the format 0xFFFF, the empty event list
// and the unset complete flag keep it from passing for a good format 0 file.
struct MidiFile {
    uint16_t format = 0xFFFF, tracks = 0, division = 0;
    uint32_t headerLength = 0;
    std::vector<MidiEvent> events;
    bool complete = false;  // the track chunk ended exactly after its end of track
};

// Reads without a bounds check, so the caller has to know that four bytes are there; ParseMidi
// tests the file size before each use.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Accepts one header chunk followed by one track chunk that fills the rest of the file. A track
// without an end of track still comes back, but with complete left false, so tests check that flag
// separately.
std::optional<MidiFile> ParseMidi(const std::vector<uint8_t>& b) {
    MidiFile f;
    if (b.size() < 14 || std::string(b.begin(), b.begin() + 4) != "MThd") return std::nullopt;
    f.headerLength = Be32(b, 4);
    f.format = uint16_t(b[8] << 8 | b[9]);
    f.tracks = uint16_t(b[10] << 8 | b[11]);
    f.division = uint16_t(b[12] << 8 | b[13]);
    // The track chunk is looked for where the stated header length puts it, so a wrong length
    // makes the MTrk check fail instead of passing unseen.
    size_t at = 8 + f.headerLength;
    if (at + 8 > b.size() || std::string(b.begin() + long(at), b.begin() + long(at) + 4) != "MTrk")
        return std::nullopt;
    const size_t end = at + 8 + Be32(b, at + 4);
    // The stated track length has to reach the file's last byte exactly; both a wrong chunk length
    // and stray bytes after the track are refused here.
    if (end != b.size()) return std::nullopt;
    at += 8;
    uint32_t tick = 0;
    // Seven bits to a byte, highest first, with the top bit set on every byte but the last: 0x8F
    // 0x00 gives 15 * 128 + 0 = 1920. A fourth byte that still asks for another one is an error,
    // as is running into the end of the track.
    auto varLen = [&](uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            if (at >= end) return false;
            const uint8_t c = b[at++];
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80)) return true;
        }
        return false;
    };
    while (at < end) {
        uint32_t delta = 0;
        if (!varLen(delta)) return std::nullopt;
        // Deltas are summed, so events carry absolute ticks and can be compared directly with the
        // song's positions.
        tick += delta;
        if (at >= end) return std::nullopt;
        // The event's bytes are kept from the status byte on: the delta is left out, but a meta
        // event keeps its type and length bytes.
        const size_t start = at;
        const uint8_t status = b[at];
        if (status < 0x80) return std::nullopt;  // the writer uses no running status
        if (status == 0xFF) {
            // Steps over the 0xFF and the type byte; the length that follows says how many bytes
            // of data to skip.
            at += 2;
            uint32_t n = 0;
            if (at > end || !varLen(n) || at + n > end) return std::nullopt;
            at += n;
        } else if (status == 0xF0 || status == 0xF7) {
            ++at;
            uint32_t n = 0;
            if (!varLen(n) || at + n > end) return std::nullopt;
            at += n;
        } else {
            const uint8_t kind = status & 0xF0;
            // Counts the status byte too: program change and channel pressure carry one data byte,
            // the other channel messages two.
            at += (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
            if (at > end) return std::nullopt;
            // A data byte with its top bit set would mean that a message was cut short and the
            // next one read as part of it.
            for (size_t i = start + 1; i < at; ++i)
                if (b[i] & 0x80) return std::nullopt;
        }
        f.events.push_back(
            {tick, std::vector<uint8_t>(b.begin() + long(start), b.begin() + long(at))});
        // Reading stops at the end of track, whatever follows. Bytes left in the chunk after it
        // show up as complete being false rather than as further events.
        if (status == 0xFF && b[start + 1] == 0x2F) {
            f.complete = at == end;
            break;
        }
    }
    return f;
}

// Note-offs of the file that end no sounding note, as a synthesiser hears
// them (one note a channel and key: the first note-off ends it); the notes
// still sounding at the end count too.
int NotesNotSounding(const MidiFile& f) {
    std::set<int> sounding;
    int stray = 0;
    for (const MidiEvent& e : f.events) {
        const uint8_t kind = e.bytes[0] & 0xF0;
        if (kind != 0x80 && kind != 0x90) continue;
        const int note = (e.bytes[0] & 0x0F) * 128 + e.bytes[1];
        if (kind == 0x90 && e.bytes[2] > 0)
            sounding.insert(note);
        else if (sounding.erase(note) == 0)
            ++stray;
    }
    return stray + int(sounding.size());
}

// The kind is the status byte with its channel bits cleared, such as 0x90 for note on, and
// channels count from 0; a negative channel takes them all. File order is kept, and bytes[0]
// exists because ParseMidi stores the status byte with each event.
std::vector<MidiEvent> OfKind(const MidiFile& f, uint8_t kind, int channel = -1) {
    std::vector<MidiEvent> out;
    for (const MidiEvent& e : f.events)
        if ((e.bytes[0] & 0xF0) == kind && (channel < 0 || (e.bytes[0] & 0x0F) == channel))
            out.push_back(e);
    return out;
}

// ---- the message rules, straight into a memory-free writer on disk ----

class MidiMessageRulesTest : public ::testing::Test {
  protected:
    // Leaves the track chunk open, so that whatever a test exports lands inside it until Finish
    // closes it. The process id in the name keeps test runs going on side by side out of each
    // other's file.
    void SetUp() override {
        path = (fs::temp_directory_path() /
                ("korvan_midi_rules_" + std::to_string(::getpid()) + ".mid"))
                   .string();
        ASSERT_TRUE(smf.Open(path));
        smf.BeginChunk("MThd");
        smf.Write16(0, true);
        smf.Write16(1, true);
        smf.Write16(480, true);
        smf.EndChunk();
        smf.BeginChunk("MTrk");
    }
    void TearDown() override { std::remove(path.c_str()); }

    // The order matters: the end of track belongs inside the chunk, and the chunk and the file
    // must be closed before the bytes are read back, as ParseMidi compares the chunk length with
    // the file size. A failed parse is reported here and yields an empty MidiFile, so the caller's
    // own checks fail without touching an empty optional.
    MidiFile Finish(CMidiFileExport& e, uint32_t endTick) {
        e.EndTrack(endTick);
        smf.EndChunk();
        smf.Close();
        auto f = ParseMidi(ReadAll(path));
        EXPECT_TRUE(f.has_value());
        return f.value_or(MidiFile{});
    }

    std::string path;
    CSmfWriter smf;
};

TEST_F(MidiMessageRulesTest, EachKindIsWrittenByItsRule) {
    CMidiFileExport e(smf);
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> in = {
        {0, {0xE3, 0x2B, 0x2D}},                     // waits for channel 3's note
        {5, {0xE3, 0x00, 0x40}},                     // replaces it
        {10, {0x93, 60, 100}},                       // the bend, then the note
        {10, {0xE5, 0x00, 0x00}},                    // never followed by a note on channel 5
        {20, {0x83, 60, 64}},                        // unchanged
        {25, {0xB3, 0x0A, 20}},                      // unchanged
        {30, {0xC3, 7, 0x99}},                       // two bytes only
        {40, {0xFF, 0x51, 0x03, 0x06, 0x8A, 0x1B}},  // tempo meta as it is
        {45, {0xFF, 0x51, 0x03, 0x06, 0x8A, 0x1B}},  // the same tempo: no change, no event
        {50, {0xA3, 60, 10}},                        // aftertouch: not written
        {60, {0x93, 62, 90}},                        // no bend waits any more
    };
    for (const auto& [tick, bytes] : in)
        e.ExportMessage(bytes.data(), uint32_t(bytes.size()), tick);
    const MidiFile f = Finish(e, 61);
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> expected = {
        {10, {0xE3, 0x00, 0x40}}, {10, {0x93, 60, 100}},
        {20, {0x83, 60, 64}},     {25, {0xB3, 0x0A, 20}},
        {30, {0xC3, 7}},          {40, {0xFF, 0x51, 0x03, 0x06, 0x8A, 0x1B}},
        {60, {0x93, 62, 90}},     {61, {0xFF, 0x2F, 0x00}},
    };
    ASSERT_EQ(f.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(f.events[i].tick, expected[i].first) << i;
        EXPECT_EQ(f.events[i].bytes, expected[i].second) << i;
    }
    EXPECT_TRUE(f.complete);
}

// The file sounds one note a key, as a MIDI synthesiser does: a note started
// again while it sounds is ended first and then ends once, at its last end;
// an end of a note that does not sound and a note-on silenced by its track's
// volume (which a file would read as a note-off) stay out.
TEST_F(MidiMessageRulesTest, EveryNoteOffEndsASoundingNote) {
    CMidiFileExport e(smf);
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> in = {
        {0, {0x82, 50, 64}},    // ends nothing
        {10, {0x92, 50, 90}},   // a note
        {20, {0x92, 50, 80}},   // started again
        {30, {0x82, 50, 64}},   // the first start's end
        {40, {0x82, 50, 64}},   // the note's end
        {50, {0x82, 50, 64}},   // ends nothing
        {60, {0x93, 50, 0}},    // silenced
        {70, {0x83, 50, 64}},   // its end
        {80, {0x93, 50, 100}},  // another channel's note on the same key
        {90, {0x83, 50, 64}},
    };
    for (const auto& [tick, bytes] : in)
        e.ExportMessage(bytes.data(), uint32_t(bytes.size()), tick);
    const MidiFile f = Finish(e, 91);
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> expected = {
        {10, {0x92, 50, 90}},  {20, {0x82, 50, 64}}, {20, {0x92, 50, 80}},     {40, {0x82, 50, 64}},
        {80, {0x93, 50, 100}}, {90, {0x83, 50, 64}}, {91, {0xFF, 0x2F, 0x00}},
    };
    ASSERT_EQ(f.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(f.events[i].tick, expected[i].first) << i;
        EXPECT_EQ(f.events[i].bytes, expected[i].second) << i;
    }
    EXPECT_EQ(NotesNotSounding(f), 0);
}

// What a file cannot hold stays out of it, so the rest of it still reads.
TEST_F(MidiMessageRulesTest, MalformedSystemMessagesAndStrayBytesAreLeftOut) {
    CMidiFileExport e(smf);
    const std::vector<std::vector<uint8_t>> in = {
        {0xFF, 0x2F, 0x00},                         // an end of track of the pattern's
        {0xFF, 0x01, 0x05, 'a', 'b'},               // text shorter than it says
        {0xF0, 0x03, 0x7E, 0x7F},                   // cut system exclusive
        {0xF8, 0x00, 0x00},                         // real-time message
        {0x90, 0xBC, 0xFF},                         // data bytes with the top bit
        {0xFF, 0x01, 0x02, 'h', 'i', 0x80, 60, 0},  // a text and a note after it
        {0x90, 64},                                 // cut note
    };
    // The byte count is passed along with the data, which is how a cut message can be told from a
    // whole one.
    for (const auto& bytes : in) e.ExportMessage(bytes.data(), uint32_t(bytes.size()), 7);
    const MidiFile f = Finish(e, 8);
    // Three events survive, then the end of track from Finish. The note's data bytes are masked to
    // seven bits, 0xBC to 0x3C and 0xFF to 0x7F, and the buffer holding a text and a note comes
    // out as two separate events.
    ASSERT_EQ(f.events.size(), 4u);
    EXPECT_EQ(f.events[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
    EXPECT_EQ(f.events[1].bytes, (std::vector<uint8_t>{0xFF, 0x01, 0x02, 'h', 'i'}));
    EXPECT_EQ(f.events[2].bytes, (std::vector<uint8_t>{0x80, 60, 0}));
    EXPECT_EQ(f.events[3].tick, 8u);
    EXPECT_TRUE(f.complete);
}

// ---- the whole export of a song ----

class MidiExportTest : public test::ExportSongTest {
  protected:
    // Like Finish, reports a failed parse and goes on with an empty file, so callers have to
    // assert the event count before indexing.
    static MidiFile Parsed(const fs::path& p) {
        auto f = ParseMidi(ReadAll(p));
        EXPECT_TRUE(f.has_value()) << p;
        return f.value_or(MidiFile{});
    }
};

// The stored form of the set-up at tick 0: bank 1, the channel's own preset,
// a pitch-bend range of 24 semitones.
std::vector<std::vector<uint8_t>> SetupMessages() {
    std::vector<std::vector<uint8_t>> out;
    // Six messages for each of the 16 channels, 96 in all, grouped by channel in the order the
    // file must have them.
    for (uint8_t c = 0; c < 16; ++c) {
        const uint8_t b = uint8_t(0xB0 | c);
        // The bank select goes before the program change, because a synthesiser applies the bank
        // only when the next program change arrives.
        out.push_back({b, 0x00, 0x01});
        out.push_back({uint8_t(0xC0 | c), c});
        // Controllers 0x65 and 0x64 select registered parameter 0, the bend range; the data entry
        // in 0x06 and 0x26 then sets it to 0x18 = 24 semitones and 0 cents. Sent before the
        // selection, the data would go to some other parameter.
        out.push_back({b, 0x65, 0x00});
        out.push_back({b, 0x64, 0x00});
        out.push_back({b, 0x06, 0x18});
        out.push_back({b, 0x26, 0x00});
    }
    return out;
}

TEST_F(MidiExportTest, FileReplaysThePerformance) {
    test::CapturedBoxes boxes;
    CSongMidiExport* before = song->midiExport;
    const fs::path out = dir / "song.mid";
    ASSERT_TRUE(WriteMidiFile(*song, out.string()));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(song->playing, 0);
    EXPECT_EQ(song->midiExportOn, 0);
    EXPECT_EQ(song->midiExport, before);

    const MidiFile f = Parsed(out);
    EXPECT_EQ(f.headerLength, 6u);
    EXPECT_EQ(f.format, 0);
    EXPECT_EQ(f.tracks, 1);
    EXPECT_EQ(f.division, 480);
    ASSERT_GT(f.events.size(), 97u);
    EXPECT_TRUE(f.complete);

    // The tempo (500,000 microseconds a beat at 120) and the set-up first.
    EXPECT_EQ(f.events[0].tick, 0u);
    EXPECT_EQ(f.events[0].bytes, (std::vector<uint8_t>{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    const auto setup = SetupMessages();
    for (size_t i = 0; i < setup.size(); ++i) {
        EXPECT_EQ(f.events[1 + i].tick, 0u) << i;
        EXPECT_EQ(f.events[1 + i].bytes, setup[i]) << i;
    }

    // Track 0 (volume 50) on the bar lines, track 9 from the second bar line.
    const auto notes0 = OfKind(f, 0x90, 0), notes9 = OfKind(f, 0x90, 9);
    ASSERT_EQ(notes0.size(), 2u);
    EXPECT_EQ(notes0[0].tick, 0u);
    EXPECT_EQ(notes0[1].tick, 1920u);
    for (const auto& n : notes0) EXPECT_EQ(n.bytes, (std::vector<uint8_t>{0x90, 60, 63}));
    ASSERT_EQ(notes9.size(), 1u);
    EXPECT_EQ(notes9[0].tick, 1920u);
    EXPECT_EQ(notes9[0].bytes, (std::vector<uint8_t>{0x99, 60, 127}));
    EXPECT_EQ(OfKind(f, 0x80, 0).size(), 2u);

    // Track 0's pitch of -7 waits for its next note and goes just before it;
    // the pitch track 9 gets after its last note never reaches the file.
    for (size_t i = 0; i < f.events.size(); ++i) {
        if (f.events[i].bytes != std::vector<uint8_t>{0x90, 60, 63} || f.events[i].tick != 1920)
            continue;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(f.events[i - 1].tick, 1920u);
        EXPECT_EQ(f.events[i - 1].bytes, (std::vector<uint8_t>{0xE0, 5803 & 0x7F, 5803 >> 7}));
    }
    // Every bend written stands before a note: pitch 0 from tick 0 on both
    // channels, then track 0's -7.
    std::vector<std::pair<uint32_t, int>> bends;
    for (const auto& bend : OfKind(f, 0xE0))
        bends.push_back(
            {bend.tick * 16 + (bend.bytes[0] & 0x0F), bend.bytes[1] | bend.bytes[2] << 7});
    EXPECT_EQ(bends, (std::vector<std::pair<uint32_t, int>>{
                         {0 * 16 + 0, 8192}, {1920 * 16 + 0, 5803}, {1920 * 16 + 9, 8192}}));

    // The pan and the tempo change at their ticks.
    auto at = [&](uint32_t tick, std::vector<uint8_t> bytes) {
        return std::count_if(f.events.begin(), f.events.end(), [&](const MidiEvent& e) {
            return e.tick == tick && e.bytes == bytes;
        });
    };
    EXPECT_EQ(at(kPanTick, {0xB0, 0x0A, kPan}), 1);
    EXPECT_EQ(at(kTempoTick, {0xFF, 0x51, 0x03, 0x06, 0x8A, 0x1B}), 1);  // 428,571 at 140
    EXPECT_EQ(std::count_if(f.events.begin(), f.events.end(),
                            [](const MidiEvent& e) { return e.bytes[0] == 0xFF; }),
              3);  // the start's tempo (the performance's own at 0 is no change), 1440, the end
    EXPECT_EQ(NotesNotSounding(f), 0);

    // The end of the track on the tick after the end marker.
    EXPECT_EQ(f.events.back().tick, kStopTick + kEndMarkerDelay + 1);
    EXPECT_EQ(f.events.back().bytes, (std::vector<uint8_t>{0xFF, 0x2F, 0x00}));
}

// The mix's tempo changed after the performance was recorded: the file's one
// tempo at tick 0 is the performance's, which is what plays.
TEST_F(MidiExportTest, TempoAtTickZeroIsThePerformancesOwnAndOnlyOne) {
    song->SetTempo(100.0f, 0);
    const fs::path out = dir / "retempo.mid";
    ASSERT_TRUE(WriteMidiFile(*song, out.string()));
    const MidiFile f = Parsed(out);
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> tempos;
    for (const MidiEvent& e : f.events)
        if (e.bytes.size() > 1 && e.bytes[0] == 0xFF && e.bytes[1] == 0x51)
            tempos.push_back({e.tick, e.bytes});
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> want = {
        {0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
        {kTempoTick, {0xFF, 0x51, 0x03, 0x06, 0x8A, 0x1B}}};
    EXPECT_EQ(tempos, want);
}

// A performance whose first tick ends it: header, tempo, set-up, end.
TEST_F(MidiExportTest, OneTickPerformanceIsTheWholeStoredForm) {
    CSong empty;
    empty.SetSynth(&synth);
    empty.SetTempo(100.0f, 0);
    // The expected bytes hold a single tempo, the 100 set above: this event with value 0.0 adds no
    // tempo message to the file.
    empty.sessionList.Append(std::make_unique<CKorvanEvent>(0, CKorvanEvent::typeTempo, 0.0));
    const fs::path out = dir / "one.mid";
    ASSERT_TRUE(WriteMidiFile(empty, out.string()));

    test::Bytes track;
    track.raw({0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0});  // 600,000 at 100
    for (const auto& m : SetupMessages()) {
        // Each message has a delta of 0, since the whole set-up stands at tick 0; only the end of
        // track comes one tick later.
        track.u8(0);
        for (uint8_t b : m) track.u8(b);
    }
    track.raw({0x01, 0xFF, 0x2F, 0x00});
    test::Bytes file;
    // Header length 6, format 0, one track, and 0x01E0 = 480 ticks a beat.
    file.text("MThd").raw({0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0}).text("MTrk");
    // The tempo takes 7 bytes with its delta, a channel's set-up 17 bytes and 6 deltas, the end 4:
    // 7 + 16 * 23 + 4 = 379.
    const uint32_t n = uint32_t(track.data.size());
    file.raw({uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    file.data.insert(file.data.end(), track.data.begin(), track.data.end());
    EXPECT_EQ(ReadAll(out), file.data);
}

TEST_F(MidiExportTest, FileThatCannotBeWrittenIsReportedAndKeepsTheOlderOne) {
    const fs::path old = dir / "old.mid";
    std::ofstream(old) << "older";
    // Two ways for the file not to open: its folder does not exist, or the target is itself a
    // folder.
    for (const fs::path& target : {dir / "missing" / "x.mid", dir}) {
        // Made afresh on each pass, so the count of one box holds for each target by itself.
        test::CapturedBoxes boxes;
        EXPECT_FALSE(WriteMidiFile(*song, target.string())) << target;
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "Korvan Zeduzu RI");
        EXPECT_EQ(boxes.boxes[0].text, "Could not open file " + target.string() + " for writing!");
    }
    EXPECT_EQ(song->midiExportOn, 0);
    EXPECT_EQ(song->playing, 0);
    // No file whose name starts with .korvan- may stay behind in the folder after the failed
    // writes.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().rfind(".korvan-", 0), std::string::npos);
    EXPECT_EQ(ReadAll(old), (std::vector<uint8_t>{'o', 'l', 'd', 'e', 'r'}));
}

// ---- a small reader of SoundFont banks ----

struct Bank {
    std::map<std::string, std::vector<uint8_t>> info;  // INFO sub-chunks
    std::vector<int16_t> smpl;
    struct Preset {
        std::string name;
        uint16_t preset, bank, instrument;
    };
    struct Zone {
        // Generator number to its raw 16-bit amount. Signed amounts need a cast to int16_t when
        // read, and a generator repeated within a zone keeps the last value.
        std::map<uint16_t, uint16_t> gens;
    };
    struct Instrument {
        std::string name;
        std::vector<Zone> zones;
    };
    struct Sample {
        std::string name;
        uint32_t start, end, loopStart, loopEnd, rate;
        uint8_t rootKey;
    };
    std::vector<Preset> presets;
    std::vector<Instrument> instruments;
    std::vector<Sample> samples;
};

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
// The name field is 20 bytes, filled up with zeros. Without a zero in it find gives npos and the
// whole field is the name, so a name cut to 20 letters comes back in full.
std::string Name20(const std::vector<uint8_t>& b, size_t at) {
    std::string s(b.begin() + long(at), b.begin() + long(at) + 20);
    return s.substr(0, s.find('\0'));
}

std::optional<Bank> ParseBank(const std::vector<uint8_t>& b) {
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "sfbk" || Le32(b, 4) + 8 != b.size())
        return std::nullopt;
    std::map<std::string, std::pair<size_t, size_t>> pdta;  // chunk -> (at, size)
    Bank bank;
    size_t at = 12;
    while (at + 12 <= b.size()) {
        if (std::string(b.begin() + long(at), b.begin() + long(at) + 4) != "LIST")
            return std::nullopt;
        const size_t end = at + 8 + Le32(b, at + 4);
        if (end > b.size()) return std::nullopt;
        const std::string kind(b.begin() + long(at) + 8, b.begin() + long(at) + 12);
        for (size_t c = at + 12; c + 8 <= end;) {
            const std::string id(b.begin() + long(c), b.begin() + long(c) + 4);
            const size_t size = Le32(b, c + 4);
            if (c + 8 + size > end) return std::nullopt;
            if (kind == "INFO")
                bank.info[id] =
                    std::vector<uint8_t>(b.begin() + long(c) + 8, b.begin() + long(c + 8 + size));
            else if (kind == "sdta" && id == "smpl")
                for (size_t i = 0; i + 1 < size; i += 2)
                    bank.smpl.push_back(int16_t(Le16(b, c + 8 + i)));
            else if (kind == "pdta")
                pdta[id] = {c + 8, size};
            c += 8 + size + (size & 1);
        }
        at = end;
    }
    for (const char* need : {"phdr", "pbag", "pgen", "inst", "ibag", "igen", "shdr"})
        if (!pdta.count(need)) return std::nullopt;
    const auto [phdr, phdrSize] = pdta["phdr"];
    const auto [pbag, pbagSize] = pdta["pbag"];
    const auto [pgen, pgenSize] = pdta["pgen"];
    for (size_t i = 0; i + 1 < phdrSize / 38; ++i) {
        const size_t p = phdr + i * 38;
        const uint16_t bag = Le16(b, p + 24);
        if (size_t(bag) * 4 >= pbagSize) return std::nullopt;
        const uint16_t gen = Le16(b, pbag + size_t(bag) * 4);
        if (size_t(gen) * 4 + 4 > pgenSize || Le16(b, pgen + size_t(gen) * 4) != 41)
            return std::nullopt;
        bank.presets.push_back(
            {Name20(b, p), Le16(b, p + 20), Le16(b, p + 22), Le16(b, pgen + size_t(gen) * 4 + 2)});
    }
    const auto [inst, instSize] = pdta["inst"];
    const auto [ibag, ibagSize] = pdta["ibag"];
    const auto [igen, igenSize] = pdta["igen"];
    const size_t instruments = instSize / 22;
    for (size_t i = 0; i + 1 < instruments; ++i) {
        Bank::Instrument in{Name20(b, inst + i * 22), {}};
        const uint16_t firstBag = Le16(b, inst + i * 22 + 20),
                       lastBag = Le16(b, inst + i * 22 + 42);
        for (uint16_t z = firstBag; z < lastBag; ++z) {
            if (size_t(z) * 4 + 4 >= ibagSize) return std::nullopt;
            const uint16_t g0 = Le16(b, ibag + size_t(z) * 4),
                           g1 = Le16(b, ibag + size_t(z) * 4 + 4);
            Bank::Zone zone;
            for (uint16_t g = g0; g < g1; ++g) {
                if (size_t(g) * 4 + 4 > igenSize) return std::nullopt;
                zone.gens[Le16(b, igen + size_t(g) * 4)] = Le16(b, igen + size_t(g) * 4 + 2);
            }
            in.zones.push_back(zone);
        }
        bank.instruments.push_back(in);
    }
    const auto [shdr, shdrSize] = pdta["shdr"];
    for (size_t i = 0; i + 1 < shdrSize / 46; ++i) {
        const size_t s = shdr + i * 46;
        bank.samples.push_back({Name20(b, s), Le32(b, s + 20), Le32(b, s + 24), Le32(b, s + 28),
                                Le32(b, s + 32), Le32(b, s + 36), b[s + 40]});
    }
    return bank;
}

// A missing chunk gives a text that no test expects, so the comparison fails readably instead of
// throwing.
std::string InfoText(const Bank& bank, const std::string& id) {
    auto it = bank.info.find(id);
    if (it == bank.info.end()) return "<none>";
    std::string s(it->second.begin(), it->second.end());
    return s.substr(0, s.find('\0'));
}

TEST_F(MidiExportTest, BankHoldsOnePresetPerTrackWithItsSamples) {
    test::CapturedBoxes boxes;
    const fs::path out = dir / "song.sf2";
    ASSERT_TRUE(BuildBank(*song, out.string()));
    EXPECT_TRUE(boxes.boxes.empty());
    const auto parsed = ParseBank(ReadAll(out));
    ASSERT_TRUE(parsed.has_value());
    const Bank& bank = *parsed;

    ASSERT_EQ(bank.info.at("ifil").size(), 4u);
    EXPECT_EQ(Le16(bank.info.at("ifil"), 0), 2);
    EXPECT_EQ(InfoText(bank, "INAM"), "Korvan SF Bank");
    EXPECT_EQ(InfoText(bank, "isng"), "EMU8000");

    // The second track named Bass plays as 1_Bass; slot 0's preset stands in
    // bank 1, which the set-up selects, slot 9's in the percussion bank. The
    // other channels the set-up selects get a silent preset (an instrument
    // without zones), and the synthesiser's power-on presets (bank 0 and the
    // percussion bank, preset 0) play the first track and the percussion track.
    ASSERT_EQ(bank.instruments.size(), 3u);
    EXPECT_EQ(bank.instruments[0].name, "Bass");
    EXPECT_EQ(bank.instruments[1].name, "1_Bass");
    EXPECT_EQ(bank.instruments[2].name, "Empty slot");
    EXPECT_TRUE(bank.instruments[2].zones.empty());
    std::map<std::pair<uint16_t, uint16_t>, std::pair<std::string, uint16_t>> presets;
    for (const auto& p : bank.presets) presets[{p.bank, p.preset}] = {p.name, p.instrument};
    using Place = std::pair<uint16_t, uint16_t>;
    using Answer = std::pair<std::string, uint16_t>;
    std::map<Place, Answer> want = {{{1, 0}, {"Bass", 0}},
                                    {{128, 9}, {"1_Bass", 1}},
                                    {{0, 0}, {"Bass", 0}},
                                    {{128, 0}, {"1_Bass", 1}}};
    for (uint16_t c = 1; c < 16; ++c)
        if (c != 9) want[{1, c}] = {"Empty slot", 2};
    EXPECT_EQ(bank.presets.size(), want.size());
    EXPECT_EQ(presets, want);

    // One zone per sample, with the sample's keys, pan, rate, root key and
    // frames; the long release of slot 9's track.
    ASSERT_EQ(bank.samples.size(), 2u);
    const int slots[2] = {0, 9};
    for (int n = 0; n < 2; ++n) {
        const CTrk& track = *song->slotTrack[size_t(slots[n])];
        ASSERT_EQ(track.samples.size(), 1u);
        const CSample& s = *track.samples[0];
        const Bank::Instrument& in = bank.instruments[size_t(n)];
        ASSERT_EQ(in.zones.size(), 1u);
        const auto& gens = in.zones[0].gens;
        EXPECT_EQ(gens.at(43), uint16_t(s.lowKey | s.highKey << 8));
        EXPECT_EQ(int16_t(gens.at(17)), int16_t(std::trunc(s.pan * 1000.0 / 127 - 500))) << n;
        EXPECT_EQ(gens.at(56), 0);
        EXPECT_EQ(gens.at(54), 0) << "played once, no loop";
        EXPECT_EQ(int16_t(gens.at(38)), n == 0 ? -7973 : 8000);
        ASSERT_LT(gens.at(53), bank.samples.size());
        const Bank::Sample& bs = bank.samples[gens.at(53)];
        EXPECT_EQ(bs.name, in.name) << "the track's name";
        EXPECT_EQ(bs.rate, 44100u);
        EXPECT_EQ(bs.rootKey, s.rootKey);
        ASSERT_EQ(bs.end - bs.start, s.DataLength() / 2);
        ASSERT_LE(size_t(bs.end) + 46, bank.smpl.size());
        EXPECT_EQ(std::memcmp(bank.smpl.data() + bs.start, s.Data(), s.DataLength()), 0);
        for (size_t i = 0; i < 46; ++i) EXPECT_EQ(bank.smpl[bs.end + i], 0) << n << ":" << i;
        // Loop points the format allows, though no zone plays them.
        EXPECT_EQ(bs.loopStart, bs.start + 8);
        EXPECT_EQ(bs.loopEnd, bs.end - 8);
    }
}

TEST_F(MidiExportTest, RepeatedNamesAreCountedAndNamesCut) {
    PlaceWave(dir / "one.wav", 1, 1);
    PlaceWave(dir / "one.wav", 1, 2);
    PlaceWave(dir / "one.wav", 1, 3);
    PlaceWave(dir / "one.wav", 1, 4);
    PlaceWave(dir / "one.wav", 1, 5);
    const std::pair<int, const char*> names[] = {{0, "Loop"},
                                                 {1, "Loop"},
                                                 {2, "A name longer than twenty"},
                                                 {3, "Loop"},
                                                 {4, "A name longer than twenty-one"},
                                                 {5, ""},
                                                 {9, "Other"}};
    for (const auto& [slot, name] : names) song->slotTrack[size_t(slot)]->SetName(name);
    // Slot 1's track holds two samples.
    CTrk& two = *song->slotTrack[1];
    two.samples.push_back(std::unique_ptr<CSample>(two.samples[0]->Copy(nullptr, 0, 0)));
    ASSERT_TRUE(two.samples.back());
    test::CapturedBoxes boxes;
    const fs::path out = dir / "names.sf2";
    ASSERT_TRUE(BuildBank(*song, out.string()));
    const auto bank = ParseBank(ReadAll(out));
    ASSERT_TRUE(bank.has_value());
    std::vector<std::string> got;
    for (const auto& in : bank->instruments) got.push_back(in.name);
    EXPECT_EQ(got, (std::vector<std::string>{"Loop", "1_Loop", "A name longer than t", "2_Loop",
                                             "A name longer than t", "", "Other", "Empty slot"}));
    std::map<uint16_t, std::pair<std::string, uint16_t>> byPreset;
    for (const auto& p : bank->presets)
        if (p.preset != 0) byPreset[p.preset] = {p.name, p.bank};
    EXPECT_EQ(byPreset[2], std::make_pair(std::string("A name longer than t"), uint16_t(1)));
    EXPECT_EQ(byPreset[3], std::make_pair(std::string("2_Loop"), uint16_t(1)));
    EXPECT_EQ(byPreset[9], std::make_pair(std::string("Other"), uint16_t(128)));
    // The samples carry their track's name (a nameless track's slot), numbered
    // in a track of several, and stay apart where two cut names meet.
    std::vector<std::string> samples;
    for (const auto& s : bank->samples) samples.push_back(s.name);
    EXPECT_EQ(samples,
              (std::vector<std::string>{"Loop", "1_Loop 1", "1_Loop 2", "A name longer than t",
                                        "2_Loop", "A name longer than_1", "Slot 6", "Other"}));
}

TEST_F(MidiExportTest, BankThatCannotBeSavedIsReported) {
    test::CapturedBoxes boxes;
    EXPECT_FALSE(BuildBank(*song, (dir / "missing" / "x.sf2").string()));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Edit Engine ERROR: 9");
}

TEST_F(MidiExportTest, ExportWritesBothFilesBesideTheNameChosen) {
    test::CapturedBoxes boxes;
    const std::string chosen = (dir / "elsewhere" / "My Mix.sf2").string();
    ASSERT_EQ(ExportMidiAndBank(*song, chosen), 1);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(MidiExportPath(chosen), (dir / "elsewhere" / "My Mix.mid").string());
    EXPECT_EQ(BankExportPath(chosen), (dir / "elsewhere" / "My Mix.sf2").string());
    EXPECT_TRUE(ParseMidi(ReadAll(dir / "elsewhere" / "My Mix.mid")).has_value());
    EXPECT_TRUE(ParseBank(ReadAll(dir / "elsewhere" / "My Mix.sf2")).has_value());
    // The program folder is not written to.
    EXPECT_FALSE(fs::exists(dir / "Export" / "My Mix.mid"));
    // A name without a folder lies in the current folder.
    EXPECT_EQ(MidiExportPath("Set.sf2"), "Set.mid");
}

TEST_F(MidiExportTest, ExportFolderInTheWayEndsTheExport) {
    std::ofstream(dir / "Export") << "a file";
    test::CapturedBoxes boxes;
    EXPECT_EQ(ExportMidiAndBank(*song, (dir / "Export" / "mix.sf2").string()), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, (dir / "Export").string() + " directory is invalid");
}

TEST_F(MidiExportTest, BankFailureWritesNeitherFile) {
    // A folder where the bank would go: the pair is written both or neither,
    // and an older MIDI file stays as it was.
    fs::create_directories(dir / "Export" / "mix.sf2");
    std::ofstream(dir / "Export" / "mix.mid") << "older";
    test::CapturedBoxes boxes;
    EXPECT_EQ(ExportMidiAndBank(*song, (dir / "Export" / "mix.sf2").string()), 0);
    ASSERT_GE(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes.back().text, "Failure to create SoundFont Bank!");
    EXPECT_EQ(ReadAll(dir / "Export" / "mix.mid"), (std::vector<uint8_t>{'o', 'l', 'd', 'e', 'r'}));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "Export"))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"mix.mid", "mix.sf2"}));
}

// ---- played back by a SoundFont synthesiser ----

// Frames where the sound starts after a quiet stretch, from 10 ms windows.
std::vector<double> OnsetSeconds(const std::vector<int16_t>& stereo, uint32_t rate) {
    // Frames in 10 ms, 441 at 44100; a frame is two samples, left and right, hence the doubling
    // below. The rate must be at least 100, or the window is 0 and the loop does not advance, so
    // the caller asserts the rates first.
    const size_t window = rate / 100;
    std::vector<double> level;
    for (size_t at = 0; at + window * 2 <= stereo.size(); at += window * 2) {
        double sum = 0;
        for (size_t i = 0; i < window * 2; ++i) sum += double(stereo[at + i]) * stereo[at + i];
        level.push_back(std::sqrt(sum / double(window * 2)));
    }
    const double loudest = level.empty() ? 0 : *std::max_element(level.begin(), level.end());
    std::vector<double> onsets;
    bool quiet = true;
    for (size_t i = 0; i < level.size(); ++i) {
        // Two thresholds keep one note from counting twice: a start needs a tenth of the loudest
        // level, and the next one counts only after a drop below a hundredth. Levels in between
        // change nothing. A silent recording has no starts, as 0 is not above 0.
        if (quiet && level[i] > loudest * 0.1) {
            onsets.push_back(double(i) / 100.0);
            quiet = false;
        } else if (level[i] < loudest * 0.01) {
            quiet = true;
        }
    }
    return onsets;
}

std::vector<int16_t> WaveFrames(const std::vector<uint8_t>& b, uint32_t& rate) {
    std::vector<int16_t> out;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + long(at), b.begin() + long(at) + 4);
        // A data size larger than what is left of the file is cut down to it, so such a file still
        // gives the frames it holds.
        const size_t size = std::min<size_t>(Le32(b, at + 4), b.size() - at - 8);
        // The rate lies 4 bytes into the chunk's data, after the format and the channel count.
        // Without this chunk the caller's 0 remains and its check of the rate fails.
        if (id == "fmt ") rate = Le32(b, at + 12);
        if (id == "data")
            for (size_t i = 0; i + 1 < size; i += 2) out.push_back(int16_t(Le16(b, at + 8 + i)));
        at += 8 + size + (size & 1);
    }
    return out;
}

TEST_F(MidiExportTest, SoundFontSynthesiserPlaysItLikeTheMix) {
    if (std::system("command -v fluidsynth > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "fluidsynth is not installed";
    test::CapturedBoxes boxes;
    ASSERT_EQ(ExportWave(*song, (dir / "mix.wav").string()), 0);
    ASSERT_EQ(ExportMidiAndBank(*song, (dir / "Export" / "mix.sf2").string()), 1);
    const fs::path played = dir / "played.wav";
    const std::string command = "fluidsynth -n -i -q -R 0 -C 0 -g 1 -r 44100 -T wav -O s16 -F '" +
                                played.string() + "' '" + (dir / "Export" / "mix.sf2").string() +
                                "' '" + (dir / "Export" / "mix.mid").string() +
                                "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    uint32_t mixRate = 0, playedRate = 0;
    const auto mix = WaveFrames(ReadAll(dir / "mix.wav"), mixRate);
    const auto sound = WaveFrames(ReadAll(played), playedRate);
    ASSERT_EQ(mixRate, 44100u);
    ASSERT_EQ(playedRate, 44100u);
    ASSERT_FALSE(sound.empty());
    EXPECT_GT(*std::max_element(sound.begin(), sound.end()), 1000);

    // Both tracks start together on the second bar line, which the tempo
    // change brings forward to 1.786 s.
    const auto mixOnsets = OnsetSeconds(mix, mixRate);
    const auto playedOnsets = OnsetSeconds(sound, playedRate);
    ASSERT_EQ(mixOnsets.size(), 2u);
    EXPECT_NEAR(mixOnsets[1], 1.5 + 480 / (140.0 * 8), 0.02);
    ASSERT_EQ(playedOnsets.size(), mixOnsets.size());
    for (size_t i = 0; i < mixOnsets.size(); ++i)
        EXPECT_NEAR(playedOnsets[i], mixOnsets[i], 0.03) << i;
}

}  // namespace
}  // namespace korvan
