// The Export command, from the mixing page's EXPORT button and the menu
// page: the recorded performance of the current mix becomes a file. The
// Export box (export_box.h) gives the path; its exact lower-case extension
// picks the export: ".wav" the wave export after the free-space check, ".opus"
// (or ".rm") the compressed export with the box's record, ".sf2" the MIDI file and
// SoundFont bank. The author and copyright typed for a compressed export are
// kept in the registry and offered again. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Mains/wave_export.h"

namespace korvan {

class CDialogRunner;
class CMixCommands;
class CSong;
struct CExportInfo;

inline constexpr int kMsgNoPerformance = 52;
inline constexpr int kMsgExportSpace = 91;

enum class ExportKind { nothing, wave, compressed, midiAndBank };

// The export a chosen path asks for: its extension from the last dot, as
// typed, against ".wav", ".opus", ".rm" and ".sf2" (so ".WAV" asks for nothing).
ExportKind ExportKindOf(const std::string& path);

// What the screen shows while an export renders; every call may be ignored.
class CExportScreen : public CExportProgress {
  public:
    // The mixing page in its busy state with `text` as the progress text.
    virtual void StartBusy(const std::string& text) { (void)text; }
    // The busy state ends.
    virtual void EndBusy() {}
    // The mix's display name on the title line.
    virtual void ShowMixName() {}
};

struct CExportCommandHost {
    // Shows the Export box (none: it stays closed, as cancelled).
    CDialogRunner* runner = nullptr;
    // The song, its title and the file dialog flag.
    CMixCommands* mix = nullptr;
    // Ends in "/": the Export folder below it is the box's first folder when
    // the preferences name none.
    std::string progDir;
    CExportScreen* screen = nullptr;
    // Bytes free on the volume holding a folder (default: FreeSpace).
    std::function<std::optional<uint64_t>(const std::string& folder)> freeSpace;
    // The exports (default: the program's own); each returns 1 when written.
    std::function<int(CSong&, const std::string&, CExportProgress*)> exportWave;
    std::function<int(CSong&, const std::string&, uint32_t, const CExportInfo&, CExportProgress*)>
        exportCompressed;
    std::function<int(CSong&, const std::string&, CExportProgress*)> exportMidiAndBank;
};

// The whole command: 1 when the box was confirmed (whatever its extension
// asked for), 0 without a performance (message 52), after Cancel, or when
// the free-space check refused.
int ExportMix(const CExportCommandHost& host);

// Bytes a wave export of the song's performance at its tempo needs.
uint64_t ExportBytesNeeded(const CSong& song);

// The free-space check before a wave export to `path`, then the export in
// the busy state: 0 after message 91 when the volume holding `path` has
// fewer bytes free than the export needs (a failed query counts the free
// bytes of the last one that answered, 0 before any), else 1.
int CheckExportSpace(const CExportCommandHost& host, CSong& song, const std::string& path);

}  // namespace korvan
