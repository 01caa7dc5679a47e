/*
 * Sets up and tears down the mix and answers simple questions about its slots, names and state
 * words. Each slot starts on an empty default track of its own, so code that walks the slots can
 * follow the pointers without null checks; a slot counts as empty while it still points to that
 * default. The song owns both the slot tracks and the defaults, and a track it lets go of is
 * either destroyed or handed to a keeper.
 */
#include "Engine/song.h"

#include <cstring>
#include <limits>

#include "Engine/sample.h"
#include "Engine/song_clock.h"
#include "Engine/trk.h"
#include "platform/errors.h"
#include "platform/string_table.h"
#include "platform/v_global.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CSong, CObject, 9)

namespace {
constexpr int kEmptyTrackName = 224;
constexpr int kUntitledMix = 230;
constexpr int kMegFormat = 232;
}  // namespace

// The caller owns the returned track. It stays in a unique_ptr until the end, so an exception
// while it is being built leaks nothing.
CTrk* CSong::MakeEmptyTrack() {
    auto track = std::make_unique<CTrk>();
    track->direction = std::make_unique<CDirectionTrack>();
    track->direction->looping = 0;
    track->direction->pattern.Reset(0, 1, CMemMidiFile::kDefaultPpq);
    track->direction->pattern.Finalise();
    track->player = std::make_unique<CTrack>();
    track->player->pattern.Reset(0, 1, CMemMidiFile::kDefaultPpq);
    track->player->pattern.Finalise();
    track->name = LoadStringById(kEmptyTrackName);
    track->path.clear();
    track->loaded = 0;
    track->direction->stateEvent.ClearLoaded();
    return track.release();
}

CSong::CSong()
    : mixTitle(LoadStringById(kUntitledMix)), voices(&synthVoices), clock(&SystemSongClock()) {
    // The table holds single bytes, so memset can mark every key of every slot as off.
    std::memset(noteTable, kNoteOff, sizeof noteTable);
    for (int i = 0; i < kSlots; ++i) {
        emptyTrack[i] = MakeEmptyTrack();
        // The direction and player pointers lead into the track the slot holds, so whatever
        // changes slotTrack must change these two as well.
        slotTrack[i] = emptyTrack[i];
        slotDirection[i] = emptyTrack[i]->direction.get();
        slotPlayer[i] = emptyTrack[i]->player.get();
    }
    emptyExtraTrack = MakeEmptyTrack();
    extraTrack = emptyExtraTrack;
    timingTrack.pattern.Reset(0, 1, CMemMidiFile::kDefaultPpq);
    timingTrack.pattern.Finalise();
    // rate256 is derived from ticksPerMs, so this order matters.
    ticksPerMs = CSongTime::TicksPerMs(ticksPerBeat, tempo);
    rate256 = CSongTime::Rate256(ticksPerMs);
    // StateWords follows each slot's direction pointer, so the scenes can be made only after the
    // slots are filled.
    for (CScene& scene : scenes) scene.MakeNew(StateWords(), tempo);
    breakRestore.MakeNew(StateWords(), tempo);
    liveScene.MakeNew(StateWords(), tempo);
}

CSong::~CSong() {
    // Slot tracks first, then the empty defaults: a slot may hold its own.
    for (int i = 0; i < kSlots; ++i) {
        // An empty slot shares its pointer with emptyTrack; without this test the default would be
        // deleted twice.
        if (slotTrack[i] != emptyTrack[i]) DestroyTrack(slotTrack[i]);
        DestroyTrack(emptyTrack[i]);
    }
    if (extraTrack != emptyExtraTrack) DestroyTrack(extraTrack);
    DestroyTrack(emptyExtraTrack);
}

// The knobs may still point at this track, so that pointer is cleared before the track goes.
void CSong::DestroyTrack(CTrk* track) {
    if (track == knobTrack) knobTrack = nullptr;
    delete track;
}

// Null is ignored. With a keeper the track lives on, but the knobs let go of it all the same,
// because it no longer belongs to the song.
void CSong::DisposeTrack(CTrk* track) {
    if (!track) return;
    if (!trackKeeper) return DestroyTrack(track);
    if (track == knobTrack) knobTrack = nullptr;
    trackKeeper->Keep(std::unique_ptr<CTrk>(track));
}

void CSong::Serialize(CArchive&) {}

void CSong::Dump(std::ostream& out) const {
    out << "CSong \"" << mixTitle << "\" tempo " << tempo << " position " << position << " playing "
        << playing << " transport " << transport << " currentTrack " << currentTrack << "\n";
    // std::hex stays in force on the stream, so std::dec is restored before the play state and the
    // next slot number.
    for (int i = 0; i < kSlots; ++i)
        out << "  slot " << i << ": " << slotTrack[i]->name << " state 0x" << std::hex
            << slotDirection[i]->stateEvent.GetValue() << std::dec << " playState "
            << slotDirection[i]->playState << "\n";
}

void CSong::SetSynth(CSynth* s) {
    synth = s;
    // `voices` may point at synthVoices, which needs the new synthesiser too.
    synthVoices.SetSynth(s);
}

void CSong::SetClock(CSongClock* c) {
    // Null brings back the system clock, so Now always has a clock to ask.
    clock = c ? c : &SystemSongClock();
}

uint32_t CSong::Now() {
    return clock->NowMs();
}

// Stored paths separate folders with a backslash, the program's own with "/".
void CSong::SetSongFolder(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    // The separator is kept, so a file name can be appended directly: "mixes/a.mix" gives
    // "mixes/". A bare file name gives an empty folder.
    songFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void CSong::SetTitleFromPath(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last extension is cut: "sets/live.v2.mix" becomes "live.v2". The search runs on the
    // bare file name, so a dot in a folder name does no harm.
    const size_t dot = file.find_last_of('.');
    if (dot != std::string::npos) file.erase(dot);
    mixTitle = file;
}

void CSong::NameTracksAfterMix() {
    extraTrack->SetName(mixTitle + "B");
    for (int i = 0; i < kSlots; ++i) {
        if (slotTrack[i] == emptyTrack[i]) break;
        slotTrack[i]->SetName(mixTitle + std::to_string(i));
    }
}

std::string CSong::MixCaption() const {
    double bytes = 0.0;
    for (CTrk* track : slotTrack) bytes += track->MemoryEstimate(1.0);
    bytes += extraTrack->MemoryEstimate(1.0);
    // Dividing by 1048576 turns bytes into megabytes: 3145728 becomes 3.0.
    return mixTitle + " / " + FormatStringById(kMegFormat, bytes / 1048576.0);
}

std::array<uint16_t, CSong::kSlots> CSong::StateWords() const {
    std::array<uint16_t, kSlots> words{};
    for (int i = 0; i < kSlots; ++i) words[i] = slotDirection[i]->stateEvent.GetValue();
    return words;
}

CScene::Modifiers CSong::ModifierFlags() const {
    CScene::Modifiers m;
    m.fxHeld = fxHeld;
    m.fxLatched = fxLatched;
    m.bankHeld = bankHeld;
    m.bankLatched = bankLatched;
    m.breakHeld = breakHeld;
    m.breakLatched = breakLatched;
    m.lockHeld = lockHeld;
    return m;
}

bool CSong::SlotLoaded(int slot) const {
    return ValidSlot(slot) && slotTrack[slot]->loaded != 0;
}

// A slot out of range counts as empty. The test is on the pointer, whereas SlotLoaded reads the
// track's own loaded flag.
bool CSong::IsSlotEmpty(int slot) const {
    return !ValidSlot(slot) || slotTrack[slot] == emptyTrack[slot];
}

// Searches the slots only, so null or a track that stands in no slot gives -1.
int CSong::SlotOf(const CTrk* track) const {
    if (!track) return -1;
    for (int i = 0; i < kSlots; ++i)
        if (slotTrack[i] == track) return i;
    return -1;
}

}  // namespace korvan
