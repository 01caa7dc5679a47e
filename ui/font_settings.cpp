/*
 * Holds a font height and face name and moves them between memory and a two-line text file. Load
 * starts from the defaults, reads the start of the file and hands it to Parse, which judges each
 * line on its own. Save writes what Text builds through a temporary file that is committed last.
 */
#include "ui/font_settings.h"

#include <cstdio>
#include <memory>

#include "platform/atomic_file.h"

namespace korvan {

namespace {

// Text made only of white space gives an empty string, which Parse treats as no value.
std::string Trim(const std::string& s) {
    const char* space = " \t\r\n\v\f";
    size_t first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool CFontSettings::Load(const std::string& path) {
    fontHeight = kDefaultHeight;
    fontFace = kDefaultFace;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    std::string text(kMaxFileBytes, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f.get()));
    Parse(text);
    return true;
}

void CFontSettings::Parse(const std::string& text) {
    fontHeight = kDefaultHeight;
    fontFace = kDefaultFace;
    size_t end1 = text.find('\n');
    std::string first = Trim(text.substr(0, end1));
    std::string second;
    if (end1 != std::string::npos)
        second = Trim(text.substr(end1 + 1, text.find('\n', end1 + 1) - end1 - 1));

    // Decimal digits only, within a size a screen can show.
    if (!first.empty() && first.size() <= 4 &&
        first.find_first_not_of("0123456789") == std::string::npos) {
        // Four digits at most cannot overflow stoi; "0200" gives 200, while "0" and "201" keep the
        // default.
        int32_t height = std::stoi(first);
        if (height >= 1 && height <= kMaxHeight) fontHeight = height;
    }
    bool printable = !second.empty() && second.size() <= kMaxFaceLength;
    for (unsigned char c : second) printable = printable && c >= 0x20 && c != 0x7F;
    if (printable) fontFace = second;
}

bool CFontSettings::Save(const std::string& path) const {
    CSaveFile save;
    if (save.Begin(path) != 0) return false;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(save.Temp().c_str(), "wb"));
    if (!f) return false;
    std::string text = Text();
    bool ok = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
    // Closing comes first in the chain, because fclose flushes the last bytes and can fail; the
    // commit happens only after a full write and a successful close.
    return std::fclose(f.release()) == 0 && ok && save.Commit() == 0;
}

std::string CFontSettings::Text() const {
    return std::to_string(fontHeight) + "\r\n" + fontFace + "\r\n";
}

}  // namespace korvan
