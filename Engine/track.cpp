/*
 * Plays one pattern by reading a single message ahead: ReadNext puts it into pending with its song
 * time in curTicks, and Generate hands it out once the position reaches that time, then reads the
 * next. Pattern times count from the start of a pass, and loopBase turns them into song ticks. A
 * new player counts as ended, so Reset, Restart or Seek must run before Generate can sound
 * anything. The table of held notes follows what was sent, so that a stop or the end of the
 * pattern can release them.
 */
#include "Engine/track.h"

#include <algorithm>
#include <array>

#include "Engine/archive.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CTrack, CObject, 9)

namespace {

// Bytes the stored pattern takes before its stream bytes: grow size, capacity,
// size, format, ntrks, ppq.
constexpr uint32_t kPatternHeaderBytes = 16;
// Swing moves notes inside this distance of an off-beat eighth.
constexpr int kSwingWindow = 120;
constexpr int kOffBeat = 240;

// Takes an int so that the sum with an offset is limited before it is narrowed: 120 + 20 gives 127
// and 10 - 30 gives 0.
uint8_t ClampVelocity(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 127));
}

bool IsNoteOff(uint8_t status) {
    return (status & 0xF0) == 0x80;
}
bool IsNoteOn(uint8_t status) {
    return (status & 0xF0) == 0x90;
}

}  // namespace

CTrack::CTrack() = default;

void CTrack::Serialize(CArchive& ar) {
    pattern.Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteByte(midiChan);
        ar.WriteByte(static_cast<uint8_t>(looping));
        ar.WriteDword(loopTicks);
        ar.WriteByte(static_cast<uint8_t>(forceChannel));
        ar.WriteShort(velocityOffset);
        ar.WriteByte(static_cast<uint8_t>(longRelease));
        ar.WriteByte(static_cast<uint8_t>(ringOnStop));
        return;
    }
    patternLoaded = pattern.IsValid() ? 1 : 0;
    if (!patternLoaded) return;
    // Read into locals so a cut-off record leaves the settings as they were.
    const uint8_t chan = ar.ReadByte();
    const uint8_t loops = ar.ReadByte();
    const uint32_t ticks = ar.ReadDword();
    const uint8_t force = ar.ReadByte();
    const int16_t offset = ar.ReadShort();
    const uint8_t longRel = ar.ReadByte();
    const uint8_t ring = ar.ReadByte();
    midiChan = chan;
    looping = loops;
    loopTicks = ticks;
    forceChannel = force;
    velocityOffset = offset;
    longRelease = longRel;
    ringOnStop = ring;
}

void CTrack::Dump(std::ostream& out) const {
    out << "CTrack: playState: " << playState << " midiChan: " << int(midiChan)
        << " curTicks: " << curTicks << " loopBase: " << loopBase << " loopTicks: " << loopTicks
        << " heldCount: " << int(heldCount) << " ended: " << ended << "\n";
}

uint32_t CTrack::StoredSize() const {
    return kPatternHeaderBytes + pattern.Size() + kStoredExtra;
}

void CTrack::ForgetHeld() {
    for (auto& note : heldNotes) note = HeldNote{};
    heldCount = 0;
    untrackedNotes = 0;
}

void CTrack::StartPass(uint32_t pos) {
    loopBase = pos;
    if (!pattern.Rewind()) {
        looping = 0;
        ended = 1;
        curTicks = kEndTicks;
        return;
    }
    ended = 0;
    ReadNext();
}

void CTrack::Reset(uint32_t pos) {
    ForgetHeld();
    StartPass(pos);
}

void CTrack::Restart(uint32_t pos) {
    StartPass(pos);
}

void CTrack::Seek(uint32_t pos) {
    if (loopTicks == 0) return;
    // Start of the pass that holds pos: with a loop of 1920 ticks, pos 5000 gives 3840, and the
    // reads below skip pattern times before 1160.
    loopBase = loopTicks * (pos / loopTicks);
    if (!pattern.Rewind()) {
        ended = 1;
        curTicks = kEndTicks;
        return;
    }
    ended = 0;
    ReadNext();
    // A pass that runs out wraps into the next one, whose start lies past pos.
    while (ended == 0 && curTicks < pos) ReadNext();
}

// Shifts a time near the middle of a beat by 2.4 ticks per point of swing away from 50. Swing 75
// gives 60, so tick 240 moves to 300; below 50 the shift is negative. The earliest time inside the
// window is 121 and the largest backward shift is 117, at swing 1, so the result stays above zero.
uint32_t CTrack::Swung(uint32_t t) const {
    if (swing == 50 || swing == 0 || beatsPerBar <= 0) return t;
    const uint32_t r = t % (uint32_t(beatsPerBar) * kTicksPerBeat);
    const int shift = static_cast<int>((int(swing) - 50) * 0.02 * kSwingWindow);
    const int inBeat = static_cast<int>(r % kTicksPerBeat);
    if (inBeat > kOffBeat - kSwingWindow && inBeat < kOffBeat + kSwingWindow)
        return static_cast<uint32_t>(int64_t(t) + shift);
    return t;
}

void CTrack::ReadNext() {
    uint32_t t;
    uint8_t msg[3];
    if (!pattern.ReadRecord(t, msg)) {
        // A loop of no length would read the same pass forever: it ends instead.
        if (looping == 0 || loopTicks == 0 || !pattern.Rewind() || !pattern.ReadRecord(t, msg)) {
            curTicks = kEndTicks;
            ended = 1;
            return;
        }
        // The next pass starts one loop length later, wherever the last message stood: base 3840
        // with a loop of 1920 becomes 5760.
        loopBase += loopTicks;
    }
    std::copy(msg, msg + 3, pendingRaw);
    if (IsNoteOn(msg[0])) t = Swung(t);
    curTicks = t + loopBase;
    msg[2] = ClampVelocity(int(msg[2]) + velocityOffset);
    // Comes after the clamp, which would cut kRingVelocity (128) down to 127.
    if (longRelease == 1 && IsNoteOff(msg[0])) msg[2] = kRingVelocity;
    std::copy(msg, msg + 3, pending);
}

// A positive shift makes messages due earlier, a negative one later: with -100, position 60 is not
// reached yet and position 150 is compared as 50.
bool CTrack::ShiftedPosition(uint32_t pos, uint32_t& p) const {
    if (timeShift < 0 && int64_t(pos) < -int64_t(timeShift)) return false;
    p = static_cast<uint32_t>(int64_t(pos) + timeShift);
    return true;
}

// The whole table is searched before a free slot is taken, because the same note may sit behind an
// empty slot and must not get a second entry.
void CTrack::NoteStarted(uint8_t key, uint8_t channel) {
    HeldNote* freeSlot = nullptr;
    for (auto& note : heldNotes) {
        if (note.key == key && note.channel == channel) {  // retriggered
            if (note.starts < UINT8_MAX) ++note.starts;
            return;
        }
        if (note.key == kFreeKey && freeSlot == nullptr) freeSlot = &note;
    }
    if (freeSlot == nullptr) {
        ++untrackedNotes;
        return;
    }
    freeSlot->key = key;
    freeSlot->channel = channel;
    freeSlot->starts = 1;
    ++heldCount;
}

// A note started twice needs two note-offs before its slot is freed, so the first one passes
// through and the note stays held.
bool CTrack::NoteEnded(uint8_t key, uint8_t channel) {
    for (auto& note : heldNotes) {
        if (note.key == key && note.channel == channel) {
            if (--note.starts == 0) {
                note = HeldNote{};
                --heldCount;
            }
            return true;
        }
    }
    if (untrackedNotes == 0) return false;
    --untrackedNotes;
    return true;
}

int CTrack::EmitPending(uint8_t* out, uint32_t limit, uint32_t& length) {
    if (uint64_t(length) + 3 > limit) return -1;
    uint8_t* msg = out + length;
    msg[0] = pending[0];
    msg[1] = pending[1];
    msg[2] = pending[2];
    // Done before the held notes are touched, so that they remember the channel really sent: 0x93
    // with midiChan 5 becomes 0x95. Status bytes from 0xF0 up carry no channel and stay as they
    // are.
    if (forceChannel && msg[0] < 0xF0) msg[0] = uint8_t((msg[0] & 0xF0) | (midiChan & 0x0F));
    if (IsNoteOn(msg[0]))
        NoteStarted(msg[1], msg[0] & 0x0F);
    else if (IsNoteOff(msg[0]) && !NoteEnded(msg[1], msg[0] & 0x0F))
        return 0;  // the end of a note never started here
    length += 3;
    return 1;
}

void CTrack::AdvanceSilently(uint32_t p) {
    while (Due(p)) ReadNext();
}

void CTrack::MarkStopVelocity(uint8_t* out, uint32_t from, uint32_t length) const {
    for (uint32_t i = from; i + 3 <= length; i += 3)
        if (IsNoteOff(out[i])) out[i + 2] = ringOnStop == 1 ? kRingVelocity : kReleaseVelocity;
}

// One note-off goes out per slot however often the note was started. A note already ended in out
// frees its slot but is not counted in the result.
int CTrack::ReleaseHeld(uint8_t* out, uint32_t limit, uint32_t& length) {
    int count = 0;
    for (auto& note : heldNotes) {
        if (note.key == kFreeKey) continue;
        const uint8_t status = uint8_t(0x80 | note.channel);
        bool already = false;
        for (uint32_t i = 0; i + 3 <= length && !already; i += 3)
            already = out[i] == status && out[i + 1] == note.key;
        if (!already) {
            // A note that finds no room stays held and is ended by a later call.
            if (uint64_t(length) + 3 > limit) continue;
            out[length] = status;
            out[length + 1] = note.key;
            out[length + 2] = kReleaseVelocity;
            length += 3;
            ++count;
        }
        note = HeldNote{};
        --heldCount;
    }
    return count;
}

bool CTrack::HasDue(uint32_t pos) const {
    uint32_t p;
    return ShiftedPosition(pos, p) && Due(p);
}

int CTrack::Generate(uint32_t pos, uint8_t* out, uint32_t limit, uint32_t& length) {
    length = 0;
    uint32_t p;
    if (!ShiftedPosition(pos, p)) return kNoMessage;
    // Tested ahead of the play state, so an ended pattern still releases its notes whatever state
    // the player was in. Later calls go on trying while a slot is taken.
    if (ended) {
        // Notes still sounding when the pattern ran out are ended first.
        const uint32_t from = length;
        const int count = heldCount > 0 ? ReleaseHeld(out, limit, length) : 0;
        MarkStopVelocity(out, from, length);
        playState = kSilent;
        return count > 0 ? ResultFor(count) : kEnded;
    }
    if (playState == kStopping) {
        playState = kSilent;
        const int count = ReleaseHeld(out, limit, length);
        MarkStopVelocity(out, 0, length);
        return ResultFor(count);
    }
    if (playState == kSilent) {
        // A silent player keeps moving with the position, so it starts again on the beat.
        AdvanceSilently(p);
        return kNoMessage;
    }
    int count = 0;
    while (Due(p)) {
        const int emitted = EmitPending(out, limit, length);
        // Leaving before ReadNext keeps the message pending: with a limit of 7 bytes two messages
        // fit and the third waits for the next call.
        if (emitted < 0) break;
        count += emitted;
        ReadNext();
    }
    return ResultFor(count);
}

void CTrack::SetLoopFromPattern() {
    if (!pattern.HasEvents()) {
        loopTicks = 0;
        return;
    }
    const uint32_t position = pattern.Position();
    const uint32_t end = pattern.LastTime();
    pattern.SetPosition(position);
    // Whole beats covering ticks 0 to end - 1, at least one; then whole bars.
    const uint32_t beats = end == 0 ? 1 : (end - 1) / kTicksPerBeat + 1;
    const uint32_t perBar = beatsPerBar > 0 ? uint32_t(beatsPerBar) : 1;
    // With 4 beats per bar, a last time of 1920 needs 4 beats and gives one bar, 1920 ticks; 1921
    // needs 5 beats, which rounds up to two bars, 3840 ticks.
    loopTicks = kTicksPerBeat * perBar * ((beats + perBar - 1) / perBar);
}

void CTrack::SetLoop(uint32_t bars, int32_t newBeatsPerBar) {
    beatsPerBar = newBeatsPerBar;
    loopTicks = bars * kTicksPerBeat * uint32_t(std::max(newBeatsPerBar, 0));
}

uint32_t CTrack::LoopBeats() const {
    return static_cast<uint32_t>(double(loopTicks) / kTicksPerBeat + 0.5);
}

void CTrack::CutPattern(uint32_t t) {
    CMemMidiFile cut;
    cut.Reset(pattern.GetFormat(), pattern.GetNtrks(), pattern.GetPpq());
    // Note-ons not yet ended, per channel and key.
    std::array<uint16_t, 16 * 128> open{};
    uint32_t time;
    uint8_t msg[3];
    if (pattern.Rewind()) {
        while (pattern.ReadRecord(time, msg)) {
            if (time >= t) continue;
            cut.WriteRecord(time, msg);
            uint16_t& count = open[(msg[0] & 0x0F) * 128 + (msg[1] & 0x7F)];
            if (IsNoteOn(msg[0]))
                ++count;
            else if (IsNoteOff(msg[0]) && count > 0)
                --count;
        }
    }
    // One note-off is written per open start, because NoteEnded counts them. The messages kept lie
    // at t - 1 or before, so these can follow them. With t at 0 nothing was kept, so t - 1 is
    // never computed.
    for (size_t i = 0; i < open.size(); ++i)
        for (uint16_t n = 0; n < open[i]; ++n)
            cut.WriteRecord(t - 1, uint8_t(0x80 | (i / 128)), uint8_t(i % 128), kReleaseVelocity);
    cut.Finalise();
    pattern.CopyFrom(cut);
    pattern.Rewind();
    loopTicks = t;
}

void CTrack::CopyPatternFrom(const CTrack& other) {
    pattern.CopyFrom(other.pattern);
}

void CTrack::CopySettingsFrom(const CTrack& other) {
    midiChan = other.midiChan;
    looping = other.looping;
    loopTicks = other.loopTicks;
    forceChannel = other.forceChannel;
    velocityOffset = other.velocityOffset;
    longRelease = other.longRelease;
    ringOnStop = other.ringOnStop;
    patternLoaded = other.patternLoaded;
    timeShift = other.timeShift;
    velocityFactor = other.velocityFactor;
    swing = other.swing;
}

// curTicks already contains loopBase, and the swing of a note-on; the time looked up in the
// pattern is the written one, and only loopBase is added to it.
uint32_t CTrack::NextEventTicks() {
    if (PendingIsNoteOn()) return curTicks;
    return pattern.NextNoteOnTime() + loopBase;
}

}  // namespace korvan
