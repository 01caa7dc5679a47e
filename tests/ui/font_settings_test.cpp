/*
 * Checks how the font settings read two lines of text, a height and a face name, and how they come
 * back from a file. A bad or absent value falls back by itself, to height 16 or face Arial, and
 * leaves the other line in force. The written text ends both lines with CR LF, while reading takes
 * either form.
 */
#include "ui/font_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace korvan {
namespace {

struct ParseCase {
    const char* what;
    std::string text;
    int32_t height;
    std::string face;
};

TEST(FontSettings, ParsesHeightAndFace) {
    const ParseCase cases[] = {
        {"both lines", "12\nTahoma\n", 12, "Tahoma"},
        {"windows line ends", "12\r\nTimes New Roman\r\n", 12, "Times New Roman"},
        {"no final line end", "20\nVerdana", 20, "Verdana"},
        {"spaces around values", "  14 \n  Courier New  \n", 14, "Courier New"},
        {"empty file", "", 16, "Arial"},
        {"height only", "18\n", 18, "Arial"},
        {"not a number", "big\nTahoma\n", 16, "Tahoma"},
        {"negative height", "-5\nTahoma\n", 16, "Tahoma"},
        {"zero height", "0\nTahoma\n", 16, "Tahoma"},
        {"height too large", "99999\nTahoma\n", 16, "Tahoma"},
        {"empty face line", "11\n\n", 11, "Arial"},
        {"face too long", "11\n" + std::string(40, 'F') + "\n", 11, "Arial"},
        {"control bytes in the face",
         "11\nA\x01"
         "B\n",
         11, "Arial"},
        {"only two lines count", "13\nFirst\nSecond\n", 13, "First"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        CFontSettings settings;
        // No case expects these two values, so a field that Parse leaves untouched fails the test
        // instead of passing for a default.
        settings.fontHeight = 99;
        settings.fontFace = "stale";
        settings.Parse(c.text);
        EXPECT_EQ(settings.fontHeight, c.height);
        EXPECT_EQ(settings.fontFace, c.face);
    }
}

TEST(FontSettings, StoredTextAndFileRoundTrip) {
    CFontSettings settings;
    EXPECT_EQ(settings.Text(), "16\r\nArial\r\n");
    settings.fontHeight = 12;
    settings.fontFace = "DejaVu Sans";
    EXPECT_EQ(settings.Text(), "12\r\nDejaVu Sans\r\n");

    // The process id keeps test runs that go on at the same time from sharing one file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("korvan_font_" + std::to_string(::getpid()) + ".fsf"))
                                 .string();
    ASSERT_TRUE(settings.Save(path));
    CFontSettings back;
    EXPECT_TRUE(back.Load(path));
    EXPECT_EQ(back.fontHeight, 12);
    EXPECT_EQ(back.fontFace, "DejaVu Sans");
    std::remove(path.c_str());

    // Without the file the defaults hold.
    EXPECT_FALSE(back.Load(path));
    // `back` still held 12 and DejaVu Sans from the load above, so a failed Load must reset both
    // fields, not just return false.
    EXPECT_EQ(back.fontHeight, 16);
    EXPECT_EQ(back.fontFace, "Arial");
}

}  // namespace
}  // namespace korvan
