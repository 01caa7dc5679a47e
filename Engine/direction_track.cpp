/*
 * Plays a pattern track that can run straight through, replay its latest notes when started, or
 * loop a short slice through a scratch player, with a break player mixed in. Generate deals with
 * ended and stopping tracks first; then keyMode picks plain, replay or slice playing, and
 * breakMode with lockFlag decides whether the main pattern, the break or both sound. Note-ons the
 * pattern passes are kept in recentNotes; a replay copies them out and files matching note-offs in
 * attackOffs, which are sent before the pattern's own notes sound again. playState carries a
 * start, hand-over or stop from one call to the next, and ResetDirection readies the queues and
 * the position.
 */
#include "Engine/direction_track.h"

#include <algorithm>

#include "Engine/archive.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CDirectionTrack, CTrack, 9)

namespace {

constexpr uint16_t kQueueFormat = 0;
constexpr uint16_t kQueueTracks = 1;
constexpr uint16_t kQueuePpq = 480;
// A working queue holds every record at time 0: one time byte and the message.
constexpr uint32_t kQueueRecordBytes = 4;
// The queue's bytes begin with this word, so a walk over its records starts behind it.
constexpr uint32_t kLengthWordBytes = 4;

// Every message takes 3 bytes. The sum is made in 64 bits so that it cannot wrap: with length 9
// and limit 12 one more message fits, two do not.
bool Room(uint32_t length, uint32_t limit, int messages) {
    return uint64_t(length) + 3 * uint64_t(messages) <= limit;
}

// A player in kStopping still counts as sounding, since its notes may not have been ended yet; a
// null player does not.
bool Sounding(const CTrack* player) {
    return player != nullptr && player->playState != CTrack::kSilent;
}

}  // namespace

CDirectionTrack::CDirectionTrack() {
    // The working queues get their buffers now, not on the sequencer tick.
    recentNotes.Reset(kQueueFormat, kQueueTracks, kQueuePpq);
    attackOffs.Reset(kQueueFormat, kQueueTracks, kQueuePpq);
}

// ---- stored record ----

void CDirectionTrack::Serialize(CArchive& ar) {
    CTrack::Serialize(ar);
    if (ar.IsStoring()) {
        // This order is the stored layout. The reads below must follow it field by field, with the
        // same widths, or every later value shifts.
        ar.WriteString(trackName);
        ar.WriteWord(slotIndex);
        ar.WriteWord(keyMode);
        ar.WriteWord(spareMode1);
        ar.WriteWord(spareMode2);
        ar.WriteWord(breakMode);
        ar.WriteDword(attackHold);
        ar.WriteDword(quantStep);
        ar.WriteDword(chordWindow);
        ar.WriteDword(sliceLength);
        for (uint16_t word : muteTable) ar.WriteWord(word);
        return;
    }
    // Without a loaded pattern nothing more is read from the archive, and the settings keep their
    // present values.
    if (!patternLoaded) return;
    // Read into locals so a cut-off record leaves the settings as they were.
    std::string name = ar.ReadString();
    const uint16_t slot = ar.ReadWord();
    const uint16_t key = ar.ReadWord();
    const uint16_t spare1 = ar.ReadWord();
    const uint16_t spare2 = ar.ReadWord();
    const uint16_t brk = ar.ReadWord();
    const uint32_t hold = ar.ReadDword();
    const uint32_t quant = ar.ReadDword();
    const uint32_t window = ar.ReadDword();
    const uint32_t slice = ar.ReadDword();
    uint16_t mutes[kMuteSlots];
    for (uint16_t& word : mutes) word = ar.ReadWord();
    trackName = std::move(name);
    slotIndex = slot;
    keyMode = key;
    spareMode1 = spare1;
    spareMode2 = spare2;
    breakMode = brk;
    attackHold = hold;
    quantStep = quant;
    chordWindow = window;
    sliceLength = slice;
    std::copy(mutes, mutes + kMuteSlots, muteTable);
}

void CDirectionTrack::Dump(std::ostream& out) const {
    // std::hex stays set on a stream, so std::dec is put back before the base class prints its own
    // numbers.
    out << "CDirectionTrack: \"" << trackName << "\" keyMode: " << keyMode
        << " breakMode: " << breakMode << " state: 0x" << std::hex << stateEvent.GetValue()
        << std::dec << "\n";
    CTrack::Dump(out);
}

// Beyond what CopySettingsFrom takes, this copies settings and not progress: the note queues, the
// quantise wait and the slice position of this track stay as they are.
void CDirectionTrack::CopyDirectionSettingsFrom(const CDirectionTrack& from) {
    CopySettingsFrom(from);
    beatsPerBar = from.beatsPerBar;
    trackName = from.trackName;
    slotIndex = from.slotIndex;
    keyMode = from.keyMode;
    spareMode1 = from.spareMode1;
    breakMode = from.breakMode;
    spareMode2 = from.spareMode2;
    attackHold = from.attackHold;
    quantStep = from.quantStep;
    chordWindow = from.chordWindow;
    sliceLength = from.sliceLength;
    std::copy(std::begin(from.muteTable), std::end(from.muteTable), muteTable);
}

uint32_t CDirectionTrack::StoredSize() const {
    // The base size already counts the base's own kStoredExtra, so that is taken out before this
    // class's value goes in; adding alone would count the extra part twice.
    return CTrack::StoredSize() - CTrack::kStoredExtra + kStoredExtra;
}

// ---- track operations ----

CTrackStateChange CDirectionTrack::Start() {
    return CTrackStateOps::Start(stateEvent, playState);
}

CTrackStateChange CDirectionTrack::Stop() {
    // Both flags are cleared whether or not the stop was performed, unlike the lock and pitch
    // operations below, which touch their flag only after a performed change.
    const CTrackStateChange change = CTrackStateOps::Stop(stateEvent, playState);
    lockFlag = 0;
    fxFlag = 0;
    return change;
}

CTrackStateChange CDirectionTrack::KeyDown() {
    return CTrackStateOps::KeyDown(stateEvent, playState);
}

CTrackStateChange CDirectionTrack::KeyUp() {
    return CTrackStateOps::KeyUp(stateEvent, playState);
}

CTrackStateChange CDirectionTrack::Lock() {
    // lockFlag follows the performed change alone, so a refused lock leaves it as it was. The
    // generating code reads this flag, not the state event, to choose between main pattern and
    // break.
    const CTrackStateChange change = CTrackStateOps::Lock(stateEvent, playState);
    if (change.performed) lockFlag = 1;
    return change;
}

CTrackStateChange CDirectionTrack::Unlock() {
    const CTrackStateChange change = CTrackStateOps::Unlock(stateEvent, playState);
    if (change.performed) lockFlag = 0;
    return change;
}

CTrackStateChange CDirectionTrack::BreakOn() {
    return CTrackStateOps::BreakOn(stateEvent, playState);
}

CTrackStateChange CDirectionTrack::BreakOff() {
    return CTrackStateOps::BreakOff(stateEvent, playState);
}

CTrackStateChange CDirectionTrack::PitchEffectOn() {
    const CTrackStateChange change = CTrackStateOps::PitchEffectOn(stateEvent, playState);
    if (change.performed) fxFlag = 1;
    return change;
}

CTrackStateChange CDirectionTrack::PitchEffectOff() {
    const CTrackStateChange change = CTrackStateOps::PitchEffectOff(stateEvent, playState);
    if (change.performed) fxFlag = 0;
    return change;
}

void CDirectionTrack::ClearHoldAndLock() {
    // With the wait dropped, a track still in kStarting works out its quantise boundary afresh on
    // the next Generate call.
    lockFlag = 0;
    quantWaiting = 0;
}

// ---- remembered notes ----

void CDirectionTrack::ResetDirection(uint32_t pos) {
    recentNotes.Reset(kQueueFormat, kQueueTracks, kQueuePpq);
    attackOffs.Reset(kQueueFormat, kQueueTracks, kQueuePpq);
    recentCount_ = 0;
    attackOffCount_ = 0;
    attackActive = 0;
    sliceRestart = 1;
    Reset(pos);
    // The message pending after the reset is remembered if it is a note-on, so a start before
    // anything has passed can still replay a note. The queues must already be empty here.
    if (!ended) RememberNote(0);
}

bool CDirectionTrack::RecentHolds(uint8_t key) const {
    // Walks the raw bytes, which leaves the queue's read position alone. A record is time, status,
    // key, velocity: the first one fills bytes 4 to 7, so its key is byte 6.
    const uint8_t* bytes = recentNotes.Bytes();
    for (uint32_t at = kLengthWordBytes; at + kQueueRecordBytes <= recentNotes.Size();
         at += kQueueRecordBytes)
        if (bytes[at + 2] == key) return true;
    return false;
}

void CDirectionTrack::RememberNote(uint32_t pos) {
    // Only a note-on can be replayed and ended again.
    if (!PendingIsNoteOn()) return;
    // In modes 3 and 4 notes gather into a chord measured from its first note; otherwise each
    // note-on replaces the one before. With chordStart 480 and chordWindow 30 a note at 510 joins
    // and one at 511 starts a new chord. The difference is unsigned, so a position before
    // chordStart, as after a loop, becomes a large distance and normally starts a new chord too.
    const bool chords = keyMode == 3 || keyMode == 4;
    if (!chords || pos - chordStart > chordWindow) {
        recentNotes.Reset(kQueueFormat, kQueueTracks, kQueuePpq);
        recentCount_ = 0;
        if (chords) chordStart = pos;
    } else if (recentCount_ >= kMaxChordNotes || RecentHolds(pending[1])) {
        return;
    }
    // The status keeps its upper four bits and takes this track's channel: 0x90 with midiChan 3 is
    // stored as 0x93.
    const uint8_t msg[3] = {uint8_t((pending[0] & 0xF0) | (midiChan & 0x0F)), pending[1],
                            pending[2]};
    // Appends behind the records already there, then finalises again, so the queue can be read
    // after any call.
    recentNotes.SetPosition(recentNotes.Size());
    recentNotes.WriteRecord(0, msg);
    recentNotes.Finalise();
    ++recentCount_;
}

int CDirectionTrack::ReplayRecent(uint8_t* out, uint32_t limit, uint32_t& length) {
    // Starts a new list of note-offs, so a replay that still sounds must be ended through
    // ReleaseRecent first; its note-offs would be lost here. Only notes that fit into the output
    // get a note-off filed.
    attackOffs.Reset(kQueueFormat, kQueueTracks, kQueuePpq);
    attackOffCount_ = 0;
    int count = 0;
    uint32_t t;
    uint8_t msg[3];
    if (recentNotes.Rewind()) {
        while (recentNotes.ReadRecord(t, msg)) {
            if (!Room(length, limit, 1)) break;
            std::copy(msg, msg + 3, out + length);
            length += 3;
            ++count;
            // The same channel and key as the note: 0x93 gives 0x83. The release velocity is the
            // note's own unless longRelease is 1.
            const uint8_t off[3] = {uint8_t(0x80 | (msg[0] & 0x0F)), msg[1],
                                    longRelease == 1 ? kRingVelocity : msg[2]};
            attackOffs.WriteRecord(0, off);
            ++attackOffCount_;
        }
    }
    attackOffs.Finalise();
    return count;
}

int CDirectionTrack::ReleaseRecent(uint8_t* out, uint32_t limit, uint32_t& length) {
    int count = 0;
    uint32_t t;
    uint8_t msg[3];
    if (attackOffs.Rewind()) {
        while (attackOffs.ReadRecord(t, msg)) {
            // A note-off with the same status and key may already be in the output, since StopNow
            // runs ReleaseHeld first; it is not sent twice. Velocity plays no part in the
            // comparison.
            bool already = false;
            for (uint32_t i = 0; i + 3 <= length && !already; i += 3)
                already = out[i] == msg[0] && out[i + 1] == msg[1];
            if (already || !Room(length, limit, 1)) continue;
            std::copy(msg, msg + 3, out + length);
            length += 3;
            ++count;
        }
    }
    // Each replayed note is ended once.
    attackOffs.Reset(kQueueFormat, kQueueTracks, kQueuePpq);
    attackOffCount_ = 0;
    return count;
}

// ---- generating ----

int CDirectionTrack::Generate(uint32_t pos, uint8_t* out, uint32_t limit, uint32_t& length,
                              CTrack* breakPlayer, CTrack* scratchPlayer) {
    length = 0;
    uint32_t p;
    // p is this track's shifted position and is compared with its own pattern. The unshifted pos
    // is what the break player is given, since it is a track that generates from a position
    // itself.
    if (!ShiftedPosition(pos, p)) return kNoMessage;
    Out o{out, limit, length};
    if (ended) {
        // What still sounds when the pattern ran out is ended first.
        const int count = playState != kSilent ? StopNow(o, breakPlayer, scratchPlayer) : 0;
        playState = kSilent;
        // Note-offs are reported before the end: the first call after the pattern ran out may
        // return messages, and the next one, now silent and with nothing to release, returns
        // kEnded.
        return count > 0 ? ResultFor(count) : kEnded;
    }
    if (playState == kStopping) return ResultFor(StopNow(o, breakPlayer, scratchPlayer));
    switch (keyMode) {
        case 1:
        case 2:
        case 3:
        case 4:
            return GenerateReplay(pos, p, o, breakPlayer);
        case 5:
        case 6:
        case 7:
        case 8:
            return GenerateSlice(pos, p, o, breakPlayer, scratchPlayer);
        default:
            return GeneratePlain(pos, p, o, breakPlayer);
    }
}

int CDirectionTrack::StopNow(Out out, CTrack* breakPlayer, CTrack* scratchPlayer) {
    playState = kSilent;
    // Marks where this stop begins writing, so MarkStopVelocity changes the note-offs added here
    // and no earlier bytes.
    const uint32_t from = out.length;
    int count = ReleaseHeld(out.bytes, out.limit, out.length);
    if (attackActive) {
        count += ReleaseRecent(out.bytes, out.limit, out.length);
        attackActive = 0;
    }
    if (breakMode != 0 && breakPlayer != nullptr)
        count += breakPlayer->ReleaseHeld(out.bytes, out.limit, out.length);
    MarkStopVelocity(out.bytes, from, out.length);
    // In modes 5 and 6 the slice stops with the track. The scratch player is merely told to stop;
    // its notes are not ended in this output. In modes 7 and 8 it is left running.
    if ((keyMode == 5 || keyMode == 6) && Sounding(scratchPlayer))
        scratchPlayer->playState = kStopping;
    quantWaiting = 0;
    return count;
}

int CDirectionTrack::EmitMain(uint32_t p, Out out) {
    int count = 0;
    while (Due(p)) {
        const int emitted = EmitPending(out.bytes, out.limit, out.length);
        // A negative result leaves before ReadNext, so the message stays pending and is tried
        // again on the next call.
        if (emitted < 0) break;
        if (playState == kStarting) playState = kPlaying;
        count += emitted;
        ReadNext();
    }
    return count;
}

int CDirectionTrack::EmitMainHandingOver(uint32_t pos, uint32_t p, Out out, CTrack* breakPlayer) {
    int count = 0;
    // Room is checked before the state changes, so with a full buffer the hand-over waits for a
    // later call.
    while (Due(p) && Room(out.length, out.limit, 1)) {
        if (playState == kHandOver) {
            // The main pattern takes over: the break's notes end before its first message.
            count += SilenceCompanion(pos, out, breakPlayer);
            // Besides ending the hand-over, this makes the CombineBreak that follows in the same
            // call keep the break silent.
            playState = kPlaying;
        } else if (playState == kStarting) {
            playState = kPlaying;
        }
        const int emitted = EmitPending(out.bytes, out.limit, out.length);
        if (emitted < 0) break;
        count += emitted;
        ReadNext();
    }
    return count;
}

void CDirectionTrack::PassOver(uint32_t p) {
    while (Due(p)) {
        // Remembered at the message's own tick rather than at p, so how notes group into a chord
        // does not depend on how often Generate is called.
        if (PendingIsNoteOn()) RememberNote(curTicks);
        ReadNext();
    }
}

int CDirectionTrack::SilenceMain(uint32_t p, Out out) {
    const uint32_t from = out.length;
    const int count = ReleaseHeld(out.bytes, out.limit, out.length);
    MarkStopVelocity(out.bytes, from, out.length);
    // The pattern keeps moving while muted and playState is left alone, so it comes back in at the
    // right place once the lock is released.
    PassOver(p);
    return count;
}

int CDirectionTrack::SilenceCompanion(uint32_t pos, Out out, CTrack* companion) {
    if (companion == nullptr) return 0;
    int count = 0;
    if (companion->heldCount > 0) {
        const uint32_t from = out.length;
        count = companion->ReleaseHeld(out.bytes, out.limit, out.length);
        MarkStopVelocity(out.bytes, from, out.length);
    }
    // The state must be silent before the Generate call below, which then just follows the
    // position. Held notes were ended above, while there was still an output to write to.
    companion->playState = kSilent;
    uint32_t unused = 0;
    companion->Generate(pos, out.bytes + out.length, 0, unused);  // moves on, writes nothing
    return count;
}

int CDirectionTrack::PlayBreak(uint32_t pos, Out out, CTrack* breakPlayer) {
    if (breakPlayer == nullptr) return 0;
    int count = 0;
    breakPlayer->playState = kPlaying;
    // The replayed notes ring on until the break has a message due, and then end just ahead of it.
    // There must be room for all their note-offs: three of them need 9 free bytes.
    if (attackActive && breakPlayer->HasDue(pos) && Room(out.length, out.limit, attackOffCount_)) {
        count += ReleaseRecent(out.bytes, out.limit, out.length);
        attackActive = 0;
    }
    uint32_t added = 0;
    // The break player writes behind what is already there and counts its bytes from 0. With 6
    // bytes present and 9 added, length becomes 15 and 3 messages are counted.
    breakPlayer->Generate(pos, out.bytes + out.length, out.limit - out.length, added);
    out.length += added;
    return count + int(added / 3);
}

int CDirectionTrack::CombineBreak(uint32_t pos, Out out, CTrack* breakPlayer) {
    bool plays = false;
    // Mode 1 layers the break over the main pattern until the track is locked, mode 2 swaps it in
    // while locked, and modes 4 and 5 use it as a fill until the main pattern takes over. Any
    // other mode keeps it silent.
    switch (breakMode) {
        case 1:
            plays = !lockFlag;
            break;
        case 2:
            plays = lockFlag != 0;
            break;
        case 4:
        case 5:
            plays = playState == kHandOver;
            break;
        default:
            break;
    }
    // A silent break player still moves with the position, so it joins on the beat.
    return plays ? PlayBreak(pos, out, breakPlayer) : SilenceCompanion(pos, out, breakPlayer);
}

int CDirectionTrack::GeneratePlain(uint32_t pos, uint32_t p, Out out, CTrack* breakPlayer) {
    if (playState == kSilent) {
        AdvanceSilently(p);
        return ResultFor(SilenceCompanion(pos, out, breakPlayer));
    }
    int count = 0;
    switch (breakMode) {
        case 0:
        case 1:
            count += EmitMain(p, out);
            break;
        case 2:
            // While locked, the main pattern falls silent here and CombineBreak below plays the
            // break in its place.
            count += lockFlag ? SilenceMain(p, out) : EmitMain(p, out);
            break;
        case 4:
        case 5:
            count += EmitMainHandingOver(pos, p, out, breakPlayer);
            // No main message yet: the break groove fills in until the first one.
            if (playState == kStarting) playState = kHandOver;
            break;
        default:
            AdvanceSilently(p);
            break;
    }
    // Comes after the main pattern, because the playState just set decides in modes 4 and 5
    // whether the break still plays.
    count += CombineBreak(pos, out, breakPlayer);
    return ResultFor(count);
}

bool CDirectionTrack::QuantBoundaryPassed(uint32_t p) const {
    // Measured from where the wait began, so a repeated position never ends it early.
    return uint64_t(p) >= uint64_t(quantFrom_) + quantRemain;
}

void CDirectionTrack::BeginQuantWait(uint32_t p, uint32_t r) {
    quantRemain = r;
    quantFrom_ = p;
    quantWaiting = 1;
}

int CDirectionTrack::GenerateReplay(uint32_t pos, uint32_t p, Out out, CTrack* breakPlayer) {
    if (playState == kSilent) {
        PassOver(p);
        return ResultFor(SilenceCompanion(pos, out, breakPlayer));
    }
    int count = 0;
    // Modes 1 and 3 replay the remembered notes at once; modes 2 and 4 hold the replay back to a
    // quantise boundary, unless the pattern's next event comes first.
    if (playState == kStarting) {
        if (attackActive && !quantWaiting) {
            // A new start while a replay still sounds: that replay ends first.
            count += ReleaseRecent(out.bytes, out.limit, out.length);
            attackActive = 0;
        }
        bool replay = true;
        if (keyMode == 2 || keyMode == 4) {
            const uint32_t step = QuantStep();
            // Ticks to the next boundary: with step 120 and p 250 this is 110. Exactly on a
            // boundary it equals step, which the test below reads as no need to wait. QuantStep()
            // must not be 0.
            const uint32_t r = step - p % step;
            if (quantWaiting) {
                if (!QuantBoundaryPassed(p)) {
                    PassOver(p);
                    return ResultFor(count + SilenceCompanion(pos, out, breakPlayer));
                }
                quantWaiting = 0;
            } else {
                // Taken as a signed 64-bit difference, so an event behind curTicks counts as 0
                // ticks away instead of wrapping to a huge distance.
                const int64_t d = std::max<int64_t>(0, int64_t(NextEventTicks()) - curTicks);
                if (d <= int64_t(r)) {
                    // A note comes before the boundary: the pattern just goes on.
                    playState = kPlaying;
                    replay = false;
                } else if (breakMode != 1 && breakMode != 4 && r != step) {
                    BeginQuantWait(p, r);
                    PassOver(p);
                    return ResultFor(count + SilenceCompanion(pos, out, breakPlayer));
                }
            }
        }
        if (replay) {
            // The start of the hold: for attackHold ticks from here the pattern is passed over
            // behind the replayed notes.
            keyDownTick = p;
            // Passing over first lets a note due right now be the one replayed.
            PassOver(p);
            count += ReplayRecent(out.bytes, out.limit, out.length);
            attackActive = 1;
            // Mode 4 goes to kHandOver, so CombineBreak below lets the break play under the replay
            // until the pattern's first own message goes out.
            playState = breakMode == 4 ? kHandOver : kPlaying;
            count += CombineBreak(pos, out, breakPlayer);
            return ResultFor(count);
        }
    }
    if (playState != kPlaying && playState != kHandOver) return ResultFor(count);

    if (breakMode == 2 && lockFlag) {
        count += SilenceMain(p, out);
    } else {
        while (Due(p)) {
            // With keyDownTick 960 and attackHold 240, messages are swallowed up to p 1199 and
            // handled again from 1200. Note-ons are still remembered, so the next start replays
            // the latest one.
            if (attackActive && p - keyDownTick < attackHold) {
                // Behind the replayed notes the pattern stays silent.
                if (PendingIsNoteOn()) RememberNote(curTicks);
                ReadNext();
                continue;
            }
            if (attackActive) {
                if (PendingIsNoteOff()) {  // ends a note that was never sounded
                    ReadNext();
                    continue;
                }
                if (PendingIsNoteOn()) {
                    // ReleaseRecent empties its queue whether or not everything fitted, so room
                    // for all note-offs and the new note is required first. Otherwise the note
                    // stays pending for the next call.
                    if (!Room(out.length, out.limit, attackOffCount_ + 1)) break;
                    count += ReleaseRecent(out.bytes, out.limit, out.length);
                    attackActive = 0;
                }
            }
            if (!Room(out.length, out.limit, 1)) break;
            if (playState == kHandOver && (breakMode == 4 || breakMode == 5)) {
                count += SilenceCompanion(pos, out, breakPlayer);
                playState = kPlaying;
            }
            const int emitted = EmitPending(out.bytes, out.limit, out.length);
            if (emitted < 0) break;
            // Must come before ReadNext, which replaces the pending message. In other break modes
            // a note sent here leaves the remembered ones unchanged.
            if (breakMode == 0 && PendingIsNoteOn()) RememberNote(curTicks);
            count += emitted;
            ReadNext();
        }
    }
    count += CombineBreak(pos, out, breakPlayer);
    return ResultFor(count);
}

void CDirectionTrack::TakeSlice(CTrack& scratch) {
    // Copies the pattern from its pending message on into the scratch pattern, with times counted
    // from that message. From 960 with a span of 240, messages at 960 and 1080 are stored at 0 and
    // 120, and one at 1200 is left out. At least one message is taken, so the pattern must not
    // have ended. This also moves the main pattern past the slice.
    sliceRestart = 0;
    sliceFrom = sliceBase = curTicks;
    scratch.pattern.Reset(kQueueFormat, kQueueTracks, kQueuePpq);
    // Never more than one pass of the pattern, so a dense loop cannot run on.
    const uint32_t span = loopTicks > 0 ? std::min(sliceLength, loopTicks) : sliceLength;
    do {
        // The message as the pattern holds it: the scratch player applies its
        // own offset and release, so nothing is applied twice.
        uint8_t msg[3] = {pendingRaw[0], pendingRaw[1], pendingRaw[2]};
        // Messages from 0xF0 up carry no channel in their status byte, so they are kept whole.
        if (msg[0] < 0xF0) msg[0] = uint8_t((msg[0] & 0xF0) | (midiChan & 0x0F));
        scratch.pattern.WriteRecord(curTicks - sliceBase, msg);
        sliceFrom = curTicks;
        ReadNext();
    } while (!ended && curTicks - sliceBase < span);
    scratch.pattern.Finalise();
    // The slice loops over its whole length, so its stutter stays on the grid.
    scratch.loopTicks = span;
}

void CDirectionTrack::StartScratch(CTrack& scratch, uint32_t p) {
    // The scratch player compares the same shifted position as this player.
    scratch.timeShift = timeShift;
    scratch.playState = kPlaying;
    scratch.Restart(p);
}

int CDirectionTrack::GenerateSlice(uint32_t pos, uint32_t p, Out out, CTrack* breakPlayer,
                                   CTrack* scratchPlayer) {
    // Without a scratch player there is nowhere to put a slice, so the track just follows the
    // position as if silent.
    if (playState == kSilent || scratchPlayer == nullptr) {
        AdvanceSilently(p);
        // A fresh slice is taken at the next start.
        sliceRestart = 1;
        return ResultFor(SilenceCompanion(pos, out, breakPlayer));
    }
    CTrack& scratch = *scratchPlayer;
    int count = 0;
    bool changed = false;
    // TakeSlice left the first message after the slice pending, so when that comes due the old
    // slice is over and the next one is taken.
    if (sliceRestart || Due(p)) {
        TakeSlice(scratch);
        if (playState == kPlaying) {
            scratch.loopBase = p;
            // Sends a playing track through the start branch below in this same call, which deals
            // with the scratch player for the new slice.
            playState = kStarting;
        } else if (Sounding(&scratch)) {
            // The slice changed under a sounding scratch player: it starts it at p.
            StartScratch(scratch, p);
            changed = true;
        }
    }
    // The break player moves with the position whatever the slice does: it
    // plays while the track is locked in a break mode, else it is silent.
    const bool breakPlays = breakMode != 0 && lockFlag && playState == kPlaying;
    count +=
        breakPlays ? PlayBreak(pos, out, breakPlayer) : SilenceCompanion(pos, out, breakPlayer);

    if (playState == kStarting) {
        if (keyMode == 6 || keyMode == 8) {
            const uint32_t step = QuantStep();
            if (!quantWaiting) {
                // On a boundary this waits a whole step: with step 120 and p 240 the slice starts
                // at 360. GenerateReplay differs, since it plays at once there.
                BeginQuantWait(p, step - p % step);
                // Written messages take precedence in the result; kSliceChanged is returned when
                // this output is empty but the scratch player was altered.
                return count > 0 ? ResultFor(count) : (changed ? kSliceChanged : kNoMessage);
            }
            if (!QuantBoundaryPassed(p))
                return count > 0 ? ResultFor(count) : (changed ? kSliceChanged : kNoMessage);
            quantWaiting = 0;
        }
        // With ringOnStop set, the slice is restarted below instead of stopped. Going silent also
        // makes the next call set sliceRestart, so a later start takes a fresh slice.
        if ((keyMode == 7 || keyMode == 8) && ringOnStop == 0 && Sounding(&scratch)) {
            // A second press stops the slice; the pattern goes on silently.
            scratch.playState = kStopping;
            playState = kSilent;
            return count > 0 ? ResultFor(count) : kSliceChanged;
        }
        // Modes 6 and 8 stay in kStarting, so the next call begins a wait for the following
        // boundary.
        if (keyMode == 5 || keyMode == 7) playState = kPlaying;
        StartScratch(scratch, p);
        return count > 0 ? ResultFor(count) : kSliceChanged;
    }
    if (playState == kPlaying) {
        // While the break covers the slice, the break's messages alone decide the result, and
        // kSliceChanged is not reported.
        if (breakPlays) return ResultFor(count);
        // The slice itself sounds through the scratch player.
        return count > 0 ? ResultFor(count) : kSliceChanged;
    }
    return ResultFor(count);
}

}  // namespace korvan
