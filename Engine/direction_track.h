// The direction player: a track's main pattern player that also holds the
// track's live state word and the rules by which the track answers its key
// (replay of the last note or chord, quantised starts, slice loops) and by
// which its break pattern joins in.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "Engine/korvan_event.h"
#include "Engine/mem_midi_file.h"
#include "Engine/midi_event.h"
#include "Engine/track.h"

namespace korvan {

class CDirectionTrack : public CTrack {
    KORVAN_DECLARE_SERIAL(CDirectionTrack)
  public:
    static constexpr uint32_t kStoredExtra = 1004;
    static constexpr uint32_t kDefaultQuantStep = 240;
    static constexpr int kMuteSlots = 16;
    // Result of Generate when a slice player was started or stopped.
    static constexpr int kSliceChanged = 3;
    // Most notes a remembered chord holds, so a replay and its release always
    // fit a tick's buffer and never need memory.
    static constexpr int kMaxChordNotes = 16;

    CDirectionTrack();
    ~CDirectionTrack() override = default;

    // The player's record, then (only when the pattern loaded) trackName,
    // slotIndex, keyMode, spareMode1, spareMode2, breakMode, attackHold,
    // quantStep, chordWindow, sliceLength and the 16 words of muteTable.
    void Serialize(CArchive& ar) override;
    void Dump(std::ostream& out) const override;
    uint32_t StoredSize() const;
    // The player's settings and the direction fields a copy of the track
    // plays by; neither the pattern nor the live state.
    void CopyDirectionSettingsFrom(const CDirectionTrack& from);

    // The track operations on the live state word and playState; lock, unlock
    // and stop also follow in lockFlag, the pitch effect in fxFlag.
    CTrackStateChange Start();
    CTrackStateChange Stop();
    CTrackStateChange KeyDown();
    CTrackStateChange KeyUp();
    CTrackStateChange Lock();
    CTrackStateChange Unlock();
    CTrackStateChange BreakOn();
    CTrackStateChange BreakOff();
    CTrackStateChange PitchEffectOn();
    CTrackStateChange PitchEffectOff();
    // The start of playback clears the hold and lock state.
    void ClearHoldAndLock();

    // Forgets the remembered notes and any replay, resets the pattern at `pos`
    // and remembers its first note.
    void ResetDirection(uint32_t pos);
    // Remembers the pending note-on (on midiChan) as the note, or as a note of
    // the chord that began at chordStart, to replay at the next key start.
    void RememberNote(uint32_t pos);
    // Emits the remembered notes at out + length and keeps their note-offs in
    // attackOffs; returns the number emitted.
    int ReplayRecent(uint8_t* out, uint32_t limit, uint32_t& length);
    // Emits the note-offs of the replayed notes, once.
    int ReleaseRecent(uint8_t* out, uint32_t limit, uint32_t& length);

    // Sequencer tick: the messages due up to `pos` from the pattern, the
    // replayed notes and the break player, into `out` (`limit` bytes of room).
    // Returns 0, 1, 2 by the number written, 3 when the slice player was
    // started or stopped and nothing is to be sent, -1 once the pattern ended.
    // The companions may be null. Never allocates once the slice pattern has
    // grown to its working size.
    int Generate(uint32_t pos, uint8_t* out, uint32_t limit, uint32_t& length, CTrack* breakPlayer,
                 CTrack* scratchPlayer);

    CMemMidiFile recentNotes;
    CMemMidiFile attackOffs;
    uint8_t attackActive = 0;
    uint32_t chordStart = 0;
    uint32_t keyDownTick = 0;
    uint32_t sliceFrom = 0;
    uint32_t sliceBase = 0;
    CMidiEvent scratchEvent2;
    uint32_t quantRemain = 0;
    std::string trackName = "username";
    uint16_t slotIndex = 0;
    uint16_t keyMode = 1;
    uint16_t spareMode1 = 0;
    uint16_t breakMode = 0;
    uint16_t spareMode2 = 0;
    uint32_t attackHold = 0;
    uint32_t quantStep = kDefaultQuantStep;
    uint32_t chordWindow = 120;
    uint32_t sliceLength = 960;
    uint16_t muteTable[kMuteSlots] = {};
    int32_t lockFlag = 0;
    int32_t sliceRestart = 1;
    int32_t quantWaiting = 0;
    int32_t fxFlag = 0;
    CKorvanEvent stateEvent;

  private:
    struct Out {
        uint8_t* bytes;
        uint32_t limit;
        uint32_t& length;
    };

    int StopNow(Out out, CTrack* breakPlayer, CTrack* scratchPlayer);
    int GeneratePlain(uint32_t pos, uint32_t p, Out out, CTrack* breakPlayer);
    int GenerateReplay(uint32_t pos, uint32_t p, Out out, CTrack* breakPlayer);
    int GenerateSlice(uint32_t pos, uint32_t p, Out out, CTrack* breakPlayer,
                      CTrack* scratchPlayer);

    // Main pattern: emit the due messages (a starting player becomes playing).
    int EmitMain(uint32_t p, Out out);
    // Break modes 4 and 5: the first main message ends an armed hand-over.
    int EmitMainHandingOver(uint32_t pos, uint32_t p, Out out, CTrack* breakPlayer);
    // Ends the main pattern's sounding notes and moves it silently to p,
    // remembering the note-ons passed over.
    int SilenceMain(uint32_t p, Out out);
    void PassOver(uint32_t p);
    // How the break player joins in after the main messages, by breakMode.
    int CombineBreak(uint32_t pos, Out out, CTrack* breakPlayer);
    int PlayBreak(uint32_t pos, Out out, CTrack* breakPlayer);
    int SilenceCompanion(uint32_t pos, Out out, CTrack* companion);
    // Copies the next slice of the pattern into the scratch player's pattern.
    void TakeSlice(CTrack& scratch);
    void StartScratch(CTrack& scratch, uint32_t p);
    uint32_t QuantStep() const { return quantStep != 0 ? quantStep : kDefaultQuantStep; }
    bool QuantBoundaryPassed(uint32_t p) const;
    void BeginQuantWait(uint32_t p, uint32_t r);
    bool RecentHolds(uint8_t key) const;

    uint32_t quantFrom_ = 0;  // position at which the quantise wait began
    int recentCount_ = 0;
    int attackOffCount_ = 0;
};

}  // namespace korvan
