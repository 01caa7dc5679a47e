/*
 * Builds sound font banks through the handle-based sf calls, saves them and takes the files apart
 * with a separate RIFF reader, so that a mistake in the writer is not mirrored in the check. The
 * fixture makes one bank with two instruments, three samples and two presets, and most expected
 * counts and indices follow from its order of creation. Other tests feed damaged wave files to the
 * import, provoke refused calls and failed saves, and, where fluidsynth is installed, have it play
 * a bank. Handles belong to a bank and stop working once it is released.
 */
#include "platform/soundfont_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "support/fixture_bytes.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// ---- a small RIFF reader of the test's own ----

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
    // Low byte first, as RIFF stores numbers: 0x22 then 0x56 gives 0x5622, which is 22050. There
    // is no bounds check, so callers make sure that the bytes exist.
    return uint16_t(b[at] | b[at + 1] << 8);
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(Get16(b, at)) | uint32_t(Get16(b, at + 2)) << 16;
}
// Names sit in 20-byte fields padded with zeros. A name that fills the field has no zero; find
// then gives npos, and substr keeps all 20 characters.
std::string GetName(const std::vector<uint8_t>& b, size_t at) {
    std::string s(reinterpret_cast<const char*>(&b[at]), 20);
    return s.substr(0, s.find('\0'));
}

// One node of the parsed file. RIFF and LIST chunks fill `form` and `children` and leave `body`
// empty; other chunks do the reverse. `storedSize` is the number from the header, which leaves out
// the 8 header bytes and any padding byte.
struct Chunk {
    std::string id;
    std::string form;  // LIST and RIFF only
    std::vector<uint8_t> body;
    std::vector<Chunk> children;
    uint32_t storedSize = 0;
};

// Splits `bytes[from, to)` into chunks; every size must fit what remains.
std::vector<Chunk> ReadChunks(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    std::vector<Chunk> chunks;
    size_t pos = from;
    while (pos < to) {
        // A header takes 8 bytes. Checking this first also keeps the subtraction in the size test
        // below from wrapping round.
        if (to - pos < 8) {
            ADD_FAILURE() << "chunk header cut at " << pos;
            break;
        }
        Chunk c;
        c.id.assign(reinterpret_cast<const char*>(&bytes[pos]), 4);
        c.storedSize = Get32(bytes, pos + 4);
        if (c.storedSize > to - pos - 8) {
            ADD_FAILURE() << c.id << " size " << c.storedSize << " runs past its parent";
            break;
        }
        const size_t body = pos + 8;
        if (c.id == "LIST" || c.id == "RIFF") {
            c.form.assign(reinterpret_cast<const char*>(&bytes[body]), 4);
            // The form name takes the first four bytes of the body, so the children start after it
            // and must end where this chunk ends.
            c.children = ReadChunks(bytes, body + 4, body + c.storedSize);
        } else {
            c.body.assign(bytes.begin() + long(body), bytes.begin() + long(body + c.storedSize));
        }
        chunks.push_back(std::move(c));
        // Chunks start at even offsets, so an odd body is followed by one byte its size does not
        // count: a size of 5 moves on by 8 + 5 + 1 = 14.
        pos = body + c.storedSize + (c.storedSize & 1);
    }
    return chunks;
}

// A file that cannot be opened gives an empty vector, so callers check the size before they index
// into the result.
std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ---- fixtures ----

class TempFolder {
  public:
    TempFolder() {
        // mkdtemp writes the final name into the string's own buffer. On failure `path` stays
        // empty, which tests can check and which keeps the destructor from removing anything.
        std::string pattern = (fs::temp_directory_path() / "sfwriter.XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    fs::path path;
};

// Sine frames of peak 12000 around `offset`. Differing cycles and offsets make the samples
// distinct, so frames stored under the wrong sample show up. With the offsets used here the sums
// stay well inside 16 bits.
std::vector<int16_t> Shaped(size_t count, double cycles, int16_t offset) {
    std::vector<int16_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = int16_t(offset +
                       12000 * std::sin(2 * std::numbers::pi * cycles * double(i) / double(count)));
    return v;
}

// A mono 16-bit wave file with an 18-byte format chunk and a LIST chunk of odd
// length before the data, as editors write them.
Bytes WaveFile(const std::vector<int16_t>& frames, uint32_t rate, uint16_t channels = 1,
               uint16_t bits = 16) {
    Bytes body;
    body.text("WAVE");
    // The byte rate and, on the next line, the block size are derived from the channel and bit
    // counts, so a stereo or 8-bit header is consistent in itself. The frames are written as
    // 16-bit words regardless; those variants differ in the header alone.
    body.text("fmt ").u32(18).u16(1).u16(channels).u32(rate).u32(rate * channels * bits / 8);
    body.u16(uint16_t(channels * bits / 8)).u16(bits).u16(0);
    body.text("LIST").u32(5).text("INFOx").u8(0);  // odd size, padded
    body.text("data").u32(uint32_t(frames.size() * 2));
    for (int16_t f : frames) body.u16(uint16_t(f));
    Bytes file;
    // The RIFF size covers everything after the first 8 bytes, "WAVE" included, which is exactly
    // what `body` holds.
    file.text("RIFF").u32(uint32_t(body.data.size()));
    file.data.insert(file.data.end(), body.data.begin(), body.data.end());
    return file;
}

// What sets one split apart from another: the keys it answers to, both ends included, and its pan
// in tenths of a percent, where -500 is fully left and 500 fully right.
struct SplitShape {
    uint8_t low, high;
    int16_t pan;
};

// Record sizes of the pdta chunks, in their stored order.
const std::vector<std::pair<std::string, size_t>> kPdtaRecords = {
    {"phdr", 38}, {"pbag", 4},  {"pmod", 10}, {"pgen", 4},  {"inst", 22},
    {"ibag", 4},  {"imod", 10}, {"igen", 4},  {"shdr", 46},
};

// The common bank. Creation order fixes the stored order the tests index by: samples LeadLow,
// LeadHigh, Kick; instruments Lead, Kit; presets Lead, Kit. Adding to the bank inside a test puts
// new records after these.
class SoundFontBank : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        ASSERT_EQ(sfNew(&bank), sfOk);
        // Asks for 2.00, although the saved file is expected to say 2.01: the writer states the
        // layout it uses, not the number it was given.
        const uint32_t version = 0x00020000;
        ASSERT_EQ(sfSetINFO(bank, sfInfoVersion, &version), sfOk);
        ASSERT_EQ(sfSetINFO(bank, sfInfoName, "Korvan SF Bank"), sfOk);
        ASSERT_EQ(sfSetINFO(bank, sfInfoSoundEngine, "EMU8000"), sfOk);
        ASSERT_EQ(sfSetINFO(bank, sfInfoCopyright, "Ab"), sfOk);

        // The lead: two samples from buffers over two key ranges.
        ASSERT_EQ(sfInstrNew(bank, "Lead instrument with a long name", 0, &lead), sfOk);
        const SplitShape leadSplits[] = {{0, 59, -500}, {60, 127, 500}};
        for (int i = 0; i < 2; ++i) {
            SfHandle sample;
            ASSERT_EQ(sfSmplNew(bank, i == 0 ? "LeadLow" : "LeadHigh", &sample), sfOk);
            // `frames` keeps the buffers for the whole test, both for the bank to read and for
            // comparing later. When the outer vector grows it moves the inner ones, so a data
            // pointer taken earlier stays valid.
            frames.push_back(Shaped(i == 0 ? 100 : 73, 3 + i, int16_t(100 * (i + 1))));
            SfSampleData data{frames.back().data(), uint32_t(frames.back().size())};
            ASSERT_EQ(sfSmplSetData(bank, sample, sfSmplData, &data), sfOk);
            const uint32_t rate = 44100;
            const uint8_t root = uint8_t(48 + 24 * i);
            ASSERT_EQ(sfSmplSetData(bank, sample, sfSmplRate, &rate), sfOk);
            ASSERT_EQ(sfSmplSetData(bank, sample, sfSmplRootKey, &root), sfOk);
            samples.push_back(sample);
            // Release times are in timecents, 1200 * log2(seconds): 8000 is about 102 seconds and
            // -7973 about a hundredth of a second. One positive and one negative value test both
            // signs.
            AddSplit(lead, sample, leadSplits[i], i == 0 ? 8000 : -7973);
        }

        // The kit: one sample imported from a wave file at 22,050 Hz.
        frames.push_back(Shaped(57, 5, -300));
        const fs::path wave = folder.path / "kick.wav";
        WriteFileBytes(wave, WaveFile(frames.back(), 22050).data);
        SfHandle kick;
        // No rate is set for this sample afterwards, so the 22050 expected in its header has to
        // come from the wave file.
        ASSERT_EQ(sfImportSmplWave(wave.c_str(), bank, "Kick", &kick), sfOk);
        const uint8_t root = 36;
        ASSERT_EQ(sfSmplSetData(bank, kick, sfSmplRootKey, &root), sfOk);
        ASSERT_EQ(sfInstrNew(bank, "Kit", 0, &kit), sfOk);
        AddSplit(kit, kick, {35, 40, 0}, -7973);

        ASSERT_EQ(sfPresetNew(bank, "Lead", 0, 0, lead, &leadPreset), sfOk);
        // The kit takes program 9 in the percussion bank, 128. Its second place in the preset list
        // makes it row 1 in the preset test.
        ASSERT_EQ(sfPresetNew(bank, "Kit", sfPercussionBank, 9, kit, &kitPreset), sfOk);
    }
    void TearDown() override {
        // `bank` is still 0 if the set-up failed before or at sfNew, and then there is nothing to
        // release.
        if (bank) {
            EXPECT_EQ(sfRelease(bank), sfOk);
        }
    }

    // Gives one split its four generators. With the sample link added on saving, each zone holds
    // five records, which is where the igen counts in the tests come from.
    void AddSplit(SfHandle instrument, SfHandle sample, SplitShape shape, int16_t release) {
        SfHandle split;
        ASSERT_EQ(sfSplitNew(instrument, sample, &split), sfOk);
        // Set out of the stored order on purpose: the writer puts the range first.
        const SfGenRecord pan{sfGenPan, uint16_t(shape.pan)};
        ASSERT_EQ(sfSplitSetGen(split, &pan), sfOk);
        // The low key goes into the low byte and the high key into the high byte: 60 to 127
        // becomes 0x7F3C. Signed amounts elsewhere in this method are stored as their 16-bit
        // pattern, so a pan of -500 becomes 65036.
        const SfGenRecord range{sfGenKeyRange, uint16_t(shape.low | shape.high << 8)};
        ASSERT_EQ(sfSplitSetKeyRange(split, &range), sfOk);
        // A scale tuning of 0 cents per key makes all keys of the split sound at the same pitch.
        const SfGenRecord tuning{sfGenScaleTuning, 0};
        ASSERT_EQ(sfSplitSetGen(split, &tuning), sfOk);
        const SfGenRecord rel{sfGenReleaseVolEnv, uint16_t(release)};
        ASSERT_EQ(sfSplitSetGen(split, &rel), sfOk);
        splits.push_back(split);
    }

    // Saves the bank and returns the parsed top level. The checks are EXPECTs because an ASSERT
    // cannot be used in a function that returns a value; callers therefore assert the number of
    // top-level chunks before indexing.
    std::vector<Chunk> Save() {
        const fs::path out = folder.path / "bank.sf2";
        EXPECT_EQ(sfSave(bank, out.c_str()), sfOk);
        const std::vector<uint8_t> bytes = ReadFileBytes(out);
        EXPECT_GE(bytes.size(), 12u);
        if (bytes.size() < 12) return {};
        EXPECT_EQ(Get32(bytes, 4), bytes.size() - 8) << "RIFF size";
        return ReadChunks(bytes, 0, bytes.size());
    }

    // Members are filled in SetUp. `splits`, `samples` and `frames` run in creation order, but
    // `samples` holds just the lead's two handles while `frames` also has the kick's data.
    TempFolder folder;
    SfHandle bank = 0, lead = 0, kit = 0, leadPreset = 0, kitPreset = 0;
    std::vector<SfHandle> splits, samples;
    std::vector<std::vector<int16_t>> frames;
};

// The first child with this id, or null if there is none. The pointer goes into `parent`, so the
// parsed tree has to outlive it.
const Chunk* Child(const Chunk& parent, const std::string& id) {
    for (const Chunk& c : parent.children)
        if (c.id == id) return &c;
    return nullptr;
}

TEST_F(SoundFontBank, FileHoldsThreeListsInOrder) {
    const auto top = Save();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].id, "RIFF");
    EXPECT_EQ(top[0].form, "sfbk");
    ASSERT_EQ(top[0].children.size(), 3u);
    const char* forms[] = {"INFO", "sdta", "pdta"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(top[0].children[i].id, "LIST");
        EXPECT_EQ(top[0].children[i].form, forms[i]);
    }
}

TEST_F(SoundFontBank, InfoItemsAreTerminatedAndEvenPadded) {
    const auto top = Save();
    ASSERT_EQ(top.size(), 1u);
    const Chunk& info = top[0].children.at(0);
    struct Expected {
        std::string id;
        std::vector<uint8_t> body;
    };
    // The order is the writer's own: the name was set before the sound engine but is stored after
    // it. Texts get one zero at the end and a second one if the length would be odd: "EMU8000"
    // takes 7 + 1 = 8 bytes, "Ab" takes 2 + 1 + 1 = 4. That padding counts in the stored size.
    const std::vector<Expected> expected = {
        {"ifil", Bytes().u16(2).u16(1).data},  // always the 2.01 layout
        {"isng", Bytes().text("EMU8000").u8(0).data},
        {"INAM", Bytes().text("Korvan SF Bank").u8(0).u8(0).data},
        {"ICOP", Bytes().text("Ab").u8(0).u8(0).data},
    };
    ASSERT_EQ(info.children.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(info.children[i].id, expected[i].id);
        EXPECT_EQ(info.children[i].body, expected[i].body) << expected[i].id;
        EXPECT_EQ(info.children[i].storedSize % 2, 0u) << expected[i].id;
    }
}

TEST_F(SoundFontBank, SampleDataIsFollowedByFortySixZeros) {
    const auto top = Save();
    ASSERT_EQ(top.size(), 1u);
    const Chunk& sdta = top[0].children.at(1);
    ASSERT_EQ(sdta.children.size(), 1u);
    const Chunk& smpl = sdta.children[0];
    EXPECT_EQ(smpl.id, "smpl");
    const Chunk* shdr = Child(top[0].children.at(2), "shdr");
    ASSERT_TRUE(shdr);
    // One header per sample and the terminal record, 46 bytes each.
    ASSERT_EQ(shdr->body.size(), 46u * (frames.size() + 1));

    size_t expectedStart = 0;
    for (size_t s = 0; s < frames.size(); ++s) {
        const size_t rec = 46 * s;
        // Start and end count frames, not bytes, from the beginning of the smpl chunk, hence the
        // doubling where the body is read.
        const uint32_t start = Get32(shdr->body, rec + 20), end = Get32(shdr->body, rec + 24);
        EXPECT_EQ(start, expectedStart) << s;
        ASSERT_EQ(end - start, frames[s].size()) << s;
        ASSERT_LE((size_t(end) + 46) * 2, smpl.body.size());
        for (size_t i = 0; i < frames[s].size(); ++i)
            ASSERT_EQ(int16_t(Get16(smpl.body, (start + i) * 2)), frames[s][i]) << s << ":" << i;
        for (size_t i = 0; i < 46; ++i) ASSERT_EQ(Get16(smpl.body, (end + i) * 2), 0) << s;
        // The next sample begins right after the zeros. With 100, 73 and 57 frames the starts are
        // 0, 146 and 265, and the whole chunk has 368 frames or 736 bytes.
        expectedStart = end + 46;
    }
    EXPECT_EQ(smpl.body.size(), expectedStart * 2);
}

TEST_F(SoundFontBank, HydraChunksHaveRecordSizesCountsAndTerminals) {
    const auto top = Save();
    ASSERT_EQ(top.size(), 1u);
    const Chunk& pdta = top[0].children.at(2);
    // Makes sure that every expected chunk is there before the loop indexes them by position.
    ASSERT_EQ(pdta.children.size(), kPdtaRecords.size());
    // presets + 1, one zone per preset, instruments + 1, one zone per split.
    const std::map<std::string, size_t> counts = {
        {"phdr", 3}, {"pbag", 3}, {"pmod", 1},  {"pgen", 3}, {"inst", 3},
        {"ibag", 4}, {"imod", 1}, {"igen", 16}, {"shdr", 4},
    };
    for (size_t i = 0; i < kPdtaRecords.size(); ++i) {
        // The counts include the terminal record: igen has three splits with five generators each,
        // plus one, which makes 16; pgen has one instrument link per preset, plus one, which makes
        // 3.
        const auto& [id, recordSize] = kPdtaRecords[i];
        const Chunk& c = pdta.children[i];
        ASSERT_EQ(c.id, id);
        ASSERT_EQ(c.body.size() % recordSize, 0u) << id;
        EXPECT_EQ(c.body.size() / recordSize, counts.at(id)) << id;
        // Every terminal record is zero apart from its name and its indices.
        const std::vector<uint8_t> last(c.body.end() - long(recordSize), c.body.end());
        if (id == "phdr") {
            EXPECT_EQ(GetName(last, 0), "EOP");
        } else if (id == "inst") {
            EXPECT_EQ(GetName(last, 0), "EOI");
        } else if (id == "shdr") {
            EXPECT_EQ(GetName(last, 0), "EOS");
            EXPECT_EQ(std::vector<uint8_t>(last.begin() + 20, last.end()),
                      std::vector<uint8_t>(26, 0));
        } else if (id != "pbag" && id != "ibag") {
            EXPECT_EQ(last, std::vector<uint8_t>(recordSize, 0)) << id;
        }
    }
}

TEST_F(SoundFontBank, PresetsPointAtTheirInstrumentsInTheirBanks) {
    const auto top = Save();
    ASSERT_EQ(top.size(), 1u);
    const Chunk& pdta = top[0].children.at(2);
    const auto& phdr = Child(pdta, "phdr")->body;
    const auto& pbag = Child(pdta, "pbag")->body;
    const auto& pgen = Child(pdta, "pgen")->body;
    struct Row {
        std::string name;
        uint16_t preset, bank, instrument;
    };
    const Row rows[] = {{"Lead", 0, 0, 0}, {"Kit", 9, 128, 1}};
    for (int p = 0; p < 2; ++p) {
        const size_t rec = size_t(38 * p);
        EXPECT_EQ(GetName(phdr, rec), rows[p].name);
        EXPECT_EQ(Get16(phdr, rec + 20), rows[p].preset);
        EXPECT_EQ(Get16(phdr, rec + 22), rows[p].bank);
        // A preset stores only its first zone; the end is the first zone of the next record. This
        // also works for the last preset, because the EOP record follows it.
        const uint16_t bag = Get16(phdr, rec + 24), nextBag = Get16(phdr, rec + 38 + 24);
        ASSERT_EQ(nextBag, bag + 1);
        // A zone's generators are bounded in the same way, by the index in the bag record after
        // it. A bag record is 4 bytes: generator index, then modulator index.
        const uint16_t gen = Get16(pbag, bag * 4u), nextGen = Get16(pbag, nextBag * 4u);
        ASSERT_GT(nextGen, gen);
        EXPECT_EQ(Get16(pbag, bag * 4u + 2), 0) << "no modulators";
        // The instrument is the zone's last generator.
        const size_t lastGen = (nextGen - 1u) * 4u;
        EXPECT_EQ(Get16(pgen, lastGen), sfGenInstrument);
        EXPECT_EQ(Get16(pgen, lastGen + 2), rows[p].instrument);
    }
    EXPECT_EQ(Get16(phdr, 2 * 38 + 24), 2) << "EOP bag index";
    EXPECT_EQ(Get16(pbag, 2 * 4), 2) << "terminal bag generator index";
}

TEST_F(SoundFontBank, InstrumentZonesHoldRangeFirstAndSampleLast) {
    const auto top = Save();
    ASSERT_EQ(top.size(), 1u);
    const Chunk& pdta = top[0].children.at(2);
    const auto& inst = Child(pdta, "inst")->body;
    const auto& ibag = Child(pdta, "ibag")->body;
    const auto& igen = Child(pdta, "igen")->body;
    EXPECT_EQ(GetName(inst, 0), "Lead instrument with");  // cut to 20 characters
    EXPECT_EQ(GetName(inst, 22), "Kit");
    // Instrument records are 22 bytes with the first zone's index at offset 20, so the three reads
    // are at 20, 42 and 64. Lead has zones 0 and 1, Kit has zone 2, and EOI closes the list at 3.
    EXPECT_EQ(Get16(inst, 20), 0);
    EXPECT_EQ(Get16(inst, 42), 2);
    EXPECT_EQ(Get16(inst, 64), 3) << "EOI bag index";

    // Each zone byte for byte: range, the others in the order set, sample.
    const std::vector<std::vector<uint8_t>> zones = {
        Bytes()
            .u16(43)
            .u8(0)
            .u8(59)
            .u16(17)
            .u16(uint16_t(-500))
            .u16(56)
            .u16(0)
            .u16(38)
            .u16(8000)
            .u16(53)
            .u16(0)
            .data,
        Bytes()
            .u16(43)
            .u8(60)
            .u8(127)
            .u16(17)
            .u16(500)
            .u16(56)
            .u16(0)
            .u16(38)
            .u16(uint16_t(-7973))
            .u16(53)
            .u16(1)
            .data,
        Bytes()
            .u16(43)
            .u8(35)
            .u8(40)
            .u16(17)
            .u16(0)
            .u16(56)
            .u16(0)
            .u16(38)
            .u16(uint16_t(-7973))
            .u16(53)
            .u16(2)
            .data,
    };
    for (size_t z = 0; z < zones.size(); ++z) {
        // Both offsets are generator indices times the record size of 4. Zone 1 runs from
        // generator 5 to 10, which is bytes 20 to 40.
        const size_t from = Get16(ibag, z * 4) * 4u, to = Get16(ibag, z * 4 + 4) * 4u;
        ASSERT_LE(to, igen.size());
        EXPECT_EQ(std::vector<uint8_t>(igen.begin() + long(from), igen.begin() + long(to)),
                  zones[z])
            << "zone " << z;
    }
    // Three zones of five generators end at index 15, where igen's terminal record stands.
    EXPECT_EQ(Get16(ibag, 3 * 4), 15) << "terminal bag generator index";
}

TEST_F(SoundFontBank, SampleHeadersCarryRateRootKeyAndType) {
    const auto top = Save();
    ASSERT_EQ(top.size(), 1u);
    const auto& shdr = Child(top[0].children.at(2), "shdr")->body;
    struct Row {
        std::string name;
        uint32_t rate;
        uint8_t root;
    };
    const Row rows[] = {{"LeadLow", 44100, 48}, {"LeadHigh", 44100, 72}, {"Kick", 22050, 36}};
    for (size_t s = 0; s < 3; ++s) {
        // Offsets within a header: name 0, start 20, end 24, loop start 28, loop end 32, rate 36,
        // root key 40, pitch correction 41, link 42, type 44.
        const size_t rec = 46 * s;
        EXPECT_EQ(GetName(shdr, rec), rows[s].name);
        // Samples given no loop still carry loop points the format allows:
        // inside the sample, eight valid points from either edge.
        EXPECT_EQ(Get32(shdr, rec + 28), Get32(shdr, rec + 20) + 8);
        // For LeadLow, frames 0 to 100, the loop is stored as 8 to 92; for Kick, 265 to 322, it is
        // 273 to 314.
        EXPECT_EQ(Get32(shdr, rec + 32), Get32(shdr, rec + 24) - 8);
        EXPECT_EQ(Get32(shdr, rec + 36), rows[s].rate);
        EXPECT_EQ(shdr[rec + 40], rows[s].root);
        EXPECT_EQ(shdr[rec + 41], 0);
        EXPECT_EQ(Get16(shdr, rec + 42), 0) << "no link";
        EXPECT_EQ(Get16(shdr, rec + 44), 1) << "mono";
    }
}

// A loop given is stored as given (from the sample's start); a sample too
// short for the guard points keeps its loop points at its edges.
TEST_F(SoundFontBank, GivenLoopsAreKeptAndShortSamplesLoopAtTheirEdges) {
    const uint32_t loopStart = 20, loopEnd = 70;
    ASSERT_EQ(sfSmplSetData(bank, samples[0], sfSmplLoopStart, &loopStart), sfOk);
    ASSERT_EQ(sfSmplSetData(bank, samples[0], sfSmplLoopEnd, &loopEnd), sfOk);
    SfHandle tiny;
    ASSERT_EQ(sfSmplNew(bank, "Tiny", &tiny), sfOk);
    // With 40 frames, eight guard points at either end would leave just 24 for the loop, so the
    // whole sample is expected as the loop instead.
    const std::vector<int16_t> tinyFrames = Shaped(40, 1, 0);
    const SfSampleData data{tinyFrames.data(), uint32_t(tinyFrames.size())};
    ASSERT_EQ(sfSmplSetData(bank, tiny, sfSmplData, &data), sfOk);
    const auto top = Save();
    ASSERT_EQ(top.size(), 1u);
    const auto& shdr = Child(top[0].children.at(2), "shdr")->body;
    // Loop points are given relative to the sample but stored as positions in the smpl chunk, so
    // the sample's start is added to them.
    EXPECT_EQ(Get32(shdr, 28), Get32(shdr, 20) + loopStart);
    EXPECT_EQ(Get32(shdr, 32), Get32(shdr, 20) + loopEnd);
    // The new sample comes after the fixture's three, so its header is the fourth record.
    const size_t rec = 46 * 3;
    ASSERT_EQ(GetName(shdr, rec), "Tiny");
    EXPECT_EQ(Get32(shdr, rec + 28), Get32(shdr, rec + 20));
    EXPECT_EQ(Get32(shdr, rec + 32), Get32(shdr, rec + 24));
}

TEST_F(SoundFontBank, SettingAGeneratorAgainReplacesIt) {
    const SfGenRecord pan{sfGenPan, 123};
    ASSERT_EQ(sfSplitSetGen(splits[0], &pan), sfOk);
    const auto top = Save();
    ASSERT_EQ(top.size(), 1u);
    const auto& igen = Child(top[0].children.at(2), "igen")->body;
    // Still 16 records, so the new pan took the old one's place and was not appended. It also
    // keeps its position: second in the zone, after the key range, at byte 4.
    EXPECT_EQ(igen.size(), 16u * 4);
    EXPECT_EQ(Get16(igen, 4), sfGenPan);
    EXPECT_EQ(Get16(igen, 6), 123);
}

TEST_F(SoundFontBank, RefusedCallsChangeNothing) {
    // A second bank supplies handles that are valid in themselves but foreign to the fixture's
    // bank.
    SfHandle other = 0, otherInstrument = 0, out = 0;
    ASSERT_EQ(sfNew(&other), sfOk);
    ASSERT_EQ(sfInstrNew(other, "Other", 0, &otherInstrument), sfOk);
    // The first range has its low key above its high key; the second goes to key 128, one past the
    // highest MIDI key.
    const SfGenRecord badRanges[] = {{sfGenKeyRange, 60 | 59 << 8}, {sfGenKeyRange, 0 | 128 << 8}};
    for (const SfGenRecord& r : badRanges)
        EXPECT_EQ(sfSplitSetKeyRange(splits[0], &r), sfErrBadArgument);
    // The instrument and sample links are not set by hand on a split, and the key range has a call
    // of its own. The remaining numbers are refused as generators as well.
    const SfGenRecord notOnASplit[] = {
        {sfGenInstrument, 0}, {sfGenSampleId, 0}, {sfGenKeyRange, 0}, {14, 0}, {60, 0}, {999, 0}};
    for (const SfGenRecord& g : notOnASplit)
        EXPECT_EQ(sfSplitSetGen(splits[0], &g), sfErrBadGenerator) << g.generator;
    const SfGenRecord pan{sfGenPan, 1};
    EXPECT_EQ(sfSplitSetKeyRange(splits[0], &pan), sfErrBadGenerator);

    // Handles of the wrong kind or of another bank.
    EXPECT_EQ(sfSplitNew(lead, lead, &out), sfErrBadHandle);
    EXPECT_EQ(sfSplitSetGen(lead, &pan), sfErrBadHandle);
    EXPECT_EQ(sfPresetNew(bank, "X", 0, 5, otherInstrument, &out), sfErrBadHandle);
    EXPECT_EQ(sfPresetNew(bank, "X", 0, 5, leadPreset, &out), sfErrBadHandle);
    EXPECT_EQ(sfInstrNew(lead, "X", 0, &out), sfErrBadHandle);
    EXPECT_EQ(sfSetINFO(bank, 99, "x"), sfErrBadItem);
    const uint32_t wrongVersion = 0x00030000;
    EXPECT_EQ(sfSetINFO(bank, sfInfoVersion, &wrongVersion), sfErrBadArgument);
    const uint8_t badRoot = 128;
    const uint32_t noRate = 0;
    EXPECT_EQ(sfSmplSetData(bank, samples[0], sfSmplRootKey, &badRoot), sfErrBadArgument);
    EXPECT_EQ(sfSmplSetData(bank, samples[0], sfSmplRate, &noRate), sfErrBadArgument);
    EXPECT_EQ(sfSmplSetData(bank, samples[0], 99, &noRate), sfErrBadItem);
    // The value is out of range here too, yet the handle error is expected: the handle is checked
    // before the value.
    EXPECT_EQ(sfSmplSetData(bank, splits[0], sfSmplRootKey, &badRoot), sfErrBadHandle);
    EXPECT_EQ(sfSmplSetData(other, samples[0], sfSmplRootKey, &badRoot), sfErrBadHandle);

    // Preset numbers.
    EXPECT_EQ(sfPresetNew(bank, "Again", 128, 9, lead, &out), sfErrDuplicate);
    EXPECT_EQ(sfPresetNew(bank, "X", 129, 0, lead, &out), sfErrBadArgument);
    EXPECT_EQ(sfPresetNew(bank, "X", 0, 128, lead, &out), sfErrBadArgument);

    // A released bank's handles are gone.
    ASSERT_EQ(sfRelease(other), sfOk);
    EXPECT_EQ(sfInstrNew(other, "X", 0, &out), sfErrBadHandle);
    EXPECT_EQ(sfSplitNew(otherInstrument, otherInstrument, &out), sfErrBadHandle);
    EXPECT_EQ(sfRelease(other), sfErrBadHandle);

    // The bank is as it was.
    const auto top = Save();
    ASSERT_EQ(top.size(), 1u);
    const Chunk& pdta = top[0].children.at(2);
    // Two presets plus the terminal and the same 16 generators as after the set-up, so none of the
    // refused calls left a record behind.
    EXPECT_EQ(Child(pdta, "phdr")->body.size(), 3u * 38);
    EXPECT_EQ(Child(pdta, "igen")->body.size(), 16u * 4);
}

TEST_F(SoundFontBank, FailedSaveLeavesTheOldFile) {
    const fs::path out = folder.path / "bank.sf2";
    const std::vector<uint8_t> old = Bytes().text("old bank bytes").data;
    WriteFileBytes(out, old);
    SfHandle empty;
    // A sample that was created but given no frames makes the bank impossible to save.
    ASSERT_EQ(sfSmplNew(bank, "NoData", &empty), sfOk);
    EXPECT_EQ(sfSave(bank, out.c_str()), sfErrNoSampleData);
    EXPECT_EQ(ReadFileBytes(out), old);
    // The folder is missing as well, but the sample error is expected, so the contents are checked
    // before a file is opened. The test below gets the file error for the same path with an empty
    // bank.
    EXPECT_EQ(sfSave(bank, (folder.path / "missing" / "bank.sf2").c_str()), sfErrNoSampleData);
    // Nothing beside it either.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path)) ++entries;
    // A third entry would be a partly written or temporary file left over from the failed save.
    EXPECT_EQ(entries, 2u) << "kick.wav and bank.sf2 only";
}

TEST(SoundFontWriter, SaveIntoAMissingFolderFails) {
    TempFolder folder;
    SfHandle bank;
    ASSERT_EQ(sfNew(&bank), sfOk);
    EXPECT_EQ(sfSave(bank, (folder.path / "missing" / "bank.sf2").c_str()), sfErrFileOpen);
    EXPECT_EQ(sfRelease(bank), sfOk);
}

// ---- wave files from outside ----

struct WaveCase {
    const char* what;
    std::vector<uint8_t> bytes;
    int expected;
};

// Works on its own copy, so `good` stays intact for the other cases. The sizes used are shorter
// than the file; a longer one would add zeros.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Overwrites four bytes with `v`, low byte first. `at + 4` must lie within the bytes, as the index
// is not checked.
std::vector<uint8_t> Patched32(std::vector<uint8_t> bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    return bytes;
}

TEST(SoundFontWaveImport, HostileOrForeignFilesAreRefused) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // Six frames make 12 bytes of data, so the good file is 72 bytes long.
    const std::vector<int16_t> ramp = {100, -200, 300, -400, 500, -600};
    const std::vector<uint8_t> good = WaveFile(ramp, 44100).data;
    // Offsets in the good file: fmt body 20, LIST 38, data header 52, frames 60.
    const size_t dataSize = 56;
    // Each entry changes a good file in one respect where it can. For "no data chunk" the file
    // ends at byte 52, just before the data header, and the RIFF size is set to 52 - 8 = 44 to
    // match, so the missing chunk is the only fault. Mono 16-bit is what the import takes; other
    // well-formed layouts get the unsupported error instead of the bad-file one.
    const std::vector<WaveCase> cases = {
        {"empty", {}, sfErrBadWave},
        {"header cut", Cut(good, 10), sfErrBadWave},
        {"not RIFF", Patched32(good, 0, 0x58464952), sfErrBadWave},
        {"not WAVE", Patched32(good, 8, 0x45564157 ^ 1), sfErrBadWave},
        {"data runs past the end", Cut(good, good.size() - 2), sfErrBadWave},
        {"data size huge", Patched32(good, dataSize, 0xFFFFFFF0u), sfErrBadWave},
        {"format chunk too short", Patched32(good, 16, 8), sfErrBadWave},
        {"no data chunk", Cut(Patched32(good, 4, 44), 52), sfErrBadWave},
        {"format chunk size past the end", Patched32(good, 16, 0x7FFFFFFF), sfErrBadWave},
        {"stereo", WaveFile(ramp, 44100, 2).data, sfErrUnsupportedWave},
        {"8-bit", WaveFile(ramp, 44100, 1, 8).data, sfErrUnsupportedWave},
        {"rate zero", Patched32(good, 24, 0), sfErrBadWave},
    };
    SfHandle bank;
    ASSERT_EQ(sfNew(&bank), sfOk);
    for (const WaveCase& c : cases) {
        const fs::path path = folder.path / "in.wav";
        WriteFileBytes(path, c.bytes);
        // The 77 is a marker: a refused import must leave the caller's handle variable untouched.
        SfHandle sample = 77;
        EXPECT_EQ(sfImportSmplWave(path.c_str(), bank, "S", &sample), c.expected) << c.what;
        EXPECT_EQ(sample, 77u) << c.what;
    }
    // Without a place for the handle the call fails on its arguments, even though the file is
    // missing too, so the arguments are checked before the file is opened.
    EXPECT_EQ(sfImportSmplWave((folder.path / "absent.wav").c_str(), bank, "S", nullptr),
              sfErrBadArgument);
    SfHandle sample;
    EXPECT_EQ(sfImportSmplWave((folder.path / "absent.wav").c_str(), bank, "S", &sample),
              sfErrFileOpen);

    // A RIFF size larger than the file stops the walk at the file's end.
    const fs::path path = folder.path / "in.wav";
    WriteFileBytes(path, Patched32(good, 4, 0x10000000));
    ASSERT_EQ(sfImportSmplWave(path.c_str(), bank, "S", &sample), sfOk);

    // Only the one good sample reached the bank.
    const fs::path out = folder.path / "bank.sf2";
    ASSERT_EQ(sfSave(bank, out.c_str()), sfOk);
    const std::vector<uint8_t> bytes = ReadFileBytes(out);
    const auto top = ReadChunks(bytes, 0, bytes.size());
    ASSERT_EQ(top.size(), 1u);
    const Chunk& smpl = top[0].children.at(1).children.at(0);
    // Six frames and 46 zeros, 104 bytes in all. Frames from a refused file would make the chunk
    // longer.
    ASSERT_EQ(smpl.body.size(), (ramp.size() + 46) * 2);
    for (size_t i = 0; i < ramp.size(); ++i) EXPECT_EQ(int16_t(Get16(smpl.body, i * 2)), ramp[i]);
    EXPECT_EQ(sfRelease(bank), sfOk);
}

// ---- a synthesiser no one here wrote ----

bool HaveProgram(const char* name) {
    // The shell's `command -v` exits with 0 when it finds the program. The name goes into the
    // command as it stands, so it has to be a plain word.
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// One note each on the lead (channel 0), the pad (channel 1) and the kit (channel 9).
std::vector<uint8_t> TwoNoteMidi() {
    Bytes track;
    // Program = channel, as the exported MIDI file sets them up.
    track.raw({0x00, 0xC0, 0, 0x00, 0xC1, 1, 0x00, 0xC9, 9});
    track.raw({0x00, 0x90, 48, 100, 0x00, 0x91, 60, 100, 0x00, 0x99, 36, 100});
    // The first wait, 0x83 0x60, is a variable-length number: 3 * 128 + 96 = 480 ticks. The other
    // two notes end at the same moment, with a wait of 0.
    track.raw({0x83, 0x60, 0x80, 48, 0, 0x00, 0x81, 60, 0, 0x00, 0x89, 36, 0});
    track.raw({0x00, 0xFF, 0x2F, 0x00});
    Bytes file;
    // A header of 6 bytes: format 0, one track, and 0x01E0 = 480 ticks per quarter note. The notes
    // thus last one quarter, half a second at MIDI's default tempo.
    file.text("MThd").raw({0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0});
    // The length's upper three bytes are fixed at 0, so the track must stay below 256 bytes; it
    // has 38.
    file.text("MTrk").raw({0, 0, 0, uint8_t(track.data.size())});
    file.data.insert(file.data.end(), track.data.begin(), track.data.end());
    return file.data;
}

TEST_F(SoundFontBank, SynthesiserLoadsAndPlaysTheBank) {
    if (!HaveProgram("fluidsynth")) GTEST_SKIP() << "fluidsynth is not installed";
    // A pad long enough to be heard beside the fixture's short samples.
    SfHandle padSample, pad, padSplit, padPreset;
    ASSERT_EQ(sfSmplNew(bank, "Pad", &padSample), sfOk);
    const std::vector<int16_t> padFrames = Shaped(22050, 200, 0);
    const SfSampleData data{padFrames.data(), uint32_t(padFrames.size())};
    ASSERT_EQ(sfSmplSetData(bank, padSample, sfSmplData, &data), sfOk);
    ASSERT_EQ(sfInstrNew(bank, "Pad", 0, &pad), sfOk);
    // No key range is set, so the split answers to all keys by the format's default, including
    // note 60 of the MIDI file.
    ASSERT_EQ(sfSplitNew(pad, padSample, &padSplit), sfOk);
    // Program 1 in bank 0, which the MIDI file selects on channel 1. Without this preset that
    // channel would find nothing to play.
    ASSERT_EQ(sfPresetNew(bank, "Pad", 0, 1, pad, &padPreset), sfOk);

    const fs::path sf2 = folder.path / "bank.sf2";
    ASSERT_EQ(sfSave(bank, sf2.c_str()), sfOk);
    const fs::path mid = folder.path / "notes.mid";
    WriteFileBytes(mid, TwoNoteMidi());
    const fs::path raw = folder.path / "out.raw";
    const fs::path log = folder.path / "log.txt";
    // The paths are the test's own temporary folder; quoted all the same.
    const std::string command = "fluidsynth -ni -T raw -F '" + raw.string() + "' -r 44100 '" +
                                sf2.string() + "' '" + mid.string() + "' >'" + log.string() +
                                "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The exit status alone does not show whether the bank was accepted, so the log is searched
    // for complaints as well.
    const std::vector<uint8_t> logBytes = ReadFileBytes(log);
    std::string text(logBytes.begin(), logBytes.end());
    // The synthesiser selects bank 128 program 0 on the percussion channel before
    // any program change; this bank has no preset there, and the file never asks.
    const std::string defaultDrums = "No preset found on channel 9 [bank=128 prog=0]";
    // Removes each occurrence of that one message, so the search below for "No preset found"
    // reacts only to other channels or programs.
    for (size_t at; (at = text.find(defaultDrums)) != std::string::npos;)
        text.erase(at, defaultDrums.size());
    for (const char* complaint : {"Failed to load", "error:", "No preset found"})
        EXPECT_EQ(text.find(complaint), std::string::npos) << complaint << "\n" << text;
    const std::vector<uint8_t> audio = ReadFileBytes(raw);
    ASSERT_GT(audio.size(), 1000u) << text;
    size_t loud = 0;
    // Steps through the output as 16-bit words, low byte first, and stops before a lone last byte.
    // Counting words above 200 in size tells sounding notes from silence or faint noise.
    for (size_t i = 0; i + 1 < audio.size(); i += 2)
        if (std::abs(int16_t(Get16(audio, i))) > 200) ++loud;
    EXPECT_GT(loud, 5000u) << "the notes sound";
}

}  // namespace
}  // namespace korvan
