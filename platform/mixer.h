// The studio's software mixer component: sample voices mixed into 64-frame
// stereo blocks, the real-time effect chain run over them, and the output
// stream to the sound card. The operations are plain functions over one
// process-wide mixer; callers check MixerError after an open or a fill.
//
// Levels are logarithmic: 0 is full scale and every 2048 lower halves the
// amplitude; -32767 and below are silence. A pan level is the attenuation of
// the far side: positive pans left (the right side is lowered by the level),
// negative pans right (the left side is lowered by its magnitude), 0 is centre
// with both sides at full level. This matches the pan law table, whose value
// for a position is the log of the far side's linear balance gain.
//
// Threads: everything is called from the user-interface thread (or the track
// preview thread while the user-interface thread waits). While the output
// stream is open the mixer runs its one audio thread beside it: with the
// numbered output device (type 1) that thread keeps the queue filled; with the
// other types the user-interface thread's fills keep it filled and the audio
// thread is an underrun guard, which keeps the queue at the last fill's target
// whenever those fills come late. The operations lock the mixer so both
// can run. Without an open stream no thread of the mixer runs, so blocks
// mixed with MixerSynthesizeBlock are the same from run to run.
#pragma once

#include <cstdint>

#include "platform/mixer_kernels.h"

namespace korvan {

// The mixer's full rate, and the one it runs at when asked for less.
constexpr int kMixerRate = 44100;
constexpr int kMixerHalfRate = kMixerRate / 2;
// 64 stereo frames of signed 16-bit samples, left then right.
constexpr int kMixerBlockFrames = 64;
constexpr int kMixerBlockBytes = kMixerBlockFrames * 2 * 2;
// What one block lasts at the full rate.
constexpr double kMixerBlockMilliseconds = 1000.0 * kMixerBlockFrames / kMixerRate;
constexpr int kMixerMaxVoices = 255;

// Output driver types for SetMixerType.
enum : int {
    kMixerTypeDefault = 0,     // the system's default output device
    kMixerTypeNumbered = 1,    // a numbered output device; the mixer fills itself
    kMixerTypeLowLatency = 2,  // a numbered output device with small buffers, timed fill
};

// MixerError values. Anything above 256 means the last open or fill failed.
enum : int {
    kMixerOk = 0,
    kMixerErrorBadOpen = 257,       // MixerOpen with a rate other than the two or 0 voices
    kMixerErrorNoAudio = 258,       // the audio system could not be started
    kMixerErrorNoDevice = 259,      // the output device could not be opened
    kMixerErrorBadDevice = 260,     // the device number is not in the output device list
    kMixerErrorOutputClosed = 261,  // a fill without an open output stream
    kMixerErrorQueue = 262,         // the output stream refused the mixed blocks
};

// One voice to start, as the sample fills it. Only the start address lives in
// memory; nothing of a request is ever stored in a file.
struct MixerPlayRequest {
    const int16_t* start = nullptr;  // first 16-bit mono frame to play
    uint32_t format = 1;             // 1: 16-bit mono
    uint16_t zero8 = 0;
    uint16_t reserved = 0;
    uint32_t zero12 = 0;
    uint32_t zero16 = 0;
    // Frames the voice plays; the audio must hold this many frames from
    // `start`. The voice ends on its own after them.
    uint32_t frameCount = 0;
    uint32_t frameCountAgain = 0;  // the same count again; the first one rules
    // 16.16 step per output frame at 44100 Hz; 65535 is the sample's own speed.
    uint32_t pitchStep = 0;
    uint16_t zero32 = 0;
    int16_t volumeLevel = 0;
    int16_t panLevel = 0;
    // 0xC000, 0x4000, 0 for a synchronised start, else 0, 0, 0; kept with the
    // voice as given.
    uint16_t syncWords[3] = {0, 0, 0};
    uint16_t zero44 = 0;
    uint16_t zero46 = 0;
    uint16_t word48 = 0x1000;
    uint16_t word50 = 0xC000;
};

void SetMixerType(int type);
int GetMixerType();
// Numbered device (-1 or 0xFFFF: the default device), device buffer in
// milliseconds, queue the mixer keeps filled in milliseconds, unused.
void WAVE_SetMixerParams(int device, int bufferMs, int queueMs, int unused);
// Position in the output device list, device buffer in milliseconds, unused.
void ASIO_SetMixerParams(int position, int bufferMs, int unused1, int unused2);

// maxVoices is taken from the low byte; rate kMixerRate or kMixerHalfRate. Stops
// every voice.
void MixerOpen(int maxVoices, int rate);
void MixerClose();
// The rate the mixer was last opened at (debug dumps and tests).
int MixerRate();
// The vectorised mixing path (the default after MixerOpen) or the plain one;
// both give the same output bit for bit.
void MixerEnableMMX();
void MixerDisableMMX();
// One mixing kernel by name (tests and measurements); a kernel the processor
// lacks mixes with the plain loop. The kernel in use after the call.
MixKernel MixerUseKernel(MixKernel kernel);
int MixerError();

// Starts the output stream on the device of the current type; `window` is
// not used. Check MixerError afterwards.
void MixerOpenDS(void* window);
void MixerCloseDS();
// Mixes blocks (with the effect chain) and queues them: at most `amountMs`
// milliseconds of audio in this call (at least one block while the queue is
// short), and no more than brings the queue to `targetMs` milliseconds.
// Returns the number of blocks mixed and queued.
int MixerFillDS(uint16_t amountMs, uint16_t targetMs);
// Stereo frames waiting in the output queue; 0 without an open stream.
uint32_t MixerQueuedFrames();
// Blocks the underrun guard has mixed and queued since the stream was last
// opened. The guard starts with the stream's first fill; while fills come late
// it keeps the queue at the last fill's target.
int64_t MixerGuardBlocks();
// The frames the output device has taken since the stream was last opened,
// and the stream's rate; false without an open stream.
bool MixerOutputFramesTaken(uint64_t& frames, int& rate);
// The frames mixed into the output queue since the stream was last opened
// (where the next block starts), and the stream's rate; false without an
// open stream.
bool MixerOutputFramesMixed(uint64_t& frames, int& rate);
// Times the output queue was found run dry while a guarded stream ran, since
// the process started (the studio's drop-outs).
int64_t MixerDryQueues();

// The voice handle, or 0 when the request is refused (all voices in use, no
// audio, no frames or a zero step). `mode` is 1 and not used otherwise.
uint16_t MixerPlaySample(const MixerPlayRequest* request, int mode);
// Stops the voice of `handle` (a voice that has already ended or a handle of
// 0 changes nothing); MixerStopSample(0, 0) stops every voice.
void MixerStopSample(uint16_t handle, int mode);
int MixerActiveVoices();
// Every sounding voice fades to silence over `ms` milliseconds and ends.
void MixerFadeAllSamples(int ms);
// The highest absolute sample of each side mixed since the peak was last read.
int MixerLeftPeak();
int MixerRightPeak();

// Mixes the next block of the voices into `block` (kMixerBlockBytes bytes).
void MixerSynthesizeBlock(void* block);
// Runs the effect chain over `block` in place (nothing when it is off).
void MixerProcessBuffer(void* block);

void MixerInitRealTimeDSP();
void MixerSetRealTimeDSP(int slot, int algorithm, float p0, float p1, float p2, float p3, float p4,
                         float p5);
void MixerSetFXGain(float gain);
void MixerSetFXMix(float mix);
void MixerSetProcessingGeometry(int geometry);
void MixerSetDSPOn();
void MixerSetDSPOff();
int MixerInitPreset(int preset);
void MixerSetPreset(int preset);
// Shutdown, before MixerClose: stops the output, every voice and the chain.
void MixerDestroyAll();

}  // namespace korvan
