/*
 * Builds the demo content under a program folder: track files, effect presets, settings, a help
 * page and a mix with a recorded performance. WriteTracks turns the synthesised loops into .trk
 * files and WriteDemoMix reads those files back, so it must run second. MakeDemoPresets supplies
 * both the separate preset files and the presets inside the mix, which keeps the two alike. One
 * table of bar spans says which slot plays when, and both the recorded performance and the scenes
 * derive from it. Loops are matched to slots by their position in the vector.
 */
#include "demo_content.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "Engine/korvan_event.h"
#include "Engine/performance.h"
#include "Engine/performance_rules.h"
#include "Engine/preferences.h"
#include "Engine/real_time_dsp_master.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/scene.h"
#include "Engine/song.h"
#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "Mains/mix_commands.h"
#include "Mains/object_file.h"
#include "platform/errors.h"
#include "platform/registry.h"

namespace korvan::demo {

namespace {

namespace fs = std::filesystem;
using E = CKorvanEvent;
using D = CRealTimeDSP;

// Four beats of 480 ticks, so bar 2 starts at tick 3840.
constexpr uint32_t kTicksPerBar = 4 * 480;
// Starts and stops are asked for just before the bar line; the tracks take
// them on the line itself.
constexpr uint32_t kLead = 8;
constexpr int kLastBar = 40;
// Four beats at 120 bpm last two seconds. The effect recording counts in milliseconds, so this has
// to change along with the tempo.
constexpr uint32_t kMsPerBar = 2000;

// Which loops names the wave files left in Tracks/Wav for the user.
constexpr std::array<DemoSlot, 4> kLooseWaves = {kKick, kBass, kPad, kHook};

// root must already end in a slash. WriteTracks and WriteDemoMix both take the name from here, so
// what one writes the other finds.
std::string TrackPath(const std::string& root, const CDemoLoop& loop) {
    return root + "Tracks/" + loop.name + ".trk";
}

// ---- presets ----

struct CUnitSetting {
    int param;
    float value;
    // While the axis stays off, SetUnit ignores min and max.
    int16_t axis = D::axisOff;
    float min = 0.0f, max = 0.0f;
};

// Selects the algorithm before the values, because what a parameter number means depends on it. A
// setting with an axis also gets the range through which the pad moves it.
void SetUnit(CRealTimeDSP& unit, uint16_t code, std::initializer_list<CUnitSetting> settings) {
    unit.SetAlgorithm(code);
    for (const CUnitSetting& s : settings) {
        unit.SetValue(s.param, s.value);
        if (s.axis != D::axisOff) unit.SetAxis(s.param, s.axis, s.min, s.max);
    }
}

std::unique_ptr<CRealTimeDSPMaster> Master(int geometry, float send, float mix) {
    auto m = std::make_unique<CRealTimeDSPMaster>();
    m->geometry = int16_t(geometry);
    m->SetValue(0, send);
    m->SetValue(1, mix);
    m->xyActive = 1;
    return m;
}

// Indexed by zero-based slot, so the order has to follow the pushes in MakeDemoPresets.
constexpr const char* kPresetNames[CRealTimeDSPPresets::slotCount] = {
    "Filter Sweep",   "High Pass Sweep", "Wah Band", "Flange",    "Jet Flange",    "Dub Delay",
    "Sixteenth Echo", "Small Room",      "Big Hall", "Overdrive", "Crunch Filter", "Space Echo"};

}  // namespace

std::string PresetDisplayName(int slot) {
    return kPresetNames[slot];
}

// Each preset is pushed first and then filled through p.back(), so its SetUnit calls must stay
// between its own push and the next. A setting reads parameter, value and, where the pad controls
// it, axis, lowest and highest value.
std::vector<std::unique_ptr<CRealTimeDSPMaster>> MakeDemoPresets() {
    std::vector<std::unique_ptr<CRealTimeDSPMaster>> p;
    // 1: the low-pass sweep, cutoff across the pad, resonance up it.
    p.push_back(Master(0, 1.0f, 1.0f));
    SetUnit(p.back()->units[0], D::codeLowPass,
            {{0, 800.0f, D::axisX, 150.0f, 9000.0f}, {1, 4.0f, D::axisY, 1.0f, 10.0f}, {2, 1.0f}});
    // 2: the high-pass sweep thins the mix out.
    p.push_back(Master(0, 1.0f, 1.0f));
    SetUnit(p.back()->units[0], D::codeHighPass,
            {{0, 300.0f, D::axisX, 60.0f, 4000.0f}, {1, 2.0f, D::axisY, 0.7f, 8.0f}, {2, 1.0f}});
    // 3: a narrow band swept like a wah pedal.
    p.push_back(Master(0, 1.0f, 1.0f));
    SetUnit(p.back()->units[0], D::codeBandPass,
            {{0, 900.0f, D::axisX, 300.0f, 4500.0f}, {1, 5.0f, D::axisY, 2.0f, 12.0f}, {2, 1.6f}});
    // 4: a gentle flange.
    p.push_back(Master(0, 1.0f, 0.6f));
    SetUnit(p.back()->units[0], D::codeFlange,
            {{0, 0.003f},
             {1, 0.6f},
             {2, 0.25f, D::axisX, 0.05f, 2.0f},
             {3, 0.5f, D::axisY, 0.0f, 0.85f}});
    // 5: the jet: strong feedback, slow sweep, delay on the pad.
    p.push_back(Master(0, 1.0f, 0.7f));
    SetUnit(p.back()->units[0], D::codeFlange,
            {{0, 0.002f, D::axisX, 0.0005f, 0.008f},
             {1, 0.8f},
             {2, 0.12f},
             {3, 0.8f, D::axisY, 0.3f, 0.9f}});
    // 6: dub delay, a dotted eighth with a darkening filter after it.
    p.push_back(Master(0, 1.0f, 1.0f));
    // A sixteenth at 120 bpm is 0.125 s, and three of them make the dotted eighth of 0.375.
    SetUnit(p.back()->units[0], D::codeDigitalDelay,
            {{0, 0.375f},
             {1, 0.45f, D::axisY, 0.0f, 0.85f},
             {2, 0.45f, D::axisX, 0.0f, 0.9f},
             {3, 0.0f}});
    SetUnit(p.back()->units[1], D::codeLowPass, {{0, 3500.0f}, {1, 0.8f}, {2, 1.0f}});
    // 7: echoes on the sixteenths, following the tempo.
    p.push_back(Master(0, 1.0f, 1.0f));
    // Parameter 3 is 1 here but 0 in the other two delays. Those give a time in parameter 0, and
    // this preset gives none.
    SetUnit(p.back()->units[0], D::codeDigitalDelay,
            {{1, 0.35f, D::axisY, 0.0f, 0.8f}, {2, 0.4f, D::axisX, 0.0f, 0.8f}, {3, 1.0f}});
    // 8: a small room.
    p.push_back(Master(0, 1.0f, 1.0f));
    SetUnit(p.back()->units[0], D::codeReverb,
            {{0, 0.2f, D::axisX, 0.05f, 0.5f},
             {1, 0.4f},
             {2, 0.25f, D::axisY, 0.0f, 0.6f},
             {3, 9000.0f},
             {4, 0.6f},
             {5, 1.0f}});
    // 9: a big hall.
    p.push_back(Master(0, 1.0f, 1.0f));
    SetUnit(p.back()->units[0], D::codeReverb,
            {{0, 0.7f, D::axisX, 0.3f, 1.0f},
             {1, 0.5f},
             {2, 0.35f, D::axisY, 0.0f, 0.8f},
             {3, 7000.0f},
             {4, 0.7f},
             {5, 3.0f}});
    // 10: overdrive.
    p.push_back(Master(0, 1.0f, 1.0f));
    SetUnit(p.back()->units[0], D::codeDistortion,
            {{0, 4.0f, D::axisX, 0.5f, 12.0f}, {1, 0.35f}, {2, 0.3f, D::axisY, 0.0f, 1.0f}});
    // 11: crunch into a low pass: distortion tamed by a swept filter.
    p.push_back(Master(0, 1.0f, 1.0f));
    // One pad drives two units: Y sets parameter 0 of the distortion while X sweeps the cutoff of
    // the filter.
    SetUnit(p.back()->units[0], D::codeDistortion,
            {{0, 6.0f, D::axisY, 1.0f, 14.0f}, {1, 0.3f}, {2, 0.2f}});
    SetUnit(p.back()->units[1], D::codeLowPass,
            {{0, 2000.0f, D::axisX, 200.0f, 8000.0f}, {1, 3.0f}, {2, 1.0f}});
    // 12: space echo: delay into a hall.
    p.push_back(Master(0, 1.0f, 1.0f));
    SetUnit(p.back()->units[0], D::codeDigitalDelay,
            {{0, 0.5f}, {1, 0.4f, D::axisY, 0.0f, 0.8f}, {2, 0.4f}, {3, 0.0f}});
    SetUnit(p.back()->units[1], D::codeReverb,
            {{0, 0.6f, D::axisX, 0.2f, 1.0f},
             {1, 0.5f},
             {2, 0.3f},
             {3, 8000.0f},
             {4, 0.6f},
             {5, 2.0f}});
    // One pass at the end gives every preset the tempo, so a newly added one cannot miss it.
    for (auto& m : p) m->SetTempo(float(kTempo));
    return p;
}

// Returns a flat list of three-word groups in order of time: the milliseconds, then two words. The
// switch marker stands second in a switch and third in a move.
std::vector<uint32_t> MakeDemoFxRecording() {
    std::vector<uint32_t> events;
    auto triple = [&](uint32_t ms, uint32_t a, uint32_t b) {
        events.push_back(ms);
        events.push_back(a);
        events.push_back(b);
    };
    // A switch: the preset, with the chain and the pad engaged or not.
    auto state = [&](uint32_t ms, uint32_t preset, bool on) {
        // The preset number takes the upper 16 bits of its word, so these flags must fit in the
        // lower 16.
        const uint32_t engaged = CRealTimeDSPMaster::dspOnBit | CRealTimeDSPMaster::xyActiveBit;
        triple(ms, CRealTimeDSPMaster::switchEvent, (preset << 16) | (on ? engaged : 0));
    };
    // X fills the upper 16 bits and Y the lower: 20 and 300 pack to 20 * 65536 + 300 = 1311020.
    auto move = [&](uint32_t ms, uint16_t x, uint16_t y) {
        triple(ms, (uint32_t(x) << 16) | y, CRealTimeDSPMaster::switchEvent);
    };
    // The break (bars 16 to 20): the low pass opens from dark to bright.
    const uint32_t breakStart = 16 * kMsPerBar, breakEnd = 20 * kMsPerBar;
    // Presets count from 0 here, so this is Filter Sweep, engaged 10 ms before the first move.
    state(breakStart - 10, 0, true);
    for (uint32_t ms = breakStart; ms < breakEnd; ms += 40) {
        // Squaring x makes the opening start slowly: the pad's X is 20 at first, 170 halfway and
        // 614 at the last of the 200 moves. Y falls evenly from 300 to 180 meanwhile.
        const double x = double(ms - breakStart) / double(breakEnd - breakStart);
        move(ms, uint16_t(20 + 600 * x * x), uint16_t(300 - 120 * x));
    }
    // The last move falls at 39960 ms and this at 39995, so the times still ascend and the filter
    // is off by bar 20.
    state(breakEnd - 5, 0, false);
    // The last drop (bars 32 to 36): a slow flange over everything.
    const uint32_t flangeStart = 32 * kMsPerBar, flangeEnd = 36 * kMsPerBar;
    // Shares its millisecond with the first move, so it has to be pushed ahead of it.
    state(flangeStart, 3, true);
    for (uint32_t ms = flangeStart; ms < flangeEnd; ms += 100)
        move(ms, uint16_t(40 + 100 * double(ms - flangeStart) / (flangeEnd - flangeStart)), 240);
    state(flangeEnd - 5, 3, false);
    return events;
}

bool WriteTracks(const std::string& root, const std::vector<CDemoLoop>& loops) {
    const std::string waves = root + "Tracks/Wav/";
    const fs::path scratch = fs::path(root) / "Tracks" / ".demogen";
    // This creates Tracks as well if need be, but not Tracks/Wav, which must exist for the waves
    // that are kept.
    fs::create_directories(scratch);
    bool ok = true;
    for (size_t slot = 0; slot < loops.size() && ok; ++slot) {
        const CDemoLoop& loop = loops[slot];
        bool keep = false;
        // The vector index is taken as the slot, which holds only while MakeDemoLoops pushes in
        // DemoSlot order.
        for (DemoSlot s : kLooseWaves) keep = keep || s == DemoSlot(slot);
        const std::string wave = (keep ? fs::path(waves) : scratch) / (loop.name + ".wav");
        if (!WriteMonoWave(wave, loop.pcm)) {
            std::cerr << "korvan_demogen: cannot write " << wave << "\n";
            return false;
        }
        CTrk track;
        // The comparison is exact: a tempo even slightly off kTempo counts as a failure, just like
        // a nonzero result. Four beats in two seconds give 120.
        if (track.CreateFromWave(wave, loop.beats) != 0 || track.tempo != float(kTempo)) {
            std::cerr << "korvan_demogen: cannot make a track of " << wave << "\n";
            ok = false;
        } else {
            track.SetVolume(loop.volume);
            track.SetPan(loop.pan);
            try {
                // Signals failure by throwing, so it is caught here and turned into the bool the
                // caller expects.
                WriteTrackFile(track, TrackPath(root, loop));
            } catch (const CFileException&) {
                std::cerr << "korvan_demogen: cannot write " << TrackPath(root, loop) << "\n";
                ok = false;
            }
        }
    }
    // A failed track leaves the loop through ok instead of returning, so the scratch waves are
    // cleared then too. The loose waves lie outside this folder and stay.
    fs::remove_all(scratch);
    return ok;
}

// Each preset in a file named for what it does; the program folder's
// machine-wide values give the slots those names, so the panel shows them
// (a user's own slot choices still come first).
bool WritePresets(const std::string& root) {
    auto presets = MakeDemoPresets();
    // Truncating replaces what an earlier run wrote. The stream creates no folders, so Drivers
    // must already exist.
    std::ofstream slots(root + "Drivers/registry.txt", std::ios::binary | std::ios::trunc);
    slots << '[' << kRegistryBaseKey << "\\Effects]\n";
    for (size_t i = 0; i < presets.size(); ++i) {
        const std::string name = PresetDisplayName(int(i)) + ".rfx";
        if (SaveObjectFile(root + "Effects/" + name, *presets[i]) != 1) return false;
        // Slots are numbered from 1 in the text while the vector counts from 0: the first line
        // reads Slot #1=Filter Sweep.rfx.
        slots << "Slot #" << i + 1 << '=' << name << '\n';
    }
    // Closing flushes the buffer and records a failure in the stream's state, so the test has to
    // come afterwards.
    slots.close();
    return bool(slots);
}

bool WriteSettings(const std::string& root) {
    CPerformance performance;  // the high-performance set on the default output
    performance.maxVoices = 48;
    if (SaveObjectFile(root + "Drivers/default.pfm", performance) != 1) return false;

    CPreferences prefs;
    // Pads 0 to 7 get pans 48 to 55 and pad 8 starts again at 72, on either side of the 63 that
    // Kick and Bass use.
    for (int pad = 0; pad < CPreferences::kPadCount; ++pad) {
        prefs.folders[size_t(pad)] = root + "Tracks/";
        // Pads of the left ring lean left, those of the right ring right.
        prefs.padPans[size_t(pad)] = uint8_t(pad < 8 ? 48 + pad : 72 + (pad - 8));
    }
    prefs.folders[CPreferences::kSpareTrackFolder] = root + "Tracks/Wav/";
    prefs.folders[CPreferences::kMixesFolder] = root + "Mixes/";
    prefs.folders[CPreferences::kExportFolder] = root + "Export/";
    // Has to match the name of the file saved above, without its folder.
    prefs.perfFileName = "default.pfm";
    return SaveObjectFile(root + "Drivers/Default.prf", prefs) == 1;
}

bool WriteHelpPage(const std::string& root) {
    const std::string path = root + "Drivers/html/index.html";
    std::ofstream page(path, std::ios::trunc);
    // The raw string ends at the first closing parenthesis followed by a double quote, so the page
    // text must not contain that pair.
    page << R"(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Korvan Studio</title></head>
<body>
<h1>Korvan Studio</h1>
<p>A live loop-remixing studio: sixteen tracks on two rings of eight pads,
played from the keyboard and the mouse, recorded as a performance and
exported as audio.</p>
<h2>Getting started</h2>
<p>Open <code>Mixes/demo.mix</code>. Its sixteen tracks were made from
synthesised loops at 120 bpm in A minor; press Play to hear its recorded
performance, or press the pads yourself.</p>
<h2>Playing</h2>
<ul>
<li>A pad plays its track while held; hold Lock with it to keep it playing.</li>
<li>Modifier A breaks the tracks, modifier B switches the pitch effect, and
modifier C reaches the second bank of pads.</li>
<li>Eight scenes store and recall which tracks play, with their levels.</li>
<li>The X/Y pad drives the real-time effects; twelve presets sit in the
<code>Effects</code> folder.</li>
</ul>
<h2>Exporting</h2>
<p>Record a performance, then export it as a wave file from the Export
command, or from a terminal:</p>
<pre>korvan render Mixes/demo.mix Export/demo.wav</pre>
</body>
</html>
)";
    // A failed open, write or flush each leaves the stream in a failed state, so this one test
    // covers all three.
    if (!page.flush()) {
        std::cerr << "korvan_demogen: cannot write " << path << "\n";
        return false;
    }
    return true;
}

namespace {

// When each track plays, in bars: [from, to) spans.
struct CSpan {
    // Bars count from 0 and the end is exclusive: {8, 9} is bar 8 alone.
    int from, to;
};

// The rows must follow DemoSlot, as Plays indexes them by slot and the names are only comments.
// The table is built on the first call and shared afterwards.
const std::array<std::vector<CSpan>, kDemoSlots>& Arrangement() {
    static const std::array<std::vector<CSpan>, kDemoSlots> spans = {{
        /* Kick */ {{4, 36}},
        /* Snare */ {{8, 38}},
        /* Clap */ {{20, 36}},
        /* Closed Hat */ {{2, 38}},
        /* Open Hat */ {{12, 16}, {24, 36}},
        /* Shaker */ {{0, 40}},
        /* Congas */ {{12, 16}, {24, 36}},
        /* Bass */ {{8, 36}},
        /* Sub Bass */ {{4, 16}, {20, 36}},
        /* Chord Stabs */ {{12, 16}, {28, 36}},
        /* Pad */ {{0, 20}, {32, 40}},
        /* Arpeggio */ {{8, 28}},
        /* Hook */ {{16, 20}, {24, 36}},
        /* Bell */ {{28, 40}},
        /* Riser */ {{16, 20}},
        /* Impact */ {{8, 9}, {20, 21}, {32, 33}, {40, 41}},
    }};
    return spans;
}

// The break of bars 16 to 20: the drums and bass go into their break.
bool InBreak(int slot, int bar) {
    // Looks only at slot and bar; the caller combines it with Plays before setting the break bit.
    const bool breaking = slot == kKick || slot == kSnare || slot == kClosedHat || slot == kBass;
    return breaking && bar >= 16 && bar < 20;
}

bool Plays(int slot, int bar) {
    for (const CSpan& s : Arrangement()[size_t(slot)])
        if (bar >= s.from && bar < s.to) return true;
    return false;
}

}  // namespace

// Fills a new song in stages: tracks, tempo, recorded events, scenes, and then the save. loops
// must be the vector given to WriteTracks, with an entry for each performance track, since it
// supplies file names, pans and volumes.
bool WriteDemoMix(const std::string& root, const std::vector<CDemoLoop>& loops) {
    // Declared before commands, which is given its address, so that it is destroyed after
    // commands.
    CRealTimeDSPPresets presets;
    presets.presetList = MakeDemoPresets();
    presets.presetCount = int32_t(presets.presetList.size());
    presets.currentPreset = 0;
    // A plain pointer into presetList, which keeps ownership, so it holds only while that entry
    // stays in the list.
    presets.currentMaster = presets.presetList[0].get();
    presets.fxEvents = MakeDemoFxRecording();

    CMixCommands commands;
    commands.SetPresets(&presets);
    commands.SetSongPoolBytes(0);
    commands.NewSong();
    CSong& song = *commands.Song();
    for (size_t slot = 0; slot < loops.size(); ++slot) {
        std::unique_ptr<CTrk> track = ReadTrackFile(TrackPath(root, loops[slot]));
        if (!track) {
            std::cerr << "korvan_demogen: cannot read " << TrackPath(root, loops[slot]) << "\n";
            return false;
        }
        // release gives up ownership before the call, so from here on the track is reached through
        // song.slotTrack. Zero means it was placed.
        if (song.PlaceTrack(track.release(), int(slot), 1) != 0) return false;
        song.slotTrack[slot]->SetPan(loops[slot].pan);
        song.slotTrack[slot]->SetVolume(loops[slot].volume);
    }
    song.SetTempo(float(kTempo), 0);

    // The performance as the recorder would have taken it: the opening
    // values, then the state changes bar by bar, then the closing events.
    CSessionStateSnapshot previous, now;
    now.tempo = float(kTempo);
    for (int i = 0; i < kPerformanceTracks; ++i) {
        now.stateWord[size_t(i)] = E::loadedBit;
        now.pan[size_t(i)] = loops[size_t(i)].pan;
        now.volume[size_t(i)] = loops[size_t(i)].volume;
        now.pitch[size_t(i)] = 0;
    }
    // previous has to catch up after each call, or the next one would compare against an outdated
    // state and report old changes again.
    auto record = [&](uint32_t tick, bool closing) {
        RecordSnapshotChanges(tick, now, previous, closing,
                              [&](const E& e) { song.sessionList.Append(std::make_unique<E>(e)); });
        previous = now;
    };
    // Includes kLastBar itself, where the final Impact starts and Shaker, Pad and Bell stop. The
    // closing call after the loop comes one beat past that line, at 40 * 1920 + 480 = 77280.
    for (int bar = 0; bar <= kLastBar; ++bar) {
        for (int slot = 0; slot < kDemoSlots; ++slot) {
            uint16_t word = E::loadedBit;
            if (Plays(slot, bar)) word |= E::playingBit | E::lockedBit;
            if (Plays(slot, bar) && InBreak(slot, bar)) word |= E::breakOnBit;
            now.stateWord[size_t(slot)] = word;
        }
        const uint32_t line = uint32_t(bar) * kTicksPerBar;
        // Bar 1 is recorded at 1920 - 8 = 1912. Bar 0 has nothing before it, and subtracting from
        // an unsigned 0 would wrap to a huge tick.
        record(line == 0 ? 0 : line - kLead, false);
    }
    // The impact of the last bar rings out on its own.
    record(uint32_t(kLastBar) * kTicksPerBar + 480, true);

    // F1 to F8 recall the arrangement's sections, four bars apart.
    for (size_t k = 0; k < song.scenes.size(); ++k) {
        CScene& scene = song.scenes[k];
        // Scene 0 takes the state at bar 0, where Kick rests, and scene 4 that at bar 16, where it
        // plays.
        const int bar = int(k) * 4;
        for (int slot = 0; slot < kDemoSlots && size_t(slot) < loops.size(); ++slot) {
            // Unlike the recording, a scene never gets the break bit: at bar 16 Kick is just
            // loaded, playing and locked.
            uint16_t word = E::loadedBit;
            if (Plays(slot, bar)) word |= E::playingBit | E::lockedBit;
            scene[CScene::kStateWord + slot] = int16_t(word);
            scene[CScene::kVolume + slot] = int16_t(loops[size_t(slot)].volume);
            scene[CScene::kPan + slot] = int16_t(loops[size_t(slot)].pan);
            scene[CScene::kPitch + slot] = 0;
        }
        scene[CScene::kTempo] = SceneTempo(float(kTempo));
    }

    const std::string path = root + "Mixes/demo.mix";
    if (commands.SaveMixAsPath(path, 0) != 1) {
        std::cerr << "korvan_demogen: cannot write " << path << "\n";
        return false;
    }
    return true;
}

}  // namespace korvan::demo
