/*
 * Holds the state behind the export panel on top of the general save box. The constructor turns
 * the setup into file box options and first values, the setters keep the texts within the record's
 * limits, and Record copies the result into fixed-size fields. The file type chosen in the base
 * class decides whether the information line has any text.
 */
#include "Mains/export_box.h"

#include <cstdio>
#include <cstring>

#include "platform/string_table.h"

namespace korvan {

namespace {

constexpr int kMsgExportMixAs = 140;

CFileBoxOptions BoxOptions(const CExportBoxSetup& setup) {
    CFileBoxOptions options;
    options.kind = CFileBoxOptions::Kind::save;
    options.title = LoadStringById(kMsgExportMixAs);
    options.filter = kExportFilter;
    // This applies only when the chosen type's pattern gives no extension, because
    // extensionFollowsFilter lets the type decide first.
    options.defaultExtension = "*.opus";
    options.extensionFollowsFilter = true;
    options.firstFolder = setup.firstFolder;
    options.firstFileName = setup.firstName;
    options.overwritePrompt = true;
    return options;
}

void CopyInto(char (&field)[CExportInfo::kTextBytes], const std::string& text) {
    // The cut leaves at most 255 bytes, so the closing zero always fits in the 256-byte field.
    const std::string cut = CutText(text, CExportBoxModel::kMostText);
    std::memcpy(field, cut.data(), cut.size());
    field[cut.size()] = '\0';
}

}  // namespace

std::string CutText(const std::string& text, size_t most) {
    if (text.size() <= most) return text;
    // The text is longer than most here, so text[end] is a valid byte. For "aé" (61 C3 A9) cut to
    // 2, text[2] is the continuation byte A9, so end steps back to 1 and "a" remains.
    size_t end = most;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

CExportBoxModel::CExportBoxModel(CExportBoxSetup setup)
    : CFileBoxModel(BoxOptions(setup)), setup_(std::move(setup)) {
    // The parameter has been moved from by now, so the values are read from setup_. BoxOptions
    // could still use the parameter because the base class is built before the members.
    title_ = CutText(setup_.firstName, kMostText);
    author_ = CutText(setup_.author, kMostText);
    copyright_ = CutText(setup_.copyright, kMostText);
    const int count = int(setup_.compressionNames.size());
    const int first = setup_.defaultCompression;
    // A default outside the list becomes setting 0. With an empty list even that is refused,
    // leaving index 0 and no description.
    ChooseCompression(first >= 0 && first < count ? first : 0);
}

std::string CExportBoxModel::InformationText() const {
    char text[128];
    if (FilterIndex() == kExportWaveType) {
        // Meg means 1,048,576 bytes: one minute, 10,584,000 bytes, reads as 10.1.
        std::snprintf(text, sizeof text, "16-bit stereo 44,100 Hz wave file of about %2.1lf Meg",
                      double(setup_.waveBytes) / double(1u << 20));
        return text;
    }
    return std::string();
}

void CExportBoxModel::ChooseCompression(int index) {
    if (index < 0 || index >= int(setup_.compressionNames.size())) return;
    compression_ = index;
    description_ = setup_.describe ? setup_.describe(index) : std::string();
}

void CExportBoxModel::SetTitle(const std::string& text) {
    title_ = CutText(text, kMostText);
}

void CExportBoxModel::SetAuthor(const std::string& text) {
    author_ = CutText(text, kMostText);
}

void CExportBoxModel::SetCopyright(const std::string& text) {
    copyright_ = CutText(text, kMostText);
}

CExportInfo CExportBoxModel::Record() const {
    CExportInfo info;
    CopyInto(info.title, title_);
    CopyInto(info.author, author_);
    CopyInto(info.copyright, copyright_);
    info.compressionIndex = compression_;
    info.allowPerfectPlay = perfectPlay_ ? 1 : 0;
    info.allowSaveToDisk = saveToDisk_ ? 1 : 0;
    info.allowMobilePlay = mobilePlay_ ? 1 : 0;
    return info;
}

}  // namespace korvan
