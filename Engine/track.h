// The pattern player: plays one in-memory pattern in a loop against a position
// in ticks that its owner gives it, and hands back the three-byte messages due
// up to that position with loop, swing, time shift, velocity offset and channel
// applied. Base of the direction player; used alone as a track's break player,
// as a slot's scratch player and as the preview player.
#pragma once

#include <cstdint>
#include <ostream>

#include "Engine/mem_midi_file.h"
#include "Engine/midi_event.h"
#include "Engine/serial_object.h"

namespace korvan {

class CArchive;

class CTrack : public CObject {
    KORVAN_DECLARE_SERIAL(CTrack)
  public:
    static constexpr uint32_t kTicksPerBeat = 480;
    // Where a pattern that ran out without looping leaves its pending time.
    static constexpr uint32_t kEndTicks = 0x7FFFFFF;
    static constexpr int kHeldSlots = 6;
    static constexpr uint8_t kFreeKey = 0x80;
    // Third byte of a note-off that lets the sample ring out.
    static constexpr uint8_t kRingVelocity = 0x80;
    static constexpr uint8_t kReleaseVelocity = 64;
    // Added to the pattern's stored size by the memory estimates.
    static constexpr uint32_t kStoredExtra = 356;

    // Play states.
    static constexpr uint16_t kStarting = 0;
    static constexpr uint16_t kPlaying = 1;
    static constexpr uint16_t kSilent = 4;
    static constexpr uint16_t kHandOver = 6;  // playing, a break hand-over armed
    static constexpr uint16_t kStopping = 7;

    // Results of Generate.
    static constexpr int kNoMessage = 0;
    static constexpr int kOneMessage = 1;
    static constexpr int kMessages = 2;
    static constexpr int kEnded = -1;

    struct HeldNote {
        uint8_t key = kFreeKey;
        uint8_t channel = 0;
        // Starts of the note not yet ended (a re-trigger starts it again).
        uint8_t starts = 0;
    };

    CTrack();
    ~CTrack() override = default;
    CTrack(const CTrack&) = delete;
    CTrack& operator=(const CTrack&) = delete;

    // The pattern, then midiChan, looping, loopTicks, forceChannel,
    // velocityOffset, longRelease, ringOnStop; a load reads the seven fields
    // only when the pattern loaded completely.
    void Serialize(CArchive& ar) override;
    void Dump(std::ostream& out) const override;
    // Bytes the stored record takes, for memory estimates.
    uint32_t StoredSize() const;

    // Starts a pass at `pos`: held notes forgotten, pattern rewound, first
    // message read. An empty pattern stops looping and ends.
    void Reset(uint32_t pos);
    // As Reset, but the held notes stay remembered so a later stop still ends
    // them (a scratch player restarted while it sounds).
    void Restart(uint32_t pos);
    // Moves to `pos` inside the loop (only with a loop length).
    void Seek(uint32_t pos);
    // Reads the next message into `pending`, wrapping at the loop end.
    void ReadNext();

    // Sequencer tick: appends the messages due up to `pos` to `out` (`limit`
    // bytes of room; `length` gets the bytes written). Messages that find no
    // room stay pending for the next call. Returns 0, 1, 2 by the number
    // written, or -1 once the pattern has ended. Never allocates.
    int Generate(uint32_t pos, uint8_t* out, uint32_t limit, uint32_t& length);
    // The next Generate ends the held notes.
    void Stop() { playState = kStopping; }
    // Appends a note-off (0x80 | channel, key, 64) per held note at
    // out + length, frees the slots and returns their number. A note already
    // ended in out[0, length) is not ended twice.
    int ReleaseHeld(uint8_t* out, uint32_t limit, uint32_t& length);
    // True when a sounding call of Generate at `pos` would write a message.
    bool HasDue(uint32_t pos) const;

    void SetLoopFromPattern();
    void SetLoop(uint32_t bars, int32_t newBeatsPerBar);
    void SetLoopTicks(uint32_t t) { loopTicks = t; }
    uint32_t LoopTicks() const { return loopTicks; }
    uint32_t LoopBeats() const;
    // Keeps the messages before `t`, ends the notes still open at t - 1, and
    // makes `t` the loop length. The pattern is left rewound.
    void CutPattern(uint32_t t);
    void CopyPatternFrom(const CTrack& other);
    void CopySettingsFrom(const CTrack& other);
    // When the pending message is a note-on, its time; otherwise the time of
    // the next note-on after it in this pass.
    uint32_t NextEventTicks();

    bool PendingIsNoteOn() const { return (pending[0] & 0xF0) == 0x90; }
    bool PendingIsNoteOff() const { return (pending[0] & 0xF0) == 0x80; }

    CMemMidiFile pattern;
    CMidiEvent scratchEvent;
    uint32_t curTicks = 0;
    uint8_t pending[3] = {0, 0, 0};
    int32_t beatsPerBar = 4;
    HeldNote heldNotes[kHeldSlots];
    uint8_t heldCount = 0;
    // Notes started while every held slot was taken: their note-offs cannot
    // be told from strays, so as many unknown note-offs still go out.
    uint32_t untrackedNotes = 0;
    uint32_t loopBase = 0;
    uint32_t loopTicks = 0;
    int32_t forceChannel = 1;
    uint8_t midiChan = 0;
    uint16_t playState = kSilent;
    int32_t looping = 1;
    uint16_t ended = 1;
    int16_t velocityOffset = 0;
    int32_t longRelease = 0;
    int32_t ringOnStop = 1;
    double velocityFactor = 0.8;
    int32_t timeShift = 0;
    uint16_t swing = 50;
    int32_t patternLoaded = 0;

  protected:
    static int ResultFor(int count) { return count <= 0 ? 0 : (count == 1 ? 1 : 2); }
    // The position the pattern is compared with; false while a negative time
    // shift has not yet been reached.
    bool ShiftedPosition(uint32_t pos, uint32_t& p) const;
    bool Due(uint32_t p) const { return ended == 0 && curTicks <= p; }
    // Appends the pending message (channel forced when asked) and follows the
    // held notes: 1, or -1 when `out` has no room for it. A note-off of a note
    // this player did not start (its note-on passed while the player was
    // silent or waiting) is dropped: 0, nothing appended.
    int EmitPending(uint8_t* out, uint32_t limit, uint32_t& length);
    // Reads past every message due up to `p` without sounding it.
    void AdvanceSilently(uint32_t p);
    // Sets the third byte of the note-offs in out[from, length) for a stop.
    void MarkStopVelocity(uint8_t* out, uint32_t from, uint32_t length) const;
    void ForgetHeld();
    // The message as it stood in the pattern, before offset and release.
    uint8_t pendingRaw[3] = {0, 0, 0};

  private:
    void StartPass(uint32_t pos);
    uint32_t Swung(uint32_t t) const;
    void NoteStarted(uint8_t key, uint8_t channel);
    // True when the note-off ends a note of this player (or may: see
    // untrackedNotes).
    bool NoteEnded(uint8_t key, uint8_t channel);
};

}  // namespace korvan
