// The font settings file "Drivers/font.fsf": a text file whose first line is
// the font height in pixels and whose second line is the face name.
#pragma once

#include <cstdint>
#include <string>

namespace korvan {

class CFontSettings {
  public:
    static constexpr int32_t kDefaultHeight = 16;
    static constexpr const char* kDefaultFace = "Arial";
    static constexpr int32_t kMaxHeight = 200;
    // A face name is at most 31 characters, as the font systems take them.
    static constexpr size_t kMaxFaceLength = 31;
    // Only the start of the file is read; two short lines fit many times over.
    static constexpr size_t kMaxFileBytes = 4096;

    int32_t fontHeight = kDefaultHeight;
    std::string fontFace = kDefaultFace;

    // Reads the file; true when it was there. A missing file, or a line that
    // does not hold a usable value, leaves that value at its default.
    bool Load(const std::string& path);
    // Takes the values from the file's text.
    void Parse(const std::string& text);
    // true when the file was written.
    bool Save(const std::string& path) const;
    std::string Text() const;
};

}  // namespace korvan
