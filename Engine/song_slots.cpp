// Putting tracks into slots and taking them out, the players each slot plays
// through, the mix-wide sample array, and the scenes.
#include <algorithm>
#include <cmath>

#include "Engine/sample.h"
#include "Engine/song.h"
#include "Engine/song_screen.h"
#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "platform/message_box.h"
#include "platform/mixer.h"
#include "platform/string_table.h"

namespace korvan {

namespace {
constexpr int kBigMixWarning = 134;
constexpr double kMegabyte = 1048576.0;
constexpr uint16_t kDefaultBits = 16;
}  // namespace

// Matching entries become null instead of being erased, so the other samples keep their places.
// Readers of mixSamples must therefore skip nulls, and AddSamples fills the holes again.
void CSong::RemoveSamples(const CTrk* track) {
    for (const auto& sample : track->samples)
        for (CSample*& entry : mixSamples)
            if (entry == sample.get()) entry = nullptr;
}

// Samples already in the mix are skipped and a hole is used before the array grows: adding a and d
// to {a, null, c} gives {a, d, c}. The place matters, because CSynth::BuildKeyMap gives a
// contested key to the sample that comes first.
void CSong::AddSamples(const CTrk* track) {
    for (const auto& sample : track->samples) {
        CSample* s = sample.get();
        if (!s || std::find(mixSamples.begin(), mixSamples.end(), s) != mixSamples.end()) continue;
        auto hole = std::find(mixSamples.begin(), mixSamples.end(), nullptr);
        if (hole != mixSamples.end())
            *hole = s;
        else
            mixSamples.push_back(s);
    }
}

// Returns -1 for a null track or a bad slot, otherwise 0, also when the track already stands
// there. Passing the slot's own empty track clears the slot. With destroyOld 0 the replaced track
// is left to the caller. slotTrack, slotDirection and slotPlayer must change together, since the
// players belong to the track.
int CSong::PlaceTrack(CTrk* track, int slot, int destroyOld) {
    if (!track || !ValidSlot(slot)) return -1;
    CTrk* old = slotTrack[slot];
    if (track == old) return 0;
    // A track may only stand in one slot; moving it clears its old place.
    const int elsewhere = SlotOf(track);
    if (elsewhere >= 0) {
        RemoveSamples(track);
        slotTrack[elsewhere] = emptyTrack[elsewhere];
        slotDirection[elsewhere] = emptyTrack[elsewhere]->direction.get();
        slotPlayer[elsewhere] = emptyTrack[elsewhere]->player.get();
    }
    // The song's own empty tracks are never disposed of here. The old track's samples and players
    // are unhooked before DisposeTrack, so the mix keeps no pointer into a track that is going
    // away.
    if (old != emptyTrack[slot]) {
        RemoveSamples(old);
        slotTrack[slot] = emptyTrack[slot];
        slotDirection[slot] = emptyTrack[slot]->direction.get();
        slotPlayer[slot] = emptyTrack[slot]->player.get();
        if (destroyOld) DisposeTrack(old);
    }

    const bool real = track != emptyTrack[slot];
    track->SetPan(songPrefs.usePadPans == 1 ? songPrefs.padPans[static_cast<size_t>(slot)]
                                            : track->pan);
    if (real) {
        // The first track with a key sets the key of the mix; a key of 0 leaves the choice to a
        // later track.
        if (keySet == 0 && track->key != 0) {
            key = track->key;
            keySet = 1;
        }
        // SetTempo sets tempoSet and mixTempo itself only while the song is stopped, so both are
        // set here for a track placed during playback. mixTempo takes the limited tempo, not the
        // track's raw value.
        if (tempoSet == 0 && track->tempo > 0.0f) {
            SetTempo(track->tempo, 1);
            mixTempo = tempo;
            tempoSet = 1;
        }
    }
    modified = 1;
    songUntouched = 0;

    slotTrack[slot] = track;
    slotDirection[slot] = track->direction.get();
    slotPlayer[slot] = track->player.get();
    AddSamples(track);
    // Dispatch finds the slot of a note by its channel number, so a track has to play on the
    // channel equal to its slot.
    track->SetChannel(static_cast<uint8_t>(slot));
    track->fileTempo = tempo;

    // The flag keeps the warning from coming up at each further track. One megabyte is added to
    // the sum, so a limit of 64 already warns at 63 MB of track data.
    if (real && !bigMixWarned) {
        double sum = 0.0;
        for (CTrk* t : slotTrack) sum += t->MemoryEstimate(1.0);
        if (sum / kMegabyte + 1.0 >= static_cast<double>(trackDataWarnMB)) {
            bigMixWarned = 1;
            ShowInfo(FormatStringById(kBigMixWarning, static_cast<int>(trackDataWarnMB)));
        }
    }
    return 0;
}

// Hands the track over alive: PlaceTrack is told not to destroy it and has taken its samples out
// of the mix. knobTrack is dropped too, as the caller may free the track.
CTrk* CSong::TakeTrack(int slot) {
    if (IsSlotEmpty(slot)) return nullptr;
    CTrk* track = slotTrack[slot];
    PlaceTrack(emptyTrack[slot], slot, 0);
    if (knobTrack == track) knobTrack = nullptr;
    return track;
}

// Destroys the track in the slot. If the slot is already empty, PlaceTrack returns early and the
// song is not marked as modified.
void CSong::ClearSlot(int slot) {
    if (!ValidSlot(slot)) return;
    PlaceTrack(emptyTrack[slot], slot, 1);
}

// Emptiness is judged by pointer: a slot is empty while it holds its own empty track, whatever
// that track contains.
int CSong::IsMixEmpty() const {
    if (extraTrack != emptyExtraTrack) return 0;
    for (int i = 0; i < kSlots; ++i)
        if (slotTrack[i] != emptyTrack[i]) return 0;
    return 1;
}

// The song destroys the extra track it held, unless that was the shared empty one. Null brings the
// empty one back, so extraTrack is not left null.
void CSong::SetExtraTrack(CTrk* track) {
    if (extraTrack == track) return;
    if (extraTrack != emptyExtraTrack) DestroyTrack(extraTrack);
    extraTrack = track ? track : emptyExtraTrack;
}

// Builds a track independent of the slot, with copied patterns, settings and samples. Samples are
// found through the key map, so it has to be built for the current mix beforehand.
std::unique_ptr<CTrk> CSong::AssembleTrack(int slot) const {
    if (IsSlotEmpty(slot)) return nullptr;
    const CDirectionTrack& from = *slotDirection[slot];
    auto track = std::make_unique<CTrk>();
    // The new track gets players of its own with the slot's patterns and
    // settings, so that the slot's track and it never free the same player.
    track->direction = std::make_unique<CDirectionTrack>();
    CDirectionTrack& d = *track->direction;
    d.CopyPatternFrom(from);
    d.CopySettingsFrom(from);
    d.trackName = from.trackName;
    d.keyMode = from.keyMode;
    d.spareMode1 = from.spareMode1;
    d.breakMode = from.breakMode;
    d.spareMode2 = from.spareMode2;
    d.attackHold = from.attackHold;
    d.quantStep = from.quantStep;
    d.chordWindow = from.chordWindow;
    d.sliceLength = from.sliceLength;
    std::fill(std::begin(d.muteTable), std::end(d.muteTable), uint16_t{0});
    track->player = std::make_unique<CTrack>();
    if (slotPlayer[slot]) {
        track->player->CopyPatternFrom(*slotPlayer[slot]);
        track->player->CopySettingsFrom(*slotPlayer[slot]);
    }
    track->tempo = mixTempo;
    track->name = from.trackName;
    track->volume = CTrk::kDefaultVolume;

    // Every sample a note-on of either pattern finds, once.
    std::vector<CSample*> found;
    // Scans a copy of the pattern, so rewinding and reading do not move the position of a player
    // that may be running.
    auto collect = [&](const CTrack& player) {
        CMemMidiFile scan;
        scan.CopyFrom(player.pattern);
        if (!scan.Rewind()) return;
        uint32_t time = 0;
        uint8_t msg[3];
        while (scan.ReadRecord(time, msg)) {
            // In MIDI a note-on with velocity 0 ends a note, so it calls for no sample.
            if ((msg[0] & 0xF0) != kNoteOn || msg[2] == 0) continue;
            // A forced channel overrides the one in the message: 0x93 looks up channel 3, unless
            // the player forces its own midiChan.
            const int channel = player.forceChannel ? player.midiChan : (msg[0] & 0x0F);
            CSample* s = voices->LookupSample(channel, msg[1]);
            if (s && std::find(found.begin(), found.end(), s) == found.end()) found.push_back(s);
        }
    };
    collect(from);
    if (slotPlayer[slot]) collect(*slotPlayer[slot]);
    for (CSample* s : found) {
        std::unique_ptr<CSample> copy(s->Copy(nullptr, 0, 0));
        if (copy) track->samples.push_back(std::move(copy));
    }
    const CSample* first = nullptr;
    for (CSample* s : mixSamples)
        if (s) {
            first = s;
            break;
        }
    // Rate and bit depth follow the first sample in the whole mix, with the mixer rate and 16 bits
    // when there is none.
    track->sampleRate = static_cast<uint16_t>(first ? first->Rate() : kMixerRate);
    track->sampleBits = static_cast<uint16_t>(first ? first->Bits() : kDefaultBits);
    track->loaded = 1;
    track->direction->stateEvent.SetLoaded();
    return track;
}

// Writes the slot's track with the mix tempo and neutral pitch and time settings, which are
// changed on the live track only for the write. Returns 0 for an empty slot.
int CSong::SaveTrackFile(int slot, const std::string& path) {
    if (IsSlotEmpty(slot)) return 0;
    CTrk& track = *slotTrack[slot];
    const float tempoBefore = track.tempo;
    const int32_t autoPitchBefore = track.autoPitch;
    const int32_t autoTimeBefore = track.autoTime;
    const double pitchRatioBefore = track.pitchRatio;
    const double timeRatioBefore = track.timeRatio;
    track.tempo = mixTempo;
    track.autoPitch = 0;
    track.autoTime = 0;
    track.pitchRatio = 1.0;
    track.timeRatio = 1.0;
    // The file commands report a failure; the track is put back either way.
    struct Restore {
        CTrk& t;
        float tempo;
        int32_t autoPitch, autoTime;
        double pitchRatio, timeRatio;
        int slot;
        ~Restore() {
            t.tempo = tempo;
            t.autoPitch = autoPitch;
            t.autoTime = autoTime;
            t.pitchRatio = pitchRatio;
            t.timeRatio = timeRatio;
            // Writing files the track under channel 0; it plays on its slot's.
            t.SetChannel(static_cast<uint8_t>(slot));
        }
    } restore{track,           tempoBefore, autoPitchBefore, autoTimeBefore, pitchRatioBefore,
              timeRatioBefore, slot};
    // The restore object is still in scope here, so its destructor puts the settings back after
    // the write, also when an exception leaves the function.
    WriteTrackFile(track, path);
    return 1;
}

// Start calls this before SetTempo, which reads the timing track's resolution. Direction and
// scratch players begin silent; a slot's second player runs from the start only if breakMode is
// set. Both take their channel and release settings from the direction track.
void CSong::ResetPlayers() {
    timingTrack.playState = CTrack::kPlaying;
    timingTrack.Reset(0);
    timingTrack.forceChannel = 0;
    if (songBars != 0) timingTrack.SetLoop(songBars, beatsPerBar);
    for (int i = 0; i < kSlots; ++i) {
        CDirectionTrack& d = *slotDirection[i];
        d.stateEvent.ClearPlayState();
        d.playState = CTrack::kSilent;
        d.ResetDirection(0);
        d.ClearHoldAndLock();
        d.slotIndex = static_cast<uint16_t>(i);
        if (CTrack* b = slotPlayer[i]) {
            b->Reset(0);
            b->midiChan = d.midiChan;
            b->velocityOffset = d.velocityOffset;
            b->longRelease = d.longRelease;
            b->ringOnStop = d.ringOnStop;
            b->playState = d.breakMode != 0 ? CTrack::kPlaying : CTrack::kSilent;
        }
        CTrack& s = scratchPlayer[i];
        s.playState = CTrack::kSilent;
        s.ended = 0;
        s.forceChannel = d.forceChannel;
        s.midiChan = d.midiChan;
        s.ringOnStop = d.ringOnStop;
        s.longRelease = d.longRelease;
        s.velocityOffset = d.velocityOffset;
        // Key modes 7 and 8 play the scratch pattern once; the others loop it.
        s.looping = (d.keyMode == 7 || d.keyMode == 8) ? 0 : 1;
        s.pattern.SetFormat(d.pattern.GetFormat());
        s.pattern.SetNtrks(d.pattern.GetNtrks());
        s.pattern.SetPpq(d.pattern.GetPpq());
    }
    // Replaces a knobTrack that may be null after TakeTrack.
    knobTrack = slotTrack[0];
}

void CSong::CaptureScene(CScene& r) const {
    r.Capture(StateWords(), timingTrack.playState, currentTrack, ModifierFlags());
}

// Capture receives only states and modifiers, so the mix values are added after it.
void CSong::StoreScene(CScene& r) const {
    CaptureScene(r);
    for (int i = 0; i < kSlots; ++i) {
        const CTrk& t = *slotTrack[i];
        r[CScene::kVolume + i] = static_cast<int16_t>(t.volume);
        r[CScene::kPan + i] = static_cast<int16_t>(t.pan);
        r[CScene::kPitch + i] = t.pitch;
    }
    r[CScene::kTempo] = SceneTempo(tempo);
}

// A record with no loaded slot changes nothing, not even the tempo. Start passes stopOthers as 1,
// so only the record's tracks run.
void CSong::ApplyScene(const CScene& r, int stopOthers) {
    if (!r.AnyLoaded()) return;
    for (int i = 0; i < kSlots; ++i) {
        if (IsSlotEmpty(i)) continue;
        CTrk& t = *slotTrack[i];
        const uint16_t w = r.StateWord(i);
        const bool keyHeld = t.IsKeyDown() != 0;
        // Both bits are needed: a track that played without being locked is not restarted. Stop
        // before Start makes a running track begin again, and a key still held is pressed again
        // afterwards.
        if ((w & CKorvanEvent::lockedBit) && (w & CKorvanEvent::playingBit)) {
            t.Stop();
            t.Start();
            t.Lock();
            if (keyHeld) t.KeyDown();
        } else if (stopOthers == 1 && !keyHeld) {
            t.Stop();
        }
        // Without the loaded bit the slot keeps its present volume, pan and pitch.
        if (w & CKorvanEvent::loadedBit) {
            ApplyVolume(&t, r.Volume(i), Show::no);
            ApplyPan(&t, r.Pan(i), Show::no);
            ApplyPitch(&t, r.Pitch(i), Show::no);
        }
    }
    SetTempo(static_cast<float>(r.Tempo()), 0);
    // A latched modifier of the record is switched on again; an unlatched one
    // is left as it is (a break switched on everywhere would stop every
    // locked track the record has just restarted).
    fxLatched = r[CScene::kFxLatched] == 1 ? 1 : 0;
    if (fxLatched) PitchEffectOnAll();
    breakLatched = r[CScene::kBreakLatched] == 1 ? 1 : 0;
    if (breakLatched) AllTracks(&CSong::BreakOn);
    bankLatched = r[CScene::kBankLatched] == 1 ? 1 : 0;
    if (screen && screen->ShowsCurrentTrack()) screen->RefreshPanel();
}

// kNoTrack is accepted although it is no valid slot: it gives the knobs to the extra track. Other
// invalid slots are ignored.
void CSong::SelectTrack(int slot, Show show) {
    if (!ValidSlot(slot) && slot != kNoTrack) return;
    currentTrack = static_cast<uint16_t>(slot);
    knobTrack = slot == kNoTrack ? extraTrack : slotTrack[slot];
    if (screen && show == Show::yes) screen->ShowTrack(knobTrack);
}

}  // namespace korvan
