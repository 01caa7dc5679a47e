// Starting, running and stopping the sequencer, and handing its messages to
// the synthesiser or the MIDI export.
#include <cmath>
#include <cstring>

#include "Engine/render_length.h"
#include "Engine/sample.h"
#include "Engine/song.h"
#include "Engine/song_clock.h"
#include "Engine/song_effects.h"
#include "Engine/song_midi_export.h"
#include "Engine/song_screen.h"
#include "Engine/trk.h"
#include "platform/audio_output.h"
#include "platform/process_settings.h"

namespace korvan {

namespace {
// A stop without a cut fades what sounds over this release.
constexpr uint32_t kStopReleaseMs = 250;
// A cut lets the output play out what it holds for this long.
constexpr uint32_t kCutRingOutMs = 50;
constexpr float kDefaultVoiceLimit = 32.0f;
}  // namespace

void CSong::StartClock() {
    StartAt(0.0);
    position = Position();
}

void CSong::StartClockForPad() {
    position = 0;
    RefreshDisplay();
    StartClock();
    waitingForPad = 0;
    // Nothing has sounded while the song waited: the effects start with the
    // clock, their sweeps from the start, as a render of the take starts them.
    if (output) output->RestartEffects();
    if (transport & kRecordPerformance) {
        padStarted = 1;
        if (effects) effects->StartFxRecording();
    } else if (effects) {
        effects->StartFxReplay();
    }
}

void CSong::Start(uint32_t command) {
    tickCount = 0;
    ResetPlayers();
    SetTempo(tempo, 1);
    for (CSample* s : mixSamples)
        if (s) s->SetLengthFromTempo(tempo, ticksPerBeat, samples16 ? 1 : 0);
    for (int i = 0; i < CScene::kSlots; ++i) breakRestore[CScene::kStateWord + i] = 0;

    currentTrack = kNoTrack;
    breakHeld = breakLatched = bankHeld = bankLatched = lockHeld = fxHeld = 0;
    breakHeldAgain = 0;
    padMarker = 0;
    fxLatched = 1;

    voices->BuildKeyMap(mixSamples);
    if (songSettings.voiceLimit < 1.0f) songSettings.voiceLimit = kDefaultVoiceLimit;

    stopRequested = 0;
    if ((transport & kPlayPerformance) && sessionList.IsEmpty())
        transport &= static_cast<uint16_t>(~kPlayPerformance);
    sessionList.Seek(startFrom);

    if (transport & kRecordPerformance) {
        sessionList.Clear();
        previousState.Reset();
        currentState.RecordChanges(0, *this, previousState, sessionList);
        previousState.CopyFrom(currentState);
        transport &= static_cast<uint16_t>(~kPlayPerformance);
        padStarted = 0;
        if (effects) effects->ClearFxRecordingMark();
        modified = 1;
    }
    rendering = 0;

    if (GetProcessSettings().preloadGraphics && screen) screen->PreloadPictures();

    if (command == kCmdPlay) {
        waitingForPad = (transport & kPlayPerformance) ? 0 : 1;
    } else if (command >= kCmdSceneFirst && command < kCmdSceneFirst + kScenes) {
        ApplyScene(scenes[command - kCmdSceneFirst], 1);
        waitingForPad = 0;
    } else {
        waitingForPad = 1;
    }

    CaptureLive();
    fadeOn = 0;
    stopAtTickOn = 0;
    stopRequested = 0;
    liveCount = 0;
    lastBeat = 0;
    lastBar = 0;

    StartAt(0.0);
    position = 0;
    playing = 1;
}

void CSong::StartPlayback(uint32_t command, uint32_t from) {
    startFrom = from;
    Start(command);
    if (screen) {
        screen->LightTransportButton(1);
        screen->ShowSongStates(liveScene);
        screen->RedrawAllLights();
    }
    RefreshDisplay();
    if (from != 0) SeekAll(from);
    // The output the last stop was to close stays open for this playback.
    ringingOut = 0;
    if (output) output->OpenOutput();
    if (!waitingForPad) {
        StartAt(0.0);
        if (from != 0) SeekTo(from);
        position = Position();
        if (effects) {
            if (transport & kRecordPerformance)
                effects->StartFxRecording();
            else
                effects->StartFxReplay();
        }
    }
}

void CSong::PrepareRender(uint32_t command, uint32_t from) {
    EndRingOut();
    startFrom = from;
    Start(command);
    if (from != 0) SeekAll(from);
    if (command != kCmdNone) {
        if (output) output->OpenOutput();
        if (!waitingForPad) {
            StartAt(0.0);
            if (from != 0) SeekTo(from);
            position = Position();
        }
    }
}

void CSong::Update() {
    ContinueRingOut();
    if (!playing) return;
    // The live commands act at the next block to be mixed, and that block's
    // tick sees them; the fill then ticks each block it mixes.
    const int32_t wasFilling = filling;
    filling = 1;
    if (!waitingForPad) position = Position();
    // Newest first; a 26 ends the draining and the older entries wait.
    while (liveCount > 0) {
        const LiveEntry entry = liveQueue[--liveCount];
        if (entry.command == kCmdNone) break;
        LiveCommand(entry.command, entry.phase, position);
    }
    if (!waitingForPad && playing) Tick(position);
    filling = wasFilling;
    if (!waitingForPad && playing && !stopRequested) Fill();
    RefreshDisplay();
}

void CSong::Tick(uint32_t p) {
    notePlayed = 0;
    // Live, the song may tick a position again before its block is mixed,
    // each time with what the user did since: a replay runs as many passes
    // as the recording shows, so a pad struck and let go in one block still
    // sounds its first note.
    for (int pass = 0; pass < kMostPassesPerTick; ++pass) {
        bool again = false;
        if (transport & kPlayPerformance) {
            again = sessionList.PlayPass(*this, p, kMostEventsPerTick).heldBack;
            if (effects) effects->ReplayNow();
        }
        TickPass(p);
        if (!again) break;
    }

    ++tickCount;
    if ((fadeOn && p >= fadeEnd) || (stopAtTickOn && p >= stopAtTick)) stopRequested = 1;
    if (stopRequested && !rendering) StopNow();
}

void CSong::TickPass(uint32_t p) {
    CaptureLive();
    if (transport & kRecordPerformance) {
        currentState.RecordChanges(p, *this, previousState, sessionList);
        previousState.CopyFrom(currentState);
    }

    uint8_t buffer[kTickBuffer];
    for (int i = 0; i < kSlots; ++i) {
        uint32_t length = 0;
        int result = slotDirection[i]->Generate(p, buffer, kTickBuffer, length, slotPlayer[i],
                                                &scratchPlayer[i]);
        if (result == CTrack::kOneMessage || result == CTrack::kMessages)
            Dispatch(buffer, length, p, slotTrack[i]);
        CTrack& scratch = scratchPlayer[i];
        if (scratch.playState != CTrack::kSilent) {
            length = 0;
            result = scratch.Generate(p, buffer, kTickBuffer, length);
            if (result == CTrack::kOneMessage || result == CTrack::kMessages)
                Dispatch(buffer, length, p, slotTrack[i]);
        }
    }
}

void CSong::DispatchExport(const uint8_t* bytes, uint32_t length, uint32_t p) {
    if (midiExportOn && midiExport) midiExport->ExportMessage(bytes, length, p);
}

void CSong::Dispatch(const uint8_t* buffer, uint32_t length, uint32_t p, CTrk* track) {
    // The more tracks sound, the lower the master volume, which leaves room for their sum: a
    // headroom of 0.05 with four tracks gives 0.8.
    int sounding = 0;
    for (const CDirectionTrack* d : slotDirection)
        if (d->playState != CTrack::kSilent) ++sounding;
    float master = 1.0f - headroom * static_cast<float>(sounding);
    // The signed 64-bit difference keeps a position before fadeStart a small negative number
    // instead of a huge unsigned one.
    if (fadeOn)
        master *= 1.0f - static_cast<float>(static_cast<double>(int64_t{p} - int64_t{fadeStart}) /
                                            kFadeTicks);
    voices->SetMasterVolume(master);

    uint32_t i = 0;
    while (i < length) {
        const uint8_t status = buffer[i];
        const uint8_t kind = status & 0xF0;
        // The buffer may hold several messages back to back. Most take 3 bytes, a program change
        // 2, and a system message all that is left. In 7 bytes two notes fit, and the one byte
        // after them ends the loop.
        uint32_t size = 3;
        if (kind == 0xC0) size = 2;
        if (status >= 0xF0) size = length - i;
        if (i + size > length) break;  // a cut message: nothing to send
        const uint8_t* msg = buffer + i;
        const uint8_t c = status & 0x0F;
        const uint8_t noteKey = msg[1] & 0x7F;
        if (kind == kNoteOff) {
            // The table is kept up during an export too; ReleaseSoundingNotes reads it at the stop
            // to find notes that never got their note-off.
            noteTable[c][noteKey] = kNoteOff;
            if (midiExportOn)
                DispatchExport(msg, size, p);
            else
                voices->NoteOff(c, noteKey, msg[2]);
        } else if (kind == kNoteOn) {
            const CDirectionTrack& d = *slotDirection[c];
            // The fraction is cut off, not rounded: 101 at a factor of 0.75 gives 75.
            const uint8_t velocity =
                static_cast<uint8_t>(std::trunc(static_cast<double>(msg[2]) * d.velocityFactor));
            noteTable[c][noteKey] = kNoteOn;
            const CTrk& slot = *slotTrack[c];
            // The slot's pitch counts only while its state has the effect bit set. It goes to the
            // synthesiser alone; an exported note keeps its key, and pitch changes reach the
            // export as bend messages from ApplyPitch.
            const int16_t transpose =
                (d.stateEvent.GetValue() & CKorvanEvent::fxOnBit) ? slot.pitch : int16_t{0};
            if (track) track->AutoPanStep();
            if (midiExportOn) {
                const uint8_t scaled[3] = {msg[0], msg[1], velocity};
                DispatchExport(scaled, 3, p);
            } else {
                voices->NoteOn(c, noteKey, velocity, transpose, p);
            }
            notePlayed = 1;
        } else if (kind == 0xB0 || kind == 0xC0 || kind == 0xE0 || status >= 0xF0) {
            // These messages have no call to the synthesiser. Outside an export DispatchExport
            // drops them.
            DispatchExport(msg, size, p);
        }
        // Feeding the output after each message keeps a long buffer from starving it.
        Fill();
        i += size;
    }
}

// A fade comes before a stop at a later tick, and with neither chosen the next Tick stops the
// song. Asking again while a fade or a delayed stop is under way changes nothing, so a second
// press does not start the fade over.
void CSong::RequestStop(uint32_t p) {
    if (songPrefs.fadeOutOnStop == 1) {
        if (!fadeOn) {
            fadeStart = p;
            fadeEnd = p + songPrefs.fadeOutTicks;
            fadeOn = 1;
        }
    } else if (songPrefs.stopOnDownbeat == 1) {
        if (!stopAtTickOn) {
            const uint32_t beat = ticksPerBeat != 0 ? ticksPerBeat : CTrack::kTicksPerBeat;
            stopAtTick = p - (p % beat) + beat * beatsPerBar;
            stopAtTickOn = 1;
        }
    } else {
        stopRequested = 1;
    }
}

void CSong::ReleaseSoundingNotes() {
    // Notes the stopped players never ended get their note-off now, as a
    // ring-out, so no voice slot stays taken by a note no one will end.
    for (uint8_t c = 0; c < kSlots; ++c)
        for (uint8_t k = 0; k < kKeys; ++k)
            if (noteTable[c][k] == kNoteOn) {
                // Clearing the entry means a second call finds nothing left to release.
                noteTable[c][k] = kNoteOff;
                if (!midiExportOn) voices->NoteOff(c, k, CTrack::kRingVelocity);
            }
}

void CSong::ContinueRingOut() {
    if (!ringingOut) return;
    const uint32_t elapsed = Now() - ringOutBegun;
    const bool over = cutOnStop == 1 ? elapsed >= kCutRingOutMs
                                     : voices->ActiveVoices() == 0 || elapsed >= kRingOutLimitMs;
    if (over) return EndRingOut();
    if (output) output->Fill();
}

void CSong::EndRingOut() {
    if (!ringingOut) return;
    ringingOut = 0;
    if (output) output->CloseOutput();
}

void CSong::StopNow() {
    ReleaseSoundingNotes();
    if (!waitingForPad) {
        if (cutOnStop == 1) {
            FillMax();
            voices->StopAllVoices();
        } else {
            // A stop is heard as one: what still sounds (long samples let
            // ring by their note-off included) releases over a short fade.
            voices->FadeAllVoices(kStopReleaseMs);
        }
        // The rest of the ring-out runs from the following updates, so the
        // page, its meters and every command stay live meanwhile.
        ringingOut = output ? 1 : 0;
        ringOutBegun = Now();
        ContinueRingOut();
    }

    playing = 0;
    timingTrack.Stop();
    for (int i = 0; i < kSlots; ++i) StopTrack(i);
    breakHeld = breakLatched = bankHeld = bankLatched = fxHeld = fxLatched = lockHeld = 0;
    CaptureLive();

    if (screen && screen->ShowsMixingPage()) screen->RedrawMixingPage();

    if ((transport & kRecordPerformance) && !padStarted) {
        sessionList.Clear();
        if (effects) {
            effects->ClearFxRecordingMark();
            effects->ClearFxEvents();
        }
    }
    transport = 0;
}

}  // namespace korvan
