// The compressed-audio export: the song's recorded performance rendered
// offline as the WAV export renders it and fed block by block to the encoder
// engine, which writes the file with the export record's title, author,
// copyright and compression setting. Also the list of compression settings
// the export box offers. Runs on the user-interface thread inside the
// command that asks for it.
#pragma once

#include <cstdint>
#include <string>

namespace korvan {

class CExportProgress;
class CSong;
struct CExportInfo;

// The list control the export box fills with the compression settings.
class CChoiceList {
  public:
    virtual ~CChoiceList() = default;
    virtual void Clear() = 0;
    // Appends `text`; false when the control refused it.
    virtual bool Add(const std::string& text) = 0;
};

// The progress text the export box shows while the compressed export runs.
inline constexpr int kMsgExportingCompressed = 461;

// Empties `list`, adds every compression setting's name in order and gives
// the index of the default setting: the first of 20,000 bit/s in stereo, 0
// when there is none. A name the list refuses is reported and the filling
// goes on; without the encoder package the list stays empty.
int FillCompressionList(CChoiceList& list);

// The description of setting `index`, at most 255 characters; "" for an
// index out of range.
std::string CompressionDescription(int index);

// Renders the performance of `song` into the compressed file `path` with the
// setting info.compressionIndex (the default setting for an index out of
// range), ticking the song until its stop request or past `lengthTicks` (the
// tick of the performance's last event) and then until the last voice has
// rung out. The mixer is opened again at 44,100 Hz for the render and at the
// configured rate afterwards; the floating-point environment is as it was.
// The file is written beside `path` and put in place only when complete.
// 1 written; 0 when the song did not start or the file could not be written
// (after the message).
int ExportRealAudio(CSong& song, const std::string& path, uint32_t lengthTicks,
                    const CExportInfo& info, CExportProgress* progress = nullptr);

}  // namespace korvan
