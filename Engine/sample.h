// One piece of audio a track can play: a sound block (header, 16-bit mono PCM,
// a silent tail) carved from the pool that was current when it was made, its
// key range and levels, and up to six voices of it in the mixer. Used on the
// user-interface thread (and on the track preview's thread while the song is
// stopped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/serial_object.h"
#include "platform/mixer.h"
#include "platform/v_global.h"

namespace korvan {

class CArchive;
class CVGlobal;

// While one is alive on this thread, the current pool was sized from a length
// the file being read stores: a sample that does not fit in it means that
// length is damaged, and the read ends as for damaged data (no pool boxes).
class CMeasuredPoolScope {
  public:
    CMeasuredPoolScope();
    ~CMeasuredPoolScope();
    CMeasuredPoolScope(const CMeasuredPoolScope&) = delete;
    CMeasuredPoolScope& operator=(const CMeasuredPoolScope&) = delete;

  private:
    bool previous_;
};

class CSample : public CObject, public CPoolPlaced {
    KORVAN_DECLARE_SERIAL(CSample)

  public:
    // Sound block layout. The header travels byte for byte into track files.
    static constexpr uint32_t kHeaderBytes = 300;
    static constexpr uint32_t kSilentTail = 192;
    static constexpr uint32_t kOffsetData = 0;  // an address: always 0 in the bytes
    static constexpr uint32_t kOffsetDataLength = 16;
    static constexpr uint32_t kOffsetLevelPair = 48;
    static constexpr uint32_t kOffsetRate = 56;
    static constexpr uint32_t kOffsetBits = 60;
    static constexpr uint32_t kOffsetChannels = 64;
    static constexpr uint32_t kOffsetSignFlag = 68;
    static constexpr uint32_t kOffsetPanPosition = 72;
    static constexpr uint32_t kOffsetBlockBase = 252;  // an address: always 0 in the bytes
    static constexpr uint32_t kCopiedHeaderBytes = 252;
    static constexpr uint32_t kOffsetRiffHeader = 256;
    static constexpr uint32_t kRiffHeaderBytes = 44;

    static constexpr int kVoiceSlots = 6;
    static constexpr uint8_t kFreeSlot = 0x80;
    // Stop mode that frees the slot and leaves the mixer voice to run out.
    static constexpr uint8_t kStopKeepVoice = 0x80;
    static constexpr uint32_t kNameBytes = 80;
    static constexpr uint16_t kOwnData = 0xFFFF;
    // The rate the pitch step is counted against: the mixer's full rate.
    static constexpr uint32_t kStepReferenceRate = kMixerRate;

    CSample();
    ~CSample() override;
    CSample(const CSample&) = delete;
    CSample& operator=(const CSample&) = delete;

    // Samples live in the pool that was current when they were made and go
    // back to it (CPoolPlaced); destroy them before that pool is freed.

    void Serialize(CArchive& ar) override;
    bool AssertValid() const override;
    void Dump(std::ostream& out) const override;

    // Rate and length for the next voice of `note` (keyTrack) or of the
    // track's transpose, from the synthesiser's ratio tables (128 entries).
    void SetPitch(uint8_t note, int16_t transpose, const float* up, const float* down);
    void SetVolume(uint32_t v);
    void SetPan(uint32_t p);
    // 0, or -1 when all six slots are in use.
    int Play(uint8_t key, uint32_t positionTicks);
    // -1 with no voice active; 0 otherwise (a key without a slot is ignored).
    int Stop(uint8_t key, uint8_t mode);
    void ResetVoices();
    void SetLengthFromTempo(double tempo, uint32_t ticksPerBeat, int halve);
    double DurationSeconds() const;
    // A new sample with this one's settings (null when memory runs out).
    // `newData` null: this sample's PCM. `adopt` 1: `newData` is a block from
    // the current pool with the PCM at offset 300, and the copy owns it.
    CSample* Copy(uint8_t* newData, uint32_t newLength, int adopt) const;
    // 0; -1 no room in the pool; -2 file not found; -3 unreadable data.
    int LoadWave(const std::string& path);
    // 1 when written, 0 after showing the error.
    int SaveWave(const std::string& path) const;
    // The 16.16 mixer step for playing PCM recorded at `baseRate` at `rate`.
    static uint32_t PitchStep(uint32_t rate, uint32_t baseRate);

    // The sound block header, read and written in place.
    uint32_t DataLength() const { return HeaderDword(kOffsetDataLength); }
    void SetDataLength(uint32_t v) { SetHeaderDword(kOffsetDataLength, v); }
    uint32_t LevelPair() const { return HeaderDword(kOffsetLevelPair); }
    uint32_t Rate() const { return HeaderDword(kOffsetRate); }
    void SetRate(uint32_t v) { SetHeaderDword(kOffsetRate, v); }
    uint32_t Bits() const { return HeaderDword(kOffsetBits); }
    uint32_t Channels() const { return HeaderDword(kOffsetChannels); }
    uint32_t SignFlag() const { return HeaderDword(kOffsetSignFlag); }
    uint32_t PanPosition() const { return HeaderDword(kOffsetPanPosition); }
    // The first PCM byte (block + 300), or null without a block.
    uint8_t* Data() const { return soundBlock ? soundBlock + kHeaderBytes : nullptr; }
    const uint8_t* RiffHeader() const {
        return soundBlock ? soundBlock + kOffsetRiffHeader : nullptr;
    }
    const CVGlobal* BlockPool() const { return blockPool; }

    std::string Name() const;
    std::string SourcePath() const;
    void SetName(const std::string& text);
    void SetSourcePath(const std::string& text);

    // The fixed schedule of the stored scrambled form: byte i of a block is
    // rotated left by kScrambleSchedule[i % size] bits.
    static void ScrambleBlock(uint8_t* bytes, size_t count);
    static void UnscrambleBlock(uint8_t* bytes, size_t count);

    struct VoiceSlot {
        uint8_t key = kFreeSlot;
        uint32_t handle = 0;
    };

    uint8_t* soundBlock = nullptr;
    uint32_t blockLength = 0;
    uint32_t baseRate = 0;
    int32_t hasData = 0;
    VoiceSlot voiceSlots[kVoiceSlots];
    uint16_t activeVoices = 0;
    uint16_t fineTune = 63;
    uint8_t channel = 0;
    uint8_t pan = 63;
    uint8_t volume = 99;
    uint8_t lowKey = 21;
    uint8_t highKey = 108;
    uint8_t spareLevel = 99;
    uint8_t panWide = 99;
    uint8_t scrambled = 0;
    uint32_t spareLong = 0;
    uint8_t rootKey = 60;
    uint8_t keyTrack = 0;
    char name[kNameBytes] = {};
    char sourcePath[kNameBytes] = {};
    uint32_t lengthTicks = 0;
    uint32_t baseLengthTicks = 0;
    uint16_t sharedData = 0;
    uint16_t spareWord1 = 0;
    uint16_t spareWord2 = 99;
    int16_t volumeLevel = 0;
    int16_t panLevel = 0;
    int32_t syncStart = 0;
    uint32_t syncLoopTicks = 0;
    float syncTempo = 0.0f;
    // What the wave loader found wrong, one line per failure.
    std::string errorText;

  private:
    uint32_t HeaderDword(uint32_t offset) const;
    void SetHeaderDword(uint32_t offset, uint32_t v);
    // Takes `block` (from `pool`) as the sound block, releasing the old one.
    void AttachBlock(uint8_t* block, uint32_t length, CVGlobal* pool);
    void ReleaseBlock();
    int LoadWaveFile(const std::string& path, const std::string& sourceName, int depth);
    int ConvertAndLoad(const std::string& path, const std::string& sourceName, int depth);

    CVGlobal* blockPool = nullptr;
};

}  // namespace korvan
