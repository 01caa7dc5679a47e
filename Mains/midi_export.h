// The MIDI and SoundFont export: a standard MIDI file that replays the
// song's recorded performance, written by running the sequencer offline with
// its messages going to the file instead of the synthesiser, and a SoundFont
// 2 bank with one preset per loaded track built from that track's samples.
// Played together on a SoundFont synthesiser the file sounds like the mix.
// Runs on the user-interface thread inside the command that asks for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Engine/smf_writer.h"
#include "Engine/song_midi_export.h"

namespace korvan {

class CExportProgress;
class CSong;

// Messages of the export.
inline constexpr int kMsgMidiCannotOpen = 384;

// The file's side of the sequencer while a MIDI export runs: each message is
// written at its tick with the delta from the last event written; a
// channel's pitch bend waits until that channel's next note; a tempo that
// changes nothing is left out; every note-off written ends a sounding note.
class CMidiFileExport : public CSongMidiExport {
  public:
    explicit CMidiFileExport(CSmfWriter& smf) : smf_(smf) {}

    void ExportMessage(const uint8_t* bytes, uint32_t length, uint32_t tick) override;
    // The end-of-track event at `tick`.
    void EndTrack(uint32_t tick);
    uint32_t LastTick() const { return lastMidiTick_; }

  private:
    struct CBend {
        uint8_t status, lsb, msb;
    };

    void Write(uint32_t tick, const uint8_t* bytes, size_t n);
    // A meta or system-exclusive event at the start of `bytes`; the bytes it
    // takes, or 0 when they hold none complete.
    size_t WriteSystem(uint32_t tick, const uint8_t* bytes, uint32_t length);

    static constexpr size_t kTempoBytes = 6;

    CSmfWriter& smf_;
    uint32_t lastMidiTick_ = 0;
    // The last tempo event written, whole.
    std::optional<std::array<uint8_t, kTempoBytes>> tempoInForce_;
    // Per channel and key, the starts of the note not yet ended: a file sounds
    // one note a key, and every note-off written ends one that sounds.
    std::array<std::array<uint8_t, 128>, 16> sounding_{};
    std::array<std::optional<CBend>, 16> pendingBend_{};
};

// Writes the MIDI file of the performance of `song` to `path`: format 0,
// division 480, the tempo and the set-up messages of the 16 channels at tick
// 0, then every tick of the performance until its stop request, and the end
// of track one tick later. The file is written beside `path` and takes its
// place only when complete. True when written; false after the message.
bool WriteMidiFile(CSong& song, const std::string& path);

// Builds the SoundFont bank of the loaded tracks of `song` and saves it to
// `path`: track i's preset i in bank 1, which the MIDI file's set-up selects
// (slot 9's in the percussion bank), its samples named after it; silent
// presets where the set-up selects an empty slot, and the synthesiser's
// power-on presets. True when saved; false after the error box (an existing
// file of that name stays as it was).
bool BuildBank(const CSong& song, const std::string& path);

// The whole export: `NAME.mid` and `NAME.sf2` in the folder of `chosenPath`
// (made when missing), NAME being its base name. 1 when both were written; 0
// after the message.
int ExportMidiAndBank(CSong& song, const std::string& chosenPath,
                      CExportProgress* progress = nullptr);

// Where ExportMidiAndBank puts its two files for `chosenPath`.
std::string MidiExportPath(const std::string& chosenPath);
std::string BankExportPath(const std::string& chosenPath);

}  // namespace korvan
