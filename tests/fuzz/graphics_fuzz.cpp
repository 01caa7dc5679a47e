// Graphics data files and the bitmaps they store: the directory, every
// entry, and every pixel of each bitmap that parses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/file.h"
#include "ui/graphics_file.h"
#include "ui/graphics_file_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvan;
    CGraphicsFile graphics;
    graphics.Attach(std::make_unique<CMemFile>(std::vector<uint8_t>(data, data + size)));
    if (graphics.ReadHeaderAndDirectory() != 1) return 0;
    uint32_t sum = 0;
    for (uint32_t n = 1; n <= graphics.EntryCount(); ++n) {
        graphics.FindEntry(graphics.EntryName(n));
        const std::vector<uint8_t>* bytes = graphics.LoadEntry(n);
        if (!bytes) continue;
        CBitmapView view;
        if (!view.Parse(*bytes)) continue;
        for (int32_t y = 0; y < view.height; ++y)
            for (int32_t x = 0; x < view.width; ++x) sum += view.Pixel(x, y).red;
        graphics.FreeEntry(n);
    }
    // Also a bitmap on its own, as the picture files hold them.
    const std::vector<uint8_t> whole(data, data + size);
    CBitmapView alone;
    if (alone.Parse(whole) && alone.width > 0 && alone.height > 0)
        sum += alone.Pixel(alone.width - 1, alone.height - 1).blue;
    volatile uint32_t keep = sum;
    (void)keep;
    return 0;
}
