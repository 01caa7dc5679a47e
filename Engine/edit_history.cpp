/*
 * Undo works by comparing snapshots. Notice captures the song, compares it with current_ and, on a
 * difference, pushes the earlier state on undo_; Undo and Redo take a snapshot from one stack, put
 * current_ on the other and write the snapshot back through Restore. Snapshots name tracks by
 * plain pointer, while kept_ owns those the song has let go of, so Collect runs once the snapshots
 * are in place and destroys the tracks none of them names. Attach has to come first, as Capture
 * and Restore use song_ unchecked.
 */
#include "Engine/edit_history.h"

#include <algorithm>
#include <utility>

#include "Engine/archive.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/trk.h"
#include "platform/file.h"

namespace korvan {

CEditHistory::CEditHistory(size_t steps, uint64_t keptTrackBytes)
    : steps_(std::max<size_t>(steps, 1)), keptTrackBytes_(keptTrackBytes) {}

CEditHistory::~CEditHistory() {
    Detach();
}

// The first state gets an id of its own, which savedId_ copies. Ids start at 1 and are not reset
// by a new Attach, so a savedId_ of 0 matches no state.
void CEditHistory::Attach(CSong* song, CRealTimeDSPPresets* presets) {
    Detach();
    song_ = song;
    presets_ = presets;
    if (!song_) return;
    song_->SetTrackKeeper(this);
    current_ = Capture();
    current_.id = nextId_++;
    StorePerformance(current_);
    savedId_ = current_.id;
    sawPlaying_ = song_->playing != 0;
}

void CEditHistory::Detach() {
    if (song_ && song_->KeepsTracks()) song_->SetTrackKeeper(nullptr);
    song_ = nullptr;
    presets_ = nullptr;
    undo_.clear();
    redo_.clear();
    current_ = CSnapshot{};
    kept_.clear();
    gestureOpen_ = false;
}

// current_ still describes the slots as last looked at, so a track removed since then is named
// there and survives until Notice turns that state into a step.
void CEditHistory::Keep(std::unique_ptr<CTrk> track) {
    if (track) kept_.push_back(std::move(track));
    // A track no step names goes at once (a load over a load, say).
    Collect();
}

CEditHistory::CSnapshot CEditHistory::Capture() const {
    CSnapshot s;
    s.id = 0;
    const CSong& song = *song_;
    for (int i = 0; i < CSong::kSlots; ++i) {
        const CTrk* t = song.slotTrack[static_cast<size_t>(i)];
        CSlotState& slot = s.slots[static_cast<size_t>(i)];
        slot.track = const_cast<CTrk*>(t);
        // An empty slot's values are stored too (placing takes the pad's pan).
        if (t) {
            slot.pan = t->pan;
            slot.volume = t->volume;
            slot.pitch = t->pitch;
        }
    }
    s.tempo = song.tempo;
    s.mixTempo = song.mixTempo;
    s.tempoSet = song.tempoSet;
    s.keySet = song.keySet;
    s.key = song.key;
    s.scenes = song.scenes;
    // Only the list's revision is taken here. The archive bytes come from StorePerformance, so a
    // look that finds no change does not serialise the list.
    s.performanceRevision = song.sessionList.Revision();
    if (presets_) {
        // An unchanged recording shares the vector current_ holds, which also lets Compare settle
        // it by pointer.
        if (current_.fxEvents && *current_.fxEvents == presets_->fxEvents)
            s.fxEvents = current_.fxEvents;
        else
            s.fxEvents = std::make_shared<const std::vector<uint32_t>>(presets_->fxEvents);
    }
    return s;
}

// Shares the bytes of current_ when the revisions match. Callers also pass current_ itself, which
// then matches itself, so its performance must be null for the list to be serialised afresh.
void CEditHistory::StorePerformance(CSnapshot& s) const {
    if (SamePerformance(s, current_) && current_.performance) {
        s.performance = current_.performance;
        return;
    }
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    song_->sessionList.Serialize(ar);
    ar.Close();
    s.performance = std::make_shared<const std::vector<uint8_t>>(file.Bytes());
}

bool CEditHistory::SameTracks(const CSnapshot& a, const CSnapshot& b) {
    for (size_t i = 0; i < a.slots.size(); ++i)
        if (a.slots[i].track != b.slots[i].track) return false;
    // The key and mix tempo fields are tested here, not in SameKnobs, so a change to them is a
    // step of its own and never runs on with a knob.
    return a.tempoSet == b.tempoSet && a.keySet == b.keySet && a.key == b.key &&
           a.mixTempo == b.mixTempo;
}

bool CEditHistory::SameKnobs(const CSnapshot& a, const CSnapshot& b) {
    return a.slots == b.slots && a.tempo == b.tempo;
}

bool CEditHistory::SamePerformance(const CSnapshot& a, const CSnapshot& b) {
    return a.performanceRevision == b.performanceRevision;
}

// Knobs is the answer only when nothing else differs: a new track together with a new pan gives
// other.
CEditHistory::Change CEditHistory::Compare(const CSnapshot& from, const CSnapshot& to) const {
    const bool fxSame = from.fxEvents == to.fxEvents ||
                        (from.fxEvents && to.fxEvents && *from.fxEvents == *to.fxEvents);
    if (!SameTracks(from, to) || from.scenes != to.scenes || !SamePerformance(from, to) || !fxSame)
        return Change::other;
    return SameKnobs(from, to) ? Change::none : Change::knobs;
}

void CEditHistory::TakePlayedState(CSnapshot& into, const CSnapshot& now) {
    const auto scenes = into.scenes;
    const uint64_t id = into.id;
    const bool performanceSame = SamePerformance(into, now);
    const bool fxSame = into.fxEvents == now.fxEvents ||
                        (into.fxEvents && now.fxEvents && *into.fxEvents == *now.fxEvents);
    // The flag stays set over several looks until Notice sees the song stopped and hands the
    // recording to the steps.
    if (!performanceSame || !fxSame) playedPerformance_ = true;
    into = now;
    into.scenes = scenes;
    // The old id stays, so what live play changed does not by itself make this a different state
    // from the saved one.
    into.id = id;
    // Stale bytes have to go, or StorePerformance(current_) would find the revision equal to its
    // own and keep them.
    if (!performanceSame) into.performance.reset();
}

void CEditHistory::Absorb() {
    if (!song_) return;
    const CSnapshot now = Capture();
    if (Compare(current_, now) == Change::none) return;
    // A scene stored is left for Notice to find.
    TakePlayedState(current_, now);
    if (!song_->playing) StorePerformance(current_);
    Collect();
}

void CEditHistory::Push(CSnapshot before) {
    if (!before.performance) StorePerformance(before);
    undo_.push_back(std::move(before));
    redo_.clear();
    while (undo_.size() > steps_) undo_.erase(undo_.begin());
}

void CEditHistory::Notice(bool gestureEnds) {
    if (!song_) return;
    CSnapshot now = Capture();
    const bool playing = song_->playing != 0;
    // The first look after a stop also goes this way, to take in what changed between the last
    // look during play and the stop.
    if (playing || sawPlaying_) {
        // What playback did stands; only a scene stored counts as an edit.
        TakePlayedState(current_, now);
        if (current_.scenes != now.scenes) {
            // The step holds the live values with the old scenes, so undoing it takes back the
            // scene and not the knobs moved during play.
            CSnapshot before = current_;
            StorePerformance(before);
            Push(std::move(before));
            current_.scenes = now.scenes;
            current_.id = nextId_++;
        }
        if (!playing) {
            StorePerformance(current_);
            // A performance recorded is no edit: every step keeps it.
            if (std::exchange(playedPerformance_, false))
                for (auto* steps : {&undo_, &redo_})
                    for (CSnapshot& step : *steps) {
                        // The revision has to move along with the bytes, or Restore would see a
                        // mismatch and read the list in again.
                        step.performance = current_.performance;
                        step.performanceRevision = current_.performanceRevision;
                        step.fxEvents = current_.fxEvents;
                    }
        }
        sawPlaying_ = playing;
        gestureOpen_ = false;
        Collect();
        return;
    }
    const Change change = Compare(current_, now);
    // With the pan going 64, 70, 75 in one open gesture, the first look pushes 64 and the second
    // drops 70, so one Undo returns to 64.
    if (change != Change::none) {
        // A knob turned on and on is one step; so is a knob held down.
        const bool runsOn = change == Change::knobs && gestureOpen_ && !undo_.empty();
        now.id = nextId_++;
        // Has to run before current_ is moved from, because it shares the bytes current_ holds.
        StorePerformance(now);
        CSnapshot before = std::move(current_);
        current_ = std::move(now);
        if (runsOn)
            redo_.clear();
        else
            Push(std::move(before));
        gestureOpen_ = change == Change::knobs;
        Collect();
    }
    if (gestureEnds) gestureOpen_ = false;
}

void CEditHistory::MarkSaved() {
    if (!song_) return;
    // Gives a pending edit its own id before that is marked, and closes the gesture, so that a
    // knob turned further does not swallow the saved state.
    Notice(true);
    savedId_ = current_.id;
}

void CEditHistory::Restore(CSnapshot& target) {
    CSong& song = *song_;
    // Every track that is to leave its slot goes first, so that one that
    // moves between slots is free when its new slot takes it.
    for (int i = 0; i < CSong::kSlots; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (song.slotTrack[k] == target.slots[k].track || song.IsSlotEmpty(i)) continue;
        // Goes straight into kept_ and not through Keep: target is in neither stack at this point,
        // so a Collect here could destroy a track about to be placed.
        if (CTrk* t = song.TakeTrack(i)) kept_.push_back(std::unique_ptr<CTrk>(t));
    }
    for (int i = 0; i < CSong::kSlots; ++i) {
        const size_t k = static_cast<size_t>(i);
        CTrk* want = target.slots[k].track;
        if (song.slotTrack[k] == want || want == song.emptyTrack[k]) continue;
        auto kept = std::find_if(kept_.begin(), kept_.end(),
                                 [&](const std::unique_ptr<CTrk>& t) { return t.get() == want; });
        if (kept == kept_.end()) continue;  // never happens: every named track is kept
        // The song owns the track from here; the entry erased next holds null and destroys
        // nothing.
        CTrk* t = kept->release();
        kept_.erase(kept);
        song.PlaceTrack(t, i, 0);
    }
    for (int i = 0; i < CSong::kSlots; ++i) {
        const CSlotState& s = target.slots[static_cast<size_t>(i)];
        CTrk* t = song.slotTrack[static_cast<size_t>(i)];
        if (!t) continue;
        t->SetPan(static_cast<uint32_t>(s.pan));
        t->SetVolume(static_cast<uint32_t>(s.volume));
        t->SetPitch(static_cast<int16_t>(s.pitch));
    }
    // The fields below are assigned after SetTempo, so they end as the snapshot has them whatever
    // that call does to them.
    song.SetTempo(target.tempo, 0);
    song.mixTempo = target.mixTempo;
    song.tempoSet = target.tempoSet;
    song.keySet = target.keySet;
    song.key = target.key;
    song.scenes = target.scenes;
    if (!SamePerformance(target, Capture()) && target.performance) {
        song.sessionList.Clear();
        CMemFile file(*target.performance);
        CArchive ar(&file, CArchive::load);
        song.sessionList.Serialize(ar);
        song.sessionList.Seek(0);
    }
    if (presets_ && target.fxEvents) presets_->fxEvents = *target.fxEvents;
    // The list read back is a new revision of it: the snapshot follows.
    target.performanceRevision = song.sessionList.Revision();
    song.modified = target.id == savedId_ ? 0 : 1;
}

bool CEditHistory::Undo() {
    if (!song_ || song_->playing) return false;
    // An edit not yet noticed becomes a step first and is then the one undone.
    Notice(true);
    if (undo_.empty()) return false;
    CSnapshot target = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(std::move(current_));
    Restore(target);
    current_ = std::move(target);
    gestureOpen_ = false;
    Collect();
    return true;
}

bool CEditHistory::Redo() {
    if (!song_ || song_->playing) return false;
    // An edit found here clears redo_, so the call then returns false.
    Notice(true);
    if (redo_.empty()) return false;
    CSnapshot target = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(std::move(current_));
    Restore(target);
    current_ = std::move(target);
    gestureOpen_ = false;
    Collect();
    return true;
}

// Each round drops one step and measures again, since a step may free no track. With a limit of
// 500 and three kept tracks of 200, the oldest step goes; if that frees a track, 400 is left and
// the loop ends. Once undo_ is empty, tracks named by current_ or redo_ stay even above the limit.
void CEditHistory::Collect() {
    auto named = [&](const CTrk* t) {
        auto in = [&](const CSnapshot& s) {
            for (const CSlotState& slot : s.slots)
                if (slot.track == t) return true;
            return false;
        };
        if (in(current_)) return true;
        for (const CSnapshot& s : undo_)
            if (in(s)) return true;
        for (const CSnapshot& s : redo_)
            if (in(s)) return true;
        return false;
    };
    for (;;) {
        std::erase_if(kept_, [&](const std::unique_ptr<CTrk>& t) { return !named(t.get()); });
        uint64_t bytes = 0;
        for (const auto& t : kept_) bytes += t->MemoryEstimate(1.0);
        if (bytes <= keptTrackBytes_ || undo_.empty()) return;
        undo_.erase(undo_.begin());
    }
}

}  // namespace korvan
