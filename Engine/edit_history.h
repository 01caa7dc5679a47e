// Undo and redo of the edits made to a mix: the tracks in the slots, their
// pan, volume and pitch, the tempo, the stored scenes, the recorded
// performance and the effect pad's recording. The history keeps snapshots of
// that edited state; tracks are kept by identity (a track the song lets go of
// is kept here while a snapshot names it), the performance in its archive
// form. Live play is not an edit: while the song plays only scene stores
// become steps, the rest is taken as it stands, and a performance recorded
// stays whatever is undone. User-interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/scene.h"
#include "Engine/song.h"

namespace korvan {

class CRealTimeDSPPresets;
class CTrk;

class CEditHistory : public CTrackKeeper {
  public:
    // At least this many steps are kept, while the tracks kept for them stay
    // within the byte limit.
    static constexpr size_t kSteps = 100;
    static constexpr uint64_t kKeptTrackBytes = uint64_t(512) << 20;

    explicit CEditHistory(size_t steps = kSteps, uint64_t keptTrackBytes = kKeptTrackBytes);
    ~CEditHistory() override;
    CEditHistory(const CEditHistory&) = delete;
    CEditHistory& operator=(const CEditHistory&) = delete;

    // Starts over on `song` (null: none) whose state now counts as saved;
    // `presets` holds the effect pad's recording (null: not followed). The
    // song hands the tracks it lets go of to the history until Detach.
    void Attach(CSong* song, CRealTimeDSPPresets* presets);
    // Before the song goes: every kept track is destroyed.
    void Detach();
    CSong* Song() const { return song_; }

    // Takes the state as it stands, without a step (a scene stored apart).
    void Absorb();
    // Looks for an edit since the last look; one becomes an undo step (and
    // the redo steps go). Steps that change only knob values run together
    // until `gestureEnds` (a button or key released).
    void Notice(bool gestureEnds = false);
    // The state now is the one on disk.
    void MarkSaved();
    // No state is the one on disk (a mix brought back from a copy).
    void ForgetSaved() { savedId_ = 0; }

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    size_t UndoSteps() const { return undo_.size(); }
    size_t RedoSteps() const { return redo_.size(); }
    // One step back or forward while the song is stopped; false when there
    // is none. The mix counts as changed unless the state reached is the
    // saved one.
    bool Undo();
    bool Redo();

    // CTrackKeeper
    void Keep(std::unique_ptr<CTrk> track) override;
    size_t KeptTracks() const { return kept_.size(); }

  private:
    struct CSlotState {
        CTrk* track = nullptr;
        int pan = 0, volume = 0, pitch = 0;
        bool operator==(const CSlotState&) const = default;
    };
    struct CSnapshot {
        uint64_t id = 0;
        std::array<CSlotState, CSong::kSlots> slots{};
        float tempo = 0, mixTempo = 0;
        int32_t tempoSet = 0, keySet = 0;
        uint16_t key = 0;
        std::array<CScene, CSong::kScenes> scenes{};
        // The performance: the list's revision, and its archive form.
        uint64_t performanceRevision = 0;
        std::shared_ptr<const std::vector<uint8_t>> performance;
        std::shared_ptr<const std::vector<uint32_t>> fxEvents;
    };
    enum class Change { none, knobs, other };

    CSnapshot Capture() const;
    static bool SameTracks(const CSnapshot& a, const CSnapshot& b);
    static bool SameKnobs(const CSnapshot& a, const CSnapshot& b);
    static bool SamePerformance(const CSnapshot& a, const CSnapshot& b);
    Change Compare(const CSnapshot& from, const CSnapshot& to) const;
    // The performance's archive form for `s`, from the song's list now.
    void StorePerformance(CSnapshot& s) const;
    // Takes over what live play changed: all but the scenes.
    void TakePlayedState(CSnapshot& into, const CSnapshot& now);
    void Restore(CSnapshot& target);
    void Push(CSnapshot before);
    // Destroys kept tracks no snapshot names, and drops the oldest steps
    // while the kept tracks are over the byte limit.
    void Collect();

    size_t steps_;
    uint64_t keptTrackBytes_;
    CSong* song_ = nullptr;
    CRealTimeDSPPresets* presets_ = nullptr;
    std::vector<CSnapshot> undo_, redo_;
    CSnapshot current_;
    uint64_t nextId_ = 1;
    uint64_t savedId_ = 0;
    bool gestureOpen_ = false;
    bool sawPlaying_ = false;
    // Playback changed the performance or the effect pad's recording.
    bool playedPerformance_ = false;
    std::vector<std::unique_ptr<CTrk>> kept_;
};

}  // namespace korvan
