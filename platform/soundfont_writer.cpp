/*
 * Builds SoundFont 2 banks in memory through handle-based calls and saves each as one RIFF file. A
 * process-wide Registry, guarded by one mutex, owns the banks and maps handles to entries that
 * name a bank, a kind and an index. Callers make a bank, add samples and instruments, join them
 * with splits and give instruments preset numbers; sfSave then runs CheckBank and BuildFile and
 * writes the bytes. Indices stay valid because objects are only appended until sfRelease drops the
 * whole bank. Sample data and loop points may be set in either order, since they are compared only
 * when saving.
 */
#include "platform/soundfont_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/byte_order.h"
#include "platform/mixer.h"

namespace korvan {

namespace {

// Every sample in the smpl chunk is followed by this many zero frames, so
// that a synthesiser's interpolation past the end reads silence.
constexpr uint32_t kSampleTailFrames = 46;
// The format's smallest loop and the valid points it wants on either side.
constexpr uint32_t kLoopGuardFrames = 8;
// With the guards this makes 8 + 32 + 8 = 48 frames the shortest sample that LoopOf gives an inner
// loop.
constexpr uint32_t kMinLoopFrames = 32;
constexpr uint8_t kDefaultRootKey = 60;
// Text items hold at most this many characters before their terminating zero.
constexpr size_t kInfoTextMax = 255;
constexpr size_t kCommentTextMax = 65535;
// Bag and generator indices are 16-bit in the stored records.
constexpr size_t kMaxIndex = 0xFFFF;

struct Sample {
    std::string name;
    // Unset until data is given, which CheckBank refuses; an empty vector is data of zero length
    // and passes.
    std::optional<std::vector<int16_t>> frames;
    uint32_t rate = kMixerRate;
    // Loop points count from this sample's own first frame; WritePdta adds the sample's start
    // within the smpl chunk.
    std::optional<uint32_t> loopStart;
    std::optional<uint32_t> loopEnd;
    uint8_t rootKey = kDefaultRootKey;
    int8_t correction = 0;
};

// One zone of an instrument. The ranges and the sample sit outside gens because WritePdta has to
// put them at fixed places in the zone.
struct Split {
    uint32_t sample;  // index in the bank's samples
    std::optional<uint16_t> keyRange;
    std::optional<uint16_t> velRange;
    std::vector<SfGenRecord> gens;  // in the order first set
};

struct Instrument {
    std::string name;
    std::vector<Split> splits;
};

struct Preset {
    std::string name;
    uint16_t bank;
    uint16_t preset;
    uint32_t instrument;  // index in the bank's instruments
};

struct Bank {
    std::map<int, std::vector<uint8_t>> info;  // item -> stored bytes (unpadded)
    std::vector<Sample> samples;
    std::vector<Instrument> instruments;
    std::vector<Preset> presets;
};

enum class Kind { bank, sample, instrument, split, preset };

struct Entry {
    Kind kind;
    // For a bank's entry this is its own handle, so sfRelease can remove it with the rest by one
    // comparison.
    SfHandle bank;
    // Position in the owning bank's vector. Removing a single element there would make the entries
    // after it name the wrong object.
    uint32_t index;  // sample, instrument or preset index
    uint32_t sub;    // split index within the instrument
};

struct Registry {
    std::mutex lock;
    std::map<SfHandle, std::unique_ptr<Bank>> banks;
    std::map<SfHandle, Entry> entries;
    SfHandle next = 1;

    SfHandle Add(const Entry& entry) {
        // Handles are never reused, so a stale one cannot name a new object.
        if (next == 0) throw std::bad_alloc();
        const SfHandle handle = next++;
        entries.emplace(handle, entry);
        return handle;
    }
    // The kind must match too, so a sample handle passed where an instrument is wanted is refused
    // like an unknown one. The caller holds the lock.
    const Entry* Find(SfHandle handle, Kind kind) const {
        auto it = entries.find(handle);
        if (it == entries.end() || it->second.kind != kind) return nullptr;
        return &it->second;
    }
    Bank* FindBank(SfHandle handle) {
        if (!Find(handle, Kind::bank)) return nullptr;
        return banks.at(handle).get();
    }
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

std::string CutName(const char* name) {
    std::string s(name);
    if (s.size() > size_t(sfNameLength)) s.resize(sfNameLength);
    return s;
}

bool IsSplitGenerator(uint16_t g) {
    // Generators that may stand in an instrument zone, apart from the ranges
    // and the sample, which have their own places; the gaps are unused numbers.
    if (g <= 13) return true;
    if (g == 15 || g == 16 || g == 17) return true;
    if (g >= 21 && g <= 40) return true;
    // 41 is left out as the instrument link of preset zones, and 43 and 44 as the key and velocity
    // ranges, which sfSplitSetKeyRange takes.
    if (g >= 45 && g <= 48) return true;
    if (g >= 50 && g <= 52) return true;
    // 53, the sample link, is left out because WritePdta writes it from Split::sample.
    return g == 54 || g == 56 || g == 57 || g == 58;
}

// The loop points of a sample that was given none: inside the sample, as the
// format asks of every sample, with its guard points on either side when the
// sample is long enough to have them. A zone plays them only when its sample
// mode asks for a loop, which a one-shot sample's does not.
std::pair<uint32_t, uint32_t> LoopOf(const Sample& s) {
    // Needs a sample that CheckBank has passed: frames must be set, and the size limit there keeps
    // the count within 32 bits.
    const uint32_t count = uint32_t(s.frames->size());
    // With one point given, the other becomes the sample's start or end, the same defaults
    // CheckBank tested.
    if (s.loopStart || s.loopEnd) return {s.loopStart.value_or(0), s.loopEnd.value_or(count)};
    // 100 frames give a loop from 8 to 92 and 48 give 8 to 40; 47 are too few, so the loop is the
    // whole sample, 0 to 47.
    if (count < 2 * kLoopGuardFrames + kMinLoopFrames) return {0, count};
    return {kLoopGuardFrames, count - kLoopGuardFrames};
}

// The low byte is the start of the range and the high byte its end: 0x483C is 60 to 72, while
// 0x3C48 is refused as reversed.
bool IsValidRange(uint16_t amount) {
    const uint8_t low = uint8_t(amount & 0xFF), high = uint8_t(amount >> 8);
    return low <= high && high <= 127;
}

// ---- stored form ----

class ByteWriter {
  public:
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) { AppendLe16(bytes, v); }
    void U32(uint32_t v) { AppendLe32(bytes, v); }
    void Tag(const char* tag) { bytes.insert(bytes.end(), tag, tag + 4); }
    // Short names are filled up with zeros, since the records that hold them have a fixed size.
    void Name(const std::string& name) {
        char field[sfNameLength] = {};
        std::memcpy(field, name.data(), std::min(name.size(), size_t(sfNameLength)));
        bytes.insert(bytes.end(), field, field + sfNameLength);
    }
    void Raw(const std::vector<uint8_t>& data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    size_t Size() const { return bytes.size(); }
    // A chunk's size is patched in once its body is written.
    size_t BeginChunk(const char* tag) {
        Tag(tag);
        U32(0);
        // The body's start serves as the chunk's token for EndChunk: the size field lies in the
        // four bytes before it.
        return bytes.size();
    }
    void EndChunk(size_t bodyStart) {
        // The padding byte counts in the size: a 3-byte text is stored as 4 bytes with size 4.
        // Nested chunks have to be ended from the inside out, as a size reaches to the current end
        // of the buffer.
        if (bytes.size() & 1) U8(0);
        Patch32(bodyStart - 4, uint32_t(bytes.size() - bodyStart));
    }
    void Patch32(size_t at, uint32_t v) { PutLe32(&bytes[at], v); }
    std::vector<uint8_t> bytes;
};

void WriteInfoChunk(ByteWriter& out, const char* tag, const std::vector<uint8_t>& data) {
    const size_t body = out.BeginChunk(tag);
    out.Raw(data);
    out.EndChunk(body);  // texts are stored with their zero and padded to even
}

// Cuts before adding the zero, so the longest text takes maxChars + 1 bytes and an empty one is a
// single zero.
std::vector<uint8_t> TextBytes(const char* text, size_t maxChars) {
    std::string s(text);
    if (s.size() > maxChars) s.resize(maxChars);
    std::vector<uint8_t> bytes(s.begin(), s.end());
    bytes.push_back(0);
    return bytes;
}

// The major number comes first, each half in little-endian order: 0x00020001 gives 02 00 01 00,
// where one 32-bit value would give 01 00 02 00.
std::vector<uint8_t> VersionBytes(uint32_t value) {
    ByteWriter w;
    w.U16(uint16_t(value >> 16));
    w.U16(uint16_t(value));
    return w.bytes;
}

// Checks what only a whole bank can show, before anything is written.
int CheckBank(const Bank& bank) {
    // Summed in 64 bits so that a total past the 32-bit limit is seen below instead of wrapping.
    uint64_t smplBytes = 0;
    for (const Sample& s : bank.samples) {
        if (!s.frames) return sfErrNoSampleData;
        const uint64_t count = s.frames->size();
        const uint64_t loopEnd = s.loopEnd.value_or(count);
        const uint64_t loopStart = s.loopStart.value_or(0);
        if (loopEnd > count || loopStart > loopEnd) return sfErrBadArgument;
        smplBytes += (count + kSampleTailFrames) * 2;
    }
    size_t igens = 0, ibags = 0;
    for (const Instrument& inst : bank.instruments) {
        ibags += inst.splits.size();
        // Counts one generator for the sample and one for each range that is set. This has to
        // match what WritePdta writes per zone, or the total checked here would differ from the
        // indices stored there.
        for (const Split& split : inst.splits)
            igens += split.gens.size() + 1 + (split.keyRange ? 1 : 0) + (split.velRange ? 1 : 0);
    }
    // The closing phdr, inst and ibag records store the totals themselves in 16 bits, so 65535
    // still fits while 65536 would wrap to 0.
    if (ibags > kMaxIndex || igens > kMaxIndex || bank.presets.size() > kMaxIndex ||
        bank.instruments.size() > kMaxIndex || bank.samples.size() > kMaxIndex)
        return sfErrTooLarge;
    // Far more than the descriptive chunks can take; what matters is the smpl size.
    if (smplBytes > 0xFFFFFFFFull - 0x1000000ull) return sfErrTooLarge;
    return sfOk;
}

// Writes the nine tables in the order the format fixes. A record stores only where its zones or
// generators begin; they end where those of the next record begin, so each table closes with one
// extra record.
void WritePdta(ByteWriter& out, const Bank& bank) {
    const size_t list = out.BeginChunk("LIST");
    out.Tag("pdta");

    // Presets: one zone each, holding only the instrument.
    size_t body = out.BeginChunk("phdr");
    // Preset, bag and generator numbers coincide, as each preset has one zone with one generator:
    // preset 1 uses bag 1, which uses generator 1.
    for (size_t i = 0; i < bank.presets.size(); ++i) {
        const Preset& p = bank.presets[i];
        out.Name(p.name);
        out.U16(p.preset);
        out.U16(p.bank);
        out.U16(uint16_t(i));  // bag index
        out.U32(0);            // library, genre, morphology: reserved
        out.U32(0);
        out.U32(0);
    }
    out.Name("EOP");
    out.U16(0);
    out.U16(0);
    // With two presets this index is 2, which ends the zone list of preset 1.
    out.U16(uint16_t(bank.presets.size()));
    out.U32(0);
    out.U32(0);
    out.U32(0);
    out.EndChunk(body);

    body = out.BeginChunk("pbag");
    for (size_t i = 0; i <= bank.presets.size(); ++i) {
        out.U16(uint16_t(i));  // one generator per zone
        out.U16(0);            // no modulators
    }
    out.EndChunk(body);

    body = out.BeginChunk("pmod");
    // One all-zero modulator record of 10 bytes closes a list that is otherwise empty.
    for (int i = 0; i < 10; ++i) out.U8(0);
    out.EndChunk(body);

    body = out.BeginChunk("pgen");
    for (const Preset& p : bank.presets) {
        out.U16(sfGenInstrument);
        out.U16(uint16_t(p.instrument));
    }
    out.U32(0);
    out.EndChunk(body);

    // Instruments: one zone per split.
    body = out.BeginChunk("inst");
    // Two instruments with 2 and 3 splits get bag indices 0 and 2, and the closing record gets 5.
    size_t bagIndex = 0;
    for (const Instrument& inst : bank.instruments) {
        out.Name(inst.name);
        out.U16(uint16_t(bagIndex));
        bagIndex += inst.splits.size();
    }
    out.Name("EOI");
    out.U16(uint16_t(bagIndex));
    out.EndChunk(body);

    body = out.BeginChunk("ibag");
    // Has to run in step with the igen loop below: a split with a key range and two other
    // generators advances it by 2 + 1 + 1 = 4.
    size_t genIndex = 0;
    for (const Instrument& inst : bank.instruments) {
        for (const Split& split : inst.splits) {
            out.U16(uint16_t(genIndex));
            out.U16(0);
            genIndex += split.gens.size() + 1 + (split.keyRange ? 1 : 0) + (split.velRange ? 1 : 0);
        }
    }
    out.U16(uint16_t(genIndex));
    out.U16(0);
    out.EndChunk(body);

    body = out.BeginChunk("imod");
    for (int i = 0; i < 10; ++i) out.U8(0);
    out.EndChunk(body);

    // The format wants the key range first, the velocity range next and the
    // sample last in a zone.
    body = out.BeginChunk("igen");
    for (const Instrument& inst : bank.instruments) {
        for (const Split& split : inst.splits) {
            if (split.keyRange) {
                out.U16(sfGenKeyRange);
                out.U16(*split.keyRange);
            }
            if (split.velRange) {
                out.U16(sfGenVelRange);
                out.U16(*split.velRange);
            }
            for (const SfGenRecord& g : split.gens) {
                out.U16(g.generator);
                out.U16(g.amount);
            }
            out.U16(sfGenSampleId);
            out.U16(uint16_t(split.sample));
        }
    }
    out.U32(0);
    out.EndChunk(body);

    body = out.BeginChunk("shdr");
    // Counts frames from the beginning of smpl, in the same order and with the same tail as
    // BuildFile writes them. A first sample of 100 frames spans 0 to 100, and the second starts at
    // 146.
    uint32_t start = 0;
    for (const Sample& s : bank.samples) {
        const uint32_t count = uint32_t(s.frames->size());
        out.Name(s.name);
        out.U32(start);
        out.U32(start + count);
        const auto [loopStart, loopEnd] = LoopOf(s);
        out.U32(start + loopStart);
        out.U32(start + loopEnd);
        out.U32(s.rate);
        out.U8(s.rootKey);
        out.U8(uint8_t(s.correction));
        out.U16(0);  // no linked sample
        out.U16(1);  // mono sample
        start += count + kSampleTailFrames;
    }
    out.Name("EOS");
    // Fills the closing record up to the 46 bytes that each sample header takes; this 46 is a
    // record size, not the tail length.
    for (int i = 0; i < 46 - sfNameLength; ++i) out.U8(0);
    out.EndChunk(body);

    out.EndChunk(list);
}

// Call only after CheckBank has passed the bank: frames are read here without a test, and chunk
// sizes are stored in 32 bits.
std::vector<uint8_t> BuildFile(const Bank& bank) {
    ByteWriter out;
    const size_t riff = out.BeginChunk("RIFF");
    out.Tag("sfbk");

    const size_t info = out.BeginChunk("LIST");
    out.Tag("INFO");
    // ifil, isng and INAM are required and come first; the layout written is 2.01.
    std::vector<uint8_t> version = VersionBytes(0x00020001);
    auto it = bank.info.find(sfInfoVersion);
    if (it != bank.info.end()) version = it->second;
    WriteInfoChunk(out, "ifil", version);
    it = bank.info.find(sfInfoSoundEngine);
    WriteInfoChunk(out, "isng", it != bank.info.end() ? it->second : TextBytes("EMU8000", 255));
    it = bank.info.find(sfInfoName);
    WriteInfoChunk(out, "INAM", it != bank.info.end() ? it->second : TextBytes("Untitled", 255));
    static const std::pair<int, const char*> optional[] = {
        {sfInfoRomName, "irom"},   {sfInfoRomVersion, "iver"}, {sfInfoDate, "ICRD"},
        {sfInfoEngineers, "IENG"}, {sfInfoProduct, "IPRD"},    {sfInfoCopyright, "ICOP"},
        {sfInfoComment, "ICMT"},   {sfInfoSoftware, "ISFT"},
    };
    // Written in the order of this table, whichever order they were set in; items that were not
    // set are left out.
    for (const auto& [item, tag] : optional) {
        it = bank.info.find(item);
        if (it != bank.info.end()) WriteInfoChunk(out, tag, it->second);
    }
    out.EndChunk(info);

    const size_t sdta = out.BeginChunk("LIST");
    out.Tag("sdta");
    size_t smplBytes = 0;
    for (const Sample& s : bank.samples) smplBytes += (s.frames->size() + kSampleTailFrames) * 2;
    // Sets aside room for the samples at once, so that appending them frame by frame does not keep
    // moving a growing buffer.
    out.bytes.reserve(out.Size() + smplBytes + 8 + 4096);
    const size_t smpl = out.BeginChunk("smpl");
    for (const Sample& s : bank.samples) {
        for (int16_t v : *s.frames) out.U16(uint16_t(v));
        for (uint32_t i = 0; i < kSampleTailFrames; ++i) out.U16(0);
    }
    out.EndChunk(smpl);
    out.EndChunk(sdta);

    WritePdta(out, bank);
    out.EndChunk(riff);
    // A plain return would copy a member of a local object, here the whole file image, so the move
    // is spelled out.
    return std::move(out.bytes);
}

// One write may take only part of the data, so the loop goes on from where it stopped; a call
// interrupted by a signal is repeated.
bool WriteAll(int fd, const uint8_t* data, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        count -= size_t(n);
    }
    return true;
}

// ---- wave reading (outside input: every size is checked against the file) ----

bool ReadAt(int fd, uint64_t offset, void* out, size_t count) {
    uint8_t* p = static_cast<uint8_t*>(out);
    while (count > 0) {
        const ssize_t n = ::pread(fd, p, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        // Reaching the end of the file early is a failure too, so a true result means that the
        // whole buffer was filled.
        if (n <= 0) return false;
        p += n;
        offset += uint64_t(n);
        count -= size_t(n);
    }
    return true;
}

struct WaveData {
    uint32_t rate = 0;
    std::vector<int16_t> frames;
};

// Walks the chunks and takes the first "fmt " and the first "data", in either order; the bodies of
// others are skipped unread. Only 16-bit mono PCM is accepted.
int ReadWave(int fd, WaveData& wave) {
    struct stat st;
    if (fstat(fd, &st) != 0) return sfErrFileRead;
    const uint64_t fileSize = uint64_t(st.st_size);
    uint8_t header[12];
    if (fileSize < sizeof header) return sfErrBadWave;
    if (!ReadAt(fd, 0, header, sizeof header)) return sfErrFileRead;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return sfErrBadWave;
    // The walk ends at the RIFF form's end or the file's, whichever comes first.
    const uint64_t end = std::min<uint64_t>(fileSize, uint64_t(GetLe32(header + 4)) + 8);

    bool haveFormat = false;
    uint16_t formatTag = 0, channels = 0, bits = 0;
    std::optional<uint64_t> dataOffset;
    uint32_t dataSize = 0;
    uint64_t pos = 12;
    while (pos + 8 <= end) {
        uint8_t chunk[8];
        if (!ReadAt(fd, pos, chunk, sizeof chunk)) return sfErrFileRead;
        const uint32_t size = GetLe32(chunk + 4);
        const uint64_t bodyStart = pos + 8;
        // The loop condition keeps end - bodyStart from going below zero. A chunk that claims 5000
        // bytes with 100 left is refused, which also bounds the allocations below by the file's
        // size.
        if (size > end - bodyStart) return sfErrBadWave;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
            if (size < 16) return sfErrBadWave;
            uint8_t fmt[16];
            if (!ReadAt(fd, bodyStart, fmt, sizeof fmt)) return sfErrFileRead;
            formatTag = GetLe16(fmt);
            channels = GetLe16(fmt + 2);
            wave.rate = GetLe32(fmt + 4);
            bits = GetLe16(fmt + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !dataOffset) {
            dataOffset = bodyStart;
            dataSize = size;
        }
        // Chunks start at even offsets: a 5-byte body is followed by a padding byte that its size
        // does not count.
        pos = bodyStart + size + (size & 1);
    }
    if (!haveFormat || !dataOffset) return sfErrBadWave;
    // Tag 1 is plain PCM. A file with the extensible tag is turned away as well, even when its
    // samples are 16-bit PCM.
    if (formatTag != 1 || channels != 1 || bits != 16) return sfErrUnsupportedWave;
    if (wave.rate == 0) return sfErrBadWave;

    const uint32_t count = dataSize / 2;  // an odd last byte is no frame
    std::vector<uint8_t> raw;
    try {
        raw.resize(size_t(count) * 2);
        wave.frames.resize(count);
    } catch (const std::bad_alloc&) {
        return sfErrOutOfMemory;
    }
    if (count && !ReadAt(fd, *dataOffset, raw.data(), raw.size())) return sfErrFileRead;
    // Putting each frame together from its two bytes gives the same values on hosts of either byte
    // order.
    for (uint32_t i = 0; i < count; ++i) wave.frames[i] = int16_t(GetLe16(&raw[size_t(i) * 2]));
    return sfOk;
}

// The common last step of sfSmplNew and sfImportSmplWave. The caller holds the lock and turns a
// bad_alloc into an error code.
int NewSample(Registry& reg, SfHandle bankHandle, const char* name, Sample sample, SfHandle* out) {
    Bank* bank = reg.FindBank(bankHandle);
    if (!bank) return sfErrBadHandle;
    sample.name = CutName(name);
    bank->samples.push_back(std::move(sample));
    *out = reg.Add({Kind::sample, bankHandle, uint32_t(bank->samples.size() - 1), 0});
    return sfOk;
}

// The pointer is good only under the lock and until another split is added, which can move the
// vector.
Split* FindSplit(Registry& reg, SfHandle handle) {
    const Entry* e = reg.Find(handle, Kind::split);
    if (!e) return nullptr;
    return &reg.banks.at(e->bank)->instruments[e->index].splits[e->sub];
}

}  // namespace

int sfNew(SfHandle* bank) {
    if (!bank) return sfErrBadArgument;
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    try {
        const SfHandle handle = reg.Add({Kind::bank, 0, 0, 0});
        // The handle is known only after Add, so the entry's own bank field is filled in
        // afterwards.
        reg.entries.at(handle).bank = handle;
        reg.banks.emplace(handle, std::make_unique<Bank>());
        *bank = handle;
    } catch (const std::bad_alloc&) {
        return sfErrOutOfMemory;
    }
    return sfOk;
}

int sfSetINFO(SfHandle bankHandle, int item, const void* data) {
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    Bank* bank = reg.FindBank(bankHandle);
    if (!bank) return sfErrBadHandle;
    if (!data) return sfErrBadArgument;
    try {
        switch (item) {
            case sfInfoVersion:
            case sfInfoRomVersion: {
                uint32_t value;
                // Copied instead of read through a cast, so data need not be aligned, but it must
                // hold four bytes.
                std::memcpy(&value, data, sizeof value);
                if (item == sfInfoVersion) {
                    // The high half is the major number and must be 2. A value of 0x00020000 is
                    // then raised to 0x00020001, while 0x00020004 stays as it is.
                    if ((value >> 16) != 2) return sfErrBadArgument;
                    // What is written follows the 2.01 layout, whatever minor was asked.
                    value = std::max<uint32_t>(value, 0x00020001);
                }
                bank->info[item] = VersionBytes(value);
                break;
            }
            case sfInfoRomName:
            case sfInfoSoundEngine:
            case sfInfoName:
            case sfInfoDate:
            case sfInfoEngineers:
            case sfInfoProduct:
            case sfInfoCopyright:
            case sfInfoSoftware:
                bank->info[item] = TextBytes(static_cast<const char*>(data), kInfoTextMax);
                break;
            case sfInfoComment:
                bank->info[item] = TextBytes(static_cast<const char*>(data), kCommentTextMax);
                break;
            default:
                return sfErrBadItem;
        }
    } catch (const std::bad_alloc&) {
        return sfErrOutOfMemory;
    }
    return sfOk;
}

int sfInstrNew(SfHandle bankHandle, const char* name, int flags, SfHandle* instrument) {
    if (!name || !instrument || flags != 0) return sfErrBadArgument;
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    Bank* bank = reg.FindBank(bankHandle);
    if (!bank) return sfErrBadHandle;
    try {
        bank->instruments.push_back({CutName(name), {}});
        *instrument =
            reg.Add({Kind::instrument, bankHandle, uint32_t(bank->instruments.size() - 1), 0});
    } catch (const std::bad_alloc&) {
        return sfErrOutOfMemory;
    }
    return sfOk;
}

int sfSmplNew(SfHandle bank, const char* name, SfHandle* sample) {
    if (!name || !sample) return sfErrBadArgument;
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    try {
        return NewSample(reg, bank, name, Sample{}, sample);
    } catch (const std::bad_alloc&) {
        return sfErrOutOfMemory;
    }
}

int sfImportSmplWave(const char* wavePath, SfHandle bank, const char* name, SfHandle* sample) {
    if (!wavePath || !name || !sample) return sfErrBadArgument;
    {
        Registry& reg = TheRegistry();
        std::lock_guard guard(reg.lock);
        // Tested early so that a bad handle fails before the file is read. The lock is let go
        // while reading so that other calls can go on; NewSample looks the bank up again, as it
        // may have been released in the meantime.
        if (!reg.FindBank(bank)) return sfErrBadHandle;
    }
    const int fd = ::open(wavePath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return sfErrFileOpen;
    WaveData wave;
    int result;
    try {
        result = ReadWave(fd, wave);
    } catch (const std::bad_alloc&) {
        result = sfErrOutOfMemory;
    }
    ::close(fd);
    if (result != sfOk) return result;

    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    try {
        Sample s;
        s.rate = wave.rate;
        s.frames = std::move(wave.frames);
        return NewSample(reg, bank, name, std::move(s), sample);
    } catch (const std::bad_alloc&) {
        return sfErrOutOfMemory;
    }
}

int sfSmplSetData(SfHandle bankHandle, SfHandle sampleHandle, int item, const void* data) {
    if (!data) return sfErrBadArgument;
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    const Entry* e = reg.Find(sampleHandle, Kind::sample);
    // A sample of another bank is refused, because its index would pick an unrelated element of
    // this one.
    if (!reg.FindBank(bankHandle) || !e || e->bank != bankHandle) return sfErrBadHandle;
    Sample& s = reg.banks.at(bankHandle)->samples[e->index];
    // The byte-sized items are read as bytes: the caller passes an 8-bit value.
    uint32_t value32 = 0;
    if (item == sfSmplRootKey || item == sfSmplCorrection)
        value32 = *static_cast<const uint8_t*>(data);
    else if (item == sfSmplLoopStart || item == sfSmplLoopEnd || item == sfSmplRate)
        std::memcpy(&value32, data, sizeof value32);
    switch (item) {
        case sfSmplData: {
            SfSampleData in;
            std::memcpy(&in, data, sizeof in);
            // A null pointer is accepted with a count of zero, which gives the sample empty data.
            if (!in.frames && in.count) return sfErrBadArgument;
            try {
                // The frames are copied, so the caller's buffer is not needed after the call.
                s.frames.emplace(in.frames, in.frames + in.count);
            } catch (const std::bad_alloc&) {
                return sfErrOutOfMemory;
            }
            break;
        }
        case sfSmplLoopStart:
            s.loopStart = value32;
            break;
        case sfSmplLoopEnd:
            s.loopEnd = value32;
            break;
        case sfSmplRate:
            if (value32 == 0) return sfErrBadArgument;
            s.rate = value32;
            break;
        case sfSmplRootKey:
            // 255 is the format's mark for an unpitched sample, so it passes beside the keys 0 to
            // 127.
            if (value32 > 127 && value32 != 255) return sfErrBadArgument;
            s.rootKey = uint8_t(value32);
            break;
        case sfSmplCorrection:
            // The byte holds a signed amount in two's complement: 0xFB is stored as -5.
            s.correction = int8_t(uint8_t(value32));
            break;
        default:
            return sfErrBadItem;
    }
    return sfOk;
}

int sfSplitNew(SfHandle instrument, SfHandle sample, SfHandle* split) {
    if (!split) return sfErrBadArgument;
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    const Entry* inst = reg.Find(instrument, Kind::instrument);
    const Entry* smpl = reg.Find(sample, Kind::sample);
    // A split keeps its sample as an index, which has a meaning only within one bank, so both have
    // to belong to the same one.
    if (!inst || !smpl || inst->bank != smpl->bank) return sfErrBadHandle;
    const SfHandle bankHandle = inst->bank;
    const uint32_t instIndex = inst->index, sampleIndex = smpl->index;
    try {
        auto& splits = reg.banks.at(bankHandle)->instruments[instIndex].splits;
        splits.push_back(Split{sampleIndex, {}, {}, {}});
        *split = reg.Add({Kind::split, bankHandle, instIndex, uint32_t(splits.size() - 1)});
    } catch (const std::bad_alloc&) {
        return sfErrOutOfMemory;
    }
    return sfOk;
}

// Sets the key range or the velocity range, as the record's generator says; a second call for the
// same kind replaces the first.
int sfSplitSetKeyRange(SfHandle splitHandle, const SfGenRecord* range) {
    if (!range) return sfErrBadArgument;
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    Split* split = FindSplit(reg, splitHandle);
    if (!split) return sfErrBadHandle;
    if (range->generator != sfGenKeyRange && range->generator != sfGenVelRange)
        return sfErrBadGenerator;
    if (!IsValidRange(range->amount)) return sfErrBadArgument;
    (range->generator == sfGenKeyRange ? split->keyRange : split->velRange) = range->amount;
    return sfOk;
}

int sfSplitSetGen(SfHandle splitHandle, const SfGenRecord* gen) {
    if (!gen) return sfErrBadArgument;
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    Split* split = FindSplit(reg, splitHandle);
    if (!split) return sfErrBadHandle;
    if (!IsSplitGenerator(gen->generator)) return sfErrBadGenerator;
    // A zone holds each generator once.
    for (SfGenRecord& g : split->gens) {
        if (g.generator == gen->generator) {
            // The new amount takes the old one's place, so the generators stay in the order in
            // which they were first set.
            g.amount = gen->amount;
            return sfOk;
        }
    }
    try {
        split->gens.push_back(*gen);
    } catch (const std::bad_alloc&) {
        return sfErrOutOfMemory;
    }
    return sfOk;
}

int sfPresetNew(SfHandle bankHandle, const char* name, uint16_t bankNumber, uint16_t presetNumber,
                SfHandle instrument, SfHandle* preset) {
    if (!name || !preset || bankNumber > sfPercussionBank || presetNumber > 127)
        return sfErrBadArgument;
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    Bank* bank = reg.FindBank(bankHandle);
    const Entry* inst = reg.Find(instrument, Kind::instrument);
    if (!bank || !inst || inst->bank != bankHandle) return sfErrBadHandle;
    // A player selects a preset by its bank and preset number, so the pair has to be unique within
    // the file.
    for (const Preset& p : bank->presets)
        if (p.bank == bankNumber && p.preset == presetNumber) return sfErrDuplicate;
    try {
        bank->presets.push_back({CutName(name), bankNumber, presetNumber, inst->index});
        *preset = reg.Add({Kind::preset, bankHandle, uint32_t(bank->presets.size() - 1), 0});
    } catch (const std::bad_alloc&) {
        return sfErrOutOfMemory;
    }
    return sfOk;
}

int sfSave(SfHandle bankHandle, const char* path) {
    if (!path || !*path) return sfErrBadArgument;
    std::vector<uint8_t> bytes;
    {
        Registry& reg = TheRegistry();
        std::lock_guard guard(reg.lock);
        // The bytes are built under the lock and written after it is released, so a slow disk does
        // not hold up other calls and later changes to the bank do not reach this file.
        Bank* bank = reg.FindBank(bankHandle);
        if (!bank) return sfErrBadHandle;
        const int check = CheckBank(*bank);
        if (check != sfOk) return check;
        try {
            bytes = BuildFile(*bank);
        } catch (const std::bad_alloc&) {
            return sfErrOutOfMemory;
        }
    }

    // Written beside the target and renamed over it, so a failed save leaves
    // an existing file as it was.
    CSaveFile save;
    if (save.Begin(path) != 0) return sfErrFileOpen;
    const int fd = ::open(save.Temp().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return sfErrFileOpen;
    const bool written = WriteAll(fd, bytes.data(), bytes.size());
    // close stands first so that it runs even when writing failed; Commit is reached only after
    // both have succeeded.
    if (::close(fd) != 0 || !written || save.Commit() != 0) return sfErrFileWrite;
    return sfOk;
}

int sfRelease(SfHandle bankHandle) {
    Registry& reg = TheRegistry();
    std::lock_guard guard(reg.lock);
    if (!reg.FindBank(bankHandle)) return sfErrBadHandle;
    // This removes the bank's own entry too, so its handle and those of everything in it give
    // sfErrBadHandle from here on.
    std::erase_if(reg.entries, [&](const auto& e) { return e.second.bank == bankHandle; });
    reg.banks.erase(bankHandle);
    return sfOk;
}

}  // namespace korvan
