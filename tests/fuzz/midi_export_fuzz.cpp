// The MIDI file and the SoundFont bank written from a damaged mix: the mix is
// loaded with the seeds' small tracks (the program folder is one that holds
// only them, where a damaged name is looked for) and, when it loads, both
// writers run.
#include <cstddef>
#include <cstdint>

#include "Engine/render_length.h"
#include "Engine/song.h"
#include "Engine/synth.h"
#include "Mains/midi_export.h"
#include "Mains/mix_commands.h"
#include "fuzz_support.h"
#include "platform/mixer.h"
#include "platform/paths.h"
#include "platform/process_settings.h"

namespace {
constexpr double kMostFuzzedSeconds = 300.0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvan;
    fuzz::SilenceMessageBoxes();
    static const bool mixer = [] {
        SetProgDir(KORVAN_FUZZ_HOME);
        const CProcessSettings& settings = GetProcessSettings();
        MixerOpen(settings.maxVoices, settings.use44k ? kMixerRate : kMixerHalfRate);
        return true;
    }();
    (void)mixer;
    const std::string path = fuzz::WriteInput("input.mix", data, size);
    CSynth synth;
    CMixCommands commands;
    commands.SetSongPoolBytes(0);
    if (commands.LoadMixFile(path) != 1 || !commands.Song()) return 0;
    CSong& song = *commands.Song();
    // A long performance is a valid one that only takes long: the fuzzer
    // looks for faults, not for hours of ticks.
    if (RenderMostSeconds(song) > kMostFuzzedSeconds) return 0;
    song.SetSynth(&synth);
    if (song.sessionList.HasPerformance())
        WriteMidiFile(song, fuzz::ScratchFolder() + "output.mid");
    BuildBank(song, fuzz::ScratchFolder() + "output.sf2");
    return 0;
}
