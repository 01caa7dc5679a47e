/*
 * Runs audio effects and a MIDI echo over a track's samples and patterns, and puts the results
 * into the track in one step at the end. An audio operation describes itself in a Frame and passes
 * RunFrame a routine, sometimes with a planner that works out values per sample; RunFrame sends
 * the samples one by one through ProcessSample. New players and samples gather in a CTrackContents
 * while their destination pool is current, so the order is reserve, make current, copy, commit.
 * ProcessSample keeps its audio objects and formats in members, so one processor works on one
 * sample at a time. The MIDI echo takes a separate path but shares the pool and commit helpers.
 */
#include "Engine/sample_processor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>

#include "Engine/audio/delay_effect.h"
#include "Engine/audio/distortion.h"
#include "Engine/audio/envelope_follower.h"
#include "Engine/audio/filter_sweep.h"
#include "Engine/audio/mod_delay.h"
#include "Engine/audio/phase_vocoder.h"
#include "Engine/audio/resampler.h"
#include "Engine/audio/resonator.h"
#include "Engine/audio/reverb_effect.h"
#include "Engine/audio/routine_io.h"
#include "Engine/audio/time_stretch.h"
#include "Engine/audio/wah_wah.h"
#include "Engine/midi_echo.h"
#include "Engine/sample.h"
#include "Engine/trk.h"
#include "platform/errors.h"
#include "platform/message_box.h"
#include "platform/v_global.h"

namespace korvan {

namespace {

constexpr int kMsgInternalError = 238;
constexpr const char* kOperationCaption = "Korvan Internal Error";
// Pool room a MIDI echo adds per pattern beside its records.
constexpr uint64_t kEchoPatternExtra = 236;
// Counted per note record and repeat: 40 note records with 4 repeats add 3 * 40 * 4 = 480 bytes to
// the estimate in MidiEchoTrack.
constexpr uint64_t kEchoBytesPerRecord = 3;
// What a record can take in a stream: a time of up to four bytes and three
// message bytes, rounded up.
constexpr uint64_t kStreamBytesPerRecord = 8;
// The rate the resampler accepts: far beyond what four octaves either way need.
constexpr double kMinPitchRatio = 1.0 / 64;
// Four octaves are a factor of 2^4 = 16, so 64 leaves two more octaves of room; the lower limit
// mirrors it.
constexpr double kMaxPitchRatio = 64;
// Where the sweep of a sample without a note of its own starts: the top of
// the sine.
constexpr double kFreeStartPhase = std::numbers::pi / 2;

// Not owned here, and null when there is nothing to show. A CBusyScope keeps the pointer it found
// when it was made, so a view has to stay alive until the running operation ends.
CEffectBusyView* g_busyView = nullptr;

// The wait cursor and the progress bar for one operation; the cursor comes
// back however the operation ends.
class CBusyScope {
  public:
    // Steps are shown only when the caller wants progress and the view has its bar on screen; the
    // wait cursor appears whenever there is a view.
    CBusyScope(bool progress, size_t samples) : view_(EffectBusyView()) {
        if (!view_) return;
        view_->ShowWaitCursor();
        if (progress && view_->ProgressShown()) {
            stepping_ = true;
            // The upper end is one more than the sample count, but at least 3 and at most 1048577,
            // which keeps the cast to int in range: 8 samples give 0 to 9, one sample gives 0 to
            // 3.
            view_->SetProgressRange(
                0, int(std::max<size_t>(std::min<size_t>(samples, 1 << 20) + 1, 3)));
            view_->SetProgressStep(1);
            view_->SetProgressPosition(0);
        }
    }
    ~CBusyScope() {
        if (view_) view_->RestoreCursor();
    }
    // A copy would restore the cursor a second time when it went away.
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;
    // Does nothing unless the constructor set up the bar; stepping_ is set only with a view, so
    // the pointer needs no test of its own.
    void Step() {
        if (stepping_) view_->StepProgress();
    }

  private:
    CEffectBusyView* view_;
    bool stepping_ = false;
};

// The settings a copied sample needs beside those CSample::Copy takes, so that
// it plays as the original did.
void CopyPlaySettings(const CSample& from, CSample& to) {
    to.volumeLevel = from.volumeLevel;
    to.panLevel = from.panLevel;
    to.syncStart = from.syncStart;
    to.syncLoopTicks = from.syncLoopTicks;
    to.syncTempo = from.syncTempo;
}

// The copy is placed in whichever pool is current. The last argument of Copy is 0, so `pcm` stays
// the caller's, and a null `pcm` means the PCM of `from`. Running out of memory comes back as null
// whether Copy returns null or throws, so callers have one case to test.
CSample* CopySampleTo(const CSample& from, uint8_t* pcm, uint32_t length) {
    CSample* copy = nullptr;
    try {
        copy = from.Copy(pcm, length, 0);
    } catch (const CMemoryException&) {
        copy = nullptr;
    }
    if (copy) CopyPlaySettings(from, *copy);
    return copy;
}

CSample* CopySample(const CSample& from) {
    return CopySampleTo(from, nullptr, 0);
}

// Everything a track's audio and patterns are made of, in one pool. Members
// go in reverse order, the pool last.
struct CTrackContents {
    // Stays null for a track without a pool of its own; the players and samples then come from the
    // pools already in use.
    std::unique_ptr<CVGlobal> pool;
    std::unique_ptr<CDirectionTrack> direction;
    std::unique_ptr<CTrack> player;
    std::vector<std::unique_ptr<CSample>> samples;
};

// New players in the current pool with the settings of the track's; the
// patterns are copied unless `copyPatterns` is false. False when memory runs
// out.
bool MakePlayers(const CTrk& track, CTrackContents& into, bool copyPatterns) {
    try {
        // Both players are made even when the track lacks one, so after success neither pointer is
        // null. CommitInOnePool and the end of MidiEchoTrack rely on that.
        into.player = std::make_unique<CTrack>();
        into.direction = std::make_unique<CDirectionTrack>();
        if (track.player) {
            into.player->CopySettingsFrom(*track.player);
            into.player->beatsPerBar = track.player->beatsPerBar;
            if (copyPatterns) into.player->CopyPatternFrom(*track.player);
        }
        if (track.direction) {
            into.direction->CopyDirectionSettingsFrom(*track.direction);
            if (copyPatterns) into.direction->CopyPatternFrom(*track.direction);
        }
        into.direction->stateEvent.SetLoaded();
    } catch (const CMemoryException&) {
        // Drops a half-made pair while its pool still exists, so the caller gets two complete
        // players or none.
        into.player.reset();
        into.direction.reset();
        return false;
    }
    return true;
}

// A new pool of `bytes`; null when it cannot be reserved (the pool reports).
std::unique_ptr<CVGlobal> ReservePool(uint64_t bytes) {
    // The pool takes a 32-bit size, so a larger one is refused before the cast could cut it down:
    // 4294967296 would become 0. A size of 0 also ends here, before the pool is asked and so
    // without a message from it.
    if (bytes == 0 || bytes > std::numeric_limits<uint32_t>::max()) return nullptr;
    auto pool = std::make_unique<CVGlobal>();
    if (!pool->ReserveMemoryPool(uint32_t(bytes))) return nullptr;
    return pool;
}

// Puts `contents` in the track. With `newPool`, the track's old pool is freed
// once everything that came from it is gone, and a current pool that named
// it names the new one.
void Commit(CTrk& track, CTrackContents& contents, bool newPool) {
    // A null player in `contents` leaves the track's own in place. The old players are destroyed
    // by these assignments, while the pool they may live in still exists.
    if (contents.direction) track.direction = std::move(contents.direction);
    if (contents.player) track.player = std::move(contents.player);
    if (!newPool) return;
    // The preview pattern may live in the old pool too.
    const CMemMidiFile empty;
    // Replacing the pattern with an empty one lets go of what it held before the old pool is freed
    // below.
    track.previewPlayer.pattern.CopyFrom(empty);
    // The old samples are destroyed here, which has to happen before their pool goes. Only then
    // does the track's pool change hands.
    track.samples = std::move(contents.samples);
    std::unique_ptr<CVGlobal> old = std::move(track.trackPool);
    track.trackPool = std::move(contents.pool);
    if (old) {
        // Moves the current pool off the old one before it is freed, so that nothing allocates
        // from a dead pool afterwards.
        if (GetCurrentPool() == old.get()) SetCurrentPool(track.trackPool.get());
        old->FreeMemoryPool();
    }
}

// The track's players and samples, the first `done` of them from `next`
// and the rest from the track, copied into one pool made to measure and put
// in the track. When they do not fit the track stays as it was.
void CommitInOnePool(CTrk& track, CTrackContents& next, size_t done) {
    // Last resort of CommitPartly. It measures what is really there instead of estimating, copies
    // everything into a third pool and commits that; any failure returns before the track has been
    // touched.
    const size_t count = track.samples.size();
    CTrackContents whole;
    // Summed in 64 bits, so many large samples cannot wrap the total; ReservePool then refuses
    // what does not fit in 32 bits.
    uint64_t bytes = uint64_t(next.direction->StoredSize()) + next.player->StoredSize() +
                     TrackWorkingBytes(count);
    for (size_t i = 0; i < count; ++i) {
        // `next.samples` can hold more than `done` entries, namely the unprocessed copies
        // CommitPartly managed before it ran out of room. Those are passed over and the track's
        // originals are read again.
        const CSample& s = i < done ? *next.samples[i] : *track.samples[i];
        bytes += uint64_t(s.blockLength) + CTrk::kSampleOverhead;
    }
    whole.pool = ReservePool(bytes);
    if (!whole.pool) return;
    bool kept = false;
    {
        CCurrentPoolScope scope(whole.pool.get());
        // MakePlayers reads its source from a CTrk, so the new players are lent to a temporary one
        // and moved back after the copying.
        CTrk playersOf;  // carries the new players' settings and patterns
        playersOf.direction = std::move(next.direction);
        playersOf.player = std::move(next.player);
        kept = MakePlayers(playersOf, whole, true);
        for (size_t i = 0; i < count && kept; ++i) {
            const CSample& s = i < done ? *next.samples[i] : *track.samples[i];
            CSample* copy = CopySample(s);
            if (copy)
                whole.samples.emplace_back(copy);
            else
                kept = false;
        }
        next.direction = std::move(playersOf.direction);
        next.player = std::move(playersOf.player);
    }
    // The inner block has ended, so the current pool no longer names `whole.pool` and `whole` can
    // go away with it.
    if (!kept) return;
    // The copies in `whole` replace these, so the samples made in `next.pool` are no longer
    // needed.
    next.samples.clear();
    Commit(track, whole, true);
}

// An operation on a track with a pool of its own that stopped after `done`
// samples. The samples not yet processed live in the old pool, which goes:
// they move into the new one, or, when it has no room, everything moves into
// one pool made to measure. Without even that the track stays as it was
// (`next` goes, with its pool).
void CommitPartly(CTrk& track, CTrackContents& next, size_t done) {
    // Appending from `done` onwards keeps the indexes in step with the track. With 10 samples
    // stopped after 4, entries 0 to 3 are processed and the copies of 4 to 9 follow them.
    const size_t count = track.samples.size();
    bool kept = true;
    // Running out of room is an expected outcome here, with a second way to go on, so the pool's
    // message level is 0 during the trial copies. It is put back afterwards because this pool may
    // become the track's.
    const int16_t level = next.pool->messageLevel;
    next.pool->messageLevel = 0;
    for (size_t j = done; j < count && kept; ++j) {
        CSample* copy = CopySample(*track.samples[j]);
        if (copy)
            next.samples.emplace_back(copy);
        else
            kept = false;
    }
    next.pool->messageLevel = level;
    if (kept)
        Commit(track, next, true);
    else
        CommitInOnePool(track, next, done);
}

// Restores the current pool on leaving, unless the pool it names was freed
// on the way: then the one that took its place.
class CPoolRestore {
  public:
    // Makes `current` the current pool and remembers the one before it, together with the pool the
    // track had at that moment. Passing the current pool itself changes nothing.
    CPoolRestore(CVGlobal* current, const CTrk& track)
        : previous_(SetCurrentPool(current)), track_(track), oldTrackPool_(track.trackPool.get()) {}
    // If the previous pool was the track's own and Commit has since replaced it, the remembered
    // pointer names a freed pool, so the track's new pool is made current instead. oldTrackPool_
    // is only compared, not followed.
    ~CPoolRestore() {
        CVGlobal* restore = previous_;
        if (previous_ == oldTrackPool_ && track_.trackPool.get() != oldTrackPool_)
            restore = track_.trackPool.get();
        SetCurrentPool(restore);
    }
    CPoolRestore(const CPoolRestore&) = delete;
    CPoolRestore& operator=(const CPoolRestore&) = delete;

  private:
    CVGlobal* previous_;
    const CTrk& track_;
    const CVGlobal* oldTrackPool_;
};

// `format` has to contain exactly one %d. Text beyond 255 characters is cut off.
std::string Formatted(const char* format, int code) {
    char text[256];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

// Seconds of a pattern time at the track's tempo (480 ticks per beat).
double TickSeconds(uint32_t ticks, double tempo) {
    // Ticks per second are tempo * 480 / 60 = tempo * 8. At tempo 120 that is 960, so 960 ticks,
    // two beats, last 1 second. A tempo of zero or below gives 0 instead of a division by zero.
    return tempo > 0 ? double(ticks) / (tempo * 8.0) : 0.0;
}

double Fraction(double v) {
    return std::isfinite(v) ? v - std::floor(v) : 0.0;
}

// The resampler over a sound object pair: the new rate is `ratio` times the
// old, and the result keeps the old rate.
int ResampleObjects(CAudioObject* from, CAudioObject* to, double ratio) {
    // NaN and infinity are tested first, then the range. A ratio of 2 makes about twice the
    // frames, which at the unchanged rate last twice as long and sound an octave lower.
    if (!std::isfinite(ratio) || ratio < kMinPitchRatio || ratio > kMaxPitchRatio)
        return routineWrongKind;
    return RunRoutine(
        from, to,
        [&](const CRoutineInput&, std::span<const int32_t> in, std::vector<int32_t>& out) {
            CResampler resampler(ratio, 1);
            // A new resampler for each call of the lambda, so no signal from one call reaches the
            // next. Flush comes after all input has been processed, to add the end of the output.
            resampler.Process(in.data(), in.size(), out);
            resampler.Flush(out);
            return int(routineSuccess);
        });
}

// Scales a pool estimate and drops the fraction: 1001 times 1.5 is 1501.5 and gives 1501. A
// product too large for 64 bits becomes the largest value, because converting it directly would be
// undefined.
uint64_t Scaled(uint32_t estimate, double factor) {
    const double v = std::trunc(double(estimate) * factor);
    return v >= 18446744073709551615.0 ? std::numeric_limits<uint64_t>::max() : uint64_t(v);
}

// Bytes by which the processed samples outgrow the old ones, for routines
// that add a tail of `outputFrames` (0 when the routine cannot run).
template <class OutputFrames>
bool TailGrowth(const CTrk& track, OutputFrames&& outputFrames, uint64_t& growth) {
    // Only increases are added up; a sample that comes out shorter does not make room for another.
    // `growth` is complete only when the result is true.
    growth = 0;
    for (const auto& s : track.samples) {
        // ProcessSample copies such samples unchanged, so they cannot grow.
        if (!s->hasData || !s->Data()) continue;
        const CSoundInfo format = CSampleProcessor::SampleFormat(*s);
        const uint64_t frames = CSampleProcessor::SampleValues(*s) / uint64_t(format.channels);
        const uint64_t m = outputFrames(size_t(frames), double(format.rate));
        // An answer of 0 means that the settings cannot work, unless the sample has no frames to
        // begin with.
        if (m == 0 && frames > 0) return false;
        const uint64_t bytes = m * uint64_t(format.size) * uint64_t(format.channels);
        // For 16-bit stereo, 44100 frames take 176400 bytes; if the routine makes 66150 frames,
        // that is 264600 bytes and the growth is 88200.
        if (bytes > s->DataLength()) growth += bytes - s->DataLength();
    }
    return true;
}

}  // namespace

// Returns the view that was set before, so a caller can put it back when its own goes away.
CEffectBusyView* SetEffectBusyView(CEffectBusyView* view) {
    return std::exchange(g_busyView, view);
}

CEffectBusyView* EffectBusyView() {
    return g_busyView;
}

// Reduces the header to the formats handled here: a bit depth other than 8 counts as 16 bits, and
// a channel count other than 1 counts as stereo.
CSoundInfo CSampleProcessor::SampleFormat(const CSample& sample) {
    const bool eightBit = sample.Bits() == 8;
    return MakeSoundInfo(double(sample.Rate()), eightBit ? 1 : 2,
                         eightBit ? kSoundUnknown : kStyleSignedLinear,
                         sample.Channels() == 1 ? 1 : 2);
}

// Counts single values over all channels, in whole frames only. 1003 bytes of 16-bit stereo hold
// 250 complete frames, so the result is 500 and the last 3 bytes are left out.
uint64_t CSampleProcessor::SampleValues(const CSample& sample) {
    const CSoundInfo format = SampleFormat(sample);
    const uint64_t frames =
        uint64_t(sample.DataLength()) / uint64_t(format.size) / uint64_t(format.channels);
    return frames * uint64_t(format.channels);
}

// ---- the frame every audio operation shares ----

bool CSampleProcessor::NoteTimes(CTrk& track, std::vector<double>& times,
                                 std::vector<double>& lengths, size_t& limit) const {
    // Entry i of both lists belongs to sample i of the track, with the direction pattern's notes
    // first and the player's after them. Without prepared per-note samples the lists stay empty
    // and the call still succeeds, so callers keep their default values.
    times.clear();
    lengths.clear();
    if (track.perNoteReady != 1 || !track.direction) return true;
    const double tempo = track.tempo;
    auto add = [&](CMemMidiFile& pattern) {
        std::vector<uint32_t> ticks;
        if (!pattern.NoteOnTimes(ticks, 0)) return false;
        const uint32_t last = pattern.LastTime();
        // A pattern whose last time is 0 counts as 1 second long, because FilterSweepCSample
        // divides by this length.
        const double length = last == 0 ? 1.0 : TickSeconds(last, tempo);
        for (uint32_t t : ticks) {
            times.push_back(TickSeconds(t, tempo));
            lengths.push_back(length);
        }
        return true;
    };
    if (!add(track.direction->pattern)) {
        ShowErrorById(kMsgInternalError);
        return false;
    }
    // The break pattern's samples follow; when its times cannot be read the
    // walk ends after the direction pattern's, without a message.
    if (track.player && !add(track.player->pattern)) limit = times.size();
    return true;
}

// Runs the routine on one sample and leaves the result in `made`, placed in the current pool and
// owned by the caller. Returns 0 on success; otherwise `made` is null and the code says why. The
// sample itself is not replaced here; RunFrame does that when it commits.
int CSampleProcessor::ProcessSample(const CSample& sample, size_t index, const Frame& frame,
                                    const Routine& routine, CSample*& made) {
    made = nullptr;
    if (!sample.hasData || !sample.Data()) {
        // Nothing to process; the sample moves on as it is.
        made = CopySample(sample);
        return made ? 0 : int(routineOutOfMemory);
    }
    sourceFormat = SampleFormat(sample);
    destinationFormat = sourceFormat;
    const uint64_t values = SampleValues(sample);
    const size_t frameBytes = size_t(sourceFormat.size) * size_t(sourceFormat.channels);

    std::vector<uint8_t> fixed;
    int code = routineSuccess;
    // The routine gets this pointer by reference and may change it to name the step that failed.
    // Null means that only the operation's message is shown.
    const char* message = frame.routineMessage;
    try {
        source = AudioObjectCreateMemIn(sourceFormat, sample.Data(), values);
        if (frame.fixedOutput) {
            outputOwned = 0;
            // Rounds to the nearest byte: a factor of 1.5 on 1001 bytes gives 1501.5 + 0.5, so
            // 1502.
            const double bytes = std::trunc(frame.outputFactor * double(sample.DataLength()) + 0.5);
            // Written as a negated test so that NaN is caught together with negative sizes. The
            // exception is turned into routineOutOfMemory by the handler below.
            if (!(bytes >= 0) || bytes > double(std::numeric_limits<uint32_t>::max()))
                throw std::bad_alloc();
            // Bytes the routine leaves unwritten go into the new sample as zeros.
            fixed.assign(size_t(bytes), 0);
            destination = AudioObjectCreateMemOut(destinationFormat, fixed.data(), fixed.size());
        } else {
            outputOwned = 1;
            destination = AudioObjectCreateMemOut(destinationFormat, nullptr, 0);
        }
        code = source && destination ? routine(source, destination, index, message)
                                     : int(routineOutOfMemory);
    } catch (const std::bad_alloc&) {
        code = routineOutOfMemory;
    }

    if (code == routineSuccess) {
        // The fixed buffer is the new length as it stands, in whole frames.
        const uint8_t* pcm = frame.fixedOutput ? fixed.data() : AudioObjectMemData(destination);
        // Drops an incomplete last frame: 1502 bytes of 16-bit stereo become 1500. The other way
        // takes the size from what the routine actually wrote.
        const size_t bytes = frame.fixedOutput ? fixed.size() / frameBytes * frameBytes
                                               : AudioObjectMemBytes(destination);
        // The sound block also holds the 300-byte header and its size is a 32-bit number, so a
        // result above 4294966995 bytes is refused instead of wrapping around.
        if (bytes > std::numeric_limits<uint32_t>::max() - CSample::kHeaderBytes) {
            code = routineOutOfMemory;
        } else {
            // A null pointer would make Copy take the original PCM again, so an empty result needs
            // a real address together with its length of 0.
            static uint8_t none = 0;
            made = CopySampleTo(sample, bytes ? const_cast<uint8_t*>(pcm) : &none, uint32_t(bytes));
            if (!made) code = routineOutOfMemory;
        }
    } else if (message) {
        ShowInfo(Formatted(message, code));
    }
    // Both objects are closed on success and on failure, and only now, because `pcm` may point
    // into the destination's memory until the copy has been made.
    if (source) AudioObjectClose(source);
    if (destination) AudioObjectClose(destination);
    // Cleared so that the members do not name closed objects when the next sample starts.
    source = destination = nullptr;
    return code;
}

// The order is fixed: prepare per-note samples, plan, reserve, make players, process, commit.
// Failures before the loop leave the track's players and samples as they were, apart from the
// per-note preparation. A failure inside the loop keeps the samples finished so far, and the
// result is still non-zero.
int CSampleProcessor::RunFrame(CTrk& track, const Frame& frame, const Routine& routine,
                               const Planner& planner) {
    CBusyScope busy(progress != 0, track.samples.size());
    lastPoolSize = 0;
    if (frame.perNote) {
        const uint32_t length = track.direction ? track.direction->LoopTicks() : 0;
        // Tracks made from a wave need no per-note samples, and others only when none are ready
        // for the present loop length: samples prepared for 1920 ticks are made again once the
        // loop is 3840.
        const bool needed =
            track.fromWave != 1 && !(track.perNoteReady == 1 && track.perNoteLength == length);
        if (needed && track.PreparePerNoteSamples(length) == 0) {
            ShowErrorById(kMsgInternalError);
            return kFailed;
        }
    }
    // Read after the per-note step, so that it counts the samples the loop below will walk.
    const size_t count = track.samples.size();
    size_t limit = count;
    // The planner may lower `limit`; the loop then stops there as a failed operation with the
    // earlier samples kept.
    if (planner && !planner(track, limit)) return kFailed;

    const bool own = track.ownsPool == 1;
    CTrackContents next;
    if (own) {
        lastPoolSize = frame.poolSize(track);
        // A size of 0 is how an operation reports that its settings cannot work.
        if (lastPoolSize == 0) return kFailed;
        // The table counts a 32-bit system's objects; ours take more room.
        next.pool = ReservePool(lastPoolSize + TrackWorkingBytes(count));
        if (!next.pool) return kFailed;
    }
    // Declared after `next` so that it is destroyed first: the current pool moves off `next.pool`
    // before an uncommitted `next` frees it.
    CPoolRestore restore(own ? next.pool.get() : GetCurrentPool(), track);
    if (!MakePlayers(track, next, true)) return kFailed;

    int result = 0;
    size_t done = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i >= limit) {
            result = kFailed;
            break;
        }
        CSample* made = nullptr;
        result = ProcessSample(*track.samples[i], i, frame, routine, made);
        if (result != 0) {
            ShowMessage(kOperationCaption, frame.operationMessage);
            break;
        }
        next.samples.emplace_back(made);
        // Kept beside the list because CommitPartly appends unprocessed copies, after which the
        // list's size no longer tells how many were processed.
        ++done;
        busy.Step();
    }

    if (!own) {
        // Everything stays in the pools it came from: the processed samples
        // take the places of the old ones.
        for (size_t i = 0; i < done; ++i) track.samples[i] = std::move(next.samples[i]);
        // With `false` only the players change hands; samples beyond `done` stay where they are.
        Commit(track, next, false);
    } else if (done == count) {
        Commit(track, next, true);
    } else {
        CommitPartly(track, next, done);
    }

    // Runs after a failure too, since some of the processed samples may already be in the track.
    if (frame.after) {
        if (track.player) track.player->longRelease = 1;
        if (track.direction) track.direction->longRelease = 1;
        if (track.fromWave == 1) track.RebuildWavePattern();
    }
    return result;
}

// ---- the operations ----

int CSampleProcessor::PitchShiftCSample(CTrk& track, double ratio) {
    // The pool is sized for samples `ratio` times as large, plus 20 percent.
    Frame frame{
        .operationMessage = "Error during PitchShiftCSample.",
        .poolSize = [ratio](const CTrk& t) { return Scaled(t.MemoryEstimate(ratio), 1.2); }};
    return RunFrame(track, frame,
                    [ratio](CAudioObject* from, CAudioObject* to, size_t, const char*&) {
                        return ResampleObjects(from, to, ratio);
                    });
}

int CSampleProcessor::TimeScaleCSample(CTrk& track, double factor) {
    Frame frame{
        .operationMessage = "Error during TimeScaleCSample.",
        .poolSize = [factor](const CTrk& t) { return Scaled(t.MemoryEstimate(factor), 1.2); },
        .after = true};
    return RunFrame(track, frame,
                    [factor](CAudioObject* from, CAudioObject* to, size_t, const char*&) {
                        return AudioObjectTimeStretch(from, to, factor);
                    });
}

// Time and pitch factors both add to the PCM the vocoder makes: 1.5 and 2 together give 3 times
// the bytes. The same product sizes the pool and the fixed output buffer, so the two have to be
// changed together.
int CSampleProcessor::TimePitchCSample(CTrk& track, double timeFactor, double pitchFactor,
                                       int windowSize) {
    const double factor = timeFactor * pitchFactor;
    Frame frame{
        .operationMessage = "Error during TimePitchCSample.",
        .poolSize = [factor](const CTrk& t) { return Scaled(t.MemoryEstimate(factor), 1.2); },
        .after = true,
        .fixedOutput = true,
        .outputFactor = factor};
    return RunFrame(track, frame, [=](CAudioObject* from, CAudioObject* to, size_t, const char*&) {
        return AudioObjectPhaseVocoder(from, to, timeFactor, pitchFactor, windowSize);
    });
}

// The returned planner keeps a reference to `phases` and a pointer to this object, so both have to
// outlive the RunFrame call. It fills the list before the first routine reads it.
CSampleProcessor::Planner CSampleProcessor::LfoStartPhases(std::vector<double>& phases,
                                                           double lfoRate) const {
    return [this, &phases, lfoRate](CTrk& t, size_t& limit) {
        std::vector<double> times, lengths;
        if (!NoteTimes(t, times, lengths, limit)) return false;
        phases.assign(t.samples.size(), kFreeStartPhase);
        // Gives each note the phase a free-running sweep would have reached by then. A note at
        // 0.75 s with a 2 Hz sweep is 1.5 cycles in, so it starts at half a cycle, pi. Samples
        // without a note time keep kFreeStartPhase.
        for (size_t i = 0; i < times.size() && i < phases.size(); ++i)
            phases[i] = 2 * std::numbers::pi * Fraction(times[i] * lfoRate);
        return true;
    };
}

// With `retrigger` false the frame asks for per-note samples first, so that each can start at its
// own point of the sweep.
int CSampleProcessor::FlangeCSample(CTrk& track, double lfoRate, double depth, double delaySeconds,
                                    double feedback, bool retrigger) {
    std::vector<double> phases;
    const Planner planner = LfoStartPhases(phases, lfoRate);
    Frame frame{.operationMessage = "Error during FlangeCSample.",
                .routineMessage = "Error %d calling AudioObjectFlanger",
                .poolSize = [](const CTrk& t) { return uint64_t(t.MemoryEstimate(1.0)); },
                .perNote = !retrigger};
    return RunFrame(
        track, frame,
        [&](CAudioObject* from, CAudioObject* to, size_t index, const char*& message) {
            // A new delay state for each sample, so that the end of one does not sound in the
            // next.
            CModulatedDelay state;
            if (int code =
                    AudioFlangerCreate(state, double(AudioObjectRate(from)), depth, delaySeconds)) {
                message = "Error %d calling AudioFlangerCreate";
                return code;
            }
            return AudioObjectFlanger(from, to, state, feedback, depth, delaySeconds, lfoRate,
                                      index < phases.size() ? phases[index] : kFreeStartPhase);
        },
        planner);
}

int CSampleProcessor::ChorusCSample(CTrk& track, double voices, double lfoRate,
                                    double amplitudeVariation, double delaySeconds,
                                    double feedback) {
    // Converting a double outside the range of int is undefined, so the value is limited first:
    // 3.9 gives 3, -2 gives 0, 5000 gives 1000, and NaN or infinity gives 0.
    const int voiceCount =
        std::isfinite(voices) ? int(std::clamp(std::trunc(voices), 0.0, 1000.0)) : 0;
    Frame frame{.operationMessage = "Error during ChorusCSample.",
                .routineMessage = "Error %d calling AudioObjectChorus",
                .poolSize = [](const CTrk& t) { return uint64_t(t.MemoryEstimate(1.0)); }};
    return RunFrame(
        track, frame, [=](CAudioObject* from, CAudioObject* to, size_t, const char*& message) {
            CModulatedDelay state;
            if (int code = AudioChorusCreate(state, double(AudioObjectRate(from)), delaySeconds)) {
                message = "Error %d calling AudioChorusCreate";
                return code;
            }
            return AudioObjectChorus(from, to, state, voiceCount, feedback, delaySeconds,
                                     amplitudeVariation, lfoRate);
        });
}

// Uses the same start phases as the flanger. The routine has no separate create step, so the
// frame's message serves for its failures.
int CSampleProcessor::WahWahCSample(CTrk& track, double centreHz, double q, double gain,
                                    double lfoRate, double depthHz, bool retrigger) {
    std::vector<double> phases;
    const Planner planner = LfoStartPhases(phases, lfoRate);
    Frame frame{.operationMessage = "Error during WahWahCSample.",
                .routineMessage = "Error %d calling AudioObjectWahWah",
                .poolSize = [](const CTrk& t) { return uint64_t(t.MemoryEstimate(1.0)); },
                .perNote = !retrigger};
    return RunFrame(
        track, frame,
        [&](CAudioObject* from, CAudioObject* to, size_t index, const char*&) {
            return AudioObjectWahWah(from, to, centreHz, q, gain, lfoRate, depthHz,
                                     index < phases.size() ? phases[index] : kFreeStartPhase);
        },
        planner);
}

// The pool is sized for results as long as the originals, with factor 1.0 and no tail added.
int CSampleProcessor::DistortionCSample(CTrk& track, double drive, double gain) {
    Frame frame{.operationMessage = "Error during DistortionCSample.",
                .routineMessage = "Error %d calling AudioObjectDistortion",
                .poolSize = [](const CTrk& t) { return uint64_t(t.MemoryEstimate(1.0)); }};
    return RunFrame(track, frame, [=](CAudioObject* from, CAudioObject* to, size_t, const char*&) {
        return AudioObjectDistortion(from, to, drive, gain);
    });
}

int CSampleProcessor::FilterCSample(CTrk& track, int type, double frequencyHz, double q,
                                    double gain) {
    Frame frame{.operationMessage = "Error during FilterCSample.",
                .routineMessage = "Error %d calling AudioObjectFilter",
                .poolSize = [](const CTrk& t) { return uint64_t(t.MemoryEstimate(1.0)); }};
    return RunFrame(track, frame, [=](CAudioObject* from, CAudioObject* to, size_t, const char*&) {
        return AudioObjectFilter(from, to, type, frequencyHz, q, gain);
    });
}

int CSampleProcessor::FilterSweepCSample(CTrk& track, double startHz, double endHz, int type,
                                         double q, double gain, bool retrigger) {
    struct Sweep {
        double from, to;
    };
    std::vector<Sweep> sweeps;
    auto planner = [&](CTrk& t, size_t& limit) {
        std::vector<double> times, lengths;
        if (!NoteTimes(t, times, lengths, limit)) return false;
        // Samples without a note time each run the whole way from startHz to endHz.
        sweeps.assign(t.samples.size(), Sweep{startHz, endHz});
        for (size_t i = 0; i < times.size() && i < sweeps.size(); ++i) {
            const double d = t.samples[i]->DurationSeconds();
            // The sweep is spread evenly over the pattern and each sample gets its stretch of it.
            // From 200 to 2200 Hz over 4 s, a sample at 1 s lasting 0.5 s runs from 700 to 950 Hz.
            sweeps[i].from = startHz + (endHz - startHz) * times[i] / lengths[i];
            sweeps[i].to = startHz + (endHz - startHz) * (times[i] + d) / lengths[i];
        }
        return true;
    };
    Frame frame{.operationMessage = "Error during FilterSweepCSample.",
                .routineMessage = "Error %d calling AudioObjectFilterSweep",
                .poolSize = [](const CTrk& t) { return uint64_t(t.MemoryEstimate(1.0)); },
                .perNote = !retrigger};
    return RunFrame(
        track, frame,
        [&](CAudioObject* from, CAudioObject* to, size_t index, const char*&) {
            const Sweep s = index < sweeps.size() ? sweeps[index] : Sweep{startHz, endHz};
            return AudioObjectFilterSweep(from, to, type, s.from, s.to, q, gain);
        },
        planner);
}

// The routine takes its arguments in another order than this method, with `type` first.
int CSampleProcessor::EnvFollowCSample(CTrk& track, double silenceHz, double q, double gain,
                                       double maximumHz, int type) {
    Frame frame{.operationMessage = "Error during EnvFollowCSample.",
                .routineMessage = "Error %d calling AudioObjectEnvFollow",
                .poolSize = [](const CTrk& t) { return uint64_t(t.MemoryEstimate(1.0)); }};
    return RunFrame(track, frame, [=](CAudioObject* from, CAudioObject* to, size_t, const char*&) {
        return AudioObjectEnvFollow(from, to, type, silenceHz, q, gain, maximumHz);
    });
}

int CSampleProcessor::DelayCSample(CTrk& track, double delaySeconds, double echoLevel,
                                   double feedback) {
    auto size = [=](const CTrk& t) -> uint64_t {
        uint64_t growth = 0;
        // A line too short to make gives no tail; the routine reports it.
        TailGrowth(
            t,
            [&](size_t frames, double rate) -> uint64_t {
                // Answering with the unchanged frame count adds no growth and keeps TailGrowth
                // going through the other samples.
                return CDelayEffect::LineFrames(rate, delaySeconds) == 0
                           ? frames
                           : CDelayEffect::OutputFrames(frames, rate, delaySeconds, feedback);
            },
            growth);
        return uint64_t(t.MemoryEstimate(1.0)) + growth;
    };
    Frame frame{.operationMessage = "Error during DelayCSample.",
                .routineMessage = "Error %d calling AudioObjectDelayProcess",
                .poolSize = size,
                .after = true};
    return RunFrame(track, frame, [=](CAudioObject* from, CAudioObject* to, size_t, const char*&) {
        return AudioObjectDelayProcess(from, to, delaySeconds, echoLevel, feedback);
    });
}

int CSampleProcessor::ReverbCSample(CTrk& track, int count, double firstDelaySeconds,
                                    double delayRatio, double wetMix, double feedback,
                                    double feedbackRatio, double cutoffHz) {
    CReverbEffect::Settings settings;
    settings.count = count;
    settings.firstDelaySeconds = firstDelaySeconds;
    settings.delayRatio = delayRatio;
    settings.wetMix = wetMix;
    settings.feedback = feedback;
    settings.feedbackRatio = feedbackRatio;
    settings.cutoffHz = cutoffHz;
    // Captures the settings by value. RunFrame calls this only for a track with its own pool; for
    // other tracks unusable settings first show up in the routine.
    auto size = [=](const CTrk& t) -> uint64_t {
        uint64_t growth = 0;
        // Settings that cannot make a reverb give no size: the operation fails.
        if (!TailGrowth(
                t,
                [&](size_t frames, double rate) -> uint64_t {
                    // Zero frames for a sample that has some makes TailGrowth return false, so the
                    // size becomes 0 and RunFrame stops before it processes anything.
                    return CReverbEffect::OutputFrames(frames, rate, settings);
                },
                growth))
            return 0;
        return uint64_t(t.MemoryEstimate(1.0)) + growth;
    };
    Frame frame{.operationMessage = "Error during ReverbCSample.",
                .routineMessage = "Error %d calling AudioObjectReverb",
                .poolSize = size,
                .after = true};
    return RunFrame(track, frame, [=](CAudioObject* from, CAudioObject* to, size_t, const char*&) {
        return AudioObjectReverb(from, to, count, firstDelaySeconds, delayRatio, wetMix, feedback,
                                 feedbackRatio, cutoffHz);
    });
}

// ---- the MIDI echo ----

int CSampleProcessor::MidiEchoTrack(CTrk& track, uint32_t delayTicks, double feedback, int repeats,
                                    int tailType, int velocityMode, bool randomDelay) {
    CBusyScope busy(progress != 0, track.samples.size());
    lastPoolSize = 0;
    CMidiEchoSettings settings;
    settings.delayTicks = delayTicks;
    settings.feedback = feedback;
    // Limited before use, so the repeat count is not negative when it is converted to an unsigned
    // number for the room estimate.
    settings.repeats = std::clamp(repeats, 0, CMidiEcho::kMostRepeats);
    settings.tailType = tailType;
    settings.velocityMode = velocityMode;
    settings.randomDelay = randomDelay;

    // The echoed patterns are made first, so that nothing of the track
    // changes unless all of it can.
    struct Echoed {
        // Points to the track's present player, which Commit destroys; it must not be used after
        // that.
        CTrack* from;
        bool changed = false;
        std::vector<CMidiRecord> records;
    };
    // The player comes first and the direction second; the array `to` further down has to keep the
    // same order.
    Echoed echoes[2] = {{track.player.get(), false, {}}, {track.direction.get(), false, {}}};
    uint64_t echoRoom = 0;
    uint64_t noteRoom = 0;
    try {
        for (Echoed& e : echoes) {
            if (!e.from) continue;
            e.changed =
                CMidiEcho::EchoRecords(e.from->pattern, e.from->LoopTicks(), settings, e.records);
            // Room for the finished stream: 100 records take 800 bytes, plus two steps of the
            // pattern's growth.
            echoRoom +=
                e.records.size() * kStreamBytesPerRecord + 2 * CMemMidiFile::kDefaultGrowSize;
            uint64_t notes = 0;
            if (e.from->pattern.Rewind()) {
                uint32_t time;
                uint8_t msg[3];
                // Counts note-on and note-off records on all channels, since the mask removes the
                // channel number. The original pattern is counted, not the echoed one.
                while (e.from->pattern.ReadRecord(time, msg))
                    if ((msg[0] & 0xF0) == 0x90 || (msg[0] & 0xF0) == 0x80) ++notes;
            }
            noteRoom += kEchoBytesPerRecord * notes * uint64_t(settings.repeats);
        }
    } catch (const std::bad_alloc&) {
        ShowErrorById(kMsgInternalError);
        return kFailed;
    }

    const bool own = track.ownsPool == 1;
    CTrackContents next;
    const size_t count = track.samples.size();
    if (own) {
        lastPoolSize = uint64_t(track.MemoryEstimate(1.0)) + noteRoom + 2 * kEchoPatternExtra;
        // Only the estimate itself is kept in lastPoolSize; working bytes and stream room are
        // added for the reservation alone.
        next.pool = ReservePool(lastPoolSize + TrackWorkingBytes(count) + echoRoom);
        if (!next.pool) return kFailed;
    }
    CPoolRestore restore(own ? next.pool.get() : GetCurrentPool(), track);
    // Settings only, because the patterns are written just below, either with echoes or as plain
    // copies.
    if (!MakePlayers(track, next, false)) return kFailed;
    try {
        CTrack* to[2] = {next.player.get(), next.direction.get()};
        for (int i = 0; i < 2; ++i) {
            // A pattern the echo did not change is copied as it was. Where the track had no
            // player, the new one keeps its empty pattern.
            if (echoes[i].changed)
                CMidiEcho::WritePattern(to[i]->pattern, echoes[i].records);
            else if (echoes[i].from)
                to[i]->CopyPatternFrom(*echoes[i].from);
        }
    } catch (const CMemoryException&) {
        ShowErrorById(kMsgInternalError);
        return kFailed;
    }
    if (own) {
        // The samples do not change, but they have to move because the commit frees the old pool.
        // A track without its own pool keeps them in place.
        for (const auto& s : track.samples) {
            CSample* copy = CopySample(*s);
            if (!copy) {
                ShowErrorById(kMsgInternalError);
                return kFailed;
            }
            next.samples.emplace_back(copy);
            busy.Step();
        }
    }
    Commit(track, next, own);
    // Has to follow Commit, so that the loop is set on the new direction and from its echoed
    // pattern. Commit has put both new players in the track, so neither pointer is null here.
    if (tailType == 1) track.direction->SetLoopFromPattern();
    track.player->longRelease = 1;
    track.direction->longRelease = 1;
    return 0;
}

}  // namespace korvan
