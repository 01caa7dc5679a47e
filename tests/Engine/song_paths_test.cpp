/*
 * Checks that a song's folder and title are cut correctly from paths with backslashes, slashes or
 * a mixture of both.
 */
#include <gtest/gtest.h>

#include "Engine/song.h"

namespace korvan {
namespace {

TEST(SongPaths, FolderAndTitleFromStoredAndProgramPaths) {
    struct Case {
        const char* path;
        const char* folder;
        const char* title;
    };
    // The last separator of either kind ends the folder, and only the last dot ends the title:
    // old.set.mix gives old.set.
    const Case cases[] = {
        {"C:\\Korvan Studio\\Mixes\\Funk Night.mix", "C:\\Korvan Studio\\Mixes\\", "Funk Night"},
        {"/home/dj/Mixes/demo.mix", "/home/dj/Mixes/", "demo"},
        {"/home/dj/Mixes\\old.set.mix", "/home/dj/Mixes\\", "old.set"},
        {"loose.mix", "", "loose"},
    };
    for (const auto& c : cases) {
        CSong song;
        song.SetSongFolder(c.path);
        song.SetTitleFromPath(c.path);
        EXPECT_EQ(song.songFolder, c.folder) << c.path;
        EXPECT_EQ(song.mixTitle, c.title) << c.path;
    }
}

}  // namespace
}  // namespace korvan
