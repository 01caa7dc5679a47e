// Cost of one song update (live queue, clock, one sequencer tick over 16
// slots, dispatch) with all 16 tracks playing sixteenth notes, the clock
// moving one millisecond per update. Reported as time per call; "notes" counts
// the note-ons sent per update. Once with the notes counted only, once with
// the synthesiser starting mixer voices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/archive.h"
#include "Engine/sample.h"
#include "Engine/song.h"
#include "Engine/song_clock.h"
#include "Engine/synth.h"
#include "Engine/trk.h"
#include "platform/byte_order.h"
#include "platform/file.h"
#include "platform/mixer.h"

namespace korvan {
namespace {

// Time stands still unless a benchmark raises `now` or something sleeps. SleepMs returns at once
// after moving the clock, so no real waiting enters the timings.
class StepClock : public CSongClock {
  public:
    uint32_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    uint32_t now = 1000;
};

// Counts note-ons and drops everything else, so no sound is made. It reports no active voices and
// finds no sample for any key.
class CountingVoices : public CSongVoices {
  public:
    void NoteOn(uint8_t, uint8_t, uint8_t, int16_t, uint32_t) override { ++notes; }
    void NoteOff(uint8_t, uint8_t, uint8_t) override {}
    void SetMasterVolume(float) override {}
    void StopAllVoices() override {}
    int ActiveVoices() const override { return 0; }
    void BuildKeyMap(std::span<CSample* const>) override {}
    CSample* LookupSample(int, int) const override { return nullptr; }
    int64_t notes = 0;
};

// A short decaying burst for keys `low` to `high`, through the sample's stored form.
std::unique_ptr<CSample> Burst(uint8_t low, uint8_t high) {
    const int frames = 2000;
    // The stored form built here is a 300-byte header, then the samples: byte count at offset 16,
    // rate at 56, bits at 60, channels at 64, data from 300. With 2000 mono 16-bit frames the
    // block comes to 4300 bytes.
    std::vector<uint8_t> block(16, 0);
    AppendLe32(block, frames * 2);
    block.resize(block.size() + 36, 0);
    AppendLe32(block, 44100);
    AppendLe32(block, 16);
    AppendLe32(block, 1);
    block.resize(block.size() + 232, 0);
    for (int i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lround(9000.0 * std::exp(-i / 400.0) * std::sin(i * 0.2)));
        // Low byte first. The shift goes through uint16_t so that a negative value gives its plain
        // upper byte: -2 is stored as FE FF.
        block.push_back(uint8_t(v));
        block.push_back(uint8_t(uint16_t(v) >> 8));
    }
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        // The class tag, then the sample record of the track files.
        ar.WriteWord(0xFFFF);
        ar.WriteWord(9);
        // Length of the class name that follows; the two must change together.
        ar.WriteWord(7);
        ar.WriteRaw("CSample", 7);
        ar.WriteDword(uint32_t(block.size()));
        ar.WriteDword(44100);
        ar.WriteWord(0xFFFF);
        ar.WriteWord(63);
        // `low` and `high` go in as the fourth and fifth bytes.
        const uint8_t levels[8] = {0, 63, 99, low, high, 99, 99, 0};
        ar.WriteRaw(levels, sizeof levels);
        ar.WriteDword(0);
        ar.WriteByte(60);
        ar.WriteWord(0);
        ar.WriteWord(99);
        ar.WriteByte(1);
        const std::vector<uint8_t> names(160, 0);
        ar.WriteRaw(names.data(), names.size());
        ar.WriteRaw(block.data(), block.size());
        ar.Close();
    }
    // Reading the record back through the archive makes the sample come out of the ordinary load
    // path. The caller owns the result.
    CMemFile in(file.Bytes());
    CArchive ar(&in, CArchive::load);
    return std::unique_ptr<CSample>(ar.ReadObjectOf<CSample>());
}

// Builds a loaded track with a one-bar pattern on a single key, and a sample covering just that
// key. The pointer is released, so the receiver has to take ownership.
CTrk* SixteenthTrack(uint8_t key) {
    auto t = std::make_unique<CTrk>();
    t->direction = std::make_unique<CDirectionTrack>();
    t->direction->keyMode = 0;
    CMemMidiFile& p = t->direction->pattern;
    p.Reset(0, 1, 480);
    // Sixteen notes, 120 ticks apart. Each ends 90 ticks after it starts, so records are written
    // in time order and the last note-off, at 1890, falls inside the 1920-tick loop. Velocities
    // run 70, 90, 110, 80, 100 and repeat.
    for (uint32_t at = 0; at < 1920; at += 120) {
        p.WriteRecord(at, 0x90, key, uint8_t(70 + at % 50));
        p.WriteRecord(at + 90, 0x80, key, 64);
    }
    p.Finalise();
    t->direction->patternLoaded = 1;
    t->direction->loopTicks = 1920;
    t->player = std::make_unique<CTrack>();
    t->player->pattern.Reset(0, 1, 480);
    t->player->pattern.Finalise();
    t->samples.push_back(Burst(key, key));
    t->loaded = 1;
    t->direction->stateEvent.SetLoaded();
    t->SetVolume(90);
    return t.release();
}

// Both benchmarks share this set-up, each passing either voices or a synthesiser and null for the
// other.
struct PlayingSong {
    explicit PlayingSong(CSongVoices* voices, CSynth* synth) {
        song.SetClock(&clock);
        if (synth) song.SetSynth(synth);
        if (voices) song.SetVoices(voices);
        song.songPrefs.usePadPans = 0;
        for (int i = 0; i < 16; ++i) song.PlaceTrack(SixteenthTrack(uint8_t(36 + i)), i, 1);
        song.StartPlayback(CSong::kCmdPlay, 0);
        // One pad is started per update, with the clock a millisecond further on each time, so
        // set-up moves it from 1000 to 1016. The pad's own key-up is never queued.
        for (uint32_t pad = 0; pad < 16; ++pad) {
            song.QueueLive(pad, CSong::kKeyDown);
            song.QueueLive(CSong::kCmdLock, CSong::kKeyDown);
            song.QueueLive(CSong::kCmdLock, CSong::kKeyUp);
            ++clock.now;
            song.Update();
        }
    }
    // Declared before the song, which is given its address, so it is destroyed after it.
    StepClock clock;
    CSong song;
};

void BM_UpdateSixteenTracks(benchmark::State& state) {
    CountingVoices voices;
    PlayingSong s(&voices, nullptr);
    for (auto _ : state) {
        ++s.clock.now;
        s.song.Update();
    }
    state.counters["notes"] =
        benchmark::Counter(double(voices.notes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdateSixteenTracks)->Unit(benchmark::kMicrosecond);

void BM_UpdateSixteenTracksThroughTheSynthesiser(benchmark::State& state) {
    MixerOpen(64, 44100);
    {
        // The inner scope destroys the song, then the synthesiser, before MixerClose runs. Keep
        // the synthesiser declared first.
        CSynth synth;
        PlayingSong s(nullptr, &synth);
        uint8_t block[256];
        int64_t voices = 0;
        // Rendering happens inside the timed loop, so the reported time includes one mixer block
        // for every second update.
        for (auto _ : state) {
            ++s.clock.now;
            s.song.Update();
            // Keep the voices moving as the output would.
            if ((s.clock.now & 1) == 0) MixerSynthesizeBlock(block);
            // Sampled after each update and averaged over the iterations, giving the mean number
            // of sounding voices.
            voices += MixerActiveVoices();
        }
        state.counters["voices"] =
            benchmark::Counter(double(voices), benchmark::Counter::kAvgIterations);
    }
    MixerClose();
}
BENCHMARK(BM_UpdateSixteenTracksThroughTheSynthesiser)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvan

BENCHMARK_MAIN();
