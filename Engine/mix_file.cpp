/*
 * Stores a song's mix through one archive and loads it back. Storing gathers song and extras into
 * a header and slot records, then writes them in a fixed order behind a version word. Loading
 * reads that word and takes one of two paths. Current layouts rebuild their tracks from the files
 * the slot records name, while the two old layouts hold patterns and samples inside the mix, which
 * are converted into new tracks. Both paths write straight into the song as they read, so
 * loadComplete tells whether a load got to its end. Presets read from a mix wait in loadedPresets
 * until the caller takes them.
 */
#include "Engine/mix_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/archive.h"
#include "Engine/break_track.h"
#include "Engine/direction_track.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/sample.h"
#include "Engine/song.h"
#include "Engine/synth.h"
#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "platform/byte_order.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/v_global.h"

namespace korvan {

namespace {

// Versions from here up to kVersion share one record order and differ by the fields gated below.
// Versions 1 and 9 take the other path, and the numbers between are refused by Load.
constexpr uint16_t kOldestCurrentLayout = 27;
constexpr uint16_t kFirstOldLayout = 1;
constexpr uint16_t kSecondOldLayout = 9;
constexpr uint16_t kLayoutWithChain = 28;
constexpr uint16_t kLayoutWithRing = 29;
constexpr uint16_t kLayoutWithLoop = 30;
constexpr int kMsgTrackTrouble = 128;

// Why the track at `found` ("" when not found) did not load.
std::string WhyNotLoaded(const std::string& found) {
    if (found.empty()) return "not found";
    // Asked afresh after the load has failed, to tell a file that cannot be opened for reading
    // from one whose contents the loader did not accept.
    if (::access(found.c_str(), R_OK) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    return "cannot be read: damaged, or not a track or wave file the studio can read";
}
constexpr uint32_t kBitmapFileHeader = 14;
constexpr size_t kSkipChunk = 4096;

bool IsPlainFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file counts; a folder or a missing path
    // gives false.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads past `count` bytes without holding more than a small buffer.
void SkipBytes(CArchive& ar, uint64_t count) {
    // The whole count is asked for before the loop, so a damaged length is caught before a long
    // read begins. A count of 10000 is then read as 4096, 4096 and 1808 bytes.
    ar.RequireBytes(count);
    uint8_t scratch[kSkipChunk];
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, kSkipChunk));
        ar.ReadRaw(scratch, n);
        count -= n;
    }
}

// A stored screen picture of the old layouts (x, y, then a bitmap file),
// read and dropped; false when the record holds no bitmap.
bool SkipOldGraphic(CArchive& ar) {
    ar.ReadWord();  // x
    ar.ReadWord();  // y
    uint8_t header[kBitmapFileHeader];
    ar.ReadRaw(header, sizeof header);
    // After a false return the position and these 14 bytes are already consumed, so the stream no
    // longer stands at a known record and the caller has to stop reading pictures.
    if (header[0] != 'B' || header[1] != 'M') return false;
    const uint32_t fileSize = GetLe32(header + 2);
    // The size in the header counts the header itself. Without this test a size of 13 would wrap
    // in the unsigned subtraction below and ask for nearly 4 GB.
    if (fileSize < kBitmapFileHeader) return false;
    SkipBytes(ar, fileSize - kBitmapFileHeader);
    return true;
}

// The name the loading display shows: the stored path's file name without
// its extension.
std::string DisplayName(const std::string& storedPath) {
    return BaseNameOf(NormalisePath(storedPath));
}

}  // namespace

// ---- slot records -------------------------------------------------------------

CMixSlotRecord CMixSlotRecord::FromTrack(const CTrk& track, bool named, bool storeTrackSettings) {
    CMixSlotRecord r;
    // An unnamed record keeps an empty path, which LoadSlot takes as a slot without a track. The
    // remaining fields are filled all the same, so the record has the same shape for empty and
    // used slots.
    if (named) {
        r.fileName = track.fileName;
        r.path = track.path;
    }
    r.pitch = track.pitch;
    // The wave tempo travels in the track's spareRatio1; LoadSlot puts it back there and also
    // hands it to the track loader.
    r.waveTempo = track.spareRatio1;
    r.spareRatio2 = track.spareRatio2;
    // Without stored settings the ratios go out as a neutral 1.0 and the chain below keeps the
    // record's initial values.
    r.pitchRatio = storeTrackSettings ? track.pitchRatio : 1.0;
    r.timeRatio = storeTrackSettings ? track.timeRatio : 1.0;
    r.syncSample = track.syncSample;
    r.spareInt = track.spareInt;
    r.autoPitch = track.autoPitch;
    r.autoTime = track.autoTime;
    r.pan = track.pan;
    r.volume = track.volume;
    r.swing = track.swing;
    r.timeShift = track.timeShift;
    if (track.direction) {
        r.ringOnStop = track.direction->ringOnStop;
        r.loopTicks = track.direction->LoopTicks();
    }
    if (storeTrackSettings) {
        std::copy(std::begin(track.chainValues), std::end(track.chainValues),
                  r.chainValues.begin());
        std::copy(std::begin(track.chainCodes), std::end(track.chainCodes), r.chainCodes.begin());
    }
    return r;
}

// One routine serves both directions, so the order of these calls is the file format. A new field
// belongs at the end behind its own version test. Reading version 28 stops after timeShift and
// leaves ringOnStop and loopTicks at their initial values.
void CMixSlotRecord::Serialize(CArchive& ar, uint16_t version) {
    ar.Io(fileName);
    ar.Io(path);
    ar.Io(pitch);
    ar.Io(waveTempo);
    ar.Io(spareRatio2);
    ar.Io(pitchRatio);
    ar.Io(timeRatio);
    ar.Io(syncSample);
    ar.Io(spareInt);
    ar.Io(autoPitch);
    ar.Io(autoTime);
    ar.Io(pan);
    ar.Io(volume);
    ar.Io(swing);
    ar.Io(timeShift);
    if (version >= kLayoutWithRing) ar.Io(ringOnStop);
    if (version >= kLayoutWithLoop) ar.Io(loopTicks);
}

// Kept apart from Serialize because the chain follows the version-gated fields: a layout 28 record
// has it right after timeShift, a layout 30 record after loopTicks.
void CMixSlotRecord::SerializeChain(CArchive& ar) {
    for (double& v : chainValues) ar.Io(v);
    for (uint16_t& c : chainCodes) ar.Io(c);
}

// ---- the header -------------------------------------------------------------------

CMixHeader CMixHeader::FromSong(const CSong& song, const CMixExtras& extras) {
    // extraName and extraPath are not filled from the song; they go out as a new header holds
    // them.
    CMixHeader h;
    h.title = song.mixTitle;
    h.label = song.mixLabel;
    h.tempo = song.mixTempo;
    h.spareByte1 = extras.spareByte1;
    h.spareByte2 = extras.spareByte2;
    h.samples16 = song.samples16;
    h.spareByte3 = extras.spareByte3;
    h.beatsPerBar = song.beatsPerBar;
    h.songBars = song.songBars;
    h.headroom = song.headroom;
    h.spareByte4 = extras.spareByte4;
    h.spareByte5 = extras.spareByte5;
    h.key = song.key;
    h.songFolder = song.songFolder;
    h.tracksBesideMix = extras.tracksBesideMix;
    return h;
}

void CMixHeader::Serialize(CArchive& ar, uint16_t version) {
    ar.Io(title);
    ar.Io(label);
    ar.Io(tempo);
    ar.Io(spareByte1);
    ar.Io(spareByte2);
    ar.Io(samples16);
    ar.Io(spareByte3);
    ar.Io(beatsPerBar);
    ar.Io(songBars);
    ar.Io(headroom);
    // The header of layouts 1 and 9 ends with the headroom. Reading on would take bytes that
    // belong to no header field.
    if (version < kOldestCurrentLayout) return;
    ar.Io(spareByte4);
    ar.Io(spareByte5);
    ar.Io(key);
    ar.Io(songFolder);
    ar.Io(extraName);
    ar.Io(extraPath);
    ar.Io(tracksBesideMix);
}

// ---- preferences and presets ----------------------------------------------------

void ApplySongPreferences(CSong& song, const CPreferences& prefs) {
    // The counterpart of PreferencesToStore: both must cover the same fields, or a setting would
    // be lost between a store and the next load.
    CSongPrefs& p = song.songPrefs;
    p.fadeOutTicks = prefs.fadeOutTicks;
    p.fadeOutOnStop = prefs.fadeOutOnStop;
    p.stopOnDownbeat = prefs.stopOnDownbeat;
    p.usePadPans = prefs.usePadPans;
    std::copy(prefs.padPans.begin(), prefs.padPans.end(), p.padPans.begin());
}

namespace {

// The stored preferences with the fields the song plays by taken from the song.
CPreferences PreferencesToStore(const CSong& song, const CPreferences& stored) {
    // Works on a copy, so storing a mix leaves the preferences held in the extras as they were,
    // even where the song now plays by other values.
    CPreferences out;
    out.CopyFrom(stored);
    const CSongPrefs& p = song.songPrefs;
    out.fadeOutTicks = p.fadeOutTicks;
    out.fadeOutOnStop = p.fadeOutOnStop;
    out.stopOnDownbeat = p.stopOnDownbeat;
    out.usePadPans = p.usePadPans;
    std::copy(p.padPans.begin(), p.padPans.end(), out.padPans.begin());
    return out;
}

std::string ProgramFolderOf(const CRealTimeDSPPresets& presets) {
    std::string folder = presets.EffectsFolder();  // ends in "Effects/"
    const std::string leaf = "Effects/";
    // Cuts by length without comparing the text, so it relies on the ending noted above:
    // "/a/Effects/" has 11 characters, loses 8 and becomes "/a/". A shorter folder is returned
    // unchanged.
    if (folder.size() >= leaf.size()) folder.erase(folder.size() - leaf.size());
    return folder;
}

}  // namespace

// Moves the lists instead of copying them, which leaves `from` emptied. The order matters: `into`
// is cleared before it receives anything, currentPreset is read before `from` is cleared, and
// InitAllPresets runs last, on the complete set.
void AdoptPresets(CRealTimeDSPPresets& from, CRealTimeDSPPresets& into) {
    into.ClearPresets();
    into.presetList = std::move(from.presetList);
    // Counted from the list that was moved in, so count and list agree whatever count `from`
    // carried.
    into.presetCount = static_cast<int32_t>(into.presetList.size());
    into.fxEvents = std::move(from.fxEvents);
    into.replayIndex = 0;
    // Names come only from the preset files; the mix stores none.
    for (size_t i = 0; i < into.presetNames.size(); ++i)
        if (!from.presetNames[i].empty()) into.presetNames[i] = from.presetNames[i];
    into.currentPreset = from.currentPreset;
    from.ClearPresets();
    into.InitAllPresets();
}

// ---- the mix ----------------------------------------------------------------------

CMixFile::CMixFile(CSong& s, CMixExtras& e, CRealTimeDSPPresets& p)
    : song(s), extras(e), presets(p) {}

CMixFile::~CMixFile() = default;

// Hands ownership to the caller, so a second call gives null. It is also null when no load has got
// as far as the presets, as with the old layouts, which store none.
std::unique_ptr<CRealTimeDSPPresets> CMixFile::TakeLoadedPresets() {
    return std::move(loadedPresets);
}

void CMixFile::Serialize(CArchive& ar) {
    if (ar.IsStoring())
        Store(ar);
    else
        Load(ar);
}

// Shared by storing and by both loading paths, so a field added here without a version test would
// also shift the reading of layouts 1 and 9.
void CMixFile::SerializeSettings(CArchive& ar) {
    CSongSettings& s = song.songSettings;
    ar.Io(s.settingsVersion);
    ar.Io(s.panelStep);
    ar.Io(s.panelScale);
    ar.Io(s.settingsMode);
    ar.Io(s.voiceLimit);
    for (uint16_t& v : s.settingsTable) ar.Io(v);
    ar.Io(s.settingsA);
    ar.Io(s.settingsB);
    ar.Io(s.settingsC);
}

void CMixFile::SerializeScenes(CArchive& ar) {
    // The value index runs outside: value 0 of the scenes in turn, then value 1, and so on.
    // Swapping the loops would still compile but would read existing mixes into the wrong places.
    for (int i = 0; i < kSceneValues; ++i)
        for (CScene& scene : song.scenes) ar.Io(scene[i]);
}

void CMixFile::Store(CArchive& ar) {
    const bool storeSettings = extras.storeTrackSettings != 0;
    // The version comes first because Load picks the layout from it before reading anything else.
    // The sequence below must match LoadCurrentLayout step for step.
    ar.WriteWord(kVersion);
    CMixHeader::FromSong(song, extras).Serialize(ar, kVersion);
    for (int i = 0; i < CSong::kSlots; ++i) {
        const bool named = !song.IsSlotEmpty(i);
        // An empty slot writes a full record too, since the reader expects one for each of the
        // kSlots slots and no count is stored.
        CMixSlotRecord r = CMixSlotRecord::FromTrack(*song.slotTrack[static_cast<size_t>(i)], named,
                                                     storeSettings);
        r.Serialize(ar, kVersion);
        r.SerializeChain(ar);
    }
    song.sessionList.Serialize(ar);
    SerializeSettings(ar);
    SerializeScenes(ar);
    CPreferences prefs = PreferencesToStore(song, extras.prefs);
    prefs.Serialize(ar);
    ar.WriteLong(extras.spareInt1);
    ar.WriteWord(extras.spareWord1);
    ar.WriteDword(0);  // reserved
    ar.WriteDword(extras.spareInt2);
    presets.Serialize(ar);
    // Set once the writes have returned, so a store that throws leaves the song's earlier version
    // number.
    song.mixVersion = kVersion;
}

void CMixFile::Load(CArchive& ar) {
    // Cleared first, so a load that throws or returns early is still seen as incomplete.
    loadComplete = false;
    const uint16_t version = ar.ReadWord();
    versionRead = version;
    // Matches exactly 1 and 9. Versions 0, 2 to 8, 10 to 26 and those above kVersion end in the
    // exception.
    if (version == kFirstOldLayout || version == kSecondOldLayout) {
        LoadOldLayout(ar, version);
    } else if (version >= kOldestCurrentLayout && version <= kVersion) {
        LoadCurrentLayout(ar, version);
    } else {
        throw CArchiveException(CArchiveException::badSchema);
    }
}

std::string CMixFile::Locate(const std::string& storedPath) {
    // A host replaces the default search completely. Either way an empty result means not found,
    // which the callers test for.
    if (host) return host->LocateTrackFile(storedPath);
    const auto found = ResolvePath(NormalisePath(storedPath));
    return found && IsPlainFile(*found) ? *found : std::string();
}

// Loads the track a slot record names through the song's track loader.
std::unique_ptr<CTrk> CMixFile::LoadTrack(const std::string& path,
                                          const CTrackLoadSettings& settings) {
    // TakeMix runs on a copy because the caller's settings are const. The header has been taken
    // into the song before a track is loaded, so the song already carries this mix's values here.
    CTrackLoadSettings fitted = settings;
    fitted.TakeMix(song);
    return LoadTrackWithSettings(path, fitted);
}

void CMixFile::LoadExtraTrack(const std::string& name, const std::string& storedPath) {
    std::string path = storedPath;
    // Folder and name are simply joined, so songFolder has to end in a separator.
    if (extras.tracksBesideMix == 1 && !name.empty()) path = song.songFolder + name;
    if (path.empty()) return;
    const std::string found = Locate(path);
    // The extra track is loaded only to show that it can be; nothing keeps it.
    if (found.empty() || !LoadTrack(found, CTrackLoadSettings{})) {
        const std::string named = found.empty() ? path : found;
        ShowErrorById(kMsgTrackTrouble, named + ": " + WhyNotLoaded(found));
        if (host) host->TrackNotLoaded(named, WhyNotLoaded(found));
    }
}

void CMixFile::LoadSlot(CArchive& ar, uint16_t version, int slot) {
    CMixSlotRecord r;
    // The record is read to its end whatever becomes of the track. Skipping part of it for a
    // missing file or a cancelled load would put the following slots out of step.
    r.Serialize(ar, version);
    std::unique_ptr<CTrk> track;
    if (!r.path.empty()) {
        if (host) host->ShowLoadingTrack(DisplayName(r.path));
        std::string path = r.path;
        if (extras.tracksBesideMix == 1 && !r.fileName.empty()) {
            // A track whose copy beside the mix failed is still where the record says.
            const std::string beside = song.songFolder + r.fileName;
            const auto stored = ResolvePath(NormalisePath(r.path));
            // The stored path wins only when there is no file beside the mix and the stored one
            // exists. With both missing, the path beside the mix is kept, and that is what the
            // error names.
            if (IsPlainFile(beside) || !stored || !IsPlainFile(*stored)) path = beside;
        }
        // After a cancel no further file is opened and no error is shown, but the slot records are
        // still read through.
        if (!(host && host->CancelAll())) {
            const std::string found = Locate(path);
            if (!found.empty()) {
                CTrackLoadSettings settings;
                settings.use = CTrackLoadSettings::Use::given;
                settings.waveTempo = r.waveTempo;
                settings.pitchRatio = r.pitchRatio;
                settings.timeRatio = r.timeRatio;
                settings.autoPitch = r.autoPitch;
                settings.autoTime = r.autoTime;
                track = LoadTrack(found, settings);
            }
            if (!track) {
                const std::string named = found.empty() ? path : found;
                ShowErrorById(kMsgTrackTrouble, named + ": " + WhyNotLoaded(found));
                if (host) host->TrackNotLoaded(named, WhyNotLoaded(found));
            }
        }
    }
    // Must stay ahead of the return below: the chain is in the stream even when the track did not
    // load.
    if (version >= kLayoutWithChain) r.SerializeChain(ar);
    if (!track) return;

    track->SetVolume(r.volume);
    track->SetPan(r.pan);
    track->pitch = r.pitch;
    track->SetSwing(r.swing);
    track->SetTimeShift(r.timeShift);
    track->spareRatio1 = r.waveTempo;
    track->spareRatio2 = r.spareRatio2;
    track->spareInt = r.spareInt;
    if (version >= kLayoutWithRing && track->direction) track->direction->ringOnStop = r.ringOnStop;
    if (version >= kLayoutWithLoop) {
        // Older records carry no loop length, so below version 30 the loop and the sync start stay
        // as the track file gave them.
        track->SetLoopBeats(r.loopTicks / CTrk::kTicksPerBeat);
        track->SetSyncStart(r.syncSample, song.tempo);
    }
    if (version >= kLayoutWithChain) {
        std::copy(r.chainValues.begin(), r.chainValues.end(), std::begin(track->chainValues));
        std::copy(r.chainCodes.begin(), r.chainCodes.end(), std::begin(track->chainCodes));
        // Comes after both copies, as it works from the values and codes just put into the track.
        track->ApplyEffectChain(song.tempo);
    }
    // The track keeps the pan of its slot record, not its pad's.
    const int32_t autoPanning = song.songPrefs.usePadPans;
    // Switched off just for the placing call and then put back, because the preference belongs to
    // the song and not to this slot.
    song.songPrefs.usePadPans = 0;
    song.PlaceTrack(track.release(), slot, 1);
    song.songPrefs.usePadPans = autoPanning;
}

void CMixFile::ReadPresets(CArchive& ar) {
    // Read into a new object, so the presets in use are untouched by a load. loadedPresets is
    // replaced only after Serialize has returned, and keeps what it held if reading throws.
    auto read = std::make_unique<CRealTimeDSPPresets>();
    read->SetProgramFolder(ProgramFolderOf(presets));
    read->Serialize(ar);
    loadedPresets = std::move(read);
}

void CMixFile::TakeHeader(const CMixHeader& header, uint16_t version) {
    song.mixTitle = header.title;
    song.mixLabel = header.label;
    song.SetTempo(header.tempo, 0);
    // Taken from the song after SetTempo, so mixTempo is the tempo the song really runs at, even
    // if that differs from the stored number.
    song.mixTempo = song.tempo;
    extras.spareByte1 = header.spareByte1;
    extras.spareByte2 = header.spareByte2;
    song.samples16 = header.samples16;
    extras.spareByte3 = header.spareByte3;
    song.beatsPerBar = header.beatsPerBar;
    song.songBars = header.songBars;
    song.headroom = header.headroom;
    if (version < kOldestCurrentLayout) return;
    extras.spareByte4 = header.spareByte4;
    extras.spareByte5 = header.spareByte5;
    song.key = header.key;
    // The folder the mix was opened from goes before the stored one, so a mix moved together with
    // its tracks finds them in the new place.
    song.songFolder = openedFrom.empty() ? header.songFolder : openedFrom;
    extras.tracksBesideMix = header.tracksBesideMix;
}

void CMixFile::LoadCurrentLayout(CArchive& ar, uint16_t version) {
    song.songUntouched = 0;
    song.mixVersion = version;

    // The header has to be taken before any track is loaded: the slots need its folder, its
    // tracksBesideMix flag and its tempo.
    CMixHeader header;
    header.Serialize(ar, version);
    TakeHeader(header, version);
    song.tempoSet = 1;
    song.keySet = 1;
    LoadExtraTrack(header.extraName, header.extraPath);

    for (int i = 0; i < CSong::kSlots; ++i) LoadSlot(ar, version, i);

    song.sessionList.Serialize(ar);
    // A performance of a layout this reader does not know: the mix is damaged.
    if (!song.sessionList.IsValid()) return;
    SerializeSettings(ar);
    SerializeScenes(ar);
    extras.prefs.Serialize(ar);
    extras.spareInt1 = ar.ReadLong();
    extras.spareWord1 = ar.ReadWord();
    ar.ReadDword();  // reserved
    extras.spareInt2 = ar.ReadDword();
    ReadPresets(ar);

    // Must follow the reading of the preferences: the folders are those of this installation, not
    // those stored with the mix.
    if (programPrefs) extras.prefs.folders = programPrefs->folders;
    ApplySongPreferences(song, extras.prefs);
    // Only a trackCopyMode of 1 turns the storing of track settings off; Store looks at this flag.
    extras.storeTrackSettings = extras.prefs.trackCopyMode != 1 ? 1 : 0;
    if (host) host->EndProgress();
    loadComplete = true;
    // Cleared last, so that a mark left by the steps above does not make a freshly loaded mix
    // count as changed.
    song.modified = 0;
}

// ---- the old layouts ----------------------------------------------------------------

namespace {

// The players an old layout holds for each slot, and its second pattern.
struct COldPlayers {
    std::array<std::unique_ptr<CTrack>, CSong::kSlots> breakPlayers;
    std::array<std::unique_ptr<CDirectionTrack>, CSong::kSlots> directions;
    std::unique_ptr<CTrack> spare;
};

// The tracks made from them, and the extra track from the timing track.
struct COldTracks {
    std::array<std::unique_ptr<CTrk>, CSong::kSlots> slots;
    std::unique_ptr<CTrk> extra;
};

// A pattern reader that does not throw has read its record whole, so a
// player that reports no pattern means a damaged file.
void RequirePattern(const CTrack& player) {
    if (!player.patternLoaded) throw CArchiveException(CArchiveException::badSchema);
}

// The master's pattern becomes the timing track; its break record is dropped.
COldPlayers ReadOldPlayers(CArchive& ar, CDirectionTrack& timingTrack) {
    CTrack master;
    master.Serialize(ar);
    RequirePattern(master);
    timingTrack.CopyPatternFrom(master);
    timingTrack.SetLoopFromPattern();
    {
        // The record has to be read to move the stream on to the slot players; the inner scope
        // frees it at once.
        CBreakTrack dropped;
        dropped.Serialize(ar);
        RequirePattern(dropped);
    }
    COldPlayers players;
    for (int i = 0; i < CSong::kSlots; ++i) {
        // The file holds the two players of a slot side by side, break player before direction
        // track, so the reads must alternate in this order.
        auto b = std::make_unique<CTrack>();
        b->Serialize(ar);
        RequirePattern(*b);
        auto d = std::make_unique<CDirectionTrack>();
        d->Serialize(ar);
        RequirePattern(*d);
        players.breakPlayers[static_cast<size_t>(i)] = std::move(b);
        players.directions[static_cast<size_t>(i)] = std::move(d);
    }
    players.spare = std::make_unique<CTrack>();
    players.spare->Serialize(ar);
    return players;
}

// The stored screen pictures, read and dropped; false when one held no
// bitmap, which ends what is read.
bool SkipOldGraphics(CArchive& ar) {
    bool more = true;
    // Once `more` is false no loop reads again, since the stream then stands inside an unknown
    // record.
    for (int g = 0; more && g < CMixFile::kOldGraphics; ++g) more = SkipOldGraphic(ar);
    for (int n : {CMixFile::kOldGraphicGroups1, CMixFile::kOldGraphicGroups2}) {
        for (int k = 0; more && k < n; ++k) {
            // Each group entry is two pictures followed by four words; the words are read only if
            // both pictures were bitmaps.
            more = SkipOldGraphic(ar) && SkipOldGraphic(ar);
            if (more)
                for (int w = 0; w < 4; ++w) ar.ReadWord();
        }
    }
    return more;
}

// The samples' lengths at the song's tempo; samples that shared another's
// audio get a copy of it of their own.
void ConvertOldSamples(std::vector<std::unique_ptr<CSample>>& samples, const CSong& song) {
    // A pass of its own, because the second loop copies lengthTicks from the sample it replaces
    // and needs it worked out by then.
    for (auto& s : samples) {
        if (!s) continue;
        s->SetLengthFromTempo(song.tempo, CTrk::kTicksPerBeat, song.samples16 ? 1 : 0);
    }
    for (auto& s : samples) {
        if (!s || s->sharedData == CSample::kOwnData) continue;
        const size_t from = s->sharedData;
        // sharedData is an index into this same vector. An index past the end, an empty entry, one
        // without audio or the sample itself gives nothing to copy, so the sample is marked as
        // having its own data and kept.
        if (from >= samples.size() || !samples[from] || !samples[from]->soundBlock ||
            samples[from].get() == s.get()) {
            s->sharedData = CSample::kOwnData;
            continue;
        }
        std::unique_ptr<CSample> own(samples[from]->Copy(nullptr, 0, 0));
        if (!own) throw CMemoryException();
        // The copy has the shared audio; everything else is this sample's.
        CSample& o = *own;
        // Copy brings over the other sample's settings too, so each field that belongs to this
        // sample has to be set back here. A new field in CSample may need a line in this list.
        o.baseRate = s->baseRate;
        o.fineTune = s->fineTune;
        o.channel = s->channel;
        o.pan = s->pan;
        o.volume = s->volume;
        o.lowKey = s->lowKey;
        o.highKey = s->highKey;
        o.spareLevel = s->spareLevel;
        o.panWide = s->panWide;
        o.spareLong = s->spareLong;
        o.rootKey = s->rootKey;
        o.keyTrack = s->keyTrack;
        std::copy(std::begin(s->name), std::end(s->name), std::begin(o.name));
        std::copy(std::begin(s->sourcePath), std::end(s->sourcePath), std::begin(o.sourcePath));
        o.lengthTicks = s->lengthTicks;
        o.baseLengthTicks = s->baseLengthTicks;
        o.spareWord1 = s->spareWord1;
        o.spareWord2 = s->spareWord2;
        o.sharedData = CSample::kOwnData;
        // Destroys the old sample. Raw pointers into the vector may therefore be gathered only
        // after this function, as AssembleOldTracks does.
        s = std::move(own);
    }
}

// The conversion looks the notes up in a key map of the mix's samples of its
// own, so that the synthesiser in use keeps its map meanwhile. Each slot
// plays the players read for it while AssembleTrack copies them.
COldTracks AssembleOldTracks(CSong& song, COldPlayers& players,
                             const std::vector<std::unique_ptr<CSample>>& samples) {
    std::vector<CSample*> array;
    // Empty entries go in as null, so a sample keeps the same index here as in the mix.
    for (auto& s : samples) array.push_back(s.get());
    CSynth synth;
    synth.BuildKeyMap(array);
    // synth and lookup are declared before `borrowed` and so outlive it: its destructor takes the
    // song off these voices before they are destroyed.
    CSynthVoices lookup(&synth);
    struct Borrowed {
        CSong& song;
        int slot = -1;
        void Put(int i, CTrk& t) {
            // At most one slot is lent out at a time; a slot still borrowed is given back before
            // the next is taken.
            Back();
            slot = i;
            song.slotTrack[size_t(i)] = &t;
            song.slotDirection[size_t(i)] = t.direction.get();
            song.slotPlayer[size_t(i)] = t.player.get();
        }
        void Back() {
            if (slot < 0) return;
            // The slot goes back to its empty track, not to whatever it held before, and the
            // direction and player pointers must change along with it.
            CTrk* empty = song.emptyTrack[size_t(slot)];
            song.slotTrack[size_t(slot)] = empty;
            song.slotDirection[size_t(slot)] = empty->direction.get();
            song.slotPlayer[size_t(slot)] = empty->player.get();
            slot = -1;
        }
        ~Borrowed() {
            // Runs on an exception as well, so the song is not left pointing at players, voices or
            // samples that end with this function.
            Back();
            song.SetVoices(nullptr);
            song.mixSamples.clear();
        }
    } borrowed{song};
    song.SetVoices(&lookup);
    song.mixSamples = array;
    auto holder = [](std::unique_ptr<CDirectionTrack> d, std::unique_ptr<CTrack> b) {
        auto t = std::make_unique<CTrk>();
        t->direction = std::move(d);
        t->player = std::move(b);
        t->loaded = 1;
        return t;
    };
    COldTracks tracks;
    for (int i = 0; i < CSong::kSlots; ++i) {
        const size_t k = static_cast<size_t>(i);
        auto h = holder(std::move(players.directions[k]), std::move(players.breakPlayers[k]));
        borrowed.Put(i, *h);
        tracks.slots[k] = song.AssembleTrack(i);
        // Given back before `h` goes out of scope, because the slot holds plain pointers into it.
        borrowed.Back();
        if (!tracks.slots[k]) throw CMemoryException();
    }
    // The timing track becomes the extra track, the second pattern its break.
    auto timing = std::make_unique<CDirectionTrack>();
    // Copied, since the song keeps its own timing track while the holder must own the one it is
    // given.
    timing->CopyPatternFrom(song.timingTrack);
    timing->CopySettingsFrom(song.timingTrack);
    auto h = holder(std::move(timing), std::move(players.spare));
    // Slot 0 serves as a workplace once more; its own converted track is already kept in
    // tracks.slots[0].
    borrowed.Put(0, *h);
    tracks.extra = song.AssembleTrack(0);
    borrowed.Back();
    if (!tracks.extra) throw CMemoryException();
    return tracks;
}

// The converted tracks take the slots, named after the mix.
void PlaceOldTracks(CSong& song, COldTracks& tracks) {
    auto finish = [&](CTrk& t, const std::string& name) {
        t.tempo = song.tempo;
        // The old headers store no key, so this is the key the song had before the load.
        t.key = song.key;
        t.convertedFromMix = 1;
        t.SetName(name);
    };
    for (int i = 0; i < CSong::kSlots; ++i) {
        CTrk* t = tracks.slots[static_cast<size_t>(i)].release();
        // A mix titled "Mix" gives "Mix0", "Mix1" and so on for the slots, and "MixB" for the
        // extra track.
        finish(*t, song.mixTitle + std::to_string(i));
        song.PlaceTrack(t, i, 1);
    }
    finish(*tracks.extra, song.mixTitle + "B");
    song.SetExtraTrack(tracks.extra.release());
}

}  // namespace

void CMixFile::LoadOldLayout(CArchive& ar, uint16_t version) {
    song.mixVersion = version;
    // The audio of these mixes is far larger than the song's own pool: the
    // samples and the tracks made from them take their memory from the heap.
    CCurrentPoolScope heap(nullptr);
    // In these layouts the header comes last, after players, samples, settings and pictures.
    // Nothing that depends on the tempo can be converted while reading, so the parts are held here
    // until the end.
    COldPlayers players = ReadOldPlayers(ar, song.timingTrack);
    std::vector<std::unique_ptr<CSample>> samples;
    SerializeObjects(ar, samples);
    SerializeSettings(ar);
    // A picture that is no bitmap ends what is read; the tracks are converted all the same.
    if (SkipOldGraphics(ar)) {
        CMixHeader header;
        header.Serialize(ar, version);
        TakeHeader(header, version);
    }
    // Samples first, since assembling the tracks looks notes up in them. If the pictures ended the
    // reading, no header was taken and the song's present tempo and title are used.
    ConvertOldSamples(samples, song);
    COldTracks tracks = AssembleOldTracks(song, players, samples);
    PlaceOldTracks(song, tracks);
    song.songUntouched = 0;
    loadComplete = true;
    song.modified = 0;
}

}  // namespace korvan
