// Device-independent pictures as they are kept inside archives: a Windows
// bitmap (information header, colour table, bits) with its place in the
// design, its palette and the picture made from it for the display.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/serial_object.h"
#include "platform/display_surface.h"
#include "platform/file.h"

namespace korvan {

class CArchive;

class CGraphic : public CObject {
    KORVAN_DECLARE_SERIAL(CGraphic)

  public:
    // A bitmap file larger than this is refused before anything is allocated.
    static constexpr uint32_t kMaxBitmapBytes = 64u << 20;

    CGraphic() = default;
    ~CGraphic() override = default;

    // x and y as 16-bit values, then the bitmap as a Windows bitmap file.
    void Serialize(CArchive& ar) override;
    bool AssertValid() const override;
    void Dump(std::ostream& out) const override;

    // Takes a bitmap file's bytes (from "BM" on); false when they are not one.
    bool SetBitmapFile(const std::vector<uint8_t>& file);
    // The bitmap as a file: file header, information header, colour table, bits.
    std::vector<uint8_t> BitmapFile() const;

    // The information header (core or 40-byte), colour table and bits.
    std::vector<uint8_t> dib;
    // The picture for the display: red, green, blue per pixel, top row first
    // (empty for run-length compressed bitmaps).
    std::vector<CRgb> ddb;
    // The colour table as a palette (8 bits and fewer).
    std::vector<CPalette::CEntry> palette;
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    int32_t planes = 0;
    int32_t bitCount = 0;
    int32_t colorCount = 0;
    uint32_t imageSize = 0;
    CRect rect;
    // Reading failures are collected here and not shown.
    std::string messageText;

  private:
    bool Decode();
};

// A picture read from a file of its own; it stores what CGraphic stores.
class CGraphicRaw : public CGraphic {
    KORVAN_DECLARE_SERIAL(CGraphicRaw)

  public:
    CGraphicRaw() = default;
    void Serialize(CArchive& ar) override;
    void Dump(std::ostream& out) const override;

    std::unique_ptr<CFile> file;
    std::string name;
};

}  // namespace korvan
