#include "Engine/song_render_scope.h"

#include "Engine/song.h"
#include "Engine/synth.h"

namespace korvan {

CSongRenderScope::CSongRenderScope(CSong& song, CSongEffects& effects)
    : song_(song),
      midiFile_(false),
      effects_(song.effects),
      output_(song.output),
      exporter_(song.midiExport) {
    song.SetEffects(&effects);
    song.SetOutput(nullptr);
    if (song.synth) song.synth->offlineRender = 1;
}

CSongRenderScope::CSongRenderScope(CSong& song, CSongMidiExport& exporter)
    : song_(song),
      midiFile_(true),
      effects_(song.effects),
      output_(song.output),
      exporter_(song.midiExport) {
    song.SetMidiExport(&exporter);
    song.SetEffects(nullptr);
    song.SetOutput(nullptr);
    song.midiExportOn = 1;
}

CSongRenderScope::~CSongRenderScope() {
    song_.rendering = 0;
    song_.playing = 0;
    song_.SetEffects(effects_);
    song_.SetOutput(output_);
    if (midiFile_) {
        song_.midiExportOn = 0;
        song_.SetMidiExport(exporter_);
    } else if (song_.synth) {
        song_.synth->offlineRender = 0;
    }
}

bool CSongRenderScope::Start() {
    // Only the play bit: a record bit left from the last recording would have
    // the start clear the very performance that is to be rendered.
    song_.transport = CSong::kPlayPerformance;
    song_.PrepareRender(CSong::kCmdNone, 0);
    if (!song_.playing) return false;
    // The start drops the bit for a list without events; the render plays
    // the list whatever it holds.
    song_.transport = CSong::kPlayPerformance;
    song_.rendering = 1;
    return true;
}

void CSongRenderScope::Tick(uint32_t p) {
    // The MIDI file stamps pan and tempo messages with the song's position.
    if (midiFile_) song_.position = p;
    song_.Tick(p);
}

}  // namespace korvan
