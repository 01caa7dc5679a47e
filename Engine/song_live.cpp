// Live commands: what the pads, the lock key, the three modifiers, the stop
// key, the F-keys and the timing-track keys do while the song plays.
#include "Engine/song.h"
#include "Engine/trk.h"

namespace korvan {

namespace {
constexpr uint16_t kMuteBit = 0x0001;
constexpr uint16_t kMutedPlaying = 0x0002;
constexpr uint16_t kMutedLocked = 0x0004;

// The pads form two banks of eight with partners eight apart: 3 gives 11, and 11 gives 3.
int OtherBank(int pad) {
    return pad < 8 ? pad + 8 : pad - 8;
}
}  // namespace

// Returns -1 and drops the command when the queue is full. Update later takes entries from the end
// of the array.
int CSong::QueueLive(uint32_t command, uint32_t phase) {
    if (liveCount >= kLiveQueueSize) return -1;
    liveQueue[liveCount++] = {command, phase};
    return 0;
}

void CSong::AllTracks(void (CSong::*op)(int)) {
    for (int i = 0; i < kSlots; ++i) (this->*op)(i);
}

void CSong::PitchEffectOnAll() {
    for (int i = 0; i < kSlots; ++i) PitchEffectOn(i, false);
}

// Update hands the queued entries over one by one. Numbers below kSlots are pads, the rest named
// commands. Whatever ran, CaptureLive follows, so the live scene shows the result before the next
// tick and the next display refresh.
void CSong::LiveCommand(uint32_t command, uint32_t phase, uint32_t pos) {
    if (!playing) return;
    if (command < kSlots) {
        LivePad(static_cast<int>(command), phase);
    } else if (command == kCmdLock) {
        LiveLock(phase);
    } else if (command == kCmdBreak) {
        LiveBreak(phase);
    } else if (command == kCmdFx) {
        LiveFx(phase);
    } else if (command == kCmdBank) {
        LiveBank(phase);
    } else if (command == kCmdStop) {
        // While the song waits for a pad, Update skips Tick, and Tick is where a requested stop is
        // carried out. Clearing the wait lets the stop through and also makes StopNow close the
        // output.
        RequestStop(pos);
        waitingForPad = 0;
    } else if (command >= kCmdSceneFirst && command < kCmdSceneFirst + kScenes) {
        ApplyScene(scenes[command - kCmdSceneFirst], 1);
        // A scene ends the wait just as a filled pad does; it is applied first, so its tracks are
        // set before the clock starts.
        if (waitingForPad) StartClockForPad();
    } else if (command >= kCmdStoreFirst && command < kCmdStoreFirst + kScenes) {
        StoreScene(scenes[command - kCmdStoreFirst]);
    } else if (command == kCmdTimingStop) {
        if (timingTrack.playState != CTrack::kSilent) timingTrack.playState = CTrack::kStopping;
    } else if (command == kCmdTimingStart) {
        if (timingTrack.playState != CTrack::kPlaying) timingTrack.playState = CTrack::kStarting;
    } else if (command == kCmdPadMarker) {
        padMarker = 1;
    }
    CaptureLive();
}

void CSong::LivePad(int pad, uint32_t phase) {
    if (phase == kKeyDown) {
        if (waitingForPad && !IsSlotEmpty(pad)) {
            // The current track is set before the clock starts because StartClockForPad refreshes
            // the display, which picks the panel's track from it.
            currentTrack = static_cast<uint16_t>(pad);
            StartClockForPad();
        }
        currentTrack = static_cast<uint16_t>(pad);
        // An empty pad still becomes the current track, but it plays nothing and does not end the
        // wait.
        if (IsSlotEmpty(pad)) return;
        CTrk& t = *slotTrack[pad];
        // The marker belongs to the next press of a filled pad. That press turns the pad into a
        // toggle, stopping a locked track or starting and locking another, and uses the marker up.
        if (padMarker) {
            if (t.IsLocked()) {
                t.Stop();
            } else {
                t.Start();
                t.Lock();
            }
            padMarker = 0;
        } else {
            t.KeyDown();
            // The break unlocks before the lock key is looked at, so with both active the toggle
            // below finds the track unlocked and locks it.
            if (breakHeld || breakLatched) t.Unlock();
            if (lockHeld) {
                if (t.IsLocked())
                    t.Unlock();
                else
                    t.Lock();
            }
        }
        // Held or latched modifiers also take in a track started after they were pressed.
        if (breakHeld || breakLatched) t.BreakOn();
        if (fxHeld || fxLatched) t.EffectOn();
        // Mute group: the tracks this one silences while its key is held,
        // with whether each was locked or only playing.
        uint16_t* mute = slotDirection[pad]->muteTable;
        for (int i = 0; i < kSlots; ++i) {
            if (i == pad || !(mute[i] & kMuteBit) || !slotTrack[i]->IsPlaying()) continue;
            // The mark is kept beside the mute bit until the key is released: a plain entry of 1
            // becomes 5 for a locked track and 3 for one that was only playing. Tracks already
            // silent get no mark.
            mute[i] |= slotTrack[i]->IsLocked() ? kMutedLocked : kMutedPlaying;
            StopTrack(i);
        }
        return;
    }

    if (IsSlotEmpty(pad)) return;
    int target = pad;
    // SwapBanks may have moved the held key to the partner pad. If this pad's key is not down, the
    // release goes there, so letting go of pad 3 can release 11.
    if (!slotTrack[pad]->IsKeyDown()) target = OtherBank(pad);
    if (IsSlotEmpty(target)) return;
    CTrk& t = *slotTrack[target];
    t.KeyUp();
    if (slotDirection[target]->playState == CTrack::kSilent) return;
    uint16_t* mute = slotDirection[target]->muteTable;
    for (int i = 0; i < kSlots; ++i) {
        // A track marked as locked is started and locked again. Its entry then falls back to the
        // bare mute bit, so the next press marks it afresh.
        if (mute[i] & kMutedLocked) {
            StartTrack(i);
            Lock(i);
            mute[i] = kMuteBit;
        } else if (mute[i] & kMutedPlaying) {
            if (!slotTrack[i]->IsKeyDown()) break;
            KeyDown(i);
            mute[i] = kMuteBit;
        }
    }
}

// A press toggles the lock of each playing track whose key is down, then the latches of the
// modifiers held at that moment. The release only clears lockHeld.
void CSong::LiveLock(uint32_t phase) {
    if (phase != kKeyDown) {
        lockHeld = 0;
        return;
    }
    lockHeld = 1;
    bool anyKeyHeld = false;
    for (int i = 0; i < kSlots; ++i) {
        CTrk& t = *slotTrack[i];
        if (!t.IsPlaying() || !t.IsKeyDown()) continue;
        anyKeyHeld = true;
        bool justLocked = false;
        if (t.IsBreakOn()) {
            t.BreakOff();
            // Only a lock that Lock reports as performed drops the mute marks below. A held track
            // in break leaves the break and is locked in one step.
            justLocked = t.Lock().performed;
        } else if (t.IsLocked()) {
            t.Unlock();
        } else {
            justLocked = t.Lock().performed;
            if (breakLatched) t.BreakOn();
        }
        if (justLocked) {
            // The tracks it silenced stay silenced after its key is released.
            for (uint16_t& mark : slotDirection[i]->muteTable)
                if (mark & (kMutedPlaying | kMutedLocked)) mark = kMuteBit;
        }
    }
    if (bankHeld) {
        // With the bank key down and a track key held, the press was meant for the tracks, so no
        // latch at all is changed.
        if (anyKeyHeld) return;
        bankLatched = bankLatched ? 0 : 1;
    }
    if (breakHeld) breakLatched = breakLatched ? 0 : 1;
    if (fxHeld) fxLatched = fxLatched ? 0 : 1;
}

void CSong::LiveBreak(uint32_t phase) {
    if (phase == kKeyDown) {
        // A second press while the key is already down is only noted, and the next release is then
        // swallowed; the release after that ends the break.
        if (breakHeld) {
            breakHeldAgain = 1;
            return;
        }
        breakHeld = 1;
        if (breakLatched == 0) {
            if (lockHeld) breakLatched = 1;
            // The scene is stored before any track goes into break, so the release can bring back
            // the state from before it. With the break already latched nothing is stored, which
            // keeps the earlier scene.
            StoreScene(breakRestore);
            timingTrack.playState = CTrack::kStopping;
            timingTrack.BreakOn();
            AllTracks(&CSong::BreakOn);
        } else if (lockHeld) {
            breakLatched = 0;
        }
        return;
    }
    if (breakHeldAgain) {
        breakHeldAgain = 0;
        return;
    }
    breakHeld = 0;
    // A latched break outlives the release. It ends on a later release, once the latch has been
    // cleared by pressing break and lock together.
    if (!breakLatched) {
        ApplyScene(breakRestore, 0);
        timingTrack.BreakOff();
        AllTracks(&CSong::BreakOff);
    }
}

// A press switches the effect on for all slots whether or not it is latched; the release takes it
// off again only without the latch. Start sets the latch, so a song begins with it.
void CSong::LiveFx(uint32_t phase) {
    if (phase == kKeyDown) {
        fxHeld = 1;
        PitchEffectOnAll();
        if (lockHeld) fxLatched = fxLatched ? 0 : 1;
        return;
    }
    fxHeld = 0;
    if (!fxLatched) AllTracks(&CSong::PitchEffectOff);
}

// The banks swap on the press and back on the release. A latch set in between skips the swap back,
// and then a press with lock held clears it, so that the release swaps.
void CSong::LiveBank(uint32_t phase) {
    if (phase == kKeyDown) {
        bankHeld = 1;
        if (bankLatched == 0) {
            if (lockHeld) bankLatched = 1;
            SwapBanks();
        } else if (lockHeld) {
            bankLatched = 0;
        }
        return;
    }
    bankHeld = 0;
    if (!bankLatched) SwapBanks();
}

void CSong::SwapBanks() {
    // Which keys are held is taken before any moves, so a key moved to the
    // other bank is not moved back by the same swap.
    bool held[kSlots];
    for (int k = 0; k < kSlots; ++k) held[k] = slotTrack[k]->IsKeyDown() != 0;
    // With only pad 3 held, 11 is pressed and 3 released; when the loop gets to 11, held[11] is
    // false and the key stays there.
    for (int k = 0; k < kSlots; ++k) {
        if (!held[k]) continue;
        const int other = OtherBank(k);
        if (!slotTrack[other]->IsKeyDown()) KeyDown(other);
        KeyUp(k);
    }
}

}  // namespace korvan
