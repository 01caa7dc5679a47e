// The Export box: the save box of the Export command with its types (the
// compressed type first, then the wave type) and its extra panel. For the
// compressed type the panel is the group "Korvan Export Information": the
// compression list with the chosen setting's description, the clip's title,
// author and copyright and three permission check boxes; for the other types
// it is one line that says what is written and about how large it will be.
// The view (export_box_view.h) draws it. User-interface thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Mains/export_info.h"
#include "Mains/file_box.h"

namespace korvan {

// The type list of the box; type 0 is the compressed type.
inline constexpr const char* kExportFilter = "Ogg Opus (*.opus)|*.opus|Wave Files (*.wav)|*.wav||";
inline constexpr int kExportCompressedType = 0;
inline constexpr int kExportWaveType = 1;

struct CExportBoxSetup {
    std::string firstFolder;
    // The mix title without its extension: the first file name and title.
    std::string firstName;
    std::string author;
    std::string copyright;
    // The compression settings' names and the one selected at first.
    std::vector<std::string> compressionNames;
    int defaultCompression = 0;
    // The description of setting i.
    std::function<std::string(int)> describe;
    // The size of a 44,100 Hz 16-bit stereo render of the performance.
    uint64_t waveBytes = 0;
};

class CExportBoxModel : public CFileBoxModel {
  public:
    // Longest title, author and copyright: the record's fields with their zero.
    static constexpr size_t kMostText = CExportInfo::kTextBytes - 1;

    explicit CExportBoxModel(CExportBoxSetup setup);

    // ---- the panel ----
    bool ShowsCompressedGroup() const { return FilterIndex() == kExportCompressedType; }
    const std::vector<std::string>& CompressionNames() const { return setup_.compressionNames; }
    int CompressionIndex() const { return compression_; }
    const std::string& Description() const { return description_; }
    // The information group's line for the other types.
    std::string InformationText() const;
    const std::string& Title() const { return title_; }
    const std::string& Author() const { return author_; }
    const std::string& Copyright() const { return copyright_; }
    bool AllowPerfectPlay() const { return perfectPlay_; }
    bool AllowSaveToDisk() const { return saveToDisk_; }
    bool AllowMobilePlay() const { return mobilePlay_; }

    // An index outside the list keeps the selection.
    void ChooseCompression(int index);
    // Texts longer than kMostText are cut there (never inside a character).
    void SetTitle(const std::string& text);
    void SetAuthor(const std::string& text);
    void SetCopyright(const std::string& text);
    void SetAllowPerfectPlay(bool on) { perfectPlay_ = on; }
    void SetAllowSaveToDisk(bool on) { saveToDisk_ = on; }
    void SetAllowMobilePlay(bool on) { mobilePlay_ = on; }

    // What the panel holds, as the compressed export reads it.
    CExportInfo Record() const;

  private:
    CExportBoxSetup setup_;
    int compression_ = 0;
    std::string description_;
    std::string title_, author_, copyright_;
    bool perfectPlay_ = false, saveToDisk_ = false, mobilePlay_ = false;
};

// `text` cut to at most `most` bytes without splitting a UTF-8 character.
std::string CutText(const std::string& text, size_t most);

}  // namespace korvan
