/*
 * Moves a song between memory and disk: it builds a fresh song from a mix or song file, finds the
 * track files that mix refers to, and writes mixes back together with their track files. A load
 * works on a separate song, pool and extras and swaps them in only after a whole read, so a failed
 * one leaves the current song in use. A save goes the other way round: track files are dealt with
 * first, because that step can change the paths the mix then records. The song's data lies in its
 * pool, so the song must be destroyed before the pool, which DropSong sees to. Screen and dialogs
 * are optional and are tested before use.
 */
#include "Mains/mix_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <new>

#include "Engine/archive.h"
#include "Engine/preferences.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/song.h"
#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "Mains/object_file.h"
#include "Mains/preferences.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process_settings.h"
#include "platform/string_table.h"
#include "platform/v_global.h"

namespace korvan {

namespace {

constexpr int kMsgReadProblem = 20;
constexpr int kMsgNoGraphics = 25;
constexpr int kMsgMixMemory = 26;
constexpr int kMsgBadMixVersion = 27;
constexpr int kMsgDiskFull = 28;
constexpr int kMsgWriteError = 30;
constexpr int kMsgNoTracks = 51;
constexpr int kMsgCannotCreate = 156;
constexpr int kMegFormat = 232;
constexpr double kMegabyte = 1048576.0;
// This pan and the volume below, with pitch 0 and tempo 120, are what ShowPanel shows when there
// is no loaded track or no song to take them from.
constexpr int kCentrePan = 63;
constexpr int kDefaultVolume = 75;
constexpr size_t kMixSubfolderChars = 8;
constexpr size_t kCopyChunk = 65536;

// stat follows symbolic links, so a link to a regular file passes, while a folder, a pipe or a
// path that does not exist gives false.
bool IsPlainFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The characters go through unsigned char because toupper is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// The drive number of a folder in the stored form (A = 1); 0 without a letter.
uint8_t DriveOf(const std::string& folder) {
    if (folder.size() < 2 || folder[1] != ':') return 0;
    const unsigned char c = static_cast<unsigned char>(folder[0]);
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 96);
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 64);
    return 0;
}

// Stops the wait cursor on every way out.
struct WaitCursor {
    CMixScreen* screen;
    explicit WaitCursor(CMixScreen* s) : screen(s) {
        if (screen) screen->SetWaitCursor(true);
    }
    ~WaitCursor() {
        if (screen) screen->SetWaitCursor(false);
    }
};

// Compares device and inode rather than text, so two spellings of one path, or a link and its
// target, count as the same. Both files must exist; a target not yet made gives false.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

// Extras exist from the start, since Extras() and the copy mode methods dereference them without a
// test, even before there is a song.
CMixCommands::CMixCommands() : extras(std::make_unique<CMixExtras>()) {}

CMixCommands::~CMixCommands() {
    DropSong();
}

void CMixCommands::SetProgramPreferences(const CPreferences* p) {
    programPrefs = p;
}

void CMixCommands::SetPresets(CRealTimeDSPPresets* p) {
    presets = p;
}

CRealTimeDSPPresets& CMixCommands::PresetsInUse() const {
    return presets ? *presets : FxPresets();
}

// The hook runs while the song is still whole, so listeners can let go of it, and it is skipped
// when there is none. The song is reset before the pool its data lies in.
void CMixCommands::DropSong() {
    if (song && beforeSongGoes) beforeSongGoes();
    song.reset();
    songPool.reset();
}

// The preferences are copied, so a copy mode set for one mix through SetTrackCopyMode does not
// reach the program's own preferences.
std::unique_ptr<CMixExtras> CMixCommands::NewExtras() const {
    auto e = std::make_unique<CMixExtras>();
    e->prefs.CopyFrom(programPrefs ? *programPrefs : GetPreferences());
    return e;
}

void CMixCommands::NewSong() {
    DropSong();
    auto pool = std::make_unique<CVGlobal>();
    // When the block cannot be reserved the song is still made, with no pool of its own. Load is
    // stricter and gives up with a message instead.
    if (songPoolBytes > 0 && !pool->ReserveMemoryPool(songPoolBytes)) pool.reset();
    CCurrentPoolScope scope(pool.get());
    song.reset(new CSong);
    // Moving the unique_ptr leaves the pool object where it is, so the pointer the scope was given
    // stays valid until the scope ends.
    songPool = std::move(pool);
    extras = NewExtras();
    ApplySongPreferences(*song, extras->prefs);
    if (screen) screen->ConnectSong(*song);
    // The pads of the old mix go dark with it.
    song->ShowPadLights();
    GetProcessSettings().songLoaded = 1;
    if (afterSongCame) afterSongCame();
}

// ---- loading ----------------------------------------------------------------

std::string CMixCommands::LocateTrackFile(const std::string& storedPath) {
    const std::string path = NormalisePath(storedPath);
    const std::string name = FileNameOf(path);
    const std::string prog = ProgDir();
    // During a load mixFolder still names the previous mix, as it changes only on success, so the
    // folder of the file being read takes precedence.
    const std::string besideFolder =
        !loadingFolder.empty() ? loadingFolder : NormalisePath(mixFolder);
    // A relative path (the built-in demo's "Tracks/Kick.trk") names a file of
    // the program folder, wherever that lies, else one beside the mix.
    if (!path.empty() && path[0] != '/') {
        for (const std::string& base : {prog, besideFolder}) {
            if (base.empty()) continue;
            if (auto found = ResolveBelow(base, path); found && IsPlainFile(*found)) return *found;
        }
    }
    if (!path.empty()) {
        if (auto found = ResolvePath(path); found && IsPlainFile(*found)) return *found;
    }
    if (!name.empty() && !besideFolder.empty()) {
        if (auto found = ResolveBelow(besideFolder, name); found && IsPlainFile(*found))
            return *found;
    }
    // A path like "/old/Korvan/Tracks/House/Kick.trk" is cut to "Tracks/House/Kick.trk" and looked
    // for below the program folder, which finds the track after the program has moved. The match
    // is case-sensitive and takes the first "Tracks" in the path.
    if (const size_t tracks = path.find("Tracks"); tracks != std::string::npos) {
        if (auto found = ResolveBelow(prog, path.substr(tracks)); found && IsPlainFile(*found))
            return *found;
    }
    if (!name.empty()) {
        if (auto found = FindFileBelow(prog, name); found && IsPlainFile(*found)) return *found;
    }
    if (!dialogs) return std::string();
    bool cancelAll = false;
    std::string chosen = dialogs->AskForTrack(storedPath, cancelAll);
    // The flag is what CancelAll() reports to the mix being read. Load clears it before each file,
    // so the answer holds for one load only.
    if (cancelAll) cancelAllTracks = 1;
    return chosen;
}

void CMixCommands::ShowLoadingTrack(const std::string& name) {
    if (screen) screen->ShowLoadingTrack(name);
}

void CMixCommands::EndProgress() {
    if (screen) screen->EndProgress();
}

// Adds the estimates of every slot and of the extra track; 3145728 bytes reach the format string
// as 3.0. Without a song the size is 0.
std::string CMixCommands::MixDisplayName() const {
    double bytes = 0.0;
    if (song) {
        for (CTrk* track : song->slotTrack) bytes += track->MemoryEstimate(1.0);
        bytes += song->extraTrack->MemoryEstimate(1.0);
    }
    return mixTitle + " / " + FormatStringById(kMegFormat, bytes / kMegabyte);
}

void CMixCommands::ShowPanel() {
    if (!screen) return;
    // The track shown is the current one when it holds a track; an empty
    // name stands for "No Track Loaded".
    const CTrk* shown = song ? song->knobTrack : nullptr;
    if (shown && !shown->loaded) shown = nullptr;
    screen->SetPanel(shown ? shown->pan : kCentrePan, shown ? shown->pitch : 0,
                     shown ? shown->volume : kDefaultVolume, song ? song->tempo : 120.0f,
                     MixDisplayName(), shown ? shown->name : std::string());
    screen->RedrawPanel();
}

int CMixCommands::LoadMixFile(const std::string& path) {
    return Load(path, Kind::mix);
}

int CMixCommands::LoadSongFile(const std::string& path) {
    return Load(path, Kind::song);
}

// Shared by both kinds of file. They differ in the size of the pool, in whether tracks keep their
// data in it, and in which names and pages follow the load.
int CMixCommands::Load(const std::string& path, Kind kind) {
    if (screen && !screen->UiCreated()) {
        ShowErrorById(kMsgNoGraphics);
        return 0;
    }
    // From here on a song exists even if the load fails, which the failure branch below relies on
    // when it selects a track.
    if (!song) NewSong();
    tracksNotLoaded.clear();

    // Only a plain file is read: a pipe or a device would never end.
    CDiskFile file;
    if (!IsPlainFile(path) || !file.Open(path, CDiskFile::modeRead)) {
        if (screen) {
            screen->ResetMixingPage();
            if (kind == Kind::song) song->SelectTrack(kTrackShownAfterLoad);
        }
        ShowPanel();
        return 0;
    }

    WaitCursor cursor(screen);
    // The new song is built beside the one in use, in a pool of its own, and
    // takes its place only once the whole file was read: a damaged file
    // leaves the song, its tracks and the effect presets as they were.
    const uint32_t poolBytes = kind == Kind::song ? kSongFilePoolBytes : songPoolBytes;
    // Declared before the new song, so that on an early way out the locals, destroyed in reverse
    // order, let the song go first and its pool after it.
    auto pool = std::make_unique<CVGlobal>();
    if (poolBytes > 0 && !pool->ReserveMemoryPool(poolBytes)) {
        ShowErrorById(kMsgMixMemory);
        return 0;
    }
    CRealTimeDSPPresets& fx = presets ? *presets : FxPresets();
    std::unique_ptr<CSong> fresh;
    auto freshExtras = NewExtras();
    std::unique_ptr<CRealTimeDSPPresets> readPresets;
    bool complete = false;
    int message = 0;
    // Both this flag and loadingFolder must be set before Serialize, because the mix calls back
    // into this object as its host while it reads.
    cancelAllTracks = 0;
    loadingFolder = FolderOf(path);
    try {
        CCurrentPoolScope scope(pool.get());
        fresh.reset(new CSong);
        if (kind == Kind::song) fresh->UseSongPool();
        ApplySongPreferences(*fresh, freshExtras->prefs);
        CMixFile mix(*fresh, *freshExtras, fx);
        mix.SetOpenedFrom(loadingFolder);
        mix.SetHost(this);
        mix.SetProgramPreferences(programPrefs ? programPrefs : &GetPreferences());
        {
            // The inner block ends the archive's life before the file is closed and before the
            // result is asked for.
            CArchive ar(&file, CArchive::load, CArchive::kMixLoadBufferSize);
            mix.Serialize(ar);
            ar.Close();
        }
        // A read can end without an exception and still be incomplete; message then stays 0 and
        // the memory message is shown below.
        complete = mix.LoadComplete();
        readPresets = mix.TakeLoadedPresets();
    } catch (const CArchiveException&) {
        message = kMsgBadMixVersion;
    } catch (const CFileException&) {
        message = kMsgReadProblem;
    } catch (const CMemoryException&) {
        // The particular handlers must stay above the one for std::exception: bad_alloc derives
        // from it and would otherwise be reported as a read problem.
        message = kMsgMixMemory;
    } catch (const std::bad_alloc&) {
        message = kMsgMixMemory;
    } catch (const std::exception&) {
        message = kMsgReadProblem;
    }
    loadingFolder.clear();
    file.Close();
    if (message != 0 || !complete) {
        // The new song's tracks go back to their pools before the song's pool goes.
        fresh.reset();
        pool.reset();
        // Presets read in part have reached the mixer; it gets the old ones again.
        if (message != 0) fx.InitAllPresets();
        if (screen) screen->EndProgress();
        ShowErrorById(message != 0 ? message : kMsgMixMemory);
        return 0;
    }

    // The point of no return: everything that could reject the file lies above. The old song and
    // pool go together before the new pool is assigned, since replacing the pool first would free
    // memory the old song still uses.
    DropSong();
    songPool = std::move(pool);
    song = std::move(fresh);
    extras = std::move(freshExtras);
    // No presets taken from the file means the ones in use stay as they are.
    if (readPresets) AdoptPresets(*readPresets, fx);
    readPresets.reset();
    if (screen) screen->ConnectSong(*song);
    song->ShowPadLights();
    GetProcessSettings().songLoaded = 1;
    // Only a mix changes mixPath and mixTitle, and so where Save Mix writes. The folder and drive
    // below follow either kind of file.
    if (kind == Kind::mix) {
        mixPath = path;
        mixTitle = BaseNameOf(path);
    } else {
        song->songFolder = FolderOf(path);
    }
    mixFolder = FolderOf(path);
    mixDrive = DriveOf(mixFolder);
    // A song file always brings the page back to its start; a mix does so only when the mixing
    // page is already showing.
    if (screen && (kind == Kind::song || screen->ShowsMixingPage())) {
        screen->ResetMixingPage();
        song->SelectTrack(kTrackShownAfterLoad);
        ShowPanel();
    }
    // Called last, so that a listener sees the new names and folder. When Load had to make an
    // empty song first, the hook has already run once for that one.
    if (afterSongCame) afterSongCame();
    return 1;
}

// The text is looked for anywhere in the upper-cased path and ".MIX" is tried first, so a path
// holding both is read as a mix.
int CMixCommands::OpenFileByType(const std::string& path) {
    const std::string upper = Upper(path);
    if (upper.find(".MIX") != std::string::npos) return LoadMixFile(path);
    if (upper.find(".SNG") != std::string::npos) return LoadSongFile(path);
    // ".MID", "SETTINGS.TXT", "NAMES.TXT" and "INDEX.TXT" are known and load nothing.
    return 0;
}

// ---- saving -----------------------------------------------------------------

uint16_t CMixCommands::TrackCopyMode() const {
    return extras->prefs.trackCopyMode;
}

void CMixCommands::SetTrackCopyMode(uint16_t mode) {
    extras->prefs.trackCopyMode = mode;
}

// The return value says whether the save may go on, and `written` whether a file was made. The two
// differ when the file cannot be created: the result is true with `written` false, and the caller
// must then leave the track's path alone.
bool CMixCommands::WriteTrackFileTo(int slot, const std::string& path, bool& written) {
    written = false;
    try {
        if (slot >= 0)
            song->SaveTrackFile(slot, path);
        else
            WriteTrackFile(*song->extraTrack, path);
        written = true;
        return true;
    } catch (const CFileException& e) {
        const std::string detail = path + ": " + SaveErrorText(e.error);
        switch (e.cause) {
            case CFileException::fileNotFound:
            case CFileException::accessDenied:
                // A file that cannot be made is reported and the save goes on.
                ShowMessage("Korvan Error", FormatStringById(kMsgCannotCreate, path.c_str()),
                            SaveErrorText(e.error));
                return true;
            // Unlike a file that cannot be made, a full disk or any other write error stops the
            // whole save, so the mix file is not written.
            case CFileException::diskFull:
                ShowErrorById(kMsgDiskFull, detail);
                return false;
            default:
                ShowErrorById(kMsgWriteError, detail);
                return false;
        }
    } catch (const std::exception&) {
        ShowErrorById(kMsgWriteError);
        return false;
    }
}

void CMixCommands::CopyTrackFile(const CTrk& track, const std::string& folder) {
    const std::string source = track.path;
    const std::string target = JoinPath(folder, track.fileName);
    // A track that already lies in the target folder needs no copy.
    if (SameFile(source, target)) return;
    // Goes round again only when the user answers the missing-file notice with OK; every other way
    // through the body returns. The source is opened afresh each time.
    for (;;) {
        CDiskFile in;
        if (!in.Open(source, CDiskFile::modeRead)) {
            const CFileException::Cause cause = in.LastCause();
            if (cause == CFileException::fileNotFound || cause == CFileException::accessDenied) {
                if (dialogs && dialogs->NoticeMissingFile(source)) continue;
                return;
            }
            ShowErrorById(kMsgReadProblem);
            return;
        }
        // A copy that fails half way leaves the file it was to replace as it was.
        CReplaceResult result;
        try {
            result = ReplaceFileAtomically(target, [&](CFile& out) {
                uint8_t buffer[kCopyChunk];
                for (;;) {
                    const size_t n = in.Read(buffer, sizeof buffer);
                    // Zero bytes read is the end of the source, and returning true tells the
                    // replacement that the new file is complete.
                    if (n == 0) return true;
                    out.Write(buffer, n);
                }
            });
        } catch (const CFileException& e) {
            ShowErrorById(e.cause == CFileException::diskFull ? kMsgDiskFull : kMsgReadProblem,
                          target + ": " + SaveErrorText(e.error));
            return;
        }
        // Failures that come back as a result instead of an exception carry an errno value; no
        // space, an exceeded quota and a file too large all count as a full disk.
        if (!result) {
            ShowErrorById(result.error == ENOSPC || result.error == EDQUOT || result.error == EFBIG
                              ? kMsgDiskFull
                              : kMsgReadProblem,
                          target + ": " + SaveErrorText(result.error));
            return;
        }
        // The copy is left writable, whatever the file it replaced was.
        struct stat st {};
        // The mask drops the file type bits and keeps the permissions, to which the owner's write
        // bit is added: 0444 becomes 0644.
        if (::stat(target.c_str(), &st) == 0)
            ::chmod(target.c_str(), (st.st_mode & 07777) | S_IWUSR);
        return;
    }
}

// Carries out the copy mode before the mix is written. The two writing modes point a track at its
// new file only after that file was written; the copying mode leaves the track's path as it is.
// False means the save must stop.
bool CMixCommands::PrepareTrackFiles() {
    const uint16_t mode = TrackCopyMode();
    const std::string folder = FolderOf(mixPath);
    bool written = false;
    switch (mode) {
        case kWriteTracksBesideMix:
            for (int i = 0; i < CSong::kSlots; ++i) {
                if (song->IsSlotEmpty(i)) continue;
                CTrk& track = *song->slotTrack[static_cast<size_t>(i)];
                const std::string path = JoinPath(folder, track.fileName);
                if (!WriteTrackFileTo(i, path, written)) return false;
                if (written) track.SetNamesFromPath(path);
            }
            if (song->extraTrack != song->emptyExtraTrack) {
                CTrk& track = *song->extraTrack;
                const std::string path = JoinPath(folder, track.fileName);
                if (!WriteTrackFileTo(-1, path, written)) return false;
                if (written) {
                    track.path = path;
                    track.folder = folder;
                }
            }
            return true;
        case kWriteTracksInMixSubfolder:
            for (int i = 0; i < CSong::kSlots; ++i) {
                if (song->IsSlotEmpty(i)) continue;
                CTrk& track = *song->slotTrack[static_cast<size_t>(i)];
                // A track that never had a file of its own goes beside the mix.
                const std::string base = track.path.empty() ? folder : FolderOf(track.path);
                // At most eight characters of the title name the subfolder: "Summer Party" gives
                // "Summer P", and a shorter title is used whole.
                const std::string sub =
                    JoinPath(base, mixTitle.substr(0, kMixSubfolderChars)) + "/";
                ::mkdir(sub.c_str(), 0777);  // an existing folder is used as it is
                const std::string path = JoinPath(sub, track.fileName);
                if (!WriteTrackFileTo(i, path, written)) return false;
                if (written) {
                    track.path = path;
                    track.folder = sub;
                }
            }
            return true;
        case kCopyTracksBesideMix:
            for (int i = 0; i < CSong::kSlots; ++i) {
                if (song->IsSlotEmpty(i)) continue;
                CopyTrackFile(*song->slotTrack[static_cast<size_t>(i)], folder);
            }
            return true;
        default:
            return true;
    }
}

int CMixCommands::SaveMix() {
    if (!song) return 0;
    // The dialog is left to carry the save through and its result is passed on; without dialogs an
    // unnamed mix cannot be saved.
    if (mixPath.empty()) return dialogs ? dialogs->SaveMixAs(0) : 0;
    // Must come before the mix is serialised, as it can change the tracks' paths and names.
    if (!PrepareTrackFiles()) return 0;
    const uint16_t mode = TrackCopyMode();
    extras->tracksBesideMix = mode == kWriteTracksBesideMix || mode == kCopyTracksBesideMix ? 1 : 0;
    song->songFolder = FolderOf(mixPath);
    WaitCursor cursor(screen);
    CMixFile mix(*song, *extras, presets ? *presets : FxPresets());
    // Written beside the old mix and put in its place only once complete.
    if (SaveObjectFile(mixPath, mix) != 1) return 0;
    // Cleared only after a successful write. CMixRecovery keeps copies only while this flag is
    // set, so clearing it sooner would end that protection for a mix not yet on disk.
    song->modified = 0;
    if (afterSave) afterSave();
    return 1;
}

int CMixCommands::SaveMixAsPath(const std::string& path, int copyModeOne) {
    if (!song) return 0;
    bool anyTrack = false;
    // Only the slots count here: a song whose one track is the extra track is turned away as
    // empty.
    for (int i = 0; i < CSong::kSlots; ++i) anyTrack = anyTrack || !song->IsSlotEmpty(i);
    if (!anyTrack) {
        ShowErrorById(kMsgNoTracks);
        return 0;
    }
    if (screen) screen->ResetMixingPage();
    // Set before storeTrackSettings is worked out below, which reads the mode: mode 1 gives 0 and
    // the other modes give 1.
    if (copyModeOne == 1) SetTrackCopyMode(kWriteTracksBesideMix);
    mixPath = path;
    song->songFolder = FolderOf(path);
    mixTitle = BaseNameOf(path);
    extras->storeTrackSettings = TrackCopyMode() != kWriteTracksBesideMix ? 1 : 0;
    const int result = SaveMix();
    ShowPanel();
    mixFolder = FolderOf(path);
    mixDrive = DriveOf(mixFolder);
    return result;
}

}  // namespace korvan
