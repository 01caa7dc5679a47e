// The song as the recorder reads it and as performance playback drives it.
#include "Engine/song.h"
#include "Engine/song_effects.h"
#include "Engine/song_screen.h"
#include "Engine/trk.h"
#include "platform/process_settings.h"

namespace korvan {

// Empties the recorded list and, through the effects hook, the effect pad's events with it. The
// hook is null where no effects run, so the list alone is cleared there.
void CSong::ClearPerformance() {
    sessionList.Clear();
    if (effects) effects->ClearFxEvents();
}

// A track that fails ValidSlot reads as 0, here and in the three getters below, so a caller can't
// tell it from a real 0.
uint16_t CSong::TrackStateWord(int track) const {
    return ValidSlot(track) ? slotDirection[track]->stateEvent.GetValue() : uint16_t{0};
}

int CSong::TrackPan(int track) const {
    return ValidSlot(track) ? slotTrack[track]->pan : 0;
}

int CSong::TrackVolume(int track) const {
    return ValidSlot(track) ? slotTrack[track]->volume : 0;
}

int CSong::TrackPitch(int track) const {
    return ValidSlot(track) ? slotTrack[track]->pitch : 0;
}

// Like the other forwarding calls below, this drops a track that fails ValidSlot without reporting
// it.
void CSong::StartTrack(int track) {
    if (ValidSlot(track)) slotTrack[track]->Start();
}

void CSong::StopTrack(int track) {
    if (ValidSlot(track)) slotTrack[track]->Stop();
}

void CSong::KeyDown(int track) {
    if (ValidSlot(track)) slotTrack[track]->KeyDown();
}

void CSong::KeyUp(int track) {
    if (ValidSlot(track)) slotTrack[track]->KeyUp();
}

void CSong::Lock(int track) {
    if (ValidSlot(track)) slotTrack[track]->Lock();
}

void CSong::Unlock(int track) {
    if (ValidSlot(track)) slotTrack[track]->Unlock();
}

void CSong::BreakOn(int track) {
    if (ValidSlot(track)) slotTrack[track]->BreakOn();
}

void CSong::BreakOff(int track) {
    if (ValidSlot(track)) slotTrack[track]->BreakOff();
}

// The flag picks the route: true goes through the slot's direction, false straight to its track.
// PitchEffectOff goes to the track whichever route was taken.
void CSong::PitchEffectOn(int track, bool evenAtPitchZero) {
    if (!SlotLoaded(track)) return;
    if (evenAtPitchZero)
        slotDirection[track]->PitchEffectOn();
    else
        slotTrack[track]->EffectOn();
}

void CSong::PitchEffectOff(int track) {
    if (ValidSlot(track)) slotTrack[track]->EffectOff();
}

// The upper bound is inclusive: kSlots itself, one past the last slot SeekAll visits, is stored
// too. Check currentTrack before using it as a slot index. Other values leave it unchanged.
void CSong::SetCurrentTrack(int track) {
    if (track >= 0 && track <= kSlots) currentTrack = static_cast<uint16_t>(track);
}

void CSong::SetPan(int track, int pan) {
    if (ValidSlot(track)) ApplyPan(slotTrack[track], pan, Show::no);
}

void CSong::SetVolume(int track, int volume) {
    if (ValidSlot(track)) ApplyVolume(slotTrack[track], volume, Show::no);
}

void CSong::SetPitch(int track, int pitch) {
    if (ValidSlot(track)) ApplyPitch(slotTrack[track], pitch, Show::no);
}

bool CSong::ShowsPlayedTrack() const {
    return GetProcessSettings().panelOnPlayback != 0;
}

// The current track and the knob's track change even when there is no screen to show them.
void CSong::ShowPlayedTrack(int track) {
    if (!ValidSlot(track)) return;
    currentTrack = static_cast<uint16_t>(track);
    knobTrack = slotTrack[track];
    if (screen) screen->ShowTrack(knobTrack);
}

// Slots are moved to `p` before the list is applied, so the list's state lands on tracks already
// in place.
void CSong::SeekAll(uint32_t p) {
    for (int i = 0; i < kSlots; ++i)
        if (SlotLoaded(i)) slotDirection[i]->Seek(p);
    // For p = 96 the state is taken at 95, then PlayUntil gets 96. At p = 0 the unsigned p - 1
    // would wrap to 4294967295, so the step is skipped.
    if (p > 0) sessionList.ApplyStateAt(*this, p - 1);
    sessionList.PlayUntil(*this, p, kMostEventsPerTick);
}

}  // namespace korvan
