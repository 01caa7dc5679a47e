/*
 * Checks and keeps the options of a render, and writes the MIDI and bank pair or the compressed
 * audio file. TakeRenderOptions fills a local record and copies it over one static record only
 * once all options have passed. The renderers take no options as parameters and read that record
 * instead, so TakeRenderOptions has to run before them. Each accepted call replaces the whole
 * record, so no title or quality carries over from an earlier render. Both renderers turn an
 * export result of 1 into exit code 0 and any other into 1.
 */
#include "Mains/cli_render_formats.h"

#include <charconv>
#include <cstring>
#include <iostream>

#include "Engine/song.h"
#include "Mains/cli_handlers.h"
#include "Mains/compressed_export.h"
#include "Mains/export_info.h"
#include "Mains/midi_export.h"
#include "platform/audio_encoder.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace korvan {

namespace {

// What the export box would have filled in, from the command line.
struct CRenderOptions {
    std::string title, author, copyright;
    // Kept apart from the texts so that a text given as empty still counts as given and does not
    // bring back the default.
    bool titleGiven = false, authorGiven = false, copyrightGiven = false;
    int quality = -1;  // -1: the default setting
    // Not owned: the stream must outlive the render. A pointer, unlike a reference, lets the
    // record be assigned as a whole.
    std::ostream* out = &std::cout;
};

CRenderOptions& Options() {
    static CRenderOptions options;
    return options;
}

// Opens the encoder package just to read its number of settings and releases it again, only if it
// opened. A failed start counts as 0 settings, which makes every --quality index out of range.
int SettingCount() {
    PNSettings settings{};
    if (PNEngine_PackageInit(&settings) != pnOk) return 0;
    const int count = int(settings.count);
    PNEngine_PackageRelease();
    return count;
}

// Taking the array by reference keeps its real size for sizeof. Longer text is cut to kTextBytes -
// 1 bytes, so the terminator always fits.
void CopyText(char (&field)[CExportInfo::kTextBytes], const std::string& text) {
    const size_t n = std::min(text.size(), sizeof field - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

bool TakeRenderOptions(const std::string& extension, const std::vector<std::string>& options,
                       std::ostream& out, std::ostream& err) {
    CRenderOptions taken;
    taken.out = &out;
    // Other kinds accept only an empty option list, but still store a fresh record, because the
    // MIDI renderer needs its output stream.
    if (extension != ".opus" && extension != ".rm") {
        if (options.empty()) {
            Options() = taken;
            return true;
        }
        err << "korvan render: " << extension << " files take no options (" << options[0] << ")\n";
        return false;
    }
    for (size_t i = 0; i < options.size(); ++i) {
        const std::string& name = options[i];
        // Options come as name and value in turn. The caller adds no value for an option that ends
        // the command line, so a missing value shows up here, before the name is looked at.
        if (i + 1 >= options.size()) {
            err << "korvan render: " << name << " wants a value\n";
            return false;
        }
        const std::string& value = options[++i];
        if (name == "--quality") {
            const int count = SettingCount();
            int index = -1;
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), index);
            // The whole value must be a number, so "3x" fails. Negative numbers are refused
            // because -1 marks the default setting; with 5 settings, 0 to 4 pass.
            if (ec != std::errc() || end != value.data() + value.size() || index < 0 ||
                index >= count) {
                err << "korvan render: --quality " << value << ": not a setting (0 to " << count - 1
                    << ")\n";
                return false;
            }
            taken.quality = index;
        } else if (name == "--title") {
            // A repeated option overwrites the earlier value, so the last one counts.
            taken.title = value;
            taken.titleGiven = true;
        } else if (name == "--author") {
            taken.author = value;
            taken.authorGiven = true;
        } else if (name == "--copyright") {
            taken.copyright = value;
            taken.copyrightGiven = true;
        } else {
            err << "korvan render: unknown option " << name << "\n";
            return false;
        }
    }
    Options() = taken;
    return true;
}

int RenderMidiAndBankFiles(CSong& song, const std::string& path, CExportProgress* progress,
                           std::ostream&) {
    if (ExportMidiAndBank(song, path, progress) != 1) return 1;
    std::ostream& out = *Options().out;
    // Names both files for the user, since their paths are derived from OUT and are not OUT
    // itself.
    out << MidiExportPath(path) << "\n" << BankExportPath(path) << "\n";
    return 0;
}

int RenderCompressedFile(CSong& song, const std::string& path, CExportProgress* progress,
                         std::ostream&) {
    const CRenderOptions& options = Options();
    // As the export box fills it: the title from the file's name, the author
    // and copyright from the user information the box keeps.
    CExportInfo info;
    CopyText(info.title, options.titleGiven ? options.title : BaseNameOf(FileNameOf(path)));
    CopyText(info.author, options.authorGiven
                              ? options.author
                              : ReadRegistryString("User Info", "Author", "Korvan User"));
    CopyText(info.copyright, options.copyrightGiven
                                 ? options.copyright
                                 : ReadRegistryString("User Info", "Copyright", "Unknown"));
    info.compressionIndex = options.quality;  // out of range: the default setting
    const int32_t last = song.sessionList.LastTick();
    // A negative last tick would turn into a huge unsigned length, so anything below 1 is passed
    // as 0.
    return ExportRealAudio(song, path, last > 0 ? uint32_t(last) : 0, info, progress) == 1 ? 0 : 1;
}

}  // namespace korvan
