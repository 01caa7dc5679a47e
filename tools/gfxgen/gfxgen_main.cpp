// korvan_gfxgen OUTDIR [--png DIR]
// Draws the interface and writes korpal8.mdf, korpal16.mdf, korpal24.mdf and
// font.fsf into OUTDIR; with --png every picture is also written as a PNG.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx_draw.h"
#include "interface_pictures.h"
#include "platform/file.h"
#include "shared_palette.h"
#include "ui/font_settings.h"
#include "ui/graphics_file_entries.h"
#include "ui/graphics_file_writer.h"

namespace fs = std::filesystem;
using namespace korvan;

namespace {

// Written beside the target and renamed over it, so a build never leaves half a file.
void WriteFile(const fs::path& path, const CGraphicsFileWriter& writer) {
    // The suffix goes on the whole name, so korpal8.mdf is first written as korpal8.mdf.part in
    // the same folder, where the rename need not cross file systems.
    fs::path temp = path;
    temp += ".part";
    {
        // The inner block ends the life of the file object before the rename, and a failed open
        // throws, so the rename is not reached.
        CDiskFile file;
        if (!file.Open(temp.string(), CDiskFile::modeWrite))
            throw std::runtime_error("cannot write " + temp.string());
        writer.Write(file);
    }
    fs::rename(temp, path);
}

// Pastes entries (numbered from 1) onto a copy of a page, as the screen would draw them.
CPicture Compose(const std::vector<gfx::InterfacePicture>& pictures, int page,
                 const std::vector<int>& entries) {
    // Page and entry numbers count from 1, hence the minus one on each index. Pixels are copied
    // without blending or clipping, so an entry has to lie wholly inside the page, and a later
    // entry replaces an earlier one where they overlap.
    CPicture out = pictures[size_t(page - 1)].picture;
    for (int n : entries) {
        const gfx::InterfacePicture& p = pictures[size_t(n - 1)];
        for (int y = 0; y < p.picture.height; ++y)
            for (int x = 0; x < p.picture.width; ++x)
                out.rgb[size_t(p.y + y) * size_t(out.width) + size_t(p.x + x)] = p.picture.At(x, y);
    }
    return out;
}

// Pages with lights and buttons in use, to judge the pictures together.
void WritePreviews(const std::vector<gfx::InterfacePicture>& pictures, const fs::path& dir) {
    namespace P = korvan::pictures;
    std::vector<int> mixing;
    // Pads are numbered set by set with 16 to a set, and the sets rotate so that the seven looks
    // appear: pad 9 takes set 2 and becomes kPads + 41.
    for (int pad = 0; pad < P::kPadCount; ++pad) mixing.push_back(P::kPads + (pad % 7) * 16 + pad);
    for (int l = 0; l < 4; ++l) mixing.push_back(P::RingLamp(0, true, l));
    mixing.push_back(P::kIndicators + 0);
    mixing.push_back(P::kIndicators + 4);
    for (int s = 0; s < 7; ++s) mixing.push_back(P::kMeterSegmentsLit + s);
    // The right meter's segments follow the ten of the left one, hence the extra 10.
    for (int s = 0; s < 10; ++s) mixing.push_back(P::kMeterSegmentsLit + 10 + s);
    mixing.push_back(P::kTransportButtonsLit + 1);
    mixing.push_back(P::kTransportButtonsLit + 2);
    mixing.push_back(P::kBeatLamps + 2);
    mixing.push_back(P::kBarLamps + 5);
    mixing.push_back(P::kBeatDisplay + 3);
    mixing.push_back(P::kTrackControlsLit + 0);
    mixing.push_back(P::kTrackControlsLit + 3);
    mixing.push_back(P::kTrackControlsLit + 4);
    mixing.push_back(P::kFxSlotsLit + 2);
    mixing.push_back(P::kHelpQuitPressed + 0);
    gfx::WritePng(Compose(pictures, P::kMixingPage, mixing), (dir / "preview_mixing.png").string());
    gfx::WritePng(Compose(pictures, P::kMenuPage,
                          {P::kMenuButtonsLit + 1, P::kMenuButtonsLit + 5, P::kFilledMix,
                           P::kHelpQuitPressed}),
                  (dir / "preview_menu.png").string());
    gfx::WritePng(Compose(pictures, P::kStudioPage,
                          {P::kStudioButtonsLit + 2, P::kMeterSegmentsLit, P::kMeterSegmentsLit + 1,
                           P::kMeterSegmentsLit + 10}),
                  (dir / "preview_studio.png").string());
    // Exit buttons are stored as lit and resting pairs, so offset 0 is the first button lit and
    // offset 3 the second one resting.
    gfx::WritePng(Compose(pictures, P::kExitPage, {P::kExitButtons, P::kExitButtons + 3}),
                  (dir / "preview_exit.png").string());
}

int Usage() {
    std::fprintf(stderr, "usage: korvan_gfxgen OUTDIR [--png DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Three arguments would mean --png without its folder, so that count is refused too.
    if (argc != 2 && argc != 4) return Usage();
    fs::path out = argv[1];
    fs::path pngDir;
    if (argc == 4) {
        if (std::string(argv[2]) != "--png") return Usage();
        pngDir = argv[3];
    }
    try {
        fs::create_directories(out);
        std::vector<gfx::InterfacePicture> pictures = gfx::DrawInterfacePictures();

        // The shared palette is built from the whole set before a single picture is mapped to it.
        // The list holds pointers into pictures, which must not grow or shrink while they are in
        // use.
        std::vector<const CPicture*> all;
        for (const auto& p : pictures) all.push_back(&p.picture);
        gfx::SharedPalette palette(all);

        CGraphicsFileWriter file8, file16, file24;
        // Entries are added in vector order, which is the order of their numbers, and the three
        // files receive the same names and positions. An entry number therefore means the same
        // picture at each colour depth.
        for (const auto& p : pictures) {
            const CPicture& pic = p.picture;
            file24.AddEntry(p.name, p.x, p.y, EncodeBitmap24(pic));
            file16.AddEntry(p.name, p.x, p.y, EncodeBitmap16Dithered(pic, p.x, p.y));
            file8.AddEntry(
                p.name, p.x, p.y,
                EncodeBitmap8(pic.width, pic.height, palette.Map(pic, p.x, p.y), palette.Colors()));
        }
        // Writing starts after the last picture has been encoded, so an exception while drawing or
        // encoding leaves the existing files alone.
        WriteFile(out / "korpal8.mdf", file8);
        WriteFile(out / "korpal16.mdf", file16);
        WriteFile(out / "korpal24.mdf", file24);
        if (!CFontSettings{}.Save((out / "font.fsf").string()))
            throw std::runtime_error("cannot write font.fsf");

        if (!pngDir.empty()) {
            fs::create_directories(pngDir);
            WritePreviews(pictures, pngDir);
            for (size_t i = 0; i < pictures.size(); ++i) {
                char name[64];
                // The prefix is the entry number, not the index: the picture at index 0 is saved
                // as 001.
                std::snprintf(name, sizeof name, "%03zu_%s.png", i + 1, pictures[i].name.c_str());
                if (!gfx::WritePng(pictures[i].picture, (pngDir / name).string()))
                    throw std::runtime_error(std::string("cannot write ") + name);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvan_gfxgen: %s\n", e.what());
        return 1;
    }
    // Font caches are let go so that leak checks see a clean exit.
    cairo_debug_reset_static_data();
    // Cairo's font caches hold fontconfig objects, so cairo has to let go of them before
    // fontconfig shuts down.
    FcFini();
    return 0;
}
