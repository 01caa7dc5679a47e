// The recording's wave file as it is written while the take goes on: a RIFF
// form "WAVE" with an 18-byte "fmt " chunk and a "data" chunk whose bytes
// are appended buffer by buffer; finishing writes both chunk lengths.
// Each step gives 0 or the number of the message its failure shows.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "platform/wave_input.h"

namespace korvan {

class CRecordFile {
  public:
    // Failures, by message number.
    static constexpr int kMsgCannotCreate = 73;
    static constexpr int kMsgFormatChunk = 74;
    static constexpr int kMsgFormatData = 75;
    static constexpr int kMsgAscendFormat = 76;
    static constexpr int kMsgDataChunk = 77;
    static constexpr int kMsgWriteData = 78;
    static constexpr int kMsgAscendRiff = 79;

    // Creates `path` anew with the chunks up to the start of the data.
    int Create(const std::string& path, const CWaveInFormat& format);
    // Appends to the data chunk; false when the write failed (the disk is full).
    bool Write(const uint8_t* bytes, size_t count);
    // Writes the data and RIFF lengths and closes the file.
    int Finish();
    bool IsOpen() const { return file_.IsOpen(); }
    void Close() { file_.Close(); }
    uint64_t DataBytes() const { return dataBytes_; }

  private:
    CDiskFile file_;
    uint64_t dataStart_ = 0;
    uint64_t dataBytes_ = 0;
};

}  // namespace korvan
