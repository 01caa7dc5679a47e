// Where the command line branches out: the handler of each subcommand, the
// summary writer of each kind of file `korvan info` reads and the renderer of
// each kind of file `korvan render` writes, with the tables that list them.
// A new one is a declaration and a table line here, and a file of its own.
#pragma once

#include <ostream>
#include <string>

#include "Mains/command_line.h"

namespace korvan {

class CExportProgress;
class CSong;

// ---- the subcommands ----------------------------------------------------------

int RunInfoCommand(const CCommandArgs& command);       // cli_info.cpp
int RunMakeTrackCommand(const CCommandArgs& command);  // cli_maketrack.cpp
int RunRenderCommand(const CCommandArgs& command);     // cli_render.cpp

// In the order the usage lists them: name, arguments, what it does, handler.
inline constexpr CCommand kCommands[] = {
    {"info", "FILE", "print a readable summary of a file", RunInfoCommand},
    {"maketrack",
     "WAV OUT.trk [--beats N | --tempo BPM] [--pitch HALFSTEPS] [--time RATIO] "
     "[--fit-tempo BPM [--auto pitch|time|both]] [--effect CODE:P0,P1,...]...",
     "make a track file from a wave file (whole beats near 120 bpm unless told), "
     "fitted and processed as asked",
     RunMakeTrackCommand},
    {"render",
     "MIX OUT.{wav,sf2,opus} [--allow-missing] [--quality INDEX] [--title T] [--author A] "
     "[--copyright C]",
     "export the recorded performance of a mix", RunRenderCommand},
};

// The studio has no name in the table: plain `korvan`, a mix, or any of its
// options starts it (cli_studio.cpp).
int RunStudioCommand(const CCommandArgs& command);
bool IsStudioOption(const std::string& argument);

// ---- `korvan info FILE`, by FILE's extension ------------------------------------

// Prints the summary of the file at `path` to `out`; 0 done, 1 when the file
// cannot be read (the reason on `err` or in a message box).
using InfoWriter = int (*)(const std::string& path, std::ostream& out, std::ostream& err);

// cli_info_track.cpp and cli_info_mix.cpp
int WriteTrackInfo(const std::string& path, std::ostream& out, std::ostream& err);
int WriteMixInfo(const std::string& path, std::ostream& out, std::ostream& err);

struct CInfoKind {
    const char* extension;  // lower case
    const char* what;
    InfoWriter write;
};

inline constexpr CInfoKind kInfoKinds[] = {
    {".trk", "track", WriteTrackInfo},
    {".mix", "mix", WriteMixInfo},
};

// ---- `korvan render MIX OUT`, by OUT's extension --------------------------------

// Writes the performance of `song` to `path`; 0 done, 1 failed (the reason in
// a message box or on `err`). `progress` may be null.
using Renderer = int (*)(CSong& song, const std::string& path, CExportProgress* progress,
                         std::ostream& err);

// cli_render.cpp
int RenderWaveFile(CSong& song, const std::string& path, CExportProgress* progress,
                   std::ostream& err);
// cli_render_formats.cpp, with the options these two take
int RenderMidiAndBankFiles(CSong& song, const std::string& path, CExportProgress* progress,
                           std::ostream& err);
int RenderCompressedFile(CSong& song, const std::string& path, CExportProgress* progress,
                         std::ostream& err);

struct CRenderKind {
    const char* extension;  // lower case
    const char* what;
    Renderer render;
};

inline constexpr CRenderKind kRenderKinds[] = {
    {".wav", "16-bit stereo 44,100 Hz wave", RenderWaveFile},
    {".sf2", "MIDI file and SoundFont bank beside it", RenderMidiAndBankFiles},
    {".opus", "compressed audio, Ogg Opus", RenderCompressedFile},
    // The older name of the same export, still written as Ogg Opus.
    {".rm", "the same, by its older name", RenderCompressedFile},
};

// The extension of `path` in lower case (".trk"), which picks the kind of file.
std::string LowerExtension(const std::string& path);

}  // namespace korvan
