// A SoundFont 2 bank writer: banks, samples, instruments with their splits and
// presets are built in memory through small numbered handles and written as
// one RIFF "sfbk" file (INFO, sdta and pdta lists).
//
// Every operation returns sfOk (0) or one of the SfResult codes. Handles are
// 32-bit numbers that are never 0 and never reused within a run; each names
// one kind of object, so a sample handle given where an instrument is wanted
// is refused. sfRelease frees a bank and every handle that belongs to it.
//
// Thread: the user-interface thread (the handle table is locked, so a second
// thread does no harm, but nothing else is promised).
#pragma once

#include <cstdint>

namespace korvan {

using SfHandle = uint32_t;

enum SfResult : int {
    sfOk = 0,
    sfErrBadHandle = 1,     // unknown, released or of the wrong kind
    sfErrBadArgument = 2,   // null pointer, value out of range
    sfErrBadItem = 3,       // unknown INFO or sample item number
    sfErrBadGenerator = 4,  // generator that cannot be set on a split
    sfErrDuplicate = 5,     // a preset with that bank and preset number exists
    sfErrNoSampleData = 6,  // a split refers to a sample without data at save time
    sfErrTooLarge = 7,      // the bank would not fit the file's 32-bit sizes
    sfErrOutOfMemory = 8,
    sfErrFileOpen = 9,  // wave file or bank file cannot be opened / created
    sfErrFileRead = 10,
    sfErrFileWrite = 11,
    sfErrBadWave = 12,          // not a RIFF WAVE file, or truncated or inconsistent chunks
    sfErrUnsupportedWave = 13,  // a wave file other than 16-bit mono linear PCM
};

// INFO items for sfSetINFO. The data is a 32-bit value (major << 16 | minor)
// for the version items and a zero-terminated text for the others.
enum SfInfoItem : int {
    sfInfoVersion = 1,      // ifil; the major version must be 2
    sfInfoRomName = 2,      // irom
    sfInfoRomVersion = 3,   // iver
    sfInfoSoundEngine = 4,  // isng; "EMU8000" when not set
    sfInfoName = 5,         // INAM; "Untitled" when not set
    sfInfoDate = 6,         // ICRD
    sfInfoEngineers = 7,    // IENG
    sfInfoProduct = 8,      // IPRD
    sfInfoCopyright = 9,    // ICOP
    sfInfoComment = 10,     // ICMT
    sfInfoSoftware = 11,    // ISFT
};

// Sample items for sfSmplSetData. A sample given no loop is stored with loop
// points eight frames inside its edges (at its edges when it is shorter than
// the format's 48 frames), which a zone plays only when its sample mode asks.
enum SfSampleItem : int {
    sfSmplData = 1,        // const SfSampleData*: the 16-bit frames (copied)
    sfSmplLoopStart = 2,   // uint32_t, frames from the sample's start
    sfSmplLoopEnd = 3,     // uint32_t, frames from the sample's start
    sfSmplRate = 6,        // uint32_t, samples per second
    sfSmplRootKey = 7,     // uint8_t, 0 to 127, or 255 for unpitched
    sfSmplCorrection = 8,  // int8_t, pitch correction in cents
};

struct SfSampleData {
    const int16_t* frames;
    uint32_t count;
};

// A generator number and its 16-bit amount; for the key and velocity ranges
// the amount's low byte is the low key and its high byte the high key.
struct SfGenRecord {
    uint16_t generator;
    uint16_t amount;
};

// Generator numbers of the format that splits use.
enum SfGenerator : uint16_t {
    sfGenPan = 17,
    sfGenReleaseVolEnv = 38,
    sfGenInstrument = 41,
    sfGenKeyRange = 43,
    sfGenVelRange = 44,
    sfGenSampleId = 53,
    sfGenSampleModes = 54,
    sfGenScaleTuning = 56,
};

// The names an instrument, sample or preset can hold; longer names are cut.
constexpr int sfNameLength = 20;
// Bank number of the percussion presets.
constexpr uint16_t sfPercussionBank = 128;

int sfNew(SfHandle* bank);
int sfSetINFO(SfHandle bank, int item, const void* data);
// `flags` is kept for the callers' sake and must be 0.
int sfInstrNew(SfHandle bank, const char* name, int flags, SfHandle* instrument);
// A sample with no data yet; sfSmplSetData gives it its frames.
int sfSmplNew(SfHandle bank, const char* name, SfHandle* sample);
// A sample read from a 16-bit mono linear PCM wave file; its rate comes from
// the file, its root key is 60 until set.
int sfImportSmplWave(const char* wavePath, SfHandle bank, const char* name, SfHandle* sample);
int sfSmplSetData(SfHandle bank, SfHandle sample, int item, const void* data);
// A zone of `instrument` that plays `sample` (both of one bank).
int sfSplitNew(SfHandle instrument, SfHandle sample, SfHandle* split);
// Generator 43 (key range) or 44 (velocity range); low <= high <= 127.
int sfSplitSetKeyRange(SfHandle split, const SfGenRecord* range);
// Any other generator a split may hold; setting one again replaces it.
int sfSplitSetGen(SfHandle split, const SfGenRecord* gen);
// A preset with one zone playing `instrument`. Bank 0 to 128, preset 0 to 127.
int sfPresetNew(SfHandle bank, const char* name, uint16_t bankNumber, uint16_t presetNumber,
                SfHandle instrument, SfHandle* preset);
// Writes the bank beside `path` and renames it over, so a failed save leaves
// an existing file as it was.
int sfSave(SfHandle bank, const char* path);
int sfRelease(SfHandle bank);

}  // namespace korvan
