/*
 * Stores and loads whole mixes and checks both the bytes written and the state that comes back.
 * Helpers build files byte by byte, so the reader also meets data that its own writer did not
 * produce. The fixture supplies a folder of its own, track files in it and one presets object that
 * lives through the writes and reads of a test. Layouts 27 to 30 name their tracks by path and
 * need those files on disk, while layouts 1 and 9 carry patterns and samples inside the mix and
 * are converted into tracks.
 */
#include "Engine/mix_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/break_track.h"
#include "Engine/direction_track.h"
#include "Engine/korvan_event.h"
#include "Engine/real_time_dsp_master.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/sample.h"
#include "Engine/song.h"
#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "support/archive_io.h"
#include "support/captured_boxes.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;
using test::CapturedBoxes;
namespace fs = std::filesystem;

// ---- fixtures built in code ---------------------------------------------------

Bytes& F32(Bytes& b, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return b.u32(bits);
}

Bytes& F64(Bytes& b, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // The low half goes first, as in a little-endian double: 1.5 is 0x3FF8000000000000 and is
    // written as 0 and then 0x3FF80000.
    return b.u32(uint32_t(bits)).u32(uint32_t(bits >> 32));
}

// The length takes one byte, so the text has to stay under 256 characters. The cast would wrap a
// longer length, and the fields after it would be read from the wrong place.
Bytes& Str(Bytes& b, const std::string& s) {
    return b.u8(uint8_t(s.size())).text(s);
}

std::vector<uint8_t> WaveBytes(int frames) {
    Bytes b;
    // Samples are 16-bit mono, two bytes a frame. The RIFF size covers what follows its own field,
    // 36 header bytes and the audio, so 4410 frames give a data length of 8820 and a RIFF size of
    // 8856.
    const uint32_t length = uint32_t(frames) * 2;
    b.text("RIFF").u32(36 + length).text("WAVEfmt ").u32(16);
    b.u16(1).u16(1).u32(44100).u32(88200).u16(2).u16(16);
    b.text("data").u32(length);
    // The two sines add up to at most 11000 in either direction, which fits int16_t, so no sample
    // wraps.
    for (int i = 0; i < frames; ++i)
        b.u16(uint16_t(int16_t(std::lround(9000 * std::sin(i * 0.03) + 2000 * std::sin(i * 0.7)))));
    return b.data;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Record {
    uint32_t time;
    uint8_t status, data1, data2;
};

// A memory MIDI stream record: big-endian length, then each record as a
// variable-length time and three message bytes, behind the stream's fields.
Bytes& Pattern(Bytes& b, const std::vector<Record>& records) {
    std::vector<uint8_t> body;
    for (const Record& r : records) {
        // Five groups of seven bits are enough for a 32-bit time. They are collected lowest first
        // and written highest first, with the top bit set on all but the last byte: 240 becomes
        // 0x81 0x70 and 3600 becomes 0x9C 0x10. Time 0 still yields one byte, because the loop
        // tests at its end.
        uint8_t groups[5];
        int n = 0;
        uint32_t t = r.time;
        do {
            groups[n++] = uint8_t(t & 0x7F);
            t >>= 7;
        } while (t != 0);
        while (n-- > 0) body.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
        body.insert(body.end(), {r.status, r.data1, r.data2});
    }
    const uint32_t len = uint32_t(body.size());
    // The size field counts the four length bytes too, so a pattern without records has size 4.
    // The conversion test relies on this when it asks for a size above 4.
    const uint32_t size = len + 4;
    b.u16(256).u32(1024).u32(size).u16(0).u16(1).u16(480);
    b.u8(uint8_t(len >> 24)).u8(uint8_t(len >> 16)).u8(uint8_t(len >> 8)).u8(uint8_t(len));
    for (uint8_t v : body) b.u8(v);
    return b;
}

// A player record: the pattern, then the seven player fields.
Bytes& Player(Bytes& b, const std::vector<Record>& records, uint8_t chan, uint32_t loopTicks) {
    Pattern(b, records);
    return b.u8(chan).u8(1).u32(loopTicks).u8(1).u16(0).u8(0).u8(1);
}

Bytes& Direction(Bytes& b, const std::vector<Record>& records, uint8_t chan,
                 const std::string& name) {
    Player(b, records, chan, 1920);
    Str(b, name).u16(chan).u16(1).u16(0).u16(0).u16(0);
    b.u32(0).u32(240).u32(120).u32(960);
    return b.zeros(32);
}

// The real-time presets without a preset and without a recording.
Bytes& EmptyPresets(Bytes& b) {
    // These are ten bytes, and the cut test counts back by that number to find where the presets
    // begin. A change here has to be made there as well.
    return b.u16(1).u32(0xFFFFFFFF).u16(0).u16(0);
}

std::vector<uint8_t> PreferencesBytes(const CPreferences& p) {
    CPreferences copy;
    copy.CopyFrom(p);
    return test::StoreBytes([&](CArchive& ar) { copy.Serialize(ar); });
}

// Where two stored forms first differ; -1 when they are the same.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // When one form is the beginning of the other, the result is the length of the shorter: 10 and
    // 12 bytes that agree in the first ten give 10.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return long(i);
    return a.size() == b.size() ? -1 : long(n);
}

class MixFileTest : public ::testing::Test {
  protected:
    // Process id and test name keep the folders of parallel runs apart. An existing folder is
    // removed first, so that a file left from an earlier run cannot influence the result.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvan-mixfile-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        ::setenv("KORVAN_CONFIG_DIR", (dir_ / "config").c_str(), 1);
        presets_.SetProgramFolder(dir_.string());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A track file made from a wave of `beats` beats at 120 beats per minute.
    std::string TrackFile(const std::string& name, uint32_t beats, int frames = 0) {
        // A beat at this tempo lasts half a second, 22050 frames at 44100 Hz, so 4 beats make
        // 88200 frames. A positive frame count replaces that length.
        const std::string wave = (dir_ / (name + ".wav")).string();
        WriteFile(wave, WaveBytes(frames > 0 ? frames : int(beats) * 22050));
        CTrk t;
        EXPECT_EQ(t.CreateFromWave(wave, beats), 0);
        t.autoPitch = 0;
        t.autoTime = 0;
        t.spareRatio2 = 1.5;
        const std::string path = (dir_ / (name + ".trk")).string();
        WriteTrackFile(t, path);
        return path;
    }

    static std::unique_ptr<CSong> NewSong() { return std::unique_ptr<CSong>(new CSong); }

    // The write uses the same presets_ that Read fills, so a write after a read stores the presets
    // that were loaded.
    std::vector<uint8_t> Write(CSong& song, CMixExtras& extras) {
        CMixFile mix(song, extras, presets_);
        return test::StoreBytes([&](CArchive& ar) { mix.Serialize(ar); });
    }

    // Reads `bytes` into `song`; the presets read are adopted by presets_.
    uint64_t Read(const std::vector<uint8_t>& bytes, CSong& song, CMixExtras& extras,
                  bool* complete = nullptr) {
        CMixFile mix(song, extras, presets_);
        mix.SetOpenedFrom(dir_.string() + "/");
        // An archive error leaves the function from here, so a failed read changes neither the
        // caller's flag nor presets_.
        const uint64_t left = test::LoadBytes(
            bytes, [&](CArchive& ar) { mix.Serialize(ar); }, CArchive::kMixLoadBufferSize);
        if (complete) *complete = mix.LoadComplete();
        if (auto read = mix.TakeLoadedPresets()) AdoptPresets(*read, presets_);
        return left;
    }

    fs::path dir_;
    CRealTimeDSPPresets presets_;
};

// ---- layout 30 ------------------------------------------------------------------

TEST_F(MixFileTest, NewMixStartsWithTheFieldsInOrder) {
    auto song = NewSong();
    CMixExtras extras;
    const std::vector<uint8_t> bytes = Write(*song, extras);

    Bytes want;
    want.u16(30);
    Str(want, "Untitled Mix");
    Str(want, "unnamed");
    F32(want, 120.0f).u8(0).u8(0).u8(1).u8(1).u16(4).u16(0);
    F32(want, 0.0f).u8(80).u8(63).u16(0);
    Str(want, "");  // song folder
    Str(want, "");  // extra track name and path
    Str(want, "");
    want.u32(0);  // tracks beside the mix
    // Slot 0: the empty track's values and an empty chain.
    Str(want, "");
    Str(want, "");
    want.u16(0);
    F64(want, 0.0);
    F64(want, 1.0);
    F64(want, 1.0);
    F64(want, 1.0);
    // After four 32-bit fields come pan 63, volume 75, swing 50, time shift 0, ring on stop 1 and
    // loop length 0, in the order the hand-made layout 30 uses. The zeros below are 256 chain
    // doubles and 25 16-bit numbers, 2098 bytes.
    want.u32(0).u32(0).u32(1).u32(0).u8(63).u8(75).u16(50).u32(0).u32(1).u32(0);
    want.zeros(256 * 8 + 25 * 2);
    ASSERT_GE(bytes.size(), want.data.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(want.data.size())),
              want.data);

    // The tail: the reserved dword is 0 and the presets close the file.
    Bytes tail;
    tail.u32(0xFFFF).u16(0xFFFF).u32(0).u32(0xFFFFFFFF);
    EmptyPresets(tail);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - long(tail.data.size()), bytes.end()), tail.data);
}

TEST_F(MixFileTest, MixWrittenReadAndWrittenAgainIsTheSame) {
    const std::string kick = TrackFile("kick", 4);
    const std::string loop = TrackFile("loop", 2);
    auto song = NewSong();
    CMixExtras extras;
    extras.spareByte1 = 7;
    extras.spareByte4 = 81;
    extras.spareInt1 = 0x1234;
    extras.prefs.folders[3] = "C:\\Korvan Studio\\Tracks\\Drums\\";
    extras.prefs.trackCopyMode = 2;
    // release() passes ownership to the song. The changes below are made on the placed track after
    // its file was written, so they can come back through the mix alone.
    song->PlaceTrack(ReadTrackFile(kick).release(), 0, 1);
    song->PlaceTrack(ReadTrackFile(loop).release(), 5, 1);
    CTrk& t0 = *song->slotTrack[0];
    t0.SetVolume(60);
    t0.SetPan(40);
    t0.pitch = -3;
    t0.SetSwing(58);
    t0.SetTimeShift(12);
    t0.direction->ringOnStop = 0;
    t0.chainValues[3] = 0.25;
    song->mixTitle = "Friday";
    song->songFolder = dir_.string() + "/";
    song->key = 7;
    song->headroom = 0.05f;
    song->songBars = 8;
    // The values vary with scene and position and start at -40 in scene 0, so a swapped index or a
    // lost sign would show in the second file.
    for (int s = 0; s < CSong::kScenes; ++s)
        for (int i = 0; i < CScene::kValues; ++i)
            song->scenes[size_t(s)][i] = int16_t(s * 100 + i - 40);
    for (size_t i = 0; i < song->songSettings.settingsTable.size(); ++i)
        song->songSettings.settingsTable[i] = uint16_t(i * 3 + 1);
    song->songPrefs.stopOnDownbeat = 1;
    song->sessionList.Append(std::make_unique<CKorvanEvent>(0, CKorvanEvent::typeState, 0, 0x0101));
    song->sessionList.Append(std::make_unique<CKorvanEvent>(960, CKorvanEvent::typeVolume, 0, 55));
    presets_.presetList.push_back(std::make_unique<CRealTimeDSPMaster>());
    presets_.presetCount = 1;
    presets_.currentPreset = 0;
    presets_.fxEvents = {10, 0x00200030, 0xFFFF0000u};

    const std::vector<uint8_t> first = Write(*song, extras);

    auto again = NewSong();
    CMixExtras againExtras;
    bool complete = false;
    EXPECT_EQ(Read(first, *again, againExtras, &complete), 0u);
    EXPECT_TRUE(complete);
    EXPECT_EQ(again->mixTitle, "Friday");
    EXPECT_EQ(again->key, 7);
    EXPECT_EQ(again->songFolder, dir_.string() + "/");
    ASSERT_FALSE(again->IsSlotEmpty(0));
    ASSERT_FALSE(again->IsSlotEmpty(5));
    const CTrk& r0 = *again->slotTrack[0];
    EXPECT_EQ(r0.path, kick);
    EXPECT_EQ(r0.volume, 60);
    EXPECT_EQ(r0.pan, 40);
    EXPECT_EQ(r0.pitch, -3);
    EXPECT_EQ(r0.swing, 58);
    EXPECT_EQ(r0.direction->ringOnStop, 0);
    EXPECT_EQ(r0.chainValues[3], 0.25);
    EXPECT_EQ(again->songPrefs.stopOnDownbeat, 1);
    EXPECT_EQ(again->sessionList.Count(), 2u);
    EXPECT_EQ(presets_.fxEvents.size(), 3u);
    EXPECT_EQ(again->modified, 0);

    const std::vector<uint8_t> second = Write(*again, againExtras);
    EXPECT_EQ(FirstDifference(second, first), -1)
        << "sizes " << second.size() << " and " << first.size();
}

// ---- layouts 27 to 30, built by hand ---------------------------------------------

struct SlotFields {
    // Used for slot 0. The values differ from those the other slots get, such as pan 63, volume
    // 75, swing 50 and ring on stop 1, so a field that is skipped or read from the wrong place is
    // noticed.
    int16_t pitch = -3;
    uint8_t pan = 40, volume = 60;
    uint16_t swing = 58;
    int32_t timeShift = 12;
    int32_t ringOnStop = 0;
    uint32_t loopTicks = 960;
    double chainValue3 = 0.25;
};

std::vector<uint8_t> HandMadeMix(uint16_t version, const std::string& trackPath,
                                 const SlotFields& f, const CPreferences& prefs) {
    Bytes b;
    b.u16(version);
    Str(b, "Old Mix");
    Str(b, "label");
    F32(b, 120.0f).u8(0).u8(0).u8(1).u8(1).u16(3).u16(4);
    F32(b, 0.1f).u8(80).u8(63).u16(5);
    Str(b, "C:\\Mixes\\");
    Str(b, "");
    Str(b, "");
    b.u32(0);
    for (int slot = 0; slot < 16; ++slot) {
        const bool named = slot == 0;
        Str(b, named ? fs::path(trackPath).filename().string() : "");
        Str(b, named ? trackPath : "");
        b.u16(uint16_t(named ? f.pitch : 0));
        F64(b, 0.0);
        F64(b, 1.5);
        F64(b, 1.0);
        F64(b, 1.0);
        b.u32(0).u32(0).u32(0).u32(0);
        b.u8(named ? f.pan : 63).u8(named ? f.volume : 75).u16(named ? f.swing : 50);
        b.u32(uint32_t(named ? f.timeShift : 0));
        // Each layout holds more than the one before it: 28 has the chain values and 25 numbers,
        // 2098 bytes a slot, 29 also has ring on stop, and 30 the loop length. The last two stand
        // before the chain, so a reader has to decide on them before it reaches the chain values.
        if (version >= 29) b.u32(uint32_t(named ? f.ringOnStop : 1));
        if (version >= 30) b.u32(named ? f.loopTicks : 0);
        if (version >= 28)
            for (int i = 0; i < 256; ++i) F64(b, named && i == 3 ? f.chainValue3 : 0.0);
        if (version >= 28) b.zeros(25 * 2);
    }
    b.u16(0).u16(2);  // no performance, list layout 2
    b.u16(0).u32(10);
    F32(b, 0.995f).u16(2);
    F32(b, 32.0f);
    for (int i = 0; i < 16; ++i) b.u16(uint16_t(i + 100));
    b.u16(0).u16(1).u16(uint16_t(-12));
    // The second number, 1 * 7 = 7, is expected as value 0 of scene index 1, so the block steps
    // from scene to scene before it goes on to the next value.
    for (int i = 0; i < 79 * 8; ++i) b.u16(uint16_t(i * 7));
    for (uint8_t v : PreferencesBytes(prefs)) b.u8(v);
    b.u32(0xFFFF).u16(0xFFFF).u32(0x5555).u32(0xFFFFFFFF);
    return EmptyPresets(b).data;
}

TEST_F(MixFileTest, EachCurrentLayoutReadsWhatItHolds) {
    const std::string kick = TrackFile("kick", 4);
    CPreferences prefs;
    prefs.usePadPans = 0;
    prefs.stopOnDownbeat = 1;
    // The flags tell which slot fields a layout holds. Where one is absent, the track is expected
    // to show ring on stop 1, a loop of 1920 ticks or a chain value of 0 instead.
    struct Case {
        uint16_t version;
        bool chain, ring, loop;
    } cases[] = {
        {27, false, false, false},
        {28, true, false, false},
        {29, true, true, false},
        {30, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const SlotFields f;
        auto song = NewSong();
        CMixExtras extras;
        bool complete = false;
        EXPECT_EQ(Read(HandMadeMix(c.version, kick, f, prefs), *song, extras, &complete), 0u);
        EXPECT_TRUE(complete);
        EXPECT_EQ(song->mixVersion, c.version);
        EXPECT_EQ(song->mixTitle, "Old Mix");
        EXPECT_EQ(song->beatsPerBar, 3);
        EXPECT_EQ(song->songBars, 4);
        EXPECT_FLOAT_EQ(song->headroom, 0.1f);
        EXPECT_EQ(song->key, 5);
        EXPECT_EQ(song->songFolder, dir_.string() + "/");  // where it was opened from
        EXPECT_EQ(song->songSettings.settingsTable[15], 115);
        EXPECT_EQ(song->scenes[1][0], 7);  // value 0 of scene 2
        EXPECT_EQ(song->songPrefs.usePadPans, 0);
        EXPECT_EQ(extras.prefs.stopOnDownbeat, 1);
        ASSERT_FALSE(song->IsSlotEmpty(0));
        for (int i = 1; i < 16; ++i) EXPECT_TRUE(song->IsSlotEmpty(i));
        const CTrk& t = *song->slotTrack[0];
        EXPECT_EQ(t.volume, 60);
        EXPECT_EQ(t.pan, 40);
        EXPECT_EQ(t.pitch, -3);
        EXPECT_EQ(t.swing, 58);
        EXPECT_EQ(t.timeShift, 12);
        EXPECT_EQ(t.direction->ringOnStop, c.ring ? 0 : 1);
        EXPECT_EQ(t.direction->LoopTicks(), c.loop ? 960u : 1920u);
        EXPECT_EQ(t.chainValues[3], c.chain ? 0.25 : 0.0);
    }
}

TEST_F(MixFileTest, UnknownLayoutIsABadSchema) {
    // These numbers lie beside and between the accepted layouts 1, 9 and 27 to 30.
    for (uint16_t version : {0, 2, 8, 10, 26, 31, 0xFFFF}) {
        SCOPED_TRACE(version);
        Bytes b;
        // The zeros give the reader data to go on with, so a failure comes from the layout number
        // and not from the end of the file.
        b.u16(version).zeros(64);
        auto song = NewSong();
        CMixExtras extras;
        try {
            Read(b.data, *song, extras);
            ADD_FAILURE() << "read";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.kind, CArchiveException::badSchema);
        }
    }
}

TEST_F(MixFileTest, CutMixFailsBeforeItsPresetsAndFallsBackInsideThem) {
    // The mix is loaded once for each of its bytes, more than 33,000 times for the chain data of
    // the 16 slots alone, so the wave is cut to a tenth of a second.
    const std::string kick = TrackFile("kick", 1, 4410);
    const std::vector<uint8_t> whole = HandMadeMix(30, kick, SlotFields{}, CPreferences{});
    const size_t presetsStart = whole.size() - 10;
    CapturedBoxes boxes;
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
        auto song = NewSong();
        CMixExtras extras;
        bool complete = false;
        try {
            // Both outcomes are held against the cut: returning is right from presetsStart on, and
            // throwing is right before it. A cut exactly at presetsStart leaves no preset bytes at
            // all and still has to load.
            Read(part, *song, extras, &complete);
            // Damaged presets are read again from the preset files.
            EXPECT_GE(cut, presetsStart) << "no error when cut at " << cut;
            EXPECT_TRUE(complete);
        } catch (const CArchiveException& e) {
            EXPECT_LT(cut, presetsStart) << "cut at " << cut;
            EXPECT_EQ(e.kind, CArchiveException::endOfFile) << "cut at " << cut;
        }
    }
}

// ---- layouts 1 and 9: the tracks inside the mix -----------------------------------

class OldLayoutTest : public MixFileTest {
  protected:
    // A sample with shaped audio on `channel`, or one that shares sample 0's.
    std::unique_ptr<CSample> Sample(uint8_t channel, bool shared) {
        auto s = std::make_unique<CSample>();
        if (!shared) {
            const std::string wave = (dir_ / "s.wav").string();
            WriteFile(wave, WaveBytes(4410));
            EXPECT_EQ(s->LoadWave(wave), 0);
        } else {
            // The sharing sample stores the index 0 and no audio, so the sample with the audio has
            // to stand first in the list.
            s->sharedData = 0;
        }
        // The channel ties a sample to the slot of the same number: channel 1 goes to slot 1, and
        // slot 2 ends up without samples.
        s->channel = channel;
        s->lowKey = 40;
        s->highKey = 80;
        s->rootKey = 60;
        return s;
    }

    std::vector<uint8_t> OldMix(uint16_t version, bool pictures) {
        Bytes b;
        b.u16(version);
        // The timing loop follows the pattern (whole bars), not the stored field.
        const std::vector<Record> timing = {{0, 0x9F, 36, 100}, {3600, 0x8F, 36, 0}};
        // The stored loop of 999 must not survive. The note ends at 3600 ticks, and rounding up to
        // bars of 1920 gives two bars, the 3840 that the test expects.
        Player(b, timing, 15, 999);
        Player(b, {}, 0, 0);  // the break record of the master, dropped
        b.u8(1).u8(2).u8(3).zeros(16);
        for (int slot = 0; slot < 16; ++slot) {
            // The slot number is joined to the status as its channel, so slot 5 starts its note
            // with 0x95 and ends it with 0x85. Player and direction use different keys, 62 and 60.
            Player(b, {{0, uint8_t(0x90 | slot), 62, 90}, {240, uint8_t(0x80 | slot), 62, 0}},
                   uint8_t(slot), 1920);
            Direction(b, {{0, uint8_t(0x90 | slot), 60, 100}, {480, uint8_t(0x80 | slot), 60, 0}},
                      uint8_t(slot), "pad" + std::to_string(slot));
        }
        Player(b, {{0, 0x90, 50, 64}, {100, 0x80, 50, 0}}, 0, 960);  // the second pattern
        std::vector<std::unique_ptr<CSample>> samples;
        samples.push_back(Sample(0, false));
        samples.push_back(Sample(1, true));
        for (uint8_t v : test::StoreBytes([&](CArchive& ar) { SerializeObjects(ar, samples); }))
            b.u8(v);
        b.u16(0).u32(10);
        F32(b, 0.995f).u16(2);
        F32(b, 32.0f);
        for (int i = 0; i < 16; ++i) b.u16(uint16_t(i));
        b.u16(4).u16(5).u16(6);
        // A bitmap file starts with a 14-byte header: two letters, the total size, here 20, and
        // eight more bytes. Six bytes of content follow. With the two numbers in front, one
        // picture takes 24 bytes.
        auto picture = [&](bool bitmap) {
            b.u16(10)
                .u16(20)
                .text(bitmap ? "BM" : "XX")
                .u32(14 + 6)
                .zeros(8)
                .raw({1, 2, 3, 4, 5, 6});
        };
        if (!pictures) {
            picture(false);
        } else {
            for (int i = 0; i < 133; ++i) picture(true);
            // After the 133 single pictures come 14 groups of two pictures and four numbers, 161
            // pictures in all. The reader has to pass exactly these to find the title.
            for (int i = 0; i < 6 + 8; ++i) {
                picture(true);
                picture(true);
                b.u16(1).u16(2).u16(3).u16(4);
            }
        }
        // Title and tempo stand at the end, behind the patterns and samples. Track names are built
        // from the title, so they cannot be final before this point is read.
        if (pictures) {
            Str(b, "Old");
            Str(b, "lbl");
            F32(b, 96.0f).u8(0).u8(0).u8(1).u8(1).u16(4).u16(2);
            F32(b, 0.0f);
        }
        return b.data;
    }
};

TEST_F(OldLayoutTest, TracksStoredInsideTheMixBecomeTracks) {
    for (uint16_t version : {1, 9}) {
        SCOPED_TRACE(version);
        auto song = NewSong();
        song->key = 0;
        CMixExtras extras;
        bool complete = false;
        EXPECT_EQ(Read(OldMix(version, true), *song, extras, &complete), 0u);
        EXPECT_TRUE(complete);
        EXPECT_EQ(song->mixVersion, version);
        EXPECT_EQ(song->mixTitle, "Old");
        EXPECT_FLOAT_EQ(song->tempo, 96.0f);
        EXPECT_EQ(song->songSettings.settingsC, 6);
        for (int i = 0; i < 16; ++i) {
            SCOPED_TRACE(i);
            ASSERT_FALSE(song->IsSlotEmpty(i));
            const CTrk& t = *song->slotTrack[size_t(i)];
            EXPECT_EQ(t.name, "Old" + std::to_string(i));
            EXPECT_EQ(t.convertedFromMix, 1);
            EXPECT_FLOAT_EQ(t.tempo, 96.0f);
            EXPECT_EQ(t.direction->LoopTicks(), 1920u);
            EXPECT_GT(t.direction->pattern.Size(), 4u);
            EXPECT_GT(t.player->pattern.Size(), 4u);
        }
        // Slot 0 plays sample 0; slot 1's sample shared its audio and has a copy now.
        const CTrk& a = *song->slotTrack[0];
        const CTrk& b = *song->slotTrack[1];
        ASSERT_EQ(a.samples.size(), 1u);
        ASSERT_EQ(b.samples.size(), 1u);
        ASSERT_TRUE(b.samples[0]->Data());
        // The audio is equal but lies at two addresses, so slot 1 no longer depends on the sample
        // of slot 0.
        EXPECT_NE(a.samples[0]->Data(), b.samples[0]->Data());
        EXPECT_EQ(b.samples[0]->sharedData, CSample::kOwnData);
        EXPECT_EQ(
            std::memcmp(a.samples[0]->Data(), b.samples[0]->Data(), a.samples[0]->DataLength()), 0);
        EXPECT_TRUE(song->slotTrack[2]->samples.empty());
        // The timing track became the extra track.
        ASSERT_NE(song->extraTrack, song->emptyExtraTrack);
        EXPECT_EQ(song->extraTrack->name, "OldB");
        EXPECT_EQ(song->extraTrack->direction->LoopTicks(), 3840u);
        EXPECT_EQ(song->timingTrack.LoopTicks(), 3840u);
        EXPECT_TRUE(song->mixSamples.size() >= 2u);
    }
}

// The title lies behind the pictures and is not reached, so the track names use the title that a
// new song has. The load still counts as complete.
TEST_F(OldLayoutTest, PictureThatIsNoBitmapEndsTheReadingAndKeepsTheTracks) {
    auto song = NewSong();
    CMixExtras extras;
    bool complete = false;
    Read(OldMix(9, false), *song, extras, &complete);
    EXPECT_TRUE(complete);
    EXPECT_EQ(song->mixTitle, "Untitled Mix");
    EXPECT_FALSE(song->IsSlotEmpty(15));
    EXPECT_EQ(song->slotTrack[3]->name, "Untitled Mix3");
}

TEST_F(OldLayoutTest, CutOldMixIsAnEndOfFileEveryTime) {
    // This layout must be whole down to its last float, unlike layout 30, where missing presets
    // are tolerated. The cuts advance by 1 within 400 bytes of either end and by 97 between, as in
    // 399, 400, 497.
    const std::vector<uint8_t> whole = OldMix(1, true);
    // Every cut fails alike; a few hundred through the middle and all near the ends.
    for (size_t cut = 0; cut < whole.size();
         cut += (cut < 400 || cut + 400 > whole.size()) ? 1 : 97) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
        auto song = NewSong();
        CMixExtras extras;
        try {
            Read(part, *song, extras);
            ADD_FAILURE() << "no error when cut at " << cut;
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.kind, CArchiveException::endOfFile) << "cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace korvan
