/*
 * Runs CSmfWriter against a real temporary file and compares the bytes on disk with hand-written
 * ones. The fixture makes the file and keeps its path; a test opens the writer on that path,
 * writes chunks and events, calls Close and then reads the file back. Alongside the bytes the
 * tests watch the chunk count, which grows by counted writes and ends up in the chunk's length
 * field at EndChunk.
 */
#include "Engine/smf_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korvan {
namespace {

using Bytes = std::vector<uint8_t>;

// A file made with mkstemp, removed with the fixture.
class SmfWriterTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/korvan_smf_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        // mkstemp rewrites the X's in place, so it needs a writable, null-terminated buffer
        // instead of the string's own constant data.
        name.push_back('\0');
        int fd = mkstemp(name.data());
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name.data();
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT in SetUp; path_ is then still empty and there
        // is nothing to remove.
        if (!path_.empty()) unlink(path_.c_str());
    }
    Bytes FileBytes() const {
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string path_;
};

TEST_F(SmfWriterTest, HeaderChunkLengthIsPatchedAndWritingGoesOnAtTheEnd) {
    CSmfWriter w;
    ASSERT_TRUE(w.Open(path_));
    w.BeginChunk("MThd");
    w.Write16(0, true);
    w.Write16(1, true);
    w.Write16(480, true);
    EXPECT_EQ(w.ChunkCount(), 6u);
    w.EndChunk();
    // The next chunk lands after the header, not over it.
    w.BeginChunk("MTrk");
    w.WriteEvent(0, 0x90, 60, 100);
    w.WriteEvent(480, 0x80, 60, 0);
    w.WriteEvent(128, 0xC3, 5);
    const uint8_t endOfTrack[3] = {0xFF, 0x2F, 0x00};
    w.WriteEvent(0, endOfTrack, 3, true);
    // 480 is 3 * 128 + 96, so its delta takes two bytes, 0x83 0x60. The four events take 4 + 5 + 4
    // + 4 = 17 bytes, the 0x11 in the length field.
    EXPECT_EQ(w.ChunkCount(), 17u);
    w.EndChunk();
    w.Close();
    EXPECT_TRUE(w.Good());
    EXPECT_FALSE(w.IsOpen());

    const Bytes expected = {
        'M',  'T',  'h',  'd',  0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,
        0x01, 0x01, 0xE0, 'M',  'T',  'r',  'k',  0x00, 0x00, 0x00, 0x11,  //
        0x00, 0x90, 0x3C, 0x64,                                            // note on
        0x83, 0x60, 0x80, 0x3C, 0x00,                                      // 480 later
        0x81, 0x00, 0xC3, 0x05,                                            // 128 later
        0x00, 0xFF, 0x2F, 0x00,                                            // end of track
    };
    EXPECT_EQ(FileBytes(), expected);
}

TEST_F(SmfWriterTest, CountedFlagsAndVariableLengthNumbers) {
    struct Case {
        uint32_t value;
        Bytes encoded;
    };
    const std::vector<Case> cases = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    CSmfWriter w;
    ASSERT_TRUE(w.Open(path_));
    w.BeginChunk("MTrk");
    w.Write32(0xA1B2C3D4, false);
    w.Write16(0xE5F6, false);
    EXPECT_EQ(w.ChunkCount(), 0u);
    // EndChunk is not called in this test, so the four length bytes stay zero whatever the count
    // says.
    Bytes expected = {'M', 'T', 'r', 'k', 0, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
    uint32_t counted = 0;
    for (const auto& c : cases) {
        w.WriteVarLen(c.value, true);
        w.WriteVarLen(c.value, false);
        counted += uint32_t(c.encoded.size());
        for (int twice = 0; twice < 2; ++twice)
            expected.insert(expected.end(), c.encoded.begin(), c.encoded.end());
    }
    EXPECT_EQ(w.ChunkCount(), counted);
    // Uncounted message bytes: only the delta counts.
    const uint8_t msg[3] = {0x92, 1, 2};
    // 200 is 128 + 72 and encodes as 0x81 0x48: two counted bytes, while the three message bytes
    // reach the file uncounted.
    w.WriteEvent(200, msg, 3, false);
    EXPECT_EQ(w.ChunkCount(), counted + 2);
    expected.insert(expected.end(), {0x81, 0x48, 0x92, 1, 2});
    w.Close();
    EXPECT_EQ(FileBytes(), expected);
}

TEST_F(SmfWriterTest, OpenFailuresAndWritingWithoutAFile) {
    CSmfWriter w;
    w.WriteEvent(0, 0x90, 60, 100);  // nothing open: nothing happens
    w.BeginChunk("MThd");
    w.EndChunk();
    EXPECT_EQ(w.ChunkCount(), 0u);
    EXPECT_FALSE(w.Open("/nonexistent-korvan-dir/out.mid"));
    EXPECT_FALSE(w.IsOpen());
    ASSERT_TRUE(w.Open(path_));
    // The refused Open must leave the first file usable: the event after it still lands there, and
    // the second Close changes nothing.
    EXPECT_FALSE(w.Open(path_));  // already open
    w.WriteEvent(0, 0xC0, 1);
    w.Close();
    w.Close();
    EXPECT_EQ(FileBytes(), (Bytes{0x00, 0xC0, 0x01}));
}

}  // namespace
}  // namespace korvan
