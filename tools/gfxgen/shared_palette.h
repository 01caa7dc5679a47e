// The one colour table every 8-bit picture shares: the system's twenty fixed
// colours at both ends and the pictures' own colours chosen between them.
#pragma once

#include <array>
#include <vector>

#include "ui/graphics_file_bitmap.h"
#include "ui/graphics_file_writer.h"

namespace korvan::gfx {

class SharedPalette {
  public:
    // Chooses the free entries by median cut over every picture's colours.
    explicit SharedPalette(const std::vector<const CPicture*>& pictures);
    const std::vector<CPaletteColor>& Colors() const { return colors; }
    // Indices for `picture`, which sits at (x, y) of the design; a light
    // ordered dither tied to the design keeps cut-out controls seamless.
    // The magenta key maps to the magenta entry and nothing else does.
    std::vector<uint8_t> Map(const CPicture& picture, int x, int y) const;

  private:
    std::vector<CPaletteColor> colors;
    std::vector<uint8_t> nearest;  // by 5:5:5 colour
    uint8_t keyIndex = 0;
};

}  // namespace korvan::gfx
