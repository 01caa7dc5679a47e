/*
 * Checks how render options are accepted for each file extension and how the renderers then use
 * them. TakeRenderOptions() comes first: it either refuses with a reason on the error stream or
 * keeps the accepted values and the output stream for the render call that follows. The render
 * tests depend on that order, writing a song from the shared fixture into its folder and looking
 * at the printed paths and the tags.
 */
#include "Mains/cli_render_formats.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Mains/cli_handlers.h"
#include "Mains/export_test_song.h"
#include "Mains/midi_export.h"
#include "support/captured_boxes.h"

namespace korvan {

namespace {

using test::ReadAll;
namespace fs = std::filesystem;

TEST(RenderOptions, EachKindTakesItsOwn) {
    struct Case {
        const char* extension;
        std::vector<std::string> options;
        bool taken;
        const char* reason;
    };
    const Case cases[] = {
        {".wav", {}, true, ""},
        {".sf2", {}, true, ""},
        {".sf2", {"--title", "x"}, false, "korvan render: .sf2 files take no options (--title)\n"},
        {".opus", {}, true, ""},
        {".opus", {"--quality", "3", "--title", "T"}, true, ""},
        {".rm", {}, true, ""},
        {".rm", {"--quality", "3", "--title", "T", "--author", "A", "--copyright", "C"}, true, ""},
        {".rm",
         {"--quality", "17"},
         false,
         "korvan render: --quality 17: not a setting (0 to 16)\n"},
        {".rm",
         {"--quality", "-1"},
         false,
         "korvan render: --quality -1: not a setting (0 to 16)\n"},
        {".rm",
         {"--quality", "2x"},
         false,
         "korvan render: --quality 2x: not a setting (0 to 16)\n"},
        {".rm", {"--title"}, false, "korvan render: --title wants a value\n"},
        {".rm", {"--loud", "1"}, false, "korvan render: unknown option --loud\n"},
    };
    for (const Case& c : cases) {
        // New streams for each case, so that an accepted case can demand an empty error stream.
        std::ostringstream out, err;
        EXPECT_EQ(TakeRenderOptions(c.extension, c.options, out, err), c.taken) << c.extension;
        EXPECT_EQ(err.str(), c.reason) << c.extension;
        // Taking options prints nothing to the output in any case; the paths come only with the
        // render.
        EXPECT_EQ(out.str(), "");
    }
}

class RenderFormatsTest : public test::ExportSongTest {};

TEST_F(RenderFormatsTest, BankKindPrintsBothPaths) {
    std::ostringstream out, err;
    ASSERT_TRUE(TakeRenderOptions(".sf2", {}, out, err));
    test::CapturedBoxes boxes;
    const std::string chosen = (dir / "away" / "Set.sf2").string();
    // The render call is given only err, yet the paths appear in out: the stream was handed over
    // through TakeRenderOptions() and so must still exist here.
    ASSERT_EQ(RenderMidiAndBankFiles(*song, chosen, nullptr, err), 0);
    EXPECT_EQ(out.str(), (dir / "away" / "Set.mid").string() + "\n" +
                             (dir / "away" / "Set.sf2").string() + "\n");
    EXPECT_TRUE(fs::exists(dir / "away" / "Set.mid"));
    EXPECT_TRUE(fs::exists(dir / "away" / "Set.sf2"));
}

TEST_F(RenderFormatsTest, CompressedKindTakesTheTextsAndTheTitleFromTheName) {
    const auto tagsOf = [&](const fs::path& p) {
        const auto b = ReadAll(p);
        // Only the first 400 bytes are searched, as the tags stand near the start. The minimum
        // keeps a shorter file from being read past its end.
        return std::string(b.begin(), b.begin() + long(std::min<size_t>(b.size(), 400)));
    };
    std::ostringstream out, err;
    test::CapturedBoxes boxes;
    ASSERT_TRUE(
        TakeRenderOptions(".opus", {"--author", "Someone", "--copyright", "2026"}, out, err));
    // No title was given, so it comes from the file name without its extension: "Late Set.opus"
    // gives "Late Set".
    ASSERT_EQ(RenderCompressedFile(*song, (dir / "Late Set.opus").string(), nullptr, err), 0);
    const std::string tags = tagsOf(dir / "Late Set.opus");
    for (const char* tag : {"TITLE=Late Set", "ARTIST=Someone", "COPYRIGHT=2026"})
        EXPECT_NE(tags.find(tag), std::string::npos) << tag;

    // A second call sets the options for the next render, and a given title wins over the name
    // "b".
    ASSERT_TRUE(TakeRenderOptions(".rm", {"--title", "Given"}, out, err));
    ASSERT_EQ(RenderCompressedFile(*song, (dir / "b.rm").string(), nullptr, err), 0);
    EXPECT_NE(tagsOf(dir / "b.rm").find("TITLE=Given"), std::string::npos);
    EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace korvan
