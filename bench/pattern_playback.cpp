// Pattern playback speed: a stored pattern is read back and played by a plain
// pattern player and by a direction player over a long run of sequencer ticks.
#include <benchmark/benchmark.h>

#include <vector>

#include "Engine/archive.h"
#include "Engine/direction_track.h"
#include "Engine/track.h"
#include "platform/file.h"

namespace korvan {
namespace {

constexpr uint32_t kBars = 4;
// 4 x 1920 = 7680 ticks, so a run of kTicks covers about 26 passes of the loop.
constexpr uint32_t kLoop = kBars * 1920;
constexpr uint32_t kTicks = 200000;
// 200000 ticks in steps of 7 make 28572 updates. 7 does not divide the 120 ticks between notes, so
// most records fall between two update positions.
constexpr uint32_t kStep = 7;  // ticks per update, as at about 150 beats per minute

// A stored player with a pattern of sixteenth notes on four keys and a ramp
// of velocities.
template <class Player>
std::vector<uint8_t> StoredPattern() {
    Player source;
    source.pattern.Reset(0, 1, 480);
    // 7680 / 120 gives 64 notes, written in rising tick order. Keys cycle through 36 to 39 and
    // velocities climb from 40 to 103. Each note ends 60 ticks after it starts, the last at 7620,
    // so none is held across the loop end.
    for (uint32_t t = 0; t < kLoop; t += 120) {
        const uint8_t key = uint8_t(36 + (t / 120) % 4);
        source.pattern.WriteRecord(t, 0x90, key, uint8_t(40 + (t / 120) % 80));
        source.pattern.WriteRecord(t + 60, 0x80, key, 64);
    }
    source.pattern.Finalise();
    source.loopTicks = kLoop;
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        source.Serialize(ar);
        // The archive is closed, and its scope left, before Bytes() reads the file.
        ar.Close();
    }
    return file.Bytes();
}

// Player has to be the type that StoredPattern stored, since the same Serialize reads the bytes
// back.
template <class Player>
void Load(Player& player, const std::vector<uint8_t>& bytes) {
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    player.Serialize(ar);
}

void BM_TrackPlayback(benchmark::State& state) {
    const std::vector<uint8_t> bytes = StoredPattern<CTrack>();
    uint8_t out[125];
    int64_t messages = 0;
    for (auto _ : state) {
        // A fresh player each iteration keeps state from carrying over; its loading is therefore
        // part of the measured time.
        CTrack track;
        Load(track, bytes);
        track.Reset(0);
        track.playState = CTrack::kPlaying;
        for (uint32_t pos = 0; pos < kTicks; pos += kStep) {
            uint32_t length = 0;
            track.Generate(pos, out, sizeof out, length);
            // Messages are counted as three bytes each, so the 125-byte buffer has room for 41 per
            // update.
            messages += length / 3;
        }
        benchmark::DoNotOptimize(out);
    }
    // The count runs over all iterations, and kIsRate divides it by the elapsed time.
    state.counters["messages"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrackPlayback)->Unit(benchmark::kMillisecond);

void BM_DirectionPlayback(benchmark::State& state) {
    const std::vector<uint8_t> bytes = StoredPattern<CDirectionTrack>();
    const std::vector<uint8_t> breakBytes = StoredPattern<CTrack>();
    const uint16_t keyMode = uint16_t(state.range(0));
    const uint16_t breakMode = uint16_t(state.range(1));
    uint8_t out[125];
    int64_t messages = 0;
    for (auto _ : state) {
        CDirectionTrack direction;
        CTrack breakPlayer, scratch;
        Load(direction, bytes);
        Load(breakPlayer, breakBytes);
        // Set after loading, so the benchmark's arguments stand whatever the stored bytes hold.
        direction.keyMode = keyMode;
        direction.breakMode = breakMode;
        direction.ResetDirection(0);
        breakPlayer.Reset(0);
        // scratch is neither loaded nor reset here, unlike the other two players.
        scratch.ended = 0;
        direction.KeyDown();
        for (uint32_t pos = 0; pos < kTicks; pos += kStep) {
            uint32_t length = 0;
            direction.Generate(pos, out, sizeof out, length, &breakPlayer, &scratch);
            messages += length / 3;
            // Checked after the direction player's Generate, which is handed scratch, so a scratch
            // player it starts sounds within the same update.
            if (scratch.playState != CTrack::kSilent) {
                scratch.Generate(pos, out, sizeof out, length);
                messages += length / 3;
            }
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["messages"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DirectionPlayback)
    ->ArgNames({"keyMode", "breakMode"})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({3, 0})
    ->Args({5, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvan

BENCHMARK_MAIN();
