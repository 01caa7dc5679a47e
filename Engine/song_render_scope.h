// Render mode: an export drives the song tick by tick from its own clock. The
// song then makes no sound through its output, runs no effect pad of its own
// and keeps playing past its stop request (the export ends it); leaving the
// scope puts the song back as it was and stops it, however the export ends.
#pragma once

#include <cstdint>

namespace korvan {

class CAudioOutput;
class CSong;
class CSongEffects;
class CSongMidiExport;

class CSongRenderScope {
  public:
    // Audio: the export mixes the blocks itself; `effects` stand in for the
    // song's effect hooks and the synthesiser is marked as rendering offline.
    CSongRenderScope(CSong& song, CSongEffects& effects);
    // MIDI file: the song's messages go to `exporter` instead of the voices,
    // and no effect pad runs.
    CSongRenderScope(CSong& song, CSongMidiExport& exporter);
    ~CSongRenderScope();
    CSongRenderScope(const CSongRenderScope&) = delete;
    CSongRenderScope& operator=(const CSongRenderScope&) = delete;

    // Starts the recorded performance at tick 0 with the ticks left to the
    // export; false when the song did not start.
    bool Start();
    // Runs the song's tick `p`.
    void Tick(uint32_t p);

  private:
    CSong& song_;
    const bool midiFile_;
    CSongEffects* const effects_;
    CAudioOutput* const output_;
    CSongMidiExport* const exporter_;
};

}  // namespace korvan
