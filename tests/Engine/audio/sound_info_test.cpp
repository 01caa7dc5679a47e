/*
 * Checks that a sound format record starts out unknown and takes on just the sizes, styles and
 * channel counts it allows, and that error codes 0 to 11 have fixed texts with a fallback on
 * either side.
 */
#include "Engine/audio/sound_info.h"

#include <gtest/gtest.h>

#include "Engine/audio/sound_error.h"

namespace korvan {
namespace {

TEST(SoundInfo, NewRecordIsUnknown) {
    CSoundInfo* info = SoundInfoCreate();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->rate, 0.0f);
    EXPECT_EQ(info->size, -1);
    EXPECT_EQ(info->style, -1);
    EXPECT_EQ(info->channels, -1);
    SoundInfoRelease(info);
}

TEST(SoundInfo, SetterKeepsOnlyAllowedValues) {
    struct Case {
        int size, style, channels;
        int wantSize, wantStyle, wantChannels;
    };
    // Size, style and channels are judged one by one: {2, -7, 5} keeps size 2 while the other two
    // become -1. One record serves the whole table, so a refused value must overwrite what the
    // case before left: {0, 1, 3} follows {3, 2, 4} and has to end at -1 three times.
    const Case cases[] = {
        {1, 2, 1, 1, 2, 1},     {2, 2, 2, 2, 2, 2},    {3, 2, 4, 3, 2, 4},
        {0, 1, 3, -1, -1, -1},  {4, 0, 0, -1, -1, -1}, {-1, -1, -1, -1, -1, -1},
        {-5, 3, 8, -1, -1, -1}, {2, -7, 5, 2, -1, -1},
    };
    CSoundInfo* info = SoundInfoCreate();
    for (const Case& c : cases) {
        SoundInfoSet(info, 22050.5, c.size, c.style, c.channels);
        // 22050.5 has an exact float form, so plain equality works, and the rate is kept even when
        // the other three are refused.
        EXPECT_EQ(info->rate, 22050.5f);
        EXPECT_EQ(info->size, c.wantSize) << c.size;
        EXPECT_EQ(info->style, c.wantStyle) << c.style;
        EXPECT_EQ(info->channels, c.wantChannels) << c.channels;
    }
    SoundInfoRelease(info);
}

TEST(SoundError, Texts) {
    const char* texts[] = {"success",
                           "Failure",
                           "Out of memory",
                           "Incorrect command line",
                           "Error in calling program",
                           "Internal program error",
                           "File input or output error",
                           "Malformed input data",
                           "Not implemented yet",
                           "Unsupported soundfile format",
                           "No sound data in file",
                           "Harware error"};
    for (int code = 0; code < 12; ++code) EXPECT_STREQ(SoundErrorText(code), texts[code]) << code;
    EXPECT_STREQ(SoundErrorText(12), "Unknown error");
    EXPECT_STREQ(SoundErrorText(-1), "Unknown error");
}

}  // namespace
}  // namespace korvan
