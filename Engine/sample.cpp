/*
 * Keeps one sound sample as a single pool block, a fixed header followed by PCM, and plays it
 * through the mixer. A block comes from an archive, a wave file or another sample, and reaches the
 * object through AttachBlock, which frees the one before. Pitch, volume and pan are worked out
 * ahead of time, and Play gathers them into a mixer request. A started voice takes a slot, which
 * Stop gives back by key. A wave file that cannot be used as it stands is converted into a
 * temporary file, which then goes through the same loader.
 */
#include "Engine/sample.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "Engine/archive.h"
#include "Engine/audio/audio_object.h"
#include "Engine/audio/sound_file_type.h"
#include "Engine/audio/sound_info.h"
#include "platform/atomic_file.h"
#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/level_tables.h"
#include "platform/message_box.h"
#include "platform/mixer.h"
#include "platform/user_folders.h"
#include "platform/v_global.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CSample, CObject, 9)

namespace {

constexpr uint8_t kScrambleSchedule[] = {3, 1, 4, 1, 5, 2, 6};
constexpr size_t kScrambleLength = sizeof(kScrambleSchedule);

constexpr uint32_t kLevelPairFull = 0x7FFF7FFF;
constexpr uint32_t kPanPositionCentre = 0x7FFF;
// Voices stop this many frames short of the end: the mixer reads ahead.
constexpr int64_t kEndGuardFrames = 64;
constexpr uint16_t kSyncWords[3] = {0xC000, 0x4000, 0};

// Double to unsigned 32 bits, truncating toward zero and saturating.
uint32_t TruncU32(double v) {
    // Written as a negated comparison so that NaN gives 0 too, like negative values. Both range
    // tests must come before the cast, which is undefined for a double outside the 32-bit range.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

void CopyText(char (&field)[CSample::kNameBytes], const std::string& text) {
    // Clearing first and copying at most one byte less than the field keeps a closing zero in
    // place; longer text is cut.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), sizeof field - 1));
}

std::string TextOf(const char (&field)[CSample::kNameBytes]) {
    // A field read from an archive may lack its closing zero, so the search ends at the field's
    // size.
    return std::string(field, strnlen(field, sizeof field));
}

// A sound block not yet handed to a sample; returned to its pool unless
// released.
class PendingBlock {
  public:
    PendingBlock(uint8_t* block, CVGlobal* pool) : block_(block), pool_(pool) {}
    ~PendingBlock() {
        if (block_) pool_->VFree(block_);
    }
    PendingBlock(const PendingBlock&) = delete;
    PendingBlock& operator=(const PendingBlock&) = delete;
    uint8_t* get() const { return block_; }
    // Emptying the pointer is what keeps the destructor from freeing a block that now belongs to a
    // sample.
    uint8_t* release() { return std::exchange(block_, nullptr); }

  private:
    uint8_t* block_;
    CVGlobal* pool_;
};

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Where a wave file's audio lies, found by walking its chunks.
struct WaveLayout {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    size_t dataOffset = 0;
    uint32_t dataLength = 0;
};

// False when the chunks do not hold together: no "fmt " or "data" chunk, a
// format chunk too short for its fields, or a chunk that runs past the file.
bool ParseWave(const std::vector<uint8_t>& file, WaveLayout& out) {
    // Only the "WAVE" mark is tested here; the caller has already matched "RIFF".
    if (file.size() < 12 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) return false;
    bool haveFormat = false, haveData = false;
    size_t pos = 12;
    while (pos + 8 <= file.size() && !(haveFormat && haveData)) {
        const uint8_t* chunk = file.data() + pos;
        const uint32_t size = GetLe32(chunk + 4);
        const size_t body = pos + 8;
        // Compared with the bytes left instead of added to the position, so a huge damaged size
        // cannot wrap around and pass.
        if (size > file.size() - body) return false;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
            if (size < 16) return false;
            const uint8_t* f = file.data() + body;
            out.formatTag = GetLe16(f);
            // The extensible form names its encoding in the sub-format.
            if (out.formatTag == kFormatExtensible && size >= 40) out.formatTag = GetLe16(f + 24);
            out.channels = GetLe16(f + 2);
            out.rate = GetLe32(f + 4);
            out.bits = GetLe16(f + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
            out.dataOffset = body;
            out.dataLength = size;
            haveData = true;
        }
        // Chunks start on even offsets, so an odd size is followed by one pad byte: a body at 20
        // with size 5 puts the next chunk at 26.
        pos = body + size + (size & 1);
    }
    return haveFormat && haveData;
}

bool ReadWholeFile(CDiskFile& file, std::vector<uint8_t>& bytes) {
    const uint64_t length = file.GetLength();
    // Wave sizes and pool lengths are 32-bit, so a longer file is refused before any memory is
    // taken for it.
    if (length > std::numeric_limits<uint32_t>::max()) return false;
    bytes.resize(static_cast<size_t>(length));
    size_t done = 0;
    try {
        while (done < bytes.size()) {
            size_t n = file.Read(bytes.data() + done, bytes.size() - done);
            // The file ended before its stated length; going on would loop forever.
            if (n == 0) return false;
            done += n;
        }
    } catch (const CFileException&) {
        return false;
    }
    return true;
}

// Set while a CMeasuredPoolScope lives on this thread. Each scope restores the value it found, so
// scopes can be nested. Serialize reads it to decide whether to measure the pool before
// allocating.
thread_local bool measuredPool = false;

}  // namespace

CMeasuredPoolScope::CMeasuredPoolScope() : previous_(measuredPool) {
    measuredPool = true;
}

CMeasuredPoolScope::~CMeasuredPoolScope() {
    measuredPool = previous_;
}

CSample::CSample() = default;

CSample::~CSample() {
    ReleaseBlock();
}

// Gives 0 without a block, and SetHeaderDword then does nothing, so callers need no test of their
// own. The offset is not checked and must lie inside the header.
uint32_t CSample::HeaderDword(uint32_t offset) const {
    return soundBlock ? GetLe32(soundBlock + offset) : 0;
}

void CSample::SetHeaderDword(uint32_t offset, uint32_t v) {
    if (soundBlock) PutLe32(soundBlock + offset, v);
}

// Takes over `block`, which must come from `pool` and hold at least the header, since two header
// fields are written at once. The sample's earlier block is freed first. `hasData` is left to the
// caller.
void CSample::AttachBlock(uint8_t* block, uint32_t length, CVGlobal* pool) {
    ReleaseBlock();
    soundBlock = block;
    blockLength = length;
    // Kept because the current pool may be another one by the time the block is freed.
    blockPool = pool;
    // Addresses do not fit the header's 32-bit fields; Data() gives the PCM.
    PutLe32(block + kOffsetData, 0);
    PutLe32(block + kOffsetBlockBase, 0);
}

void CSample::ReleaseBlock() {
    if (soundBlock) blockPool->VFree(soundBlock);
    soundBlock = nullptr;
    blockPool = nullptr;
    blockLength = 0;
}

std::string CSample::Name() const {
    return TextOf(name);
}
std::string CSample::SourcePath() const {
    return TextOf(sourcePath);
}
void CSample::SetName(const std::string& text) {
    CopyText(name, text);
}
void CSample::SetSourcePath(const std::string& text) {
    CopyText(sourcePath, text);
}

// Rotates each byte left by a count that depends on its index, and UnscrambleBlock rotates right
// by the same count. The two undo each other only when both start at the same byte. At index 0 the
// count is 3, so 0x81 becomes 0x0C and comes back as 0x81.
void CSample::ScrambleBlock(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const unsigned r = kScrambleSchedule[i % kScrambleLength];
        bytes[i] = uint8_t(bytes[i] << r | bytes[i] >> (8 - r));
    }
}

void CSample::UnscrambleBlock(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const unsigned r = kScrambleSchedule[i % kScrambleLength];
        bytes[i] = uint8_t(bytes[i] >> r | bytes[i] << (8 - r));
    }
}

// The load branch must read the fields in exactly the order and widths the store branch writes
// them. Tick lengths, the mixer's volume and pan levels and the voice slots are not in the stream,
// so loading leaves them as they were.
void CSample::Serialize(CArchive& ar) {
    CObject::Serialize(ar);
    if (ar.IsStoring()) {
        const uint32_t storedLength = soundBlock ? blockLength : 0;
        ar.WriteDword(storedLength);
        ar.WriteDword(baseRate);
        ar.WriteWord(sharedData);
        ar.WriteWord(fineTune);
        for (uint8_t v : {channel, pan, volume, lowKey, highKey, spareLevel, panWide})
            ar.WriteByte(v);
        ar.WriteByte(0);  // the writer never scrambles
        ar.WriteDword(spareLong);
        ar.WriteByte(rootKey);
        ar.WriteWord(spareWord1);
        ar.WriteWord(spareWord2);
        ar.WriteByte(keyTrack);
        ar.WriteRaw(name, kNameBytes);
        ar.WriteRaw(sourcePath, kNameBytes);
        if (storedLength == 0) return;
        // The address fields are cleared in a copy, so storing never writes to the live block.
        uint8_t header[kHeaderBytes];
        std::memcpy(header, soundBlock, kHeaderBytes);
        PutLe32(header + kOffsetData, 0);
        PutLe32(header + kOffsetBlockBase, 0);
        ar.WriteRaw(header, kHeaderBytes);
        ar.WriteRaw(soundBlock + kHeaderBytes, storedLength - kHeaderBytes);
        return;
    }

    uint32_t storedLength = ar.ReadDword();
    ar.Io(baseRate);
    ar.Io(sharedData);
    ar.Io(fineTune);
    for (uint8_t* v :
         {&channel, &pan, &volume, &lowKey, &highKey, &spareLevel, &panWide, &scrambled})
        ar.Io(*v);
    ar.Io(spareLong);
    ar.Io(rootKey);
    ar.Io(spareWord1);
    ar.Io(spareWord2);
    ar.Io(keyTrack);
    ar.ReadRaw(name, kNameBytes);
    ar.ReadRaw(sourcePath, kNameBytes);
    // Replaces the pan byte just read with one derived from the wider scale: 99 gives 99 * 127 /
    // 198 = 63, and anything above 198 is held at 127.
    pan = uint8_t(std::min(127, panWide * 127 / 198));

    if (storedLength == 0) {  // a sample that never had audio
        ReleaseBlock();
        hasData = 0;
        scrambled = 0;
        return;
    }
    // A shorter block could not hold the header that is read below, and the upper limit keeps the
    // sum with the silent tail from wrapping.
    if (storedLength < kHeaderBytes ||
        storedLength > std::numeric_limits<uint32_t>::max() - kSilentTail)
        throw CArchiveException(CArchiveException::badSchema);
    ar.RequireBytes(storedLength);
    CVGlobal* pool = GetCurrentPool();
    // The allocation rounded up to whole pool chunks, in 64 bits so the sum cannot wrap. With an
    // alignment of 16, for example, 100 bytes would count as 112.
    const uint64_t chunk = (uint64_t(storedLength) + kSilentTail + CVGlobal::kChunkAlignment - 1) /
                           CVGlobal::kChunkAlignment * CVGlobal::kChunkAlignment;
    // Inside a measured scope, a sample larger than the largest free piece is reported as bad data
    // without trying the allocation. A pool that has no block yet is not measured.
    if (measuredPool && pool->HasBlock() && pool->LargestFree() < chunk)
        throw CArchiveException(CArchiveException::badSchema);
    auto* raw = static_cast<uint8_t*>(pool->VAlloc(storedLength + kSilentTail));
    if (!raw) throw CMemoryException();
    // From here to AttachBlock a read error or a bad length can throw, and this guard then gives
    // the new block back. The sample's earlier block stays attached until then, though its
    // settings have already been overwritten.
    PendingBlock block(raw, pool);
    ar.ReadRaw(raw, storedLength);
    std::memset(raw + storedLength, 0, kSilentTail);
    // The header is scrambled along with the PCM, so this must come before the data length is read
    // from it. The flag is then cleared because the block in memory is plain.
    if (scrambled == 1) UnscrambleBlock(raw, storedLength);
    scrambled = 0;
    const uint32_t length = GetLe32(raw + kOffsetDataLength);
    // The PCM must lie inside the block, or a voice would play past it.
    if (length > storedLength - kHeaderBytes) throw CArchiveException(CArchiveException::badSchema);
    // The data length counts the silent tail as well, matching the longer block.
    PutLe32(raw + kOffsetDataLength, length + kSilentTail);
    AttachBlock(block.release(), storedLength + kSilentTail, pool);
    hasData = 1;
}

// Without a block `hasData` must be 0; with one, header and PCM together must fit in the block's
// length.
bool CSample::AssertValid() const {
    if (activeVoices > kVoiceSlots) return false;
    if (!soundBlock) return hasData == 0;
    return blockLength >= kHeaderBytes && DataLength() <= blockLength - kHeaderBytes;
}

void CSample::Dump(std::ostream& out) const {
    out << "CSample \"" << Name() << "\" from \"" << SourcePath() << "\" hasData " << hasData
        << " blockLength " << blockLength << " dataLength " << DataLength() << " baseRate "
        << baseRate << " rate " << Rate() << " keys " << int(lowKey) << "-" << int(highKey)
        << " rootKey " << int(rootKey) << " channel " << int(channel) << " activeVoices "
        << activeVoices << "\n";
}

// `up` and `down` hold ratios by semitone and need 128 entries each. With key tracking, the note
// is held between lowKey and highKey, transposed and compared with rootKey; otherwise only the
// transposition counts. Note 72 on root 60 takes up[12] for the rate and down[12] for the length,
// since faster playing is shorter. Results start from the base values, so repeated calls do not
// add up.
void CSample::SetPitch(uint8_t note, int16_t transpose, const float* up, const float* down) {
    constexpr int kLastRatio = 127;
    bool lower = false;
    int index = 0;
    if (keyTrack == 1) {
        const int k = std::max<int>(note, lowKey);
        const int e = transpose + std::min<int>(highKey, k);
        lower = e < rootKey;
        index = std::abs(rootKey - e);
    } else if (transpose == 0) {
        SetRate(baseRate);
        lengthTicks = baseLengthTicks;
        return;
    } else {
        lower = transpose < 0;
        index = std::abs(int(transpose));
    }
    // The tables end at 127 semitones; further is held at the last ratio.
    index = std::min(index, kLastRatio);
    const double rateRatio = lower ? down[index] : up[index];
    const double lengthRatio = lower ? up[index] : down[index];
    SetRate(TruncU32(double(baseRate) * rateRatio));
    lengthTicks = TruncU32(double(baseLengthTicks) * lengthRatio);
}

// The limit of 127 keeps the table index in range. The same level fills both halves of the
// header's pair, so 0x4000 is stored as 0x40004000, while `volumeLevel` is what Play hands to the
// mixer. Without a block only the members change.
void CSample::SetVolume(uint32_t v) {
    v = std::min<uint32_t>(v, 127);
    const CLevelTables& tables = GetLevelTables();
    volume = uint8_t(v);
    const uint16_t level = static_cast<uint16_t>(tables.levelLinear15[v]);
    SetHeaderDword(kOffsetLevelPair, uint32_t(level) << 16 | level);
    volumeLevel = tables.levelLogVolume[v];
}

void CSample::SetPan(uint32_t p) {
    p = std::min<uint32_t>(p, 127);
    const CLevelTables& tables = GetLevelTables();
    pan = uint8_t(p);
    SetHeaderDword(kOffsetPanPosition, tables.levelLinear16[p]);
    panLevel = tables.levelLogPan[p];
}

// The step for a sample at its own rate is 65535 when that rate equals the reference rate, and it
// scales with rate / baseRate: twice the rate gives 131070. A zero base rate gives 0 instead of a
// division by zero.
uint32_t CSample::PitchStep(uint32_t rate, uint32_t baseRate) {
    if (baseRate == 0) return 0;
    // Kept whole rather than wrapped to 16 bits, so rates above the reference
    // rate keep their pitch.
    const double ownSpeed = std::trunc(double(baseRate) * 65535.0 / kStepReferenceRate);
    return TruncU32(double(rate) / double(baseRate) * ownSpeed);
}

// Returns -1 when the slots are full or the mixer refuses. A return of 0 does not prove that a
// voice started: it also covers a sample without audio, a key in the range reserved for free
// slots, and a start too near the end.
int CSample::Play(uint8_t key, uint32_t positionTicks) {
    if (activeVoices >= kVoiceSlots) return -1;
    if (hasData != 1 || !soundBlock || key >= kFreeSlot) return 0;
    const uint32_t length = DataLength();
    uint32_t start = 0;
    bool synced = false;
    if (syncStart == 1 && syncLoopTicks > 0 && syncTempo > 0) {
        // Finds where a looped sample would be by now. Ticks per second are tempo times 8 and a
        // frame has 2 bytes, so 480 ticks at tempo 120 and 44,100 Hz give byte 44100, half a
        // second in.
        const uint32_t p = positionTicks % syncLoopTicks;
        double offset = std::trunc(2.0 * p / (double(syncTempo) * 8.0) * double(Rate()));
        // An odd offset would split a 16-bit frame, so it moves up to the next even byte.
        if (std::fmod(offset, 2.0) != 0) offset += 1;
        if (offset >= length) return 0;
        start = static_cast<uint32_t>(offset);
        synced = true;
    }
    // A start this close to the end has nothing left to play.
    const int64_t frames = int64_t(length / 2) - int64_t(start / 2) - kEndGuardFrames;
    if (frames <= 0) return 0;

    MixerPlayRequest request;
    request.start = reinterpret_cast<const int16_t*>(Data() + start);
    request.format = 1;
    request.frameCount = static_cast<uint32_t>(frames);
    request.frameCountAgain = static_cast<uint32_t>(frames);
    request.pitchStep = PitchStep(Rate(), baseRate);
    request.volumeLevel = volumeLevel;
    request.panLevel = panLevel;
    for (int i = 0; i < 3; ++i) request.syncWords[i] = synced ? kSyncWords[i] : 0;
    request.word48 = 0x1000;
    request.word50 = 0xC000;
    const uint16_t handle = MixerPlaySample(&request, 1);
    // The mixer refused (all of its voices in use): nothing sounds, no slot.
    if (handle == 0) return -1;
    for (VoiceSlot& slot : voiceSlots) {
        if (slot.key != kFreeSlot) continue;
        slot.key = key;
        slot.handle = handle;
        ++activeVoices;
        return 0;
    }
    return -1;
}

// Frees the first slot that holds the key, so a key played twice needs two calls. With
// kStopKeepVoice the slot is freed but the mixer is not told, and the voice can no longer be
// stopped through this sample. Returns -1 only when no voice is active; an unknown key gives 0.
int CSample::Stop(uint8_t key, uint8_t mode) {
    if (activeVoices == 0) return -1;
    // Free slots carry this mark, so searching for it would match one and lower the count wrongly.
    if (key == kFreeSlot) return 0;
    for (VoiceSlot& slot : voiceSlots) {
        if (slot.key != key) continue;
        if (mode != kStopKeepVoice) MixerStopSample(static_cast<uint16_t>(slot.handle), 1);
        slot.key = kFreeSlot;
        slot.handle = 0;
        --activeVoices;
        return 0;
    }
    return 0;
}

// Forgets the slots without telling the mixer to stop anything.
void CSample::ResetVoices() {
    for (VoiceSlot& slot : voiceSlots) slot = VoiceSlot{};
    activeVoices = 0;
}

// DataLength() is in bytes, and `halve` = 1 turns it into 16-bit frames. 88,200 bytes at 44,100 Hz
// are then 1 second, or 960 ticks at tempo 120 with 480 ticks per beat. The current rate is used
// and the base length is set too, so call this before SetPitch changes the rate.
void CSample::SetLengthFromTempo(double tempo, uint32_t ticksPerBeat, int halve) {
    if (hasData != 1) return;
    const uint32_t rate = Rate();
    double seconds = rate ? double(DataLength()) / double(rate) : 0.0;
    if (halve == 1) seconds /= 2;
    lengthTicks = baseLengthTicks = TruncU32(tempo * (1.0 / 60.0) * ticksPerBeat * seconds);
}

double CSample::DurationSeconds() const {
    const uint32_t rate = Rate();
    if (rate == 0) return 0.0;
    double seconds = double(DataLength()) / double(rate);
    return Bits() == 16 ? seconds / 2 : seconds;
}

// Without `newData` the sample's own PCM is copied. With it, `adopt` = 1 makes `newData` itself
// the new block: it must come from the current pool and have room for the header ahead of
// `newLength` bytes of PCM. Otherwise it is bare PCM, is copied, and stays with the caller. The
// caller owns the result; null means too long or out of memory, and `newData` is then still the
// caller's.
CSample* CSample::Copy(uint8_t* newData, uint32_t newLength, int adopt) const {
    if (!newData) {
        newLength = soundBlock ? DataLength() : 0;
        adopt = 0;
    }
    // Keeps the sum with the header size below from wrapping.
    if (newLength > std::numeric_limits<uint32_t>::max() - kHeaderBytes) return nullptr;
    CSample* copy = nullptr;
    try {
        copy = new CSample;
    } catch (const CMemoryException&) {
        return nullptr;
    }
    copy->baseRate = baseRate;
    copy->sharedData = sharedData;
    copy->fineTune = fineTune;
    copy->channel = channel;
    copy->pan = pan;
    copy->volume = volume;
    copy->lowKey = lowKey;
    copy->highKey = highKey;
    copy->spareLevel = spareLevel;
    copy->panWide = panWide;
    copy->scrambled = scrambled;
    copy->rootKey = rootKey;
    copy->spareWord1 = spareWord1;
    copy->spareWord2 = spareWord2;
    copy->keyTrack = keyTrack;
    copy->lengthTicks = lengthTicks;
    copy->baseLengthTicks = baseLengthTicks;
    std::memcpy(copy->name, name, kNameBytes);
    std::memcpy(copy->sourcePath, sourcePath, kNameBytes);
    // With no audio on either side, the copy carries settings only.
    if (!newData && !soundBlock) return copy;

    CVGlobal* pool = GetCurrentPool();
    const uint32_t length = newLength + kHeaderBytes;
    uint8_t* block = newData;
    if (adopt != 1) {
        block = static_cast<uint8_t*>(pool->VAlloc(length));
        if (!block) {
            delete copy;
            return nullptr;
        }
        std::memset(block, 0, kHeaderBytes);
        const uint8_t* pcm = newData ? newData : Data();
        std::memcpy(block + kHeaderBytes, pcm, newLength);
    }
    if (soundBlock)
        std::memcpy(block, soundBlock, kCopiedHeaderBytes);
    else
        std::memset(block, 0, kCopiedHeaderBytes);
    copy->AttachBlock(block, length, pool);
    // The header just copied still states the source's length, so the copy's own must be written
    // after it.
    copy->SetDataLength(newLength);
    copy->hasData = 1;
    return copy;
}

int CSample::LoadWave(const std::string& path) {
    return LoadWaveFile(path, path, 0);
}

// Returns 0 when loaded, -1 when too long or out of pool memory, -2 when the file cannot be opened
// and -3 for bad data or a failed conversion. The sample's settings and block change only after
// the last failure point, so a failed load leaves its earlier audio in place.
int CSample::LoadWaveFile(const std::string& path, const std::string& sourceName, int depth) {
    CDiskFile file;
    if (!file.Open(path, CDiskFile::modeRead)) {
        ShowInfo(FileProblemText(path, std::strerror(errno)));
        return -2;
    }
    std::vector<uint8_t> bytes;
    const bool read = ReadWholeFile(file, bytes);
    file.Close();

    WaveLayout wave;
    const bool isRiff = read && bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0;
    // A file that does not begin with "RIFF" is not an error here; it goes on to the converter.
    // Only an unreadable file or a broken wave file fails at this point.
    if (!read || (isRiff && !ParseWave(bytes, wave))) {
        errorText += "(from mac:" + Name() + ") has bad data.\n";
        ShowInfo("SOSLoadSample failed.");
        return -3;
    }
    const bool direct = isRiff && wave.formatTag == kFormatPcm && wave.bits == 16 &&
                        wave.channels == 1 && wave.rate >= kStepReferenceRate;
    if (!direct) {
        // A converted file that still is not 16-bit mono at full rate is not
        // converted again.
        if (depth > 0) {
            errorText += "(from mac:" + Name() + ") has bad data.\n";
            ShowInfo("SOSLoadSample failed.");
            return -3;
        }
        return ConvertAndLoad(path, sourceName, depth);
    }

    const uint32_t length = wave.dataLength & ~1u;  // whole 16-bit frames
    const uint64_t total = uint64_t(kHeaderBytes) + length + kSilentTail;
    if (total > std::numeric_limits<uint32_t>::max()) return -1;
    CVGlobal* pool = GetCurrentPool();
    auto* raw = static_cast<uint8_t*>(pool->VAlloc(static_cast<uint32_t>(total)));
    if (!raw) return -1;
    // Zeroing the whole block provides the silent tail and every header field not set below.
    std::memset(raw, 0, static_cast<size_t>(total));
    std::memcpy(raw + kOffsetRiffHeader, bytes.data(),
                std::min<size_t>(kRiffHeaderBytes, bytes.size()));
    std::memcpy(raw + kHeaderBytes, bytes.data() + wave.dataOffset, length);
    PutLe32(raw + kOffsetDataLength, length + kSilentTail);
    PutLe32(raw + kOffsetLevelPair, kLevelPairFull);
    PutLe32(raw + kOffsetRate, wave.rate);
    PutLe32(raw + kOffsetBits, 16);
    PutLe32(raw + kOffsetChannels, 1);
    PutLe32(raw + kOffsetSignFlag, 0);
    PutLe32(raw + kOffsetPanPosition, kPanPositionCentre);
    AttachBlock(raw, static_cast<uint32_t>(total), pool);

    SetName("");
    // `sourceName` stays the path the user chose, even when the bytes come from a converted
    // temporary file.
    SetSourcePath(sourceName);
    fineTune = 63;
    channel = 0;
    volume = 99;
    lowKey = 21;
    highKey = 108;
    spareLevel = 99;
    panWide = 99;
    scrambled = 0;
    spareLong = 0;
    rootKey = 60;
    keyTrack = 0;
    spareWord1 = 0;
    spareWord2 = 99;
    sharedData = kOwnData;
    pan = uint8_t(panWide * 127 / 198);
    // A fine tune of 63 is neutral and each step is 1/64 of a semitone, so the power is 1 here and
    // the rate is the file's own. `baseRate` is read back afterwards, so PitchStep starts from a
    // ratio of 1.
    SetRate(TruncU32(std::pow(2.0, (fineTune - 63) / 64.0 / 12.0) * wave.rate));
    hasData = 1;
    baseRate = Rate();
    return 0;
}

// Copies the source through the audio library into a temporary WAV and loads that with `depth`
// raised by one, which stops a second conversion. Each failure here shows a message and returns
// -3.
int CSample::ConvertAndLoad(const std::string& path, const std::string& sourceName, int depth) {
    struct ObjectCloser {
        void operator()(CAudioObject* object) const { AudioObjectClose(object); }
    };
    using AudioObjectPtr = std::unique_ptr<CAudioObject, ObjectCloser>;

    AudioObjectPtr input(AudioObjectCreateFileIn(path));
    if (!input) {
        ShowInfo("AudioObjectCreateFileIn failed.");
        return -3;
    }
    if (AudioObjectError(input.get()) != soundSuccess) {
        // The command line also says why.
        ShowInfo("AudioObjectCreateFileIn had an error.", AudioObjectProblem(input.get()));
        return -3;
    }
    std::unique_ptr<CSoundInfo, void (*)(CSoundInfo*)> info(SoundInfoCreate(), SoundInfoRelease);
    if (!info) {
        ShowInfo("SoundInfoCreate failed.");
        return -3;
    }
    // This must describe a format LoadWaveFile takes directly, or the converted file would be
    // rejected; change the two together.
    SoundInfoSet(info.get(), kStepReferenceRate, 2, kStyleSignedLinear, 1);

    // A fresh file of our own for the converted audio, never a fixed name
    // another run could share, in the user's runtime folder.
    std::error_code error;
    std::filesystem::path folder = UserRuntimeFolder();
    if (folder.empty()) folder = std::filesystem::temp_directory_path(error);
    if (folder.empty() || error) folder = "/tmp";
    std::string temp = (folder / "korvan-convert-XXXXXX.wav").string();
    // The 4 is the length of ".wav", which stays behind the letters that mkstemps replaces.
    const int fd = mkstemps(temp.data(), 4);
    if (fd < 0) {
        ShowInfo("AudioObjectCreateFileOut failed.");
        return -3;
    }
    ::close(fd);
    struct TempRemover {
        std::string path;
        ~TempRemover() { std::remove(path.c_str()); }
    } remover{temp};

    AudioObjectPtr output(AudioObjectCreateFileOut(*info, temp, fileTypeWav));
    if (!output) {
        ShowInfo("AudioObjectCreateFileOut failed.");
        return -3;
    }
    if (AudioObjectError(output.get()) != soundSuccess) {
        ShowInfo("AudioObjectCreateFileOut had an error.");
        return -3;
    }
    const int copied = AudioObjectCopy(input.get(), output.get());
    // The output must be closed before it is read back, and a failure to close counts as a failed
    // copy. Releasing the pointer first prevents a second close.
    const int finished = AudioObjectClose(output.release());
    if (copied != soundSuccess || finished != soundSuccess) {
        ShowInfo("AudioObjectCopy failed.");
        return -3;
    }
    input.reset();
    return LoadWaveFile(temp, sourceName, depth + 1);
}

// Returns 1 when saved and 0 on failure, unlike the loaders, where 0 is success. A sample without
// audio gives a valid file with an empty data chunk.
int CSample::SaveWave(const std::string& path) const {
    const uint32_t length = soundBlock ? DataLength() : 0;
    const uint32_t pad = length & 1;
    // Uses the base rate, not the current one, so a pitch set for playing does not reach the file.
    const uint32_t rate = baseRate ? baseRate : kStepReferenceRate;
    uint8_t header[46];
    std::memcpy(header, "RIFF", 4);
    // The 46 header bytes less the first 8, plus data and pad: 1001 bytes of data give 38 + 1001 +
    // 1 = 1040. The data chunk's own size leaves the pad out.
    PutLe32(header + 4, 38 + length + pad);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 18);
    PutLe16(header + 20, 1);  // linear PCM
    PutLe16(header + 22, 1);
    PutLe32(header + 24, rate);
    PutLe32(header + 28, rate * 2);
    PutLe16(header + 32, 2);
    PutLe16(header + 34, 16);
    PutLe16(header + 36, 0);
    std::memcpy(header + 38, "data", 4);
    PutLe32(header + 42, length);

    // Written beside the target and renamed over it, so a failed save leaves
    // an existing file as it was.
    CSaveFile save;
    CDiskFile file;
    if (save.Begin(path) != 0 || !file.Open(save.Temp(), CDiskFile::modeWrite)) {
        ShowErrorById(144);
        return 0;
    }
    try {
        file.Write(header, sizeof header);
        if (length) file.Write(Data(), length);
        if (pad) file.Write("", 1);
        file.Flush();
    } catch (const CFileException&) {
        file.Close();
        ShowErrorById(149);
        return 0;
    }
    // Closed before Commit, so the finished file is what gets renamed over the target.
    file.Close();
    if (save.Commit() != 0) {
        ShowErrorById(155);
        return 0;
    }
    return 1;
}

}  // namespace korvan
