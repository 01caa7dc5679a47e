// The recording's wave file: the layout as written (RIFF, an 18-byte "fmt "
// chunk, the data with its length, an odd length padded), and the message
// each failing step gives.
#include "Mains/record_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "file_box_fixtures.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RecordFile, WritesTheRiffFormWithAnEighteenByteFormatChunkAndTheDataLength) {
    test::TempFolder temp;
    const std::string path = temp.Folder() + "temp.wav";
    CRecordFile file;
    ASSERT_EQ(file.Create(path, CWaveInFormat{}), 0);
    const std::vector<uint8_t> first = {0x10, 0x27, 0xF0, 0xD8};  // 10000, -10000
    const std::vector<uint8_t> second = {0x01, 0x00, 0x7F};       // an odd end
    ASSERT_TRUE(file.Write(first.data(), first.size()));
    ASSERT_TRUE(file.Write(second.data(), second.size()));
    ASSERT_EQ(file.Finish(), 0);
    EXPECT_FALSE(file.IsOpen());

    test::Bytes want;
    want.text("RIFF").u32(4 + 26 + 8 + 7 + 1).text("WAVE");
    want.text("fmt ").u32(18).u16(1).u16(1).u32(44100).u32(88200).u16(2).u16(16).u16(0);
    want.text("data").u32(7);
    want.data.insert(want.data.end(), first.begin(), first.end());
    want.data.insert(want.data.end(), second.begin(), second.end());
    want.data.push_back(0);
    EXPECT_EQ(ReadAll(path), want.data);
}

TEST(RecordFile, EachFailingStepGivesItsMessage) {
    CRecordFile file;
    EXPECT_EQ(file.Create("/nonexistent-folder/temp.wav", CWaveInFormat{}),
              CRecordFile::kMsgCannotCreate);
    EXPECT_FALSE(file.IsOpen());
    // A device that takes no bytes: the first chunk cannot be made.
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(file.Create("/dev/full", CWaveInFormat{}), CRecordFile::kMsgFormatChunk);
        EXPECT_FALSE(file.IsOpen());
    }
    // Nothing open: no write, and finishing has nothing to do.
    const uint8_t byte = 0;
    EXPECT_FALSE(file.Write(&byte, 1));
    EXPECT_EQ(file.Finish(), 0);
}

}  // namespace
}  // namespace korvan
