// Speed of the compressed-audio export in times real time (seconds of the
// performance rendered and encoded per second of wall time), beside the WAV
// export of the same performance, whose render it shares; the difference is
// the encoder. Two songs: eight tracks of sixteenth-note bursts built in code
// (16 bars at 120 bpm), and the demo mix when it is found (KORVAN_DEMO_MIX, or
// Mixes/demo.mix in the build folder above this program).
// The counter "x_realtime" is the figure; run an optimised build.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/performance_rules.h"
#include "Engine/sample.h"
#include "Engine/song.h"
#include "Engine/synth.h"
#include "Engine/trk.h"
#include "Mains/compressed_export.h"
#include "Mains/export_info.h"
#include "Mains/mix_commands.h"
#include "Mains/wave_export.h"
#include "platform/byte_order.h"
#include "platform/file.h"
#include "platform/level_tables.h"
#include "platform/mixer.h"
#include "platform/paths.h"
#include "platform/process_settings.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using E = CKorvanEvent;

constexpr uint32_t kBars = 16;

// A decaying burst for key `key`, through the sample's stored form.
std::unique_ptr<CSample> Burst(uint8_t key, double step) {
    const int frames = 6000;
    // The header built here is 300 bytes: 16 zeros, the data size, 36 zeros, three 4-byte fields
    // and 232 zeros. With 6000 frames of 2 bytes the whole block comes to 12300 bytes.
    std::vector<uint8_t> block(16, 0);
    AppendLe32(block, frames * 2);
    block.resize(block.size() + 36, 0);
    AppendLe32(block, 44100);
    AppendLe32(block, 16);
    AppendLe32(block, 1);
    block.resize(block.size() + 232, 0);
    for (int i = 0; i < frames; ++i) {
        // The burst starts under a peak of 6000 and has decayed to about 110 at the last frame.
        // The step is in radians per frame, so 0.03 gives a tone of about 211 Hz at 44,100 Hz.
        const auto v = int16_t(std::lround(6000.0 * std::exp(-i / 1500.0) * std::sin(i * step)));
        block.push_back(uint8_t(v));
        // The low byte goes first. The cast to unsigned before the shift keeps the sign out of it:
        // -2 is stored as 0xFE, 0xFF.
        block.push_back(uint8_t(uint16_t(v) >> 8));
    }
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar.WriteWord(0xFFFF);
        ar.WriteWord(9);
        // The length of the class name written next.
        ar.WriteWord(7);
        ar.WriteRaw("CSample", 7);
        ar.WriteDword(uint32_t(block.size()));
        ar.WriteDword(44100);
        ar.WriteWord(0xFFFF);
        ar.WriteWord(63);
        const uint8_t levels[8] = {0, 63, 99, key, key, 99, 99, 0};
        ar.WriteRaw(levels, sizeof levels);
        ar.WriteDword(0);
        ar.WriteByte(key);
        ar.WriteWord(0);
        ar.WriteWord(99);
        ar.WriteByte(1);
        const std::vector<uint8_t> names(160, 0);
        ar.WriteRaw(names.data(), names.size());
        ar.WriteRaw(block.data(), block.size());
        // The archive is closed and gone before the bytes of the memory file are read back below.
        ar.Close();
    }
    CMemFile in(file.Bytes());
    CArchive ar(&in, CArchive::load);
    return std::unique_ptr<CSample>(ar.ReadObjectOf<CSample>());
}

// Builds one track whose pattern repeats every 1920 ticks, four beats of 480. The track is handed
// over as a raw pointer that this function no longer owns.
CTrk* SixteenthTrack(uint8_t key, double step, uint32_t offset) {
    auto t = std::make_unique<CTrk>();
    t->direction = std::make_unique<CDirectionTrack>();
    t->direction->keyMode = 0;
    t->direction->breakMode = 0;
    CMemMidiFile& p = t->direction->pattern;
    p.Reset(0, 1, 480);
    // Eight notes fall in each loop, 240 ticks apart. BuiltSong gives odd slots an offset of 120,
    // so the tracks together strike on every sixteenth. The latest note starts at 1800 and ends at
    // 1890, still inside the loop.
    for (uint32_t at = offset; at < 1920; at += 240) {
        // The velocity varies with the position: tick 0 gives 70, tick 240 gives 110 and tick 480
        // gives 100. The remainder is below 50, so it stays under the MIDI limit of 127.
        p.WriteRecord(at, 0x90, key, uint8_t(70 + at % 50));
        p.WriteRecord(at + 90, 0x80, key, 64);
    }
    p.Finalise();
    t->direction->patternLoaded = 1;
    t->direction->loopTicks = 1920;
    t->player = std::make_unique<CTrack>();
    t->samples.push_back(Burst(key, step));
    t->tempo = 120.0f;
    t->loaded = 1;
    t->direction->stateEvent.SetLoaded();
    t->SetVolume(90);
    t->SetPitch(0);
    return t.release();
}

// Eight tracks playing locked from the start for `kBars` bars.
std::unique_ptr<CSong> BuiltSong(CSynth& synth) {
    auto song = std::make_unique<CSong>();
    song->SetSynth(&synth);
    song->songPrefs.usePadPans = 0;
    // Keys run from 40 to 61 and steps from 0.03 to 0.17, so each slot has a pitch of its own.
    for (int slot = 0; slot < 8; ++slot)
        song->PlaceTrack(
            SixteenthTrack(uint8_t(40 + 3 * slot), 0.03 + 0.02 * slot, uint32_t(slot % 2) * 120),
            slot, 1);
    song->SetTempo(120.0f, 0);
    CSessionStateSnapshot previous, now;
    now.tempo = 120.0f;
    // Tracks past the eighth get values as well but are not marked loaded. Pans spread from 10 to
    // 108 and repeat after eight tracks.
    for (int i = 0; i < kPerformanceTracks; ++i) {
        now.stateWord[i] = i < 8 ? E::loadedBit : 0;
        now.pan[i] = uint8_t(10 + 14 * (i % 8));
        now.volume[i] = 100;
        now.pitch[i] = 0;
    }
    // Each event is copied into the song's list. The snapshot just recorded then becomes the one
    // the next call compares with, so the calls must come in tick order.
    auto record = [&](uint32_t tick, bool stop) {
        RecordSnapshotChanges(tick, now, previous, stop, [&](const E& e) {
            song->sessionList.Append(std::make_unique<E>(e));
        });
        previous = now;
    };
    for (int i = 0; i < 8; ++i) now.stateWord[i] = E::loadedBit | E::playingBit | E::lockedBit;
    record(0, false);
    // The state has not changed since tick 0, so the stop flag is what sets this call apart. It
    // comes at tick 30720, which is 64 beats or 32 seconds at 120 bpm.
    record(kBars * 1920, true);
    return song;
}

// Where the bench writes, and what the render needs set up.
struct Setting {
    Setting() {
        const fs::path exe = fs::read_symlink("/proc/self/exe");
        // Two levels up: for build/bench/program this is build.
        buildDir = exe.parent_path().parent_path();
        SetProgDir(buildDir.string());
        GetLevelTables();
        GetProcessSettings().fxAvailable = 0;
        MixerOpen(GetProcessSettings().maxVoices, 44100);
        // The process id keeps runs going on at the same time out of each other's folder.
        out = fs::temp_directory_path() / ("korvan_bench_rm_" + std::to_string(::getpid()));
        fs::create_directories(out);
    }
    ~Setting() {
        // With an error code given, a failed removal is ignored rather than thrown out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(out, ec);
    }
    fs::path buildDir, out;
};

Setting& TheSetting() {
    static Setting s;
    return s;
}

// The demo mix, loaded once; null when there is none.
CSong* DemoSong(CSynth& synth) {
    // Static, so that the song it hands out outlives this call and serves both demo benchmarks.
    static CMixCommands commands;
    static bool tried = false;
    static CSong* song = nullptr;
    // A failed attempt is remembered too: the second demo benchmark gets null without loading
    // again.
    if (tried) return song;
    tried = true;
    const char* named = std::getenv("KORVAN_DEMO_MIX");
    // A path named in the environment is final; when it is no file, the build folder is not tried.
    const fs::path path = named ? fs::path(named) : TheSetting().buildDir / "Mixes" / "demo.mix";
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return nullptr;
    commands.SetSongPoolBytes(0);
    if (commands.LoadMixFile(path.string()) != 1 || !commands.Song()) return nullptr;
    song = commands.Song();
    song->SetSynth(&synth);
    if (!song->sessionList.HasPerformance()) song = nullptr;
    return song;
}

CSynth& TheSynth() {
    static CSynth synth;
    return synth;
}

double WaveSeconds(const fs::path& wave) {
    // The frames take 44100 times 4 bytes a second, 16-bit stereo. A file of 5,644,846 bytes less
    // its 46-byte header holds 32 seconds.
    return double(fs::file_size(wave) - kWaveHeaderBytes) / (44100.0 * 4);
}

CExportInfo Info() {
    CExportInfo info;
    std::strcpy(info.title, "Bench");
    std::strcpy(info.author, "Korvan");
    std::strcpy(info.copyright, "None");
    info.compressionIndex = -1;  // the default setting, 20 kbit/s stereo
    return info;
}

enum class Kind { compressed, wave };

// Exports the song once as WAV, untimed, to learn how long the audio is, then times the chosen
// export. Both kinds are measured against that same length, ring-out included, so their figures
// can be compared. A null song marks the benchmark as skipped with an error.
void RunExport(benchmark::State& state, CSong* song, Kind kind) {
    if (!song) {
        state.SkipWithError("no demo mix found");
        return;
    }
    const Setting& setting = TheSetting();
    const fs::path wave = setting.out / "length.wav";
    if (ExportWave(*song, wave.string()) != 0) {
        state.SkipWithError("the WAV export failed");
        return;
    }
    const double seconds = WaveSeconds(wave);
    const fs::path target = setting.out / (kind == Kind::compressed ? "bench.rm" : "bench.wav");
    const uint32_t length = uint32_t(song->sessionList.LastTick());
    for (auto _ : state) {
        // Success is 1 from the compressed export but 0 from the WAV export. Every pass writes to
        // the same target, so one file is left to measure at the end.
        const bool ok = kind == Kind::compressed
                            ? ExportRealAudio(*song, target.string(), length, Info()) == 1
                            : ExportWave(*song, target.string()) == 0;
        if (!ok) {
            state.SkipWithError("the export failed");
            return;
        }
    }
    state.counters["audio_s"] = seconds;
    // As a rate, the total is divided by the elapsed time: ten exports of 32 seconds done in 4
    // seconds give 80.
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = double(fs::file_size(target));
}

void BM_CompressedExport_BuiltSong(benchmark::State& state) {
    // The setting comes first, since it opens the mixer and sets the program folder before a song
    // is built.
    TheSetting();
    // The synth is finished before the song that points to it, and statics are destroyed in
    // reverse order, so the song goes first at exit.
    static std::unique_ptr<CSong> song = BuiltSong(TheSynth());
    RunExport(state, song.get(), Kind::compressed);
}
void BM_WaveExport_BuiltSong(benchmark::State& state) {
    TheSetting();
    static std::unique_ptr<CSong> song = BuiltSong(TheSynth());
    RunExport(state, song.get(), Kind::wave);
}
void BM_CompressedExport_DemoMix(benchmark::State& state) {
    TheSetting();
    RunExport(state, DemoSong(TheSynth()), Kind::compressed);
}
void BM_WaveExport_DemoMix(benchmark::State& state) {
    TheSetting();
    RunExport(state, DemoSong(TheSynth()), Kind::wave);
}

// UseRealTime bases the rate on wall time; by default it would be the CPU time of the main thread,
// which leaves out waiting for the disk.
BENCHMARK(BM_CompressedExport_BuiltSong)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WaveExport_BuiltSong)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompressedExport_DemoMix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WaveExport_DemoMix)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvan

BENCHMARK_MAIN();
