#include "Mains/mix_recovery.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "Engine/archive.h"
#include "Engine/mix_file.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/song.h"
#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "Mains/mix_commands.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace korvan {

namespace {

namespace fs = std::filesystem;

bool IsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A slot's track with nothing on disk to load it from; the files the
// recording studio reuses count as such.
bool NeedsOwnFile(const CTrk& track) {
    if (!IsFile(track.path)) return true;
    const std::string name = FileNameOf(track.path);
    return FolderOf(track.path) == ProgDir() &&
           (name == "temp.wav" || name == "temp.trk" || name.ends_with(".trimmed.wav"));
}

// A track written anew as its own file: the mix names that file for a while,
// with the settings the written samples already carry.
struct CWrittenTrack {
    CTrk* track;
    std::string path, fileName;
    double pitchRatio, timeRatio;
    int32_t autoPitch, autoTime;
    std::array<uint16_t, CTrk::kChainCodes> chainCodes;
};

bool WriteText(const std::string& path, const std::string& text) {
    try {
        return bool(ReplaceFileAtomically(path, [&](CFile& file) {
            file.Write(text.data(), static_cast<uint32_t>(text.size()));
            return true;
        }));
    } catch (const std::exception&) {
        return false;
    }
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Removes the track copies in `folder` that no slot of `song` plays from and
// that are not in `keep`; the folder goes once it is empty.
void RemoveUnusedCopies(const std::string& folder, const CSong* song,
                        const std::vector<std::string>& keep) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string path = entry.path().string();
        bool used = std::find(keep.begin(), keep.end(), path) != keep.end();
        for (int i = 0; song && !used && i < CSong::kSlots; ++i)
            used = !song->IsSlotEmpty(i) && song->slotTrack[static_cast<size_t>(i)]->path == path;
        if (!used) fs::remove(entry.path(), ec);
    }
    fs::remove(folder, ec);  // only when empty
}

volatile sig_atomic_t terminationSeen = 0;
struct sigaction previousTerm {};

void OnTerminate(int sig) {
    terminationSeen = 1;
    // The window system's own handler asks the studio to close.
    if (previousTerm.sa_handler != SIG_DFL && previousTerm.sa_handler != SIG_IGN &&
        previousTerm.sa_handler != nullptr)
        previousTerm.sa_handler(sig);
}

}  // namespace

void NoteTerminationSignals() {
    static bool installed = false;
    if (installed) return;
    struct sigaction old {};
    if (::sigaction(SIGTERM, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO)) return;
    // Without a handler of the window system the signal keeps ending the process.
    if (old.sa_handler == SIG_DFL || old.sa_handler == SIG_IGN) return;
    previousTerm = old;
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    installed = true;
}

bool TerminationRequested() {
    return terminationSeen != 0;
}

CMixRecovery::CMixRecovery(CMixCommands& mix, std::string folder)
    : mix_(mix), folder_(folder.empty() ? RegistryFolder() : std::move(folder)) {
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

std::string CMixRecovery::MixFile() const {
    return folder_ + kMixName;
}

void CMixRecovery::Tick(uint64_t nowMs) {
    const CSong* song = mix_.Song();
    if (!song || !song->modified) {
        changedSince_ = 0;
        return;
    }
    if (changedSince_ == 0) changedSince_ = std::max<uint64_t>(nowMs, 1);
    // A copy written while the song plays could hold up the sound.
    if (song->playing || nowMs - changedSince_ < kIntervalMs) return;
    Write(std::time(nullptr));
    changedSince_ = std::max<uint64_t>(nowMs, 1);
}

bool CMixRecovery::Write(std::time_t savedAt) {
    CSong* song = mix_.Song();
    if (!song || !song->modified || folder_.empty()) return false;
    // A mix of the user's that lies where the copy goes is never written over.
    if (!mix_.mixPath.empty() && SameFile(mix_.mixPath, MixFile())) return false;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    const std::string tracks = folder_ + kTracksFolder + "/";
    std::vector<CWrittenTrack> written;
    // Whatever happens, the song's tracks get their own paths and settings back.
    struct PutBack {
        std::vector<CWrittenTrack>& list;
        ~PutBack() {
            for (CWrittenTrack& w : list) {
                w.track->path = w.path;
                w.track->fileName = w.fileName;
                w.track->pitchRatio = w.pitchRatio;
                w.track->timeRatio = w.timeRatio;
                w.track->autoPitch = w.autoPitch;
                w.track->autoTime = w.autoTime;
                std::copy(w.chainCodes.begin(), w.chainCodes.end(), w.track->chainCodes);
            }
        }
    } putBack{written};
    std::vector<std::string> copies;
    for (int i = 0; i < CSong::kSlots; ++i) {
        if (song->IsSlotEmpty(i)) continue;
        CTrk* t = song->slotTrack[static_cast<size_t>(i)];
        if (!NeedsOwnFile(*t)) continue;
        fs::create_directories(tracks, ec);
        const std::string name = "slot" + std::to_string(i + 1) + ".trk";
        CWrittenTrack w{
            t, t->path, t->fileName, t->pitchRatio, t->timeRatio, t->autoPitch, t->autoTime, {}};
        std::copy(std::begin(t->chainCodes), std::end(t->chainCodes), w.chainCodes.begin());
        // Written as a saved track is: at the mix tempo, with no further
        // fitting, and applied as it stands when the copy is read back.
        const float tempoBefore = t->tempo;
        t->tempo = song->mixTempo;
        t->autoPitch = 0;
        t->autoTime = 0;
        t->pitchRatio = 1.0;
        t->timeRatio = 1.0;
        try {
            WriteTrackFile(*t, tracks + name);
        } catch (const std::exception&) {
            t->tempo = tempoBefore;
            written.push_back(w);
            return false;
        }
        t->tempo = tempoBefore;
        std::fill(std::begin(t->chainCodes), std::end(t->chainCodes), uint16_t{0});
        t->path = tracks + name;
        t->fileName = name;
        written.push_back(w);
        copies.push_back(tracks + name);
    }
    // Copies of tracks from an earlier copy go, unless a slot plays from one.
    RemoveUnusedCopies(tracks, song, copies);
    // Tracks are found where the copy names them, not beside it.
    CMixExtras& extras = mix_.Extras();
    const int32_t besideBefore = extras.tracksBesideMix;
    extras.tracksBesideMix = 0;
    bool ok = false;
    try {
        CMixFile file(*song, extras, mix_.PresetsInUse());
        ok = bool(ReplaceFileAtomically(MixFile(), [&](CFile& out) {
            CArchive ar(&out, CArchive::store);
            file.Serialize(ar);
            ar.Close();
            return true;
        }));
    } catch (const std::exception&) {
        ok = false;
    }
    extras.tracksBesideMix = besideBefore;
    if (!ok) return false;
    std::ostringstream note;
    note << "saved " << static_cast<long long>(savedAt) << "\nmix " << mix_.mixPath << "\ntitle "
         << mix_.mixTitle << "\n";
    return WriteText(folder_ + kInfoName, note.str());
}

void CMixRecovery::Remove() {
    changedSince_ = 0;
    if (folder_.empty()) return;
    std::error_code ec;
    // A mix of the user's by that name is theirs, not a copy.
    if (mix_.mixPath.empty() || !SameFile(mix_.mixPath, MixFile())) fs::remove(MixFile(), ec);
    fs::remove(folder_ + kInfoName, ec);
    RemoveUnusedCopies(folder_ + kTracksFolder + "/", mix_.Song(), {});
}

bool CMixRecovery::Pending(CRecoveryInfo& info) const {
    // The note makes it a copy: a file of the user's by that name is none.
    if (folder_.empty() || !IsFile(MixFile()) || !IsFile(folder_ + kInfoName)) return false;
    info = CRecoveryInfo{};
    std::ifstream in(folder_ + kInfoName);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("saved ")) {
            try {
                info.savedAt = static_cast<std::time_t>(std::stoll(line.substr(6)));
            } catch (const std::exception&) {
                info.savedAt = 0;
            }
        } else if (line.starts_with("mix ")) {
            info.mixPath = line.substr(4);
        } else if (line.starts_with("title ")) {
            info.mixTitle = line.substr(6);
        }
    }
    // A note without its time: the copy's own time stands.
    if (info.savedAt == 0) {
        struct stat st {};
        if (::stat(MixFile().c_str(), &st) == 0) info.savedAt = st.st_mtime;
    }
    return true;
}

std::string CMixRecovery::Question(const CRecoveryInfo& info) {
    char when[64] = "an unknown time";
    std::tm local{};
    if (info.savedAt != 0 && ::localtime_r(&info.savedAt, &local))
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    const std::string name = info.mixTitle.empty() ? std::string("Untitled Mix") : info.mixTitle;
    return "Korvan Studio did not close properly last time.\n\nA copy of the mix \"" + name +
           "\" with its unsaved changes was kept at " + when + ".\n\nDo you want to restore it?";
}

int CMixRecovery::Restore(const CRecoveryInfo& info) {
    if (!mix_.LoadMixFile(MixFile())) return 0;
    CSong* song = mix_.Song();
    if (!song) return 0;
    // The user's own mix is what a save goes to; the copy is not it.
    mix_.mixPath = info.mixPath;
    mix_.mixTitle = info.mixPath.empty() ? info.mixTitle : BaseNameOf(info.mixPath);
    if (!info.mixPath.empty()) {
        mix_.mixFolder = FolderOf(info.mixPath);
        song->songFolder = mix_.mixFolder;
    }
    // Tracks read from the copy's own track files move where no later copy
    // or clean exit removes them, so that the mix saved from here keeps them.
    const std::string copies = folder_ + kTracksFolder + "/";
    char stamp[32] = "recovered";
    std::tm local{};
    const std::time_t now = std::time(nullptr);
    if (::localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string kept = folder_ + kKeptTracksFolder + "/";
    for (int i = 0; i < CSong::kSlots; ++i) {
        if (song->IsSlotEmpty(i)) continue;
        CTrk* t = song->slotTrack[static_cast<size_t>(i)];
        if (!t->path.starts_with(copies)) continue;
        std::error_code ec;
        fs::create_directories(kept, ec);
        const std::string name = std::string(stamp) + "-" + FileNameOf(t->path);
        fs::rename(t->path, kept + name, ec);
        if (ec) continue;
        t->path = kept + name;
        t->fileName = name;
    }
    song->modified = 1;
    return 1;
}

}  // namespace korvan
