/*
 * Implements an event whose value word can serve as the state of a track, and the operations that
 * change such a state. Each operation in CTrackStateOps notes the word and the play state, changes
 * them in place, and lets Compare report whether it was performed and which of the two differ. The
 * word gathers bits such as playing, locked, break and key down, while playState is a separate
 * value that belongs to the caller. Only the word is part of the event and is stored with it.
 */
#include "Engine/korvan_event.h"

#include "Engine/archive.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CKorvanEvent, CObject, 1)

CKorvanEvent::CKorvanEvent(int32_t ticks, uint16_t type, uint16_t track, int32_t value)
    : type(type), track(track), value(static_cast<uint16_t>(value)), ticks(ticks) {}

CKorvanEvent::CKorvanEvent(int32_t ticks, uint16_t type, double tempo)
    : type(type), tempo(tempo), ticks(ticks) {}

// Like the five methods after it, acts only while the track is playing. A silent track can
// therefore not collect a lock, break or effect bit for its next start.
void CKorvanEvent::SetLocked() {
    if (IsPlaying()) value |= lockedBit;
}

void CKorvanEvent::ClearLocked() {
    // The complement is computed as an int, so the cast brings the mask back to 16 bits.
    if (IsPlaying()) value &= static_cast<uint16_t>(~lockedBit);
}

void CKorvanEvent::SetBreakOn() {
    if (IsPlaying()) value |= breakOnBit;
}

void CKorvanEvent::ClearBreakOn() {
    if (IsPlaying()) value &= static_cast<uint16_t>(~breakOnBit);
}

void CKorvanEvent::SetFxOn() {
    if (IsPlaying()) value |= fxOnBit;
}

void CKorvanEvent::ClearFxOn() {
    if (IsPlaying()) value &= static_cast<uint16_t>(~fxOnBit);
}

void CKorvanEvent::Reset() {
    ClearPlayState();
    ClearLoaded();
    ClearSelected();
}

// Takes over the same five fields that SameEventAs compares; version and valid remain those of
// this event.
void CKorvanEvent::CopyFrom(const CKorvanEvent& other) {
    type = other.type;
    track = other.track;
    value = other.value;
    tempo = other.tempo;
    ticks = other.ticks;
}

bool CKorvanEvent::SameEventAs(const CKorvanEvent& other) const {
    return type == other.type && track == other.track && value == other.value &&
           tempo == other.tempo && ticks == other.ticks;
}

// A silent track gets 6 to 9: 6, plus 1 if loaded, plus 2 if selected, so both together give 9. A
// playing one gets 1 to 5 from its modifier bits.
int CKorvanEvent::LightIndexOf(uint16_t stateWord) {
    if (!(stateWord & playingBit)) {
        return 6 + ((stateWord & loadedBit) ? 1 : 0) + ((stateWord & selectedBit) ? 2 : 0);
    }
    const uint16_t modifiers = stateWord & (lockedBit | breakOnBit | fxOnBit | keyDownBit);
    if (modifiers == 0) return 3;
    // These are exact matches. Locked with the key down is not 2 but goes on to the key test and
    // gives 1, and locked with only a break ends at 3.
    if (modifiers == lockedBit) return 2;
    if (modifiers == (lockedBit | fxOnBit)) return 4;
    if (modifiers & keyDownBit) return (modifiers & breakOnBit) ? 5 : 1;
    return 3;
}

void CKorvanEvent::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        version = currentVersion;
        ar.WriteWord(version);
        ar.WriteLong(ticks);
        ar.WriteWord(type);
        ar.WriteWord(track);
        ar.WriteWord(value);
        ar.WriteDouble(tempo);
        return;
    }
    // Stays false until the last field has been read, so that a refused or cut-off record can be
    // told from a good one.
    valid = false;
    version = ar.ReadWord();
    // A different version raises no exception: the other fields keep their values, and version
    // shows the number that was read.
    if (version != currentVersion) return;
    // Read into locals so a cut-off record leaves the event's fields as they were.
    const int32_t newTicks = ar.ReadLong();
    const uint16_t newType = ar.ReadWord();
    const uint16_t newTrack = ar.ReadWord();
    const uint16_t newValue = ar.ReadWord();
    const double newTempo = ar.ReadDouble();
    ticks = newTicks;
    type = newType;
    track = newTrack;
    value = newValue;
    tempo = newTempo;
    valid = true;
}

void CKorvanEvent::Dump(std::ostream& out) const {
    out << "CKorvanEvent version " << version << " valid " << (valid ? 1 : 0) << " type " << type
        << " track " << track << " value " << value << " tempo " << tempo << " ticks " << ticks
        << "\n";
}

namespace {

// The two earlier values have to be copied before an operation touches anything, since it works on
// references and would otherwise compare the new state with itself.
CTrackStateChange Compare(uint16_t wordBefore, uint16_t playStateBefore, const CKorvanEvent& state,
                          uint16_t playState, bool performed) {
    return {performed, wordBefore != state.GetValue(), playStateBefore != playState};
}

}  // namespace

CTrackStateChange CTrackStateOps::Start(CKorvanEvent& state, uint16_t& playState) {
    const uint16_t word = state.GetValue(), before = playState;
    state.SetPlaying();
    playState = kPlayStatePlaying;
    return Compare(word, before, state, playState, true);
}

CTrackStateChange CTrackStateOps::Stop(CKorvanEvent& state, uint16_t& playState) {
    const uint16_t word = state.GetValue(), before = playState;
    state.ClearPlayState();
    playState = kPlayStateStopping;
    return Compare(word, before, state, playState, true);
}

// A playing track outside a break gains only the key bit; its playState is left as it was, so it
// does not start over.
CTrackStateChange CTrackStateOps::KeyDown(CKorvanEvent& state, uint16_t& playState) {
    const uint16_t word = state.GetValue(), before = playState;
    state.SetKeyDown();
    // A silent track, or one held in a break, starts again from the top.
    if (!state.IsPlaying() || state.IsBreakOn()) {
        state.SetPlaying();
        playState = kPlayStateFromTop;
    }
    return Compare(word, before, state, playState, true);
}

// Has three outcomes: an unlocked track stops and loses its play state, a locked one in a break
// only goes silent, and a locked one outside a break plays on with playState unchanged.
CTrackStateChange CTrackStateOps::KeyUp(CKorvanEvent& state, uint16_t& playState) {
    const uint16_t word = state.GetValue(), before = playState;
    state.ClearKeyDown();
    if (!state.IsLocked()) {
        state.ClearPlayState();
        playState = kPlayStateStopping;
    } else if (state.IsBreakOn()) {
        // A locked track in a break falls silent but keeps its bits for the break's end.
        playState = kPlayStateStopping;
    }
    return Compare(word, before, state, playState, true);
}

CTrackStateChange CTrackStateOps::Lock(CKorvanEvent& state, uint16_t& playState) {
    const uint16_t word = state.GetValue(), before = playState;
    // SetLocked ignores a silent track, so this flag tells the caller that nothing was done.
    const bool performed = state.IsPlaying();
    state.SetLocked();
    return Compare(word, before, state, playState, performed);
}

// Leaves playState alone: removing the lock does not by itself stop the track.
CTrackStateChange CTrackStateOps::Unlock(CKorvanEvent& state, uint16_t& playState) {
    const uint16_t word = state.GetValue(), before = playState;
    const bool performed = state.IsPlaying();
    state.ClearLocked();
    return Compare(word, before, state, playState, performed);
}

CTrackStateChange CTrackStateOps::BreakOn(CKorvanEvent& state, uint16_t& playState) {
    const uint16_t word = state.GetValue(), before = playState;
    const bool performed = state.IsPlaying();
    if (performed) {
        state.SetBreakOn();
        // A track whose key is down is not stopped by the break; one that runs on its lock alone
        // is, until BreakOff sets it playing again.
        if (state.IsLocked() && !state.IsKeyDown()) playState = kPlayStateStopping;
    }
    return Compare(word, before, state, playState, performed);
}

CTrackStateChange CTrackStateOps::BreakOff(CKorvanEvent& state, uint16_t& playState) {
    const uint16_t word = state.GetValue(), before = playState;
    const bool performed = state.IsPlaying();
    if (performed) {
        state.ClearBreakOn();
        if (state.IsLocked()) playState = kPlayStatePlaying;
    }
    return Compare(word, before, state, playState, performed);
}

// Like PitchEffectOff, changes the word only, so the report never shows a changed play state.
CTrackStateChange CTrackStateOps::PitchEffectOn(CKorvanEvent& state, uint16_t& playState) {
    const uint16_t word = state.GetValue(), before = playState;
    const bool performed = state.IsPlaying();
    state.SetFxOn();
    return Compare(word, before, state, playState, performed);
}

CTrackStateChange CTrackStateOps::PitchEffectOff(CKorvanEvent& state, uint16_t& playState) {
    const uint16_t word = state.GetValue(), before = playState;
    const bool performed = state.IsPlaying();
    state.ClearFxOn();
    return Compare(word, before, state, playState, performed);
}

}  // namespace korvan
