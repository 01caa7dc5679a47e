/*
 * Keeps a track made of samples, a direction player with the main pattern, a second player and
 * their settings. A track comes from an archive, a wave file or a copy of another track, and can
 * be rebuilt so that each sounding note has a sample of its own. With ownsPool at 1, audio and
 * patterns live in the track's own pool, so code that creates them first sets a pool scope, and
 * contents must go before their pool. A preview runs from StartPreview through repeated
 * PreviewStep calls to StopPreview, with the players' messages passing through Dispatch to the
 * synthesiser.
 */
#include "Engine/trk.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "Engine/archive.h"
#include "Engine/audio/audio_object.h"
#include "Engine/audio/sound_error.h"
#include "Engine/synth.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/mixer.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CTrk, CObject, 8)

bool CTrk::autoPanUp = true;

namespace {

constexpr int kMsgOutOfMemoryTrack = 133;
constexpr int kMsgInternalError = 238;
constexpr int kMsgTooManySamples = 243;
constexpr int kMsgProbablyOutOfMemory = 68;

constexpr uint16_t kPatternFormat = 0;
constexpr uint16_t kPatternTracks = 1;
constexpr uint16_t kPatternPpq = 480;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kMaxKey = 127;

// Bytes a sample object costs in a pool: the object, the pool's note of its
// home in front of it, and the rounding of it and of its sound block.
constexpr uint64_t kSampleObjectBytes =
    (sizeof(CSample) + CVGlobal::kChunkAlignment + CVGlobal::kChunkAlignment - 1) /
        CVGlobal::kChunkAlignment * CVGlobal::kChunkAlignment +
    2 * CVGlobal::kChunkAlignment;
// The direction player's two working queues and the rounding of the pattern
// buffers.
constexpr uint64_t kPlayerWorkingBytes = 8192;

// A stored pattern may keep up to this much unused capacity in memory
// (besides its bytes), and a file holds two patterns.
constexpr uint64_t kPatternSpareBytes = (1u << 20) + 65536;
// The smallest stored sample record: its tag and fields 1 to 18.
constexpr uint64_t kSampleRecordBytes = 192;

// Added to a stored estimate, by layout version 4 to 9.
uint32_t VersionAllowance(uint16_t version) {
    switch (version) {
        case 4:
            return 6;
        case 5:
            return 20;
        case 6:
            return 2134;
        case 7:
            return 2646;
        // Versions 8 and 9 end up here. LoadFields refuses a version outside its range before it
        // asks for the allowance.
        default:
            return 4;
    }
}

// Clamps where a plain cast would wrap: 4294967296 becomes 4294967295, not 0, so an oversized
// estimate stays huge and does not turn into a tiny one.
uint32_t SaturatedU32(uint64_t v) {
    return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : uint32_t(v);
}

// A stored tempo as the track holds it: outside input, so never a value that
// cannot become a float, and within the system's limits of 1 to 999.
float StoredTempo(double v) {
    // The clamp alone would let a NaN through, because its comparisons with NaN are false. An
    // infinity also becomes 120 and not a limit, while a stored 0 becomes 1 and 1500 becomes 999.
    if (!std::isfinite(v)) return 120.0f;
    return float(std::clamp(v, 1.0, 999.0));
}

// The low four bits hold the channel and are masked off, so 0x93 is a note on for channel 3.
bool IsNoteOn(uint8_t status) {
    return (status & 0xF0) == kNoteOn;
}
bool IsNoteOff(uint8_t status) {
    return (status & 0xF0) == kNoteOff;
}

// The settings a copied sample needs beside those CSample::Copy takes, so that
// it plays as the original did.
void CopyPlaySettings(const CSample& from, CSample& to) {
    to.volumeLevel = from.volumeLevel;
    to.panLevel = from.panLevel;
    to.syncStart = from.syncStart;
    to.syncLoopTicks = from.syncLoopTicks;
    to.syncTempo = from.syncTempo;
}

// The copy of `from` in the current pool, or null when it cannot be had.
CSample* CopySample(const CSample& from) {
    CSample* copy = nullptr;
    try {
        copy = from.Copy(nullptr, 0, 0);
    } catch (const CMemoryException&) {
        // The caller decides what null means: MakeFromWave returns -1, Copy reports an error and
        // goes on without the sample, and PreparePerNoteSamples throws to abandon the whole
        // rebuild.
        copy = nullptr;
    }
    if (copy) CopyPlaySettings(from, *copy);
    return copy;
}

}  // namespace

// What a track needs in its pool on top of audio and pattern bytes. Two samples, for instance,
// cost 8192 plus twice kSampleObjectBytes.
uint32_t TrackWorkingBytes(size_t sampleCount) {
    return SaturatedU32(kPlayerWorkingBytes + uint64_t(sampleCount) * kSampleObjectBytes);
}

CTrk::CTrk() = default;

// The members go in reverse order: samples and players hand their buffers
// back to the track's pool, and the pool, declared first, goes last.
CTrk::~CTrk() = default;

// The preview player is a direct member and lives as long as the track, so its pattern buffer has
// to be emptied explicitly. MakeFromWave drops the pool right after this call, and nothing may
// still hold a buffer from it then.
void CTrk::ReleaseContents() {
    samples.clear();
    direction.reset();
    player.reset();
    ReleasePreviewPattern();
}

void CTrk::ReleasePreviewPattern() {
    // Copying an empty stream frees the buffer without taking a new one.
    const CMemMidiFile empty;
    previewPlayer.pattern.CopyFrom(empty);
}

// A track that should own a pool but has none yet falls back to the pool of the caller's scope, so
// the result depends on where this is called from.
CVGlobal* CTrk::DataPool() const {
    return ownsPool == 1 && trackPool ? trackPool.get() : GetCurrentPool();
}

std::vector<CSample*> CTrk::SamplePointers() const {
    std::vector<CSample*> out;
    out.reserve(samples.size());
    for (const auto& s : samples) out.push_back(s.get());
    return out;
}

// Fills in what is missing and leaves an existing player and its pattern alone, so it can be
// called repeatedly. New buffers come under the caller's pool scope, which is why callers that go
// on to write patterns set one.
void CTrk::EnsurePlayers() {
    if (!player) player = std::make_unique<CTrack>();
    if (!direction) direction = std::make_unique<CDirectionTrack>();
}

// Besides the state event this sets `loaded`, which the forwarders at the end test: until it is 1
// they return an empty state change and leave the direction player alone.
void CTrk::MarkLoaded() {
    loaded = 1;
    if (!direction) return;
    direction->stateEvent.Reset();
    direction->stateEvent.SetLoaded();
}

// ---- stored form ----

void CTrk::Serialize(CArchive& ar) {
    if (ar.IsStoring())
        StoreFields(ar);
    else
        LoadFields(ar);
}

// The order and width of these writes are the file layout. LoadFields reads the same sequence, so
// a field added or moved here needs the matching change there, tied to a version.
void CTrk::StoreFields(CArchive& ar) {
    // Storing alters the live track as well: its samples and players move to channel 0, and
    // poolSize and fileVersion take the values written.
    SetChannel(0);
    poolSize = MemoryEstimate(1.0);
    fileVersion = kFileVersion;

    ar.WriteWord(fileVersion);
    ar.WriteDword(poolSize);
    ar.WriteWord(key);
    ar.WriteDouble(tempo);
    ar.WriteWord(sampleBits);
    ar.WriteWord(sampleRate);
    ar.WriteByte(volume);
    ar.WriteByte(pan);
    ar.WriteWord(convertedFromMix);
    ar.WriteShort(pitch);
    ar.WriteWord(swing);
    ar.WriteLong(timeShift);
    ar.WriteLong(autoPitch);
    ar.WriteLong(autoTime);
    ar.WriteLong(spareInt);
    ar.WriteLong(syncSample);
    ar.WriteDouble(spareRatio1);
    ar.WriteDouble(spareRatio2);
    ar.WriteDouble(pitchRatio);
    ar.WriteDouble(timeRatio);

    // A track without players stores empty ones, so the file always reads.
    if (player) {
        player->Serialize(ar);
    } else {
        CTrack empty;
        empty.Serialize(ar);
    }
    if (direction) {
        direction->Serialize(ar);
    } else {
        CDirectionTrack empty;
        empty.Serialize(ar);
    }

    for (int i = 0; i < kChainValues; ++i) ar.WriteDouble(chainStored == 1 ? chainValues[i] : 0.0);
    for (int i = 0; i < kChainCodes - 1; ++i) ar.WriteWord(chainStored == 1 ? chainCodes[i] : 0);
    // Without a stored chain the values are zeros, but the last code is still the terminator.
    // LoadFields keeps that code as chainMark and, for version 8, reads the comment after the
    // samples only if it is not zero.
    ar.WriteWord(chainStored == 1 ? chainCodes[kChainCodes - 1] : kChainTerminator);

    ar.WriteCount(static_cast<uint32_t>(samples.size()));
    for (const auto& s : samples) ar.WriteObject(s.get());
    ar.WriteString(comment);
}

// With 19200 bytes left in the file, the estimate is capped at 38400 + 2228224 + kLoadAllowance.
// The objects are counted for 19200 / 192 + 1 = 101 samples at most, or kMaxPerNoteSamples if that
// is lower. A damaged estimate therefore cannot ask for more memory than the file's own size
// justifies.
uint64_t CTrk::LoadReservation(uint64_t estimate, uint64_t remaining) {
    // The stored estimate is outside input: no file can need more than its
    // bytes (twice, for the silent tails and patterns' rounding) and the
    // spare room of its two patterns.
    const uint64_t bound = 2 * remaining + 2 * kPatternSpareBytes + kLoadAllowance;
    const uint64_t samplesBound =
        std::min<uint64_t>(remaining / kSampleRecordBytes + 1, kMaxPerNoteSamples);
    return std::min(estimate, bound) + TrackWorkingBytes(size_t(samplesBound));
}

// Damage and lack of memory are reported as exceptions. One thrown partway leaves the fields read
// so far in the track, so the caller should not go on using a track whose load failed.
void CTrk::LoadFields(CArchive& ar) {
    const uint16_t version = ar.ReadWord();
    if (version < kOldestFileVersion || version > kNewestFileVersion)
        throw CArchiveException(CArchiveException::badSchema);
    fileVersion = version;
    // Summed in 64 bits: a stored estimate near 4294967295 would wrap to a small number once the
    // allowances are added in 32.
    const uint64_t estimate = uint64_t(ar.ReadDword()) + VersionAllowance(version) + kLoadAllowance;
    poolSize = SaturatedU32(estimate);

    // Declared out here as optionals because they are filled inside the block below but must stay
    // in force until the function returns, while the patterns and samples are read.
    std::optional<CCurrentPoolScope> poolScope;
    std::optional<CMeasuredPoolScope> measured;
    if (ownsPool == 1) {
        if (!trackPool) trackPool = std::make_unique<CVGlobal>();
        // A pool that already has its block is used as it stands, with neither a new reservation
        // nor the measured scope.
        if (!trackPool->HasBlock()) {
            const uint64_t reserve = LoadReservation(estimate, ar.Remaining());
            if (reserve > std::numeric_limits<uint32_t>::max() ||
                !trackPool->ReserveMemoryPool(uint32_t(reserve)))
                throw CMemoryException();
            // Sized by the stored estimate: audio beyond it is damage.
            measured.emplace();
        }
        poolScope.emplace(trackPool.get());
    }

    ar.Io(key);
    // The three start equal and part later: a preview changes `tempo`, StopPreview restores it
    // from `savedTempo`, and SetLengthsFromTempo works from `fileTempo`.
    tempo = savedTempo = fileTempo = StoredTempo(ar.ReadDouble());
    ar.Io(sampleBits);
    if (version >= 5) ar.Io(sampleRate);
    ar.Io(volume);
    ar.Io(pan);
    ar.Io(convertedFromMix);
    ar.Io(pitch);
    pitchOn = pitch != 0 ? 1 : 0;
    ar.Io(swing);
    ar.Io(timeShift);
    if (version >= 6) {
        ar.Io(autoPitch);
        ar.Io(autoTime);
        ar.Io(spareInt);
        ar.Io(syncSample);
        // The stored value is read just to keep the stream in step; a loaded track starts without
        // sync until SetSyncStart turns it on.
        syncSample = 0;
    } else {
        // Layouts before version 6 do not hold these two, so they are derived: key 0 switches
        // autoPitch on, another key leaves it off, and autoTime is on.
        autoPitch = key == 0 ? 1 : 0;
        autoTime = 1;
    }
    if (version >= 7) {
        ar.Io(spareRatio1);
        ar.Io(spareRatio2);
        ar.Io(pitchRatio);
        ar.Io(timeRatio);
        // The stored audio already carries them.
        pitchRatio = 1.0;
        timeRatio = 1.0;
    }

    player = std::make_unique<CTrack>();
    player->Serialize(ar);
    // What follows in the file depends on what was just read. The direction player is there only
    // if the player reports a loaded pattern, and the chain only if the direction player does too
    // and the version is at least 7. Reading in other cases would take the samples' bytes for
    // these fields.
    if (player->patternLoaded) {
        direction = std::make_unique<CDirectionTrack>();
        direction->Serialize(ar);
        if (direction->patternLoaded && version >= 7) {
            for (double& v : chainValues) ar.Io(v);
            for (uint16_t& c : chainCodes) ar.Io(c);
            chainMark = chainCodes[kChainCodes - 1];
            // Version 9 has the comment here, in front of the samples; version 8 has it behind
            // them, so it is read at the end of this function.
            if (version == 9) ar.Io(comment);
        }
    }
    LoadSamples(ar);

    EnsurePlayers();
    // Applied again through the setters because the samples and players they act on exist only
    // now. The setters also bring outside values into range: a stored volume of 200 becomes 100
    // and a pan of 200 becomes 127.
    SetPan(pan);
    SetVolume(volume);
    MarkLoaded();
    if (version == 8 && chainMark != 0) ar.Io(comment);
}

void CTrk::LoadSamples(CArchive& ar) {
    const uint32_t count = ar.ReadCount();
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<CSample> sample(ar.ReadObjectOf<CSample>(true));
        // The array holds samples only; an empty entry is a damaged file.
        if (!sample) throw CArchiveException(CArchiveException::badIndex);
        samples.push_back(std::move(sample));
    }
}

// An owning track without a pool passes while it has no samples, as before its first load. With
// samples present the pool must exist, since that is where DataPool looks first.
bool CTrk::AssertValid() const {
    if (volume > 100 || pan > 127) return false;
    if (ownsPool == 1 && !samples.empty() && !trackPool) return false;
    for (const auto& s : samples)
        if (!s || !s->AssertValid()) return false;
    return true;
}

void CTrk::Dump(std::ostream& out) const {
    out << "CTrk \"" << name << "\" path \"" << path << "\" loaded " << loaded << " tempo " << tempo
        << " key " << key << " volume " << int(volume) << " pan " << int(pan) << " pitch " << pitch
        << " swing " << swing << " timeShift " << timeShift << " samples " << samples.size()
        << " poolSize " << poolSize << " ownsPool " << ownsPool << "\n";
    if (direction) direction->Dump(out);
    if (player) player->Dump(out);
    for (const auto& s : samples) s->Dump(out);
}

// ---- making a track from a wave file ----

int CTrk::CreateFromWave(const std::string& wave, uint32_t beats) {
    return MakeFromWave(wave, beats, 0.0, false);
}

// The given tempo also keeps MakeFromWave from showing its message boxes, so the return code is
// what tells the caller of a failure.
int CTrk::CreateFromWaveAtTempo(const std::string& wave, double atTempo) {
    return MakeFromWave(wave, 0, atTempo, true);
}

// Returns 0, or -1 for lack of memory, -2 for a file that cannot be opened as audio, -3 for one
// without audio, or LoadWave's own code. The file is opened once for its duration, which sizes the
// pools, and again to load it into a scratch pool, from which a copy goes to the track. Once the
// old contents are released, a failure leaves the track empty.
int CTrk::MakeFromWave(const std::string& wave, uint32_t beats, double atTempo, bool atGivenTempo) {
    double seconds = 0.0;
    {
        CAudioObject* input = AudioObjectCreateFileIn(wave);
        const bool opened = input && AudioObjectError(input) == soundSuccess;
        if (opened) seconds = AudioObjectDuration(input);
        // Fetched while the input is still open, because the object is closed before the message
        // is put together.
        const std::string why = AudioObjectProblem(input);
        if (input) AudioObjectClose(input);
        if (!opened) {
            if (!atGivenTempo)
                ShowInfo(FileProblemText(wave, why.empty() ? std::string(kNotAReadableWaveText)
                                                           : kNotAReadableWaveText + (": " + why)));
            return -2;
        }
    }
    // The audio as 16-bit mono at the mixer's rate, with a fifth more for the work;
    // the fixed part covers the players and the sample objects of a short file.
    const double pcmBytes = std::trunc(seconds * double(kMixerRate) * 2.0);
    const uint64_t size = uint64_t(pcmBytes * 1.2) + TrackWorkingBytes(2);
    // Checked before anything is released, so a file that is too long leaves the track as it was.
    // The estimate for 100000 bytes of audio is 120000 plus the working bytes.
    if (size > std::numeric_limits<uint32_t>::max()) {
        if (!atGivenTempo) ShowInfo("Couldn't get Locked ram.");
        return -1;
    }

    // Whatever the track held goes, and its pool with it.
    ReleaseContents();
    // The old pool goes before the new one is reserved, so the memory of both is not needed at the
    // same time. It must come after ReleaseContents, whose samples and players hand their buffers
    // back to it.
    trackPool.reset();
    CVGlobal* home = GetCurrentPool();
    if (ownsPool == 1) {
        auto pool = std::make_unique<CVGlobal>();
        if (!pool->ReserveMemoryPool(uint32_t(size))) {
            if (!atGivenTempo) ShowInfo("Couldn't get Locked ram.");
            return -1;
        }
        trackPool = std::move(pool);
        home = trackPool.get();
    }
    CCurrentPoolScope homeScope(home);

    CVGlobal scratchPool;
    if (!scratchPool.GAllocMemoryPool(uint32_t(size))) return -1;
    std::unique_ptr<CSample> loadedSample;  // destroyed before scratchPool
    int result = 0;
    {
        // Only the loading works in the scratch pool. When this inner scope ends, homeScope is in
        // force again, so CopySample below takes its memory from the track's pool.
        CCurrentPoolScope scratchScope(&scratchPool);
        try {
            loadedSample.reset(new CSample);
        } catch (const CMemoryException&) {
            return -1;
        }
        result = loadedSample->LoadWave(wave);
    }
    if (result != 0) return result;
    const double duration = loadedSample->DurationSeconds();
    // Written as a negated comparison so that a NaN is refused along with zero; the tempo worked
    // out from beats divides by this duration.
    if (!(duration > 0.0)) return -3;  // no audio to make a loop of

    // Rounds to a whole tempo when beats are given: 4 beats in 2 seconds make 120, and 4 beats in
    // 1.9 seconds make 126.3, which becomes 126. A given tempo is taken without rounding.
    const double newTempo =
        atGivenTempo ? atTempo : std::trunc(double(beats) * 60.0 / duration + 0.5);
    tempo = savedTempo = float(std::clamp(newTempo, 0.0, 1.0e6));
    // The track was made at this tempo, as a saved and reloaded one would say.
    fileTempo = tempo;
    loadedSample->SetLengthFromTempo(tempo, kTicksPerBeat, 1);
    loadedSample->sharedData = CSample::kOwnData;

    CSample* copy = CopySample(*loadedSample);  // in the track's pool
    if (!copy) return -1;
    samples.emplace_back(copy);
    loadedSample.reset();

    direction = std::make_unique<CDirectionTrack>();
    // Given beats put the note off one tick before the loop ends, so 4 beats end at 4 *
    // kTicksPerBeat - 1, ahead of the next pass's note on. With a given tempo the length comes
    // from the sample, whose ticks were set above.
    WriteWavePattern(atGivenTempo ? copy->lengthTicks : beats * kTicksPerBeat - 1);
    appliedPitchRatio = appliedTimeRatio = pitchRatio = timeRatio = 1.0;
    autoPitch = autoTime = 0;
    player = std::make_unique<CTrack>();
    // The track keeps the pan it had, while the volume goes back to the default.
    SetPan(pan);
    SetVolume(kDefaultVolume);
    MarkLoaded();
    fromWave = 1;
    SetNamesFromPath(wave);
    // Just the loop made from a beat count notes its own tempo and length for sync. LoopTicks can
    // be asked here because WriteWavePattern has already set the loop.
    if (!atGivenTempo) {
        copy->syncTempo = tempo;
        copy->syncLoopTicks = direction->LoopTicks();
    }
    return 0;
}

// Writes a pattern of one note held for the whole loop, so the sample sounds once per pass. The
// direction player must exist, and the caller sets the pool scope. The pattern is finalised before
// the loop is taken from it.
void CTrk::WriteWavePattern(uint32_t noteOffTick) {
    CMemMidiFile& pattern = direction->pattern;
    pattern.Reset(kPatternFormat, kPatternTracks, kPatternPpq);
    pattern.WriteRecord(0, kNoteOn, kWaveKey, kWaveVelocity);
    pattern.WriteRecord(noteOffTick, kNoteOff, kWaveKey, 0);
    pattern.Finalise();
    direction->SetLoopFromPattern();
    direction->keyMode = 1;
    direction->breakMode = 0;
    direction->patternLoaded = 1;
}

// Refits the note to the current tempo: the first sample's length in ticks is worked out anew and
// the note off is put there. Unlike WriteWavePattern, it leaves keyMode, breakMode and
// patternLoaded as they are.
void CTrk::RebuildWavePattern() {
    if (samples.empty()) return;
    CCurrentPoolScope scope(DataPool());
    EnsurePlayers();
    CSample& first = *samples.front();
    first.SetLengthFromTempo(tempo, kTicksPerBeat, 1);
    CMemMidiFile& pattern = direction->pattern;
    pattern.Reset(kPatternFormat, kPatternTracks, kPatternPpq);
    pattern.WriteRecord(0, kNoteOn, kWaveKey, kWaveVelocity);
    pattern.WriteRecord(first.lengthTicks, kNoteOff, kWaveKey, 0);
    pattern.Finalise();
    direction->SetLoopFromPattern();
}

// Returns 1 when the pattern was rewritten to whole beats and 0 when it was left alone. At 44100
// Hz and tempo 120 a beat is 22050 frames, so 88300 frames are 4.005 beats and round to 4, which
// is 100 frames off. If four mixer blocks cover those 100 frames, the note off moves to 4 *
// kTicksPerBeat - 1.
int CTrk::SnapWavePatternToBeats(float atTempo) {
    // A processed copy also carries its source's silent tail, scaled.
    constexpr double kSnapBlocks = 4.0;
    if (fromWave != 1 || samples.size() != 1 || !direction || !(atTempo > 0)) return 0;
    const CSample& s = *samples.front();
    const uint32_t rate = s.Rate();
    // As DurationSeconds counts it.
    const uint32_t frameBytes = s.Bits() == 16 ? 2u : 1u;
    // The subtraction below needs data longer than the silent tail; otherwise it would leave no
    // frames or go below zero. The zero rate is refused because the beat length is a divisor.
    if (rate == 0 || s.DataLength() <= CSample::kSilentTail) return 0;
    const double frames = double((s.DataLength() - CSample::kSilentTail) / frameBytes);
    const double framesPerBeat = double(rate) * 60.0 / double(atTempo);
    const double beats = std::round(frames / framesPerBeat);
    // Less than half a beat rounds to 0 and is refused here, since 0 * kTicksPerBeat - 1 below
    // would wrap to a huge tick.
    if (beats < 1 || beats * kTicksPerBeat > double(CTrack::kEndTicks) ||
        std::abs(frames - beats * framesPerBeat) > kSnapBlocks * double(kMixerBlockFrames))
        return 0;
    CCurrentPoolScope scope(DataPool());
    WriteWavePattern(uint32_t(beats) * kTicksPerBeat - 1);
    return 1;
}

// ---- settings ----

void CTrk::SetChannel(uint8_t c) {
    if (player) player->midiChan = c;
    if (direction) direction->midiChan = c;
    for (auto& s : samples) s->channel = c;
}

// Volume acts by scaling note velocity in the players, 80 giving a factor of 0.8; the samples are
// untouched. A player created later does not get the factor by itself, so the setter has to run
// again, as it does after loading.
void CTrk::SetVolume(uint32_t v) {
    volume = uint8_t(std::min<uint32_t>(v, 100));
    const double factor = v == 0 ? 0.0 : (v >= 100 ? 1.0 : double(v) / 100.0);
    if (player) player->velocityFactor = factor;
    if (direction) direction->velocityFactor = factor;
}

// Shifts each sample's own pan by the track's distance from the centre. A panWide of 99 gives 99 *
// 127 / 198 = 63, and a track pan 10 above kCentrePan makes that 73. The sum is held to 0 to 127,
// so samples panned far out may meet at the edge.
void CTrk::SetPan(uint32_t p) {
    pan = uint8_t(std::min<uint32_t>(p, 127));
    for (auto& s : samples) {
        const int own = s->panWide * 127 / 198;
        s->SetPan(uint32_t(std::clamp(own + int(pan) - kCentrePan, 0, 127)));
    }
}

void CTrk::SetAutoPanSpeed(int32_t s) {
    autoPanSpeed = std::clamp(s, 0, 127);
}

// Moves the pan back and forth between 0 and 127. At speed 10 a pan of 120 goes to 127, cut from
// 130, and the next step turns round to 117. The direction flag is static, so tracks share it and
// one that reaches an edge turns the others too.
void CTrk::AutoPanStep() {
    const int s = autoPanSpeed;
    if (s <= 0) return;
    const int p = pan;
    int next;
    if (p >= 127) {
        autoPanUp = false;
        next = p - s;
    } else if (p <= 0) {
        autoPanUp = true;
        next = s;
    } else {
        next = autoPanUp ? p + s : p - s;
    }
    SetPan(uint32_t(std::clamp(next, 0, 127)));
}

// pitchOn follows from the pitch and is not stored. EffectOn does nothing while it is 0.
void CTrk::SetPitch(int16_t h) {
    pitch = h;
    pitchOn = h != 0 ? 1 : 0;
}

void CTrk::SetSwing(uint32_t s) {
    swing = uint16_t(std::min<uint32_t>(s, 100));
    if (player) player->swing = swing;
    if (direction) direction->swing = swing;
}

void CTrk::SetTimeShift(int32_t t) {
    timeShift = t;
    if (player) player->timeShift = t;
    if (direction) direction->timeShift = t;
}

// Rounds to the nearest beat, so a loop one tick short still counts in full: with 480 ticks to a
// beat, 1919 ticks are 3.998 beats and give 4.
uint32_t CTrk::LoopBeats() const {
    if (!direction || ticksPerBeat <= 0) return 0;
    return uint32_t(double(direction->LoopTicks()) / ticksPerBeat + 0.5);
}

void CTrk::SetLoopBeats(uint32_t b) {
    // A loop of no length would never move on.
    if (b == 0 || b == LoopBeats()) return;
    // Multiplied in 64 bits so that a huge beat count cannot wrap and slip under the limit check.
    const uint64_t ticks = uint64_t(b) * kTicksPerBeat;
    if (ticks > CTrack::kEndTicks) return;
    CCurrentPoolScope scope(DataPool());
    EnsurePlayers();
    // Both patterns are cut to the same length, so the second player stays in step with the loop.
    direction->CutPattern(uint32_t(ticks));
    player->CutPattern(uint32_t(ticks));
}

// Pool or file size of the track with its audio scaled; patterns and overhead are not scaled. A
// scale of 0.5 counts half of each sample block plus the full kSampleOverhead.
uint32_t CTrk::MemoryEstimate(double scale) const {
    uint64_t bytes = 0;
    const uint32_t emptyPlayer = CTrack().StoredSize();
    // A missing player is priced as the empty one StoreFields would write. For the direction
    // player that is an empty CTrack with its extra fields swapped for the direction player's own.
    bytes += direction ? direction->StoredSize()
                       : emptyPlayer - CTrack::kStoredExtra + CDirectionTrack::kStoredExtra;
    bytes += player ? player->StoredSize() : emptyPlayer;
    for (const auto& s : samples) {
        // A negative or NaN scale counts as 0. The cap in the next step keeps a very large product
        // from being converted to an integer that cannot hold it.
        const double scaled = std::trunc(std::max(0.0, scale) * double(s->blockLength));
        bytes += scaled >= 4294967296.0 ? 4294967295u : uint64_t(scaled);
        bytes += kSampleOverhead;
    }
    return SaturatedU32(bytes);
}

void CTrk::SetNamesFromPath(const std::string& fullPath) {
    path = fullPath;
    // Stored paths may carry the other system's separator.
    const size_t cut = fullPath.find_last_of("\\/");
    if (cut == std::string::npos) {
        fileName = fullPath;
        // A bare file name lies in the folder it was found in, not the root.
        folder.clear();
    } else {
        fileName = fullPath.substr(cut + 1);
        folder = fullPath.substr(0, cut + 1);
    }
    // The last dot decides: "loops/beat.one.wav" gives the folder "loops/", the file name
    // "beat.one.wav" and the name "beat.one".
    const size_t dot = fileName.find_last_of('.');
    name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// Changes the names in memory and touches no file. The parts can be joined directly because
// SetNamesFromPath leaves the separator at the end of `folder`.
void CTrk::SetName(const std::string& n) {
    name = n;
    fileName = n + ".trk";
    path = folder + fileName;
}

// Returns the number of samples, so 1 means the settings were taken. 0 can mean that the track was
// not made from a wave, and more than 1 that sync was switched off on the track.
size_t CTrk::SetSyncStart(int32_t on, float syncAtTempo) {
    if (fromWave != 1) return 0;
    if (samples.size() == 1) {
        CSample& s = *samples.front();
        s.syncStart = on;
        s.syncTempo = syncAtTempo;
        s.syncLoopTicks = direction ? direction->LoopTicks() : 0;
        syncSample = on;
    } else {
        syncSample = 0;
    }
    return samples.size();
}

// Works from fileTempo, not `tempo`, so the preview tempo that StartPreview sets just before this
// call does not alter the samples' tick lengths.
void CTrk::SetLengthsFromTempo() {
    for (auto& s : samples)
        s->SetLengthFromTempo(fileTempo, uint32_t(std::max(ticksPerBeat, 0)),
                              sampleBits == 16 ? 1 : 0);
}

int CTrk::SaveSampleWave(const std::string& wave, size_t index) const {
    if (index >= samples.size()) return -1;
    std::string target = wave;
    if (target.empty()) {
        // A dot counts as an extension only behind the last separator. The path "loops.v2/beat"
        // therefore gives "loops.v2/beat.wav" and is not cut inside the folder name.
        const size_t cut = path.find_last_of("\\/");
        const size_t dot = path.find_last_of('.');
        const bool hasExtension =
            dot != std::string::npos && (cut == std::string::npos || dot > cut);
        target = (hasExtension ? path.substr(0, dot) : path) + ".wav";
    }
    return samples[index]->SaveWave(target);
}

// ---- copy ----

std::unique_ptr<CTrk> CTrk::Copy() const {
    auto copy = std::make_unique<CTrk>();
    copy->poolSize = poolSize;
    copy->ownsPool = ownsPool;
    copy->fileVersion = fileVersion;
    copy->chainMark = chainMark;
    copy->loaded = loaded;
    copy->key = key;
    copy->tempo = tempo;
    copy->savedTempo = savedTempo;
    copy->fileTempo = fileTempo;
    copy->ticksPerBeat = ticksPerBeat;
    copy->sampleRate = sampleRate;
    copy->sampleBits = sampleBits;
    copy->volume = volume;
    copy->pan = pan;
    copy->name = name;
    copy->fileName = fileName;
    copy->folder = folder;
    copy->path = path;
    copy->convertedFromMix = convertedFromMix;
    // The copy plays through the same synthesiser as its source.
    copy->synthRef = synthRef;
    copy->pitchOn = pitchOn;
    copy->pitch = pitch;
    copy->swing = swing;
    copy->timeShift = timeShift;
    copy->appliedPitchRatio = appliedPitchRatio;
    copy->appliedTimeRatio = appliedTimeRatio;
    copy->spareRatio1 = spareRatio1;
    copy->spareRatio2 = spareRatio2;
    copy->pitchRatio = pitchRatio;
    copy->timeRatio = timeRatio;
    copy->autoPitch = autoPitch;
    copy->autoTime = autoTime;
    copy->syncSample = syncSample;
    copy->spareInt = spareInt;
    std::copy(std::begin(chainValues), std::end(chainValues), copy->chainValues);
    std::copy(std::begin(chainCodes), std::end(chainCodes), copy->chainCodes);
    copy->chainCodeIndex = chainCodeIndex;
    copy->chainValueIndex = chainValueIndex;
    copy->wavePath = wavePath;
    copy->fromWave = fromWave;
    copy->effectsApplied = effectsApplied;
    copy->autoPanSpeed = autoPanSpeed;
    copy->comment = comment;
    copy->perNoteReady = perNoteReady;
    copy->perNoteLength = perNoteLength;
    copy->chainStored = chainStored;

    CVGlobal* home = GetCurrentPool();
    if (ownsPool == 1) {
        auto pool = std::make_unique<CVGlobal>();
        const uint64_t bytes = uint64_t(MemoryEstimate(1.0)) + TrackWorkingBytes(samples.size());
        if (bytes > std::numeric_limits<uint32_t>::max() ||
            !pool->ReserveMemoryPool(uint32_t(bytes))) {
            ShowErrorById(kMsgOutOfMemoryTrack);
            return nullptr;
        }
        copy->trackPool = std::move(pool);
        home = copy->trackPool.get();
    }
    // Stays in force to the end of the function, so the samples copied last land in the same pool
    // as the players.
    CCurrentPoolScope scope(home);
    try {
        copy->player = std::make_unique<CTrack>();
        copy->direction = std::make_unique<CDirectionTrack>();
        if (player) {
            copy->player->CopySettingsFrom(*player);
            copy->player->beatsPerBar = player->beatsPerBar;
            copy->player->CopyPatternFrom(*player);
        }
        if (direction) {
            copy->direction->CopyDirectionSettingsFrom(*direction);
            copy->direction->CopyPatternFrom(*direction);
        }
    } catch (const CMemoryException&) {
        ShowErrorById(kMsgOutOfMemoryTrack);
        return nullptr;
    }
    // `loaded` was copied before the direction player existed; this also enters it in the new
    // player's state event.
    if (loaded == 1) copy->MarkLoaded();
    for (const auto& s : samples) {
        CSample* sampleCopy = CopySample(*s);
        if (!sampleCopy) {
            ShowErrorById(kMsgInternalError);
            continue;
        }
        copy->samples.emplace_back(sampleCopy);
    }
    return copy;
}

// ---- per-note samples ----

int CTrk::PreparePerNoteSamples(uint32_t length) {
    if (fromWave == 1) return 0;
    if (perNoteReady == 1 && perNoteLength == length) return 0;
    EnsurePlayers();

    // The sample a note sounds: the first whose channel and key range take it.
    auto find = [this](const CTrack& from, uint8_t status, uint8_t noteKey) -> CSample* {
        const uint8_t chan = from.forceChannel ? from.midiChan : uint8_t(status & 0x0F);
        for (const auto& s : samples)
            if (s->hasData && s->channel == chan && noteKey >= s->lowKey && noteKey <= s->highKey)
                return s.get();
        return nullptr;
    };
    CTrack* sources[2] = {direction.get(), player.get()};

    // This pass applies the same tests as `rewrite` below. They have to stay alike, or the pool
    // and the key range would be checked for a different number of notes than is created.
    uint32_t notes = 0;
    uint64_t bytes = 0;
    uint64_t patternBytes = 0;
    for (CTrack* from : sources) {
        patternBytes += from->pattern.Size();
        if (!from->pattern.Rewind()) continue;
        uint32_t time;
        uint8_t msg[3];
        while (from->pattern.ReadRecord(time, msg)) {
            if (time >= length || !IsNoteOn(msg[0])) continue;
            if (CSample* s = find(*from, msg[0], msg[1] & kMaxKey)) {
                ++notes;
                bytes += s->blockLength;
            }
        }
    }
    // The new keys count up from the first sample's channel and must stay
    // MIDI keys.
    const uint32_t firstKey = samples.empty() ? 0 : samples.front()->channel;
    // Counting from channel 0, 128 notes would take keys 0 to 127 and still fit the key range,
    // while 129 would not; kMaxPerNoteSamples may set a lower limit.
    if (notes > uint32_t(kMaxPerNoteSamples) || firstKey + notes > uint32_t(kMaxKey) + 1) {
        ShowErrorById(kMsgTooManySamples);
        return 0;
    }

    std::unique_ptr<CVGlobal> newPool;
    CVGlobal* home = GetCurrentPool();
    if (ownsPool == 1) {
        newPool = std::make_unique<CVGlobal>();
        const uint64_t reserve =
            uint64_t(double(bytes) * 1.1) + 2 * patternBytes + TrackWorkingBytes(notes);
        if (reserve > std::numeric_limits<uint32_t>::max() ||
            !newPool->ReserveMemoryPool(uint32_t(reserve))) {
            ShowErrorById(kMsgProbablyOutOfMemory);
            return 0;
        }
        home = newPool.get();
    }

    // Built completely before anything of the track changes, so a failure
    // leaves the track as it was. Declared after newPool: freed before it.
    std::vector<std::unique_ptr<CSample>> newSamples;
    std::unique_ptr<CDirectionTrack> newDirection;
    std::unique_ptr<CTrack> newPlayer;
    try {
        CCurrentPoolScope scope(home);
        // Shared by both calls of `rewrite`, so the player's notes go on from the direction
        // player's keys and no key is given out twice.
        uint32_t nextKey = firstKey;
        auto rewrite = [&](CTrack& from, CTrack& to) {
            to.pattern.Reset(from.pattern.GetFormat(), from.pattern.GetNtrks(),
                             from.pattern.GetPpq());
            // New keys of the notes still sounding, per channel and old key.
            std::map<std::pair<uint8_t, uint8_t>, std::deque<uint8_t>> open;
            uint32_t time;
            uint8_t msg[3];
            if (from.pattern.Rewind()) {
                while (from.pattern.ReadRecord(time, msg)) {
                    const auto slot =
                        std::make_pair(uint8_t(msg[0] & 0x0F), uint8_t(msg[1] & kMaxKey));
                    if (IsNoteOn(msg[0])) {
                        // A note left out here gets no entry in `open`, so its note off finds
                        // nothing to close and is dropped as well.
                        if (time >= length) continue;
                        CSample* s = find(from, msg[0], slot.second);
                        if (!s) continue;  // it never sounded; a new key must not reach it
                        CSample* single = CopySample(*s);
                        if (!single) throw CMemoryException();
                        newSamples.emplace_back(single);
                        // A range of a single key means that no other note of the rewritten
                        // patterns reaches this sample.
                        single->lowKey = single->highKey = uint8_t(nextKey);
                        open[slot].push_back(uint8_t(nextKey));
                        to.pattern.WriteRecord(time, msg[0], uint8_t(nextKey), msg[2]);
                        ++nextKey;
                    } else if (IsNoteOff(msg[0])) {
                        // Note offs are not held to `length`: one that comes later is still
                        // written, because the note it closes began in time and would otherwise
                        // have no end.
                        auto found = open.find(slot);
                        if (found == open.end() || found->second.empty()) continue;
                        // The oldest open note is closed first. If key 60 was struck twice and got
                        // the new keys 5 and 6, the first note off for 60 goes to 5 and the second
                        // to 6.
                        to.pattern.WriteRecord(time, msg[0], found->second.front(), msg[2]);
                        found->second.pop_front();
                    } else if (time < length) {
                        to.pattern.WriteRecord(time, msg);
                    }
                }
            }
            to.pattern.Finalise();
        };

        newDirection = std::make_unique<CDirectionTrack>();
        rewrite(*direction, *newDirection);
        newDirection->CopyDirectionSettingsFrom(*direction);
        newDirection->stateEvent.CopyFrom(direction->stateEvent);
        newPlayer = std::make_unique<CTrack>();
        // A player without events gets no rewritten pattern or settings, just the direction
        // player's channel.
        if (player->pattern.HasEvents()) {
            rewrite(*player, *newPlayer);
            newPlayer->CopySettingsFrom(*player);
            newPlayer->beatsPerBar = player->beatsPerBar;
        } else {
            newPlayer->midiChan = direction->midiChan;
        }
    } catch (const CMemoryException&) {
        newSamples.clear();
        newDirection.reset();
        newPlayer.reset();
        ShowErrorById(kMsgProbablyOutOfMemory);
        return 0;
    }

    // The old audio and players go back to the old pool, then the old pool.
    samples = std::move(newSamples);
    direction = std::move(newDirection);
    player = std::move(newPlayer);
    if (ownsPool == 1) {
        // The preview pattern's buffer may still belong to the old pool, so it has to go before
        // that pool does. After the swap newPool holds the old one, which by then has given up its
        // samples and players.
        ReleasePreviewPattern();
        std::swap(trackPool, newPool);
        newPool.reset();
    }
    perNoteReady = 1;
    perNoteLength = length;
    return 1;
}

// ---- preview ----

void CTrk::SetPreviewTempo(float previewTempo) {
    tempo = previewTempo;
    const double ticksPerMs = double(previewTempo) * kTicksPerBeat / 60000.0;
    previewRate_ = uint32_t(std::clamp(std::trunc(ticksPerMs * 256.0), 0.0, 1.0e9));
}

// Returns 0 without a synthesiser or direction player, before anything is changed. Otherwise it
// resets both players, builds the key map and clears the counters; sound begins with the
// PreviewStep calls that follow.
int CTrk::StartPreview(float previewTempo) {
    if (!synthRef || !direction) return 0;
    EnsurePlayers();
    CCurrentPoolScope scope(DataPool());
    SetChannel(0);
    direction->ResetDirection(0);
    direction->ClearHoldAndLock();
    player->Reset(0);
    // The second player and the preview player take these settings from the direction player, so
    // their notes are sent and released in the same way as its own.
    player->midiChan = direction->midiChan;
    player->velocityOffset = direction->velocityOffset;
    player->longRelease = direction->longRelease;
    player->ringOnStop = direction->ringOnStop;
    player->playState = direction->breakMode != 0 ? CTrack::kPlaying : CTrack::kSilent;

    previewPlayer.playState = CTrack::kSilent;
    previewPlayer.ended = 0;
    previewPlayer.forceChannel = direction->forceChannel;
    previewPlayer.midiChan = direction->midiChan;
    previewPlayer.ringOnStop = direction->ringOnStop;
    previewPlayer.longRelease = direction->longRelease;
    previewPlayer.velocityOffset = direction->velocityOffset;
    previewPlayer.looping = (direction->keyMode == 7 || direction->keyMode == 8) ? 0 : 1;
    // Left empty but with the direction pattern's format and resolution. PreviewMessages passes
    // this player to the direction player's Generate.
    previewPlayer.pattern.Reset(direction->pattern.GetFormat(), direction->pattern.GetNtrks(),
                                direction->pattern.GetPpq());

    const std::vector<CSample*> keyed = SamplePointers();
    synthRef->BuildKeyMap(keyed);
    SetPreviewTempo(previewTempo);
    SetLengthsFromTempo();
    // Clock and block count start together. PreviewStep takes its position from the blocks filled,
    // ElapsedPreviewTicks from the time that has passed.
    previewStart_ = std::chrono::steady_clock::now();
    previewBlocks_ = 0;
    previewSteps_ = 0;
    previewing = 1;
    direction->playState = CTrack::kStarting;
    return 1;
}

// The position follows the audio handed to the mixer, not the clock, so notes keep their place in
// the sound when the thread wakes late. Blocks worth 2000 ms at a rate of 245 give 2000 * 245 /
// 256 = 1914 ticks. A fill that adds nothing leaves the position where it was.
int CTrk::PreviewStep() {
    if (previewing == 0) return 0;
    const int blocks = MixerFillDS(100, 600);
    if (blocks > 0) previewBlocks_ += uint64_t(blocks);
    ++previewSteps_;
    // Worked out from the total each time, so the rounding of single steps does not add up over a
    // long preview.
    const uint64_t ms = uint64_t(std::trunc(double(previewBlocks_) * kMixerBlockMilliseconds));
    PreviewMessages(uint32_t((ms * previewRate_) / 256));
    return 1;
}

// The tempo is restored even without a direction player. Otherwise one last message pass runs with
// the direction player in kStopping, so that what it sends on stopping still reaches the
// synthesiser.
void CTrk::StopPreview() {
    previewing = 0;
    tempo = savedTempo;
    if (!direction) return;
    direction->playState = CTrack::kStopping;
    PreviewMessages(0);
}

uint32_t CTrk::ElapsedPreviewTicks() const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - previewStart_)
                             .count();
    return uint32_t((uint64_t(std::max<int64_t>(elapsed, 0)) * previewRate_) / 256);
}

void CTrk::PreviewMessages(uint32_t p) {
    // Room for every message one step can bring.
    uint8_t out[3 * 128];
    uint32_t length = 0;
    if (direction) {
        direction->Generate(p, out, sizeof out, length, player.get(), &previewPlayer);
        Dispatch(out, length, p);
    }
    // Tested after the direction player has run, because that call is handed this player and may
    // have changed its state. Its messages reuse the buffer, which has been dispatched by then.
    if (previewPlayer.playState != CTrack::kSilent) {
        length = 0;
        previewPlayer.Generate(p, out, sizeof out, length);
        Dispatch(out, length, p);
    }
}

// Messages are three bytes each and an incomplete one at the end is ignored: 7 bytes make two
// messages. Statuses other than note on and note off are dropped.
void CTrk::Dispatch(const uint8_t* messages, uint32_t length, uint32_t p) {
    if (!synthRef) return;
    for (uint32_t i = 0; i + 3 <= length; i += 3) {
        const uint8_t status = messages[i];
        const uint8_t chan = status & 0x0F;
        if (IsNoteOn(status)) {
            // Moved before the note starts, so the note already sounds at the new pan.
            AutoPanStep();
            synthRef->NoteOn(chan, messages[i + 1], messages[i + 2], 0, p);
        } else if (IsNoteOff(status)) {
            synthRef->NoteOff(chan, messages[i + 1], messages[i + 2]);
        }
    }
}

// ---- forwarders ----

CTrackStateChange CTrk::Start() {
    return loaded == 1 && direction ? direction->Start() : CTrackStateChange{};
}
CTrackStateChange CTrk::Stop() {
    return loaded == 1 && direction ? direction->Stop() : CTrackStateChange{};
}
CTrackStateChange CTrk::Lock() {
    return loaded == 1 && direction ? direction->Lock() : CTrackStateChange{};
}
CTrackStateChange CTrk::Unlock() {
    return loaded == 1 && direction ? direction->Unlock() : CTrackStateChange{};
}
CTrackStateChange CTrk::BreakOn() {
    return loaded == 1 && direction ? direction->BreakOn() : CTrackStateChange{};
}
CTrackStateChange CTrk::BreakOff() {
    return loaded == 1 && direction ? direction->BreakOff() : CTrackStateChange{};
}
CTrackStateChange CTrk::EffectOn() {
    // Needs a pitch other than 0, whereas EffectOff does not, so an effect that is on can still be
    // switched off after the pitch was set back to 0.
    return loaded == 1 && direction && pitchOn ? direction->PitchEffectOn() : CTrackStateChange{};
}
CTrackStateChange CTrk::EffectOff() {
    return loaded == 1 && direction ? direction->PitchEffectOff() : CTrackStateChange{};
}
CTrackStateChange CTrk::KeyDown() {
    return loaded == 1 && direction ? direction->KeyDown() : CTrackStateChange{};
}
CTrackStateChange CTrk::KeyUp() {
    return loaded == 1 && direction ? direction->KeyUp() : CTrackStateChange{};
}

// The state queries from here on ask for a direction player but not for `loaded`, and give 0
// without one.
uint16_t CTrk::StateWord() const {
    return direction ? direction->stateEvent.GetValue() : 0;
}
int CTrk::IsPlaying() const {
    return direction ? direction->stateEvent.IsPlaying() : 0;
}
int CTrk::IsLocked() const {
    return direction ? direction->stateEvent.IsLocked() : 0;
}
int CTrk::IsBreakOn() const {
    return direction ? direction->stateEvent.IsBreakOn() : 0;
}
int CTrk::IsFxOn() const {
    return direction ? direction->stateEvent.IsFxOn() : 0;
}
int CTrk::IsKeyDown() const {
    return direction ? direction->stateEvent.IsKeyDown() : 0;
}
int CTrk::IsLoaded() const {
    return direction ? direction->stateEvent.IsLoaded() : 0;
}
int CTrk::IsSelected() const {
    return direction ? direction->stateEvent.IsSelected() : 0;
}

}  // namespace korvan
