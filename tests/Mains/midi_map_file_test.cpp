// midi-map.txt on disk: what is saved reads back, a failed save keeps the
// old file, and files that are not maps are refused without a crash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Mains/midi_map_file.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// Exercises LoadMidiMap, SaveMidiMap and RemoveMidiMap against real files rather than fakes. The
// fixture gives each test an empty scratch directory and deletes it afterwards, so no test sees
// another's files. Checks go two ways: through the loaded map, and through Read, which fetches the
// raw text without the loader and so pins the written format as well as the round trip.
class MidiMapFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart. Tests within one
        // process get the same name, hence the wipe before creating, which also clears what a
        // crashed run left.
        dir_ = fs::temp_directory_path() / ("korvan_midimap_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
};

TEST_F(MidiMapFile, WhatIsSavedReadsBackAndAMissingFileIsAnEmptyMap) {
    const std::string path = (dir_ / "sub" / "midi-map.txt").string();
    CMidiMap map, read;
    std::vector<CMidiMap::CBadLine> bad;
    std::string error;
    // Neither the file nor its parent folder exists yet, and loading still has to succeed.
    ASSERT_TRUE(LoadMidiMap(path, read, bad, error));
    EXPECT_TRUE(read.Bindings().empty());

    map.connectHardware = true;
    map.Bind({{CMidiSource::note, 1, 60, CMidiSource::button}, {CMidiTarget::pad, 0}});
    map.Bind({{CMidiSource::control, 2, 7, CMidiSource::relative}, {CMidiTarget::knobPitch, 0}});
    ASSERT_TRUE(SaveMidiMap(path, map, error)) << error;  // the folder is made
    // The leading newline pins the note entry to the start of a line, and the single string also
    // fixes the order of the two entries. Pad index 0 is written as A1.
    EXPECT_NE(Read(path).find("\nnote 1 60 = pad A1\ncc 2 7 relative = knob pitch\n"),
              std::string::npos);
    ASSERT_TRUE(LoadMidiMap(path, read, bad, error));
    EXPECT_TRUE(bad.empty());
    EXPECT_EQ(read.Bindings(), map.Bindings());
    EXPECT_TRUE(read.connectHardware);
    // Nothing but the map is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "sub"), fs::directory_iterator()), 1);

    EXPECT_TRUE(RemoveMidiMap(path));
    EXPECT_FALSE(fs::exists(path));
    // Removing a file that is already gone counts as success.
    EXPECT_TRUE(RemoveMidiMap(path));
}

TEST_F(MidiMapFile, AFailedSaveKeepsTheOldFile) {
    // A read-only map is never replaced (the user locked it), by root too.
    const std::string path = (dir_ / "midi-map.txt").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // mode changes.
    std::ofstream(path) << "note 1 1 = lock\n";
    ::chmod(path.c_str(), 0444);
    CMidiMap map;
    map.Bind({{CMidiSource::note, 1, 2, CMidiSource::button}, {CMidiTarget::stop, 0}});
    std::string error;
    EXPECT_FALSE(SaveMidiMap(path, map, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Read(path), "note 1 1 = lock\n");
}

TEST_F(MidiMapFile, FilesThatAreNoMapsAreRefusedOrReadLineByLine) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool read;
        size_t bindings;
        int badLines;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }, false, 0, 0},
        {"a file far too large",
         [](const fs::path& p) { std::ofstream(p) << std::string(2 << 20, 'x'); }, false, 0, 0},
        {"binary bytes",
         [](const fs::path& p) {
             std::ofstream out(p, std::ios::binary);
             // 37 is odd, so the products modulo 256 run through every byte value, zero and
             // newline included, 16 times over in 4096 bytes.
             for (int i = 0; i < 4096; ++i) out.put(char(i * 37));
         },
         true, 0, -1},
        {"a good line among bad ones",
         [](const fs::path& p) { std::ofstream(p) << "junk\nnote 1 2 = play\ncc 99 1 = lock\n"; },
         true, 1, 2},
    };
    for (const Case& c : cases) {
        const fs::path path = dir_ / "case";
        // The cases share one path, and the first leaves a folder there that would stop the next
        // from opening its file.
        fs::remove_all(path);
        c.make(path);
        CMidiMap map;
        std::vector<CMidiMap::CBadLine> bad;
        std::string error;
        EXPECT_EQ(LoadMidiMap(path.string(), map, bad, error), c.read) << c.what;
        EXPECT_EQ(map.Bindings().size(), c.bindings) << c.what;
        if (c.read) {
            // -1: some lines, however many the bytes make.
            if (c.badLines < 0) {
                EXPECT_FALSE(bad.empty()) << c.what;
            } else {
                // In the mixed file, "junk" and the cc line with channel 99 are counted, while the
                // note line between them still binds.
                EXPECT_EQ(int(bad.size()), c.badLines) << c.what;
            }
        } else {
            EXPECT_FALSE(error.empty()) << c.what;
        }
    }
}

}  // namespace
}  // namespace korvan
