/*
 * Turns numeric message ids into the program's English texts and fills in the printf-style
 * placeholders that some of those texts hold. The two steps are separate: LoadStringById looks an
 * id up in a constant table and returns the text as written, and a caller with values to insert
 * passes that text on to FormatText. The table is built once, on the first lookup, and is only
 * read afterwards. An id without an entry still gives a visible text, so a lookup has no failure
 * result to test for.
 */
#include "platform/string_table.h"

#include <cstdarg>
#include <cstdio>
#include <map>

namespace korvan {

namespace {
// Entries are added as the parts of the program that show them are built.
const std::map<int, const char*>& Table() {
    // One message per line, so a text is found by searching for it whole.
    // clang-format off
    static const std::map<int, const char*> table = {
        {1, "You must select a track first!"},
        {2, "You can't cut multiple tracks."},
        {3, "You can't cut an empty track."},
        {4, "There is no track to paste."},
        {5, "No track selected:\nClick on one of the 16 track indicator lights to select a track."},
        {7, "You can't import multiple Tracks!"},
        {8, "You can't delete an empty track."},
        {9, "Delete the track "},
        {10, " from the mix "},
        {11, "?"},
        {12, "Delete all tracks from mix?"},
        {14, "You can't copy an empty track."},
        {15, "You can't copy multiple tracks."},
        {17, "No track files in this default directory."},
        {19, "Please insert your CD-ROM into drive %s:."},
        {21, "Couldn't open this track file: "},
        {22, "Can't change drives this way."},
        {86, "Save Mix File As..."},
        {158, "Automatic Track Finder can't locate this track."},
        {23, "You must load at least one track before playing."},
        {24, "You must load at least one track before recording."},
        {20, "An unknown problem occurred while reading this file."},
        {25, "Song graphics haven't been loaded, so I can't create a mix file."},
        {26, "Not enough physical memory to load this mix.\nQuit other applications and try again."},
        {27, "Invalid Mix Version Number"},
        {28, "Disk is full!"},
        {29, "Too many files in this directory!"},
        {30, "Unrecoverable error occurred trying to write file."},
        {35, "Preferences file was corrupt or old version."},
        {36, "Performance data file was corrupt or old version."},
        {50, "Do you want to save your current mix?"},
        {51, "You haven't loaded any tracks yet."},
        {68, "You are probably Out of Memory!"},
        {100, "Error initializing DirectDraw."},
        {101, "Trouble loading the studio's graphics files from the Drivers folder."},
        {102, "Korvan Studio needs at least 16 megabytes of memory to run well.\nYour computer has less than that, so mixes may play poorly.\n\nDo you want to continue?"},
        {106, "Error loading mix file: "},
        {107, "Couldn\'t create an empty mix."},
        {111, "The graphics data file is damaged or of an old version."},
        {128, "Trouble loading this track file."},
        {130, "Out of Memory during Pitch Shifting!"},
        {131, "Out of memory during Time Stretching!"},
        {132, "Invalid Track Version or Currupt Track Data."},
        {133, "Out of Memory while loading track file."},
        {134, "WARNING!\nMixes with more than %d Megs of track data\nmay cause performance problems.\nSetting your graphics card to 256 colors\ngives the most room for track files."},
        {144, "Wav File Error: Cannot create output file!"},
        {145, "Wav File Error: Cannot create wave format chunk!"},
        {146, "Wav File Error: Cannot write wave format data!"},
        {147, "Wav File Error: Cannot Ascend out of the wave format chunk!"},
        {148, "Wav File Error: Cannot create data chunk!"},
        {149, "Wav File Error: Unable to write data into file!"},
        {150, "Trouble initializing MixerOpen."},
        {151, "Wav File Error: Trouble writing wave data."},
        {152, "Wav File Error: Trouble writing wave data2."},
        {153, "Wav File Error: Trouble advancing wave data."},
        {154, "Wav File Error: Cannot Ascend out of the wave data chunk!"},
        {155, "Wav File Error: Cannot Ascend out of the wave RIFF chunk!"},
        {156, "Couldn't open file %s for writing."},
        {157, "Unrecognized .wav file format."},
        {160, "GAlloc Failed on %ld bytes."},
        {161, "VirtualAlloc Failed on %ld bytes."},
        {162, "Not enough physical memory to load this mix.\nQuit other applications and try again. (VAlloc)"},
        {163, "Couldn't load %s."},
        {165, "Couldn't Lock %ld Pages \nOnly %ld are Lockable"},
        {166, "Couldn't unlock and release the memory pool."},
        {169, "CVGlobal::PageLock"},
        {170, "Korvan Studio requires 8-bit, 16-bit, or 24-bit graphics resolution.\nPlease use the Display Settings Control Panel to change to one of these modes."},
        {176, "New Mix"},
        {177, "Open Mix"},
        {178, "Save Mix"},
        {179, "Export a .wav file"},
        {180, "Options"},
        {181, "Recording Studio"},
        {182, "Mixing Studio"},
        {183, "Help"},
        {184, "Quit"},
        {185, "Return"},
        {192, "Play Mix"},
        {193, "Stop Mix"},
        {194, "Record a Mix"},
        {195, "Back"},
        {196, "Load a Track"},
        {197, "Delete a Track"},
        {208, "Stop Recording"},
        {209, "Play"},
        {210, "Record a .WAV file"},
        {211, "Load to Mix"},
        {212, "Save a .WAV file"},
        {224, "Empty Track"},
        {225, "Tempo"},
        {226, "Panning"},
        {227, "Volume"},
        {228, "Pitch"},
        {229, "No Mix Loaded"},
        {230, "Untitled Mix"},
        {231, "No Track Loaded"},
        {616, " Empty Track - double click to load a track "},
        {232, "%1.1f Meg"},
        {235, "Loading Mix File ..."},
        // Texts of the recording studio, the export command, the volume
        // controls and the track loading dialog.
        {38, "To return to Korvan Studio, click on the 'Korvan Studio' button in the Start bar"},
        {39, "Minimize Korvan Studio to the Start Bar and access Volume Controls?"},
        {44, "Can't open the specified drive or directory."},
        {52, "Sorry, you don't have any performance data to export.\nPlease record a performance."},
        {54, "No track to load."},
        {55, "No track selected.  Using in-memory track."},
        {56, "Korvan internal error: Can't create playback thread."},
        {57, "Error terminating play thread."},
        {66, "Please choose a different filename."},
        {67, "Failure saving (renaming) your .wav file!\n"},
        {69, "Couldn't find the temp.wav file."},
        {70, "Could not create trim file!"},
        {71, "Failed to trim input!"},
        {72, "Failure removing temp file after trim!"},
        {73, "Can't create input file."},
        {74, "Cannot create wave format chunk!"},
        {75, "Cannot write wave format data!"},
        {76, "Cannot Ascend out of the wave format chunk!"},
        {77, "Cannot create data chunk!"},
        {78, "Unable to write data into file!"},
        {79, "Can't ascend out of RIFF chunk!"},
        {81, "SndVol32.exe"},
        {83, "Couldn't find your Sndvol32.exe program."},
        {90, "Cannot Reset Wave Device!"},
        {91, "This file will be about %2.1lf Meg but you only have %2.1lf Meg\n available on this disk!  Please free up some disk space or\n try saving to a different disk drive."},
        {93, "Recording aborted due to too much silence!"},
        {94, "WaveInPrepareHeader Error"},
        {95, "You haven't recorded anything yet."},
        {108, "Couldn't create track from wav file."},
        {109, "No empty tracks exist! Please import this .wav file manually."},
        {110, "Unable to create Window"},
        {140, "Export Mix As..."},
        {164, "The memory lock service is not open, so no memory could be locked."},
        {167, "The memory pool could not be unlocked."},
        {168, "The memory lock service was already closed."},
        {236, "Korvan Studio Error Message #%d"},
        {237, "Korvan Studio is already running.\nOnly one copy can use the graphics files at a time."},
        {238, "A Korvan Internal Error has occurred."},
        {243, "More than 127 samples were contained in this track.\nReduce the Loop Length and try again."},
        {384, "Could not open file %s for writing!"},
        {391, "Trouble Filling Mixer: %d"},
        {396, "Trouble playing audio."},
        {437, "Trouble initializing Mixer."},
        {457, "Drivers\\html\\index.html"},
        {458, "Export to an Ogg Opus File"},
        {459, "Loading Track..."},
        {460, "Loading Mix..."},
        {461, "Exporting Ogg Opus..."},
        {462, "Your processor lacks the support needed by the Real Time Processing feature.\nKorvan Studio will run, but Real Time Effects are disabled."},
        {612, "%s / %s FX"},
        {613, " %s FX "},
        {614, "Pan the track left or right"},
        {615, "Pitch the track down or up"},
        {617, "Effect pad: hold the mouse down and move it to play the effect"},
        {618, "Panning: click to show the tempo"},
        {619, "Tempo: click to show the panning"},
        {620, "Pitch: click to show the volume"},
        {621, "Volume: click to show the pitch"},
        {622, "Turn the track's volume down or up"},
        {623, "Slow down or speed up the mix"},
    };
    // clang-format on
    return table;
}
}  // namespace

// Returns the text with its placeholders untouched, so an entry such as 19 still contains "%s" and
// has to go through FormatText before it is shown. For example,
// FormatText(LoadStringById(19).c_str(), "D") gives "Please insert your CD-ROM into drive D:.".
// The temporary string lives until the end of that full expression, so the pointer from c_str()
// stays valid during the call, but it must not be stored for later.
std::string LoadStringById(int id) {
    // The map orders its entries by id, so their order in the source has no effect on the lookup:
    // 158 is found although it is listed between 86 and 23. An id must be listed only once,
    // because the map keeps a single entry per key and drops a second one without any error.
    auto it = Table().find(id);
    // The end iterator must be ruled out before it is dereferenced below. An id with no entry,
    // such as 13, gives "String #13", which names the number to look for. This fallback has no
    // percent sign, so it also passes through FormatText unchanged, and any arguments given with
    // it are ignored.
    if (it == Table().end()) return "String #" + std::to_string(id);
    // The literal is copied into a new string, so the caller may change or keep the result without
    // touching the table.
    return it->second;
}

// Formats in two passes, first measuring the result and then writing it into a string of exactly
// that size, so no fixed buffer can cut a long text. The arguments must match the placeholders in
// number, order and type, since nothing checks them when the format comes from the table at run
// time: entry 165 needs two long values, and "%s" needs a char pointer, not a std::string.
std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // A va_list cannot be read again once vsnprintf has used it. The measuring pass therefore
    // consumes this copy and leaves args at the first argument for the writing pass.
    va_copy(copy, args);
    // With a null buffer and size 0 nothing is stored, and the return value is the length the text
    // would have, without its terminator. "%1.1f Meg" with 2.5 gives 7, for "2.5 Meg". A negative
    // value reports a formatting error.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative n is replaced by 0 before it can become a size; cast directly, -1 would turn into
    // an enormous length. An error therefore ends in an empty string, the same result as an empty
    // text.
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The size passed includes one more byte for the terminator, because vsnprintf would otherwise
    // drop the last character: with 7 instead of 8, "2.5 Meg" would come out as "2.5 Me". The
    // extra zero lands on the string's own terminator, where writing a zero is allowed.
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
    // Both lists need their own va_end in this function, so an early return added above must not
    // skip this one.
    va_end(args);
    return out;
}

}  // namespace korvan
