// The WAV export: the song's recorded performance rendered offline through
// the mixer, block after block as fast as the processor allows, into a 16-bit
// stereo 44,100 Hz wave file. The render's clock is the block counter, so the
// same mix gives the same bytes on any machine. Runs on the user-interface
// thread inside the command that asks for it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/mixer.h"

namespace korvan {

class CSong;

// What the export tells the screen while it renders; every call may be
// ignored. Null means nothing is shown.
class CExportProgress {
  public:
    virtual ~CExportProgress() = default;
    virtual void ShowWaitCursor(bool on) { (void)on; }
    // About twenty steps over the performance.
    virtual void StepProgress() {}
    virtual void EndProgress() {}
};

// The stored form of the export.
inline constexpr uint32_t kExportRate = kMixerRate;
inline constexpr uint16_t kExportChannels = 2;
inline constexpr uint16_t kExportBits = 16;
inline constexpr uint32_t kWaveFormatBytes = 18;
// "RIFF" size "WAVE", "fmt " 18 and its fields, "data" size.
inline constexpr uint32_t kWaveHeaderBytes = 12 + 8 + kWaveFormatBytes + 8;
using CWaveHeader = std::array<uint8_t, kWaveHeaderBytes>;

// The header of an export holding `dataBytes` bytes of frames.
CWaveHeader MakeExportWaveHeader(uint32_t dataBytes);

// Messages of the export.
inline constexpr int kMsgWaveCreate = 144;
inline constexpr int kMsgWaveFormatChunk = 145;
inline constexpr int kMsgWaveFormatData = 146;
inline constexpr int kMsgWaveFormatAscend = 147;
inline constexpr int kMsgWaveDataChunk = 148;
inline constexpr int kMsgWaveFlush = 149;
inline constexpr int kMsgMixerOpen = 150;
inline constexpr int kMsgWaveWrite = 151;
inline constexpr int kMsgWaveWrite2 = 152;
inline constexpr int kMsgWaveAdvance = 153;
inline constexpr int kMsgWaveDataAscend = 154;
inline constexpr int kMsgWaveRiffAscend = 155;

// Renders the performance of `song` into the wave file `path`: the mixer is
// opened again at 44,100 Hz, the song runs in render mode one tick per mixer
// block with the effect pad's recording replayed on the block clock, and the
// file ends when the performance has ended and the last voice has rung out.
// Afterwards the mixer is open again at the configured rate (also after a
// failure, so the studio keeps its sound). The file is written beside `path`
// and takes its place only when complete: a failed export leaves an older
// file of that name as it was. 0 done (also when the song did not start);
// -1 after the message was shown.
int ExportWave(CSong& song, const std::string& path, CExportProgress* progress = nullptr);

}  // namespace korvan
