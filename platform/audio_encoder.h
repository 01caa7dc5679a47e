// The compressed-audio encoder engine: a package of compression settings, an
// engine per output file and one stream per engine that takes 16-bit PCM in
// blocks and writes an Ogg Opus file at the chosen setting's bit rate and
// channel count, with the export record's title, author and copyright as the
// stream's TITLE, ARTIST and COPYRIGHT tags.
//
// Every operation returns pnOk (0) or a PNResult code. Handles are 32-bit
// numbers, never 0 and never reused within a run. The file is written beside
// its path and renamed over it when the stream closes, so a failed export
// leaves an existing file as it was.
//
// Thread: the user-interface thread (the tables are locked, nothing more).
#pragma once

#include <cfenv>
#include <cstdint>

namespace korvan {

using PNHandle = uint32_t;

enum PNResult : int {
    pnOk = 0,
    pnErrNotInitialised = 1,  // no PNEngine_PackageInit in force
    pnErrBadHandle = 2,
    pnErrBadArgument = 3,  // null pointer, wrong structure size, unsupported format
    pnErrStreamOpen = 4,   // the engine already has its stream
    pnErrFileOpen = 5,
    pnErrEncoder = 6,  // the encoder refused or failed
    pnErrFileWrite = 7,
    pnErrOutOfMemory = 8,
};

// The sample format a setting encodes to; the fourth value is the channel count.
struct PNAudioFormat {
    uint32_t reserved;
    uint32_t sampleRate;
    uint32_t bitsPerSample;
    uint32_t channels;
};

// One compression setting. Its table entry (bit rate, channels) is what the
// stream parameters carry back to the engine.
struct PNCompressionSetting {
    uint32_t tableEntry[2];
    const char* name;
    const char* description;
    uint32_t bitRate;
    PNAudioFormat format;
};

struct PNSettings {
    uint32_t count;
    const PNCompressionSetting* settings;
};

// Texts are zero-terminated; null means none. `size` is sizeof(PNOpenParams).
struct PNOpenParams {
    uint32_t size;
    uint32_t reserved1;
    uint32_t reserved2;
    const char* title;
    const char* author;
    const char* copyright;
    uint32_t reserved3;
    const char* outputPath;
    uint32_t reserved4;
    uint32_t reserved5;
    // Kept for the export box's sake; an Ogg Opus file has no place for them.
    uint32_t allowPerfectPlay;
    uint32_t allowSaveToDisk;
    uint32_t allowMobilePlay;
};

// `size` is sizeof(PNStreamParams). The input is `sampleRate` Hz (resampled by
// the encoder), 16-bit, 1 or 2 interleaved channels.
struct PNStreamParams {
    uint32_t size;
    uint32_t streamKind;  // 1: audio
    uint32_t reserved1;
    uint32_t tableEntry[2];  // from the chosen setting
    const char* outputPath;  // null: the engine's path
    uint32_t reserved2;
    uint32_t sampleRate;
    uint32_t bitsPerSample;
    uint32_t channels;
    uint32_t bytesPerCall;  // set by the engine: bytes it wants per encode call
    uint32_t reserved3;
};

// `size` is sizeof(PNEncodeCall). Any byte count is taken; a frame split
// between two calls is joined.
struct PNEncodeCall {
    uint32_t size;
    uint32_t reserved1;
    uint32_t timeMs;  // time of the data; the stream counts its own frames
    const void* pcm;
    uint32_t byteCount;
    uint32_t reserved2[5];
    uint32_t nextBytes;  // set by the engine: bytes it wants in the next call
};

// The settings stay valid until the matching PNEngine_PackageRelease.
int PNEngine_PackageInit(PNSettings* settings);
int PNEngine_Open(PNHandle* engine, const PNOpenParams* params);
int PNEngine_OpenStream(PNHandle engine, PNHandle* stream, PNStreamParams* params);
int PNEngine_Encode(PNHandle engine, PNHandle stream, PNEncodeCall* call);
// Encodes what is held, ends the stream and puts the file in place. `flags` must be 0.
int PNEngine_CloseStream(PNHandle engine, PNHandle stream, uint32_t flags);
// The errno value of the newest stream file that could not be made, written
// or put in place (ENOSPC for a full disk); 0 before any.
int PNEngine_LastFileError();
// Closes a stream still open, as PNEngine_CloseStream does.
int PNEngine_Close(PNHandle engine);
// The last release closes every engine still open.
int PNEngine_PackageRelease();

// The first setting of `bitRate` bit/s and `channels` channels, or 0 when none.
int PNFindSettingIndex(const PNSettings& settings, uint32_t bitRate, uint32_t channels);
constexpr uint32_t pnDefaultBitRate = 20000;
constexpr uint32_t pnDefaultChannels = 2;

// Saves the floating-point environment and masks every exception for its
// life; the export holds one around the whole render, the engine one around
// each call into the encoder.
class CFloatStateScope {
  public:
    CFloatStateScope() { feholdexcept(&saved); }
    ~CFloatStateScope() { fesetenv(&saved); }
    CFloatStateScope(const CFloatStateScope&) = delete;
    CFloatStateScope& operator=(const CFloatStateScope&) = delete;

  private:
    fenv_t saved;
};

}  // namespace korvan
