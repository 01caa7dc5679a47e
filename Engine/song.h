// The mix: 16 track slots with their players, the clock that turns wall time
// into a position in ticks, the sequencer that asks every slot for the
// messages due and hands them to the synthesiser, the queue of live commands
// from the keyboard and mouse, the recorder and player of performances, and
// the scenes. One song exists at a time, made in the song's memory pool.
// Everything here runs on the user-interface thread, driven by the idle step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/direction_track.h"
#include "Engine/performance_rules.h"
#include "Engine/scene.h"
#include "Engine/serial_object.h"
#include "Engine/session_list.h"
#include "Engine/session_state.h"
#include "Engine/song_prefs.h"
#include "Engine/song_voices.h"
#include "Engine/track.h"
#include "platform/v_global.h"

namespace korvan {

class CArchive;
class CAudioOutput;
class CSample;
class CSongClock;
class CSongEffects;
class CSongMidiExport;
class CSongScreen;
class CSynth;
class CTrk;

// Takes the tracks a song lets go of instead of their being destroyed (an
// edit history that may put them back).
class CTrackKeeper {
  public:
    virtual ~CTrackKeeper() = default;
    virtual void Keep(std::unique_ptr<CTrk> track) = 0;
};

// The fields of the song's settings record that playback reads; the record
// travels in the mix file.
struct CSongSettings {
    uint16_t settingsVersion = 0;
    uint32_t panelStep = 10;
    float panelScale = 0.995f;
    uint16_t settingsMode = 2;
    float voiceLimit = 32.0f;
    std::array<uint16_t, 16> settingsTable{};
    uint16_t settingsA = 0;
    uint16_t settingsB = 1;
    int16_t settingsC = -12;
};

class CSong : public CObject, public CPoolPlaced, public CPerformanceTarget, public CSessionSource {
    KORVAN_DECLARE_SERIAL(CSong)

  public:
    static constexpr int kSlots = 16;
    static constexpr int kKeys = 128;
    static constexpr int kScenes = 8;
    static constexpr uint16_t kNoTrack = 16;  // currentTrack when no slot is chosen
    static constexpr uint32_t kNoPanel = 17;  // panelPending when no panel waits
    static constexpr int kLiveQueueSize = 21;
    static constexpr uint32_t kTickBuffer = 125;
    static constexpr uint32_t kFadeTicks = 1000;
    static constexpr uint32_t kPanelSettleMs = 250;
    static constexpr size_t kMostEventsPerTick = 32767;
    // A tick's passes over one position; a damaged list's further events at
    // it wait for the next tick.
    static constexpr int kMostPassesPerTick = 64;
    static constexpr uint8_t kNoteOn = 0x90;
    static constexpr uint8_t kNoteOff = 0x80;
    static constexpr uint16_t kMixVersion = 30;
    static constexpr float kTempoLow = 1.0f;
    static constexpr float kTempoHigh = 999.0f;

    // Live command codes and phases.
    static constexpr uint32_t kCmdLock = 17;
    static constexpr uint32_t kCmdBreak = 18;  // modifier A
    static constexpr uint32_t kCmdFx = 19;     // modifier B, the pitch effect
    static constexpr uint32_t kCmdBank = 20;   // modifier C, the pad bank
    static constexpr uint32_t kCmdPlay = 21;
    static constexpr uint32_t kCmdStop = 22;
    static constexpr uint32_t kCmdNone = 26;
    static constexpr uint32_t kCmdSceneFirst = 34;  // F1 to F8: apply scene 1 to 8
    static constexpr uint32_t kCmdStoreFirst = 42;  // store scene 1 to 8
    static constexpr uint32_t kCmdTimingStop = 81;
    static constexpr uint32_t kCmdTimingStart = 82;
    static constexpr uint32_t kCmdPadMarker = 92;
    static constexpr uint32_t kKeyDown = 25;
    static constexpr uint32_t kKeyUp = 24;

    // transport bits
    static constexpr uint16_t kPlayPerformance = 1;
    static constexpr uint16_t kRecordPerformance = 2;

    // Whether a setter also shows its value or track on the panel.
    enum class Show { no, yes };

    CSong();
    ~CSong() override;
    CSong(const CSong&) = delete;
    CSong& operator=(const CSong&) = delete;

    // The song lives in the pool current when it is made and goes back to it
    // (CPoolPlaced).

    // The stored form belongs to the mix file; nothing is written here.
    void Serialize(CArchive& ar) override;
    void Dump(std::ostream& out) const override;

    // ---- references ----
    void SetWindow(void* window) { mainWindow = window; }
    void SetScreen(CSongScreen* s) { screen = s; }
    // The synthesiser; the song's notes go to it unless SetVoices chose others.
    void SetSynth(CSynth* s);
    // Where notes go (null: back to the synthesiser).
    void SetVoices(CSongVoices* v) { voices = v ? v : &synthVoices; }
    void SetClock(CSongClock* c);
    // A ring-out still pending on the output in use ends first: a render
    // (which takes the output away) or another output never inherits it.
    void SetOutput(CAudioOutput* o) {
        if (o != output) EndRingOut();
        output = o;
    }
    void SetEffects(CSongEffects* e) { effects = e; }
    void SetMidiExport(CSongMidiExport* m) { midiExport = m; }

    void UseSongPool() { tracksInSongPool = 1; }
    void SetSongFolder(const std::string& path);
    void SetTitleFromPath(const std::string& path);
    void NameTracksAfterMix();
    std::string MixCaption() const;

    // ---- slots and scenes ----
    // Puts `track` into `slot` (the song owns it from then on); with
    // `destroyOld` the track it replaces is destroyed. -1 for no track or a
    // slot out of range, else 0.
    int PlaceTrack(CTrk* track, int slot, int destroyOld);
    // Takes the slot's track out without destroying it: the caller owns it.
    CTrk* TakeTrack(int slot);
    void ClearSlot(int slot);
    int IsMixEmpty() const;
    bool IsSlotEmpty(int slot) const;
    // A new track built from what the slot plays; null for an empty slot.
    std::unique_ptr<CTrk> AssembleTrack(int slot) const;
    // 1 written; 0 after the error was shown.
    int SaveTrackFile(int slot, const std::string& path);
    void ResetPlayers();
    void CaptureScene(CScene& r) const;
    void StoreScene(CScene& r) const;
    void ApplyScene(const CScene& r, int stopOthers);
    // Makes `slot` the current track and its track the one the knobs act on;
    // kNoTrack chooses no slot, and the knobs act on the extra track. With
    // Show::yes the panel shows the track.
    void SelectTrack(int slot, Show show = Show::yes);
    // The extra track: the song owns it; null puts the empty default back.
    void SetExtraTrack(CTrk* track);
    // Who takes the slot tracks the song lets go of (null: they are destroyed).
    void SetTrackKeeper(CTrackKeeper* k) { trackKeeper = k; }
    bool KeepsTracks() const { return trackKeeper != nullptr; }
    // A track the song no longer holds in a slot goes to the keeper, or is destroyed.
    void DisposeTrack(CTrk* track);

    // ---- clock and tempo ----
    uint32_t Position();
    // Makes the song's start lie `elapsedMs` before now.
    void StartAt(double elapsedMs);
    void SeekTo(uint32_t p);
    void SetTempo(float t, int showOnPanel);
    // The tempo SetTempo takes for `t`: within kTempoLow to kTempoHigh.
    static float LimitedTempo(float t);
    void TempoUp(float n);
    void TempoDown(float n);
    uint32_t Now();

    // ---- knob setters on knobTrack ----
    void SetPan(int p, Show show);
    void PanRight();
    void PanLeft();
    void SetVolume(int v, Show show);
    void VolumeUp(int n);
    void VolumeDown(int n);
    void SetPitch(int h, Show show);
    void PitchUp(int n);
    void PitchDown(int n);

    // ---- playback ----
    // The transport bits for the next start: play the recorded performance
    // along; record a new one (the bits of both); neither.
    void ArmPlayback() { transport |= kPlayPerformance; }
    void ArmRecording() { transport |= kPlayPerformance | kRecordPerformance; }
    void ClearTransport() { transport = 0; }
    // Empties the recorded performance and the effect pad's recording.
    void ClearPerformance();
    // Playback ends on the spot, without the stop's ring-out or redraw (the
    // caller has cut the voices).
    void Halt() { playing = 0; }
    // 0 queued; -1 when 21 commands already wait (the command is dropped).
    int QueueLive(uint32_t command, uint32_t phase);
    void Start(uint32_t command);
    void StartPlayback(uint32_t command, uint32_t from);
    // The exports start the song through CSongRenderScope, which also puts
    // it into render mode and out again.
    void PrepareRender(uint32_t command, uint32_t from);
    // The idle step: the ring-out of the last stop, then, while playing,
    // the live commands, a tick and the display.
    void Update();
    // After a stop the voices ring out from the following updates and the
    // output closes when they end; a start cancels the pending close.
    bool RingingOut() const { return ringingOut != 0; }
    // Ends a pending ring-out now and closes the output.
    void EndRingOut();
    void Tick(uint32_t p);
    // One pass of a tick: the live state recorded, the slots' messages sent.
    void TickPass(uint32_t p);
    // Applies one live command at `pos` (Update does this for the queue).
    void LiveCommand(uint32_t command, uint32_t phase, uint32_t pos);
    void SeekAll(uint32_t p);
    void RefreshDisplay();
    // Draws every pad light from the tracks' state words, also while stopped
    // (after a mix is loaded, say).
    void ShowPadLights();
    // Hands a buffer of messages generated for `track` at `p` to the voices.
    void Dispatch(const uint8_t* buffer, uint32_t length, uint32_t p, CTrk* track);

    // ---- CPerformanceTarget and CSessionSource ----
    uint16_t TrackStateWord(int track) const override;
    void StartTrack(int track) override;
    void StopTrack(int track) override;
    void KeyDown(int track) override;
    void KeyUp(int track) override;
    void Lock(int track) override;
    void Unlock(int track) override;
    void BreakOn(int track) override;
    void BreakOff(int track) override;
    void PitchEffectOn(int track, bool evenAtPitchZero) override;
    void PitchEffectOff(int track) override;
    void SetTempo(double bpm) override;
    void RequestStop(uint32_t p) override;
    void SetCurrentTrack(int track) override;
    void SetPan(int track, int pan) override;
    void SetVolume(int track, int volume) override;
    void SetPitch(int track, int pitch) override;
    bool ShowsPlayedTrack() const override;
    void ShowPlayedTrack(int track) override;
    float Tempo() const override { return tempo; }
    int TrackPan(int track) const override;
    int TrackVolume(int track) const override;
    int TrackPitch(int track) const override;
    bool StopRequested() const override { return stopRequested != 0; }

    // ---- sequencer fields ----
    float tempo = 120.0f;
    float mixTempo = 120.0f;
    int32_t tempoSet = 0;
    int32_t keySet = 0;
    float headroom = 0.0f;
    uint32_t ticksPerBeat = CTrack::kTicksPerBeat;
    uint16_t beatsPerBar = 4;
    uint16_t songBars = 0;
    uint16_t key = 0;
    float ticksPerMs = 0.0f;
    uint32_t rate256 = 1;
    uint32_t startTime = 0;
    double startFraction = 0.0;  // the part of a millisecond past startTime
    uint32_t position = 0;
    int32_t playing = 0;
    int32_t ringingOut = 0;
    // Set while the song itself fills the queue block by block (and through
    // an update's live commands and tick): a fill asked for meanwhile is left
    // to it.
    int32_t filling = 0;
    uint32_t ringOutBegun = 0;
    int32_t waitingForPad = 0;
    uint16_t transport = 0;
    uint32_t startFrom = 0;
    uint16_t currentTrack = kNoTrack;
    int32_t stopRequested = 0;
    int32_t rendering = 0;
    uint32_t stopAtTick = 0;
    int32_t stopAtTickOn = 0;
    uint32_t fadeStart = 0;
    uint32_t fadeEnd = 0;
    int32_t fadeOn = 0;
    int32_t breakHeld = 0;
    int32_t breakLatched = 0;
    int32_t fxHeld = 0;
    int32_t fxLatched = 0;
    int32_t bankHeld = 0;
    int32_t bankLatched = 0;
    int32_t lockHeld = 0;
    int32_t breakHeldAgain = 0;
    int32_t padMarker = 0;
    int32_t padStarted = 0;
    struct LiveEntry {
        uint32_t command = kCmdNone;
        uint32_t phase = 0;
    };
    std::array<LiveEntry, kLiveQueueSize> liveQueue{};
    uint16_t liveCount = 0;
    uint8_t noteTable[kSlots][kKeys];
    int32_t notePlayed = 0;
    int32_t midiExportOn = 0;
    uint32_t tickCount = 0;
    int32_t modified = 0;
    int32_t songUntouched = 1;
    int32_t tracksInSongPool = 0;
    uint16_t mixVersion = kMixVersion;
    // Sample lengths are counted for 16-bit data.
    uint8_t samples16 = 1;
    CSongPrefs songPrefs;
    // The program's preferences: cut the voices when playback ends.
    int32_t cutOnStop = 0;
    // Mix size in megabytes above which placing a track warns once; the shell
    // sets it from the memory it measured.
    uint32_t trackDataWarnMB = 0xFFFF;
    int32_t bigMixWarned = 0;
    CSongSettings songSettings;
    std::string mixTitle;
    std::string mixLabel = "unnamed";
    std::string songFolder;
    void* mainWindow = nullptr;
    CSongScreen* screen = nullptr;
    CSynth* synth = nullptr;
    CSongVoices* voices;
    CSongClock* clock;
    CAudioOutput* output = nullptr;
    CSongEffects* effects = nullptr;
    CSongMidiExport* midiExport = nullptr;
    uint32_t lastBeat = 0;
    uint32_t lastBar = 0;
    CTrk* knobTrack = nullptr;
    uint32_t panelPending = kNoPanel;
    uint32_t panelChangeTime = 0;
    uint32_t meterCount = 0;

    // ---- slots ----
    std::array<CTrk*, kSlots> slotTrack{};
    std::array<CTrk*, kSlots> emptyTrack{};
    std::array<CDirectionTrack*, kSlots> slotDirection{};
    std::array<CTrack*, kSlots> slotPlayer{};
    std::array<CTrack, kSlots> scratchPlayer;
    std::vector<CSample*> mixSamples;
    CDirectionTrack timingTrack;
    CTrk* extraTrack = nullptr;
    CTrk* emptyExtraTrack = nullptr;
    CScene breakRestore;
    std::array<CScene, kScenes> scenes;
    CScene liveScene;

    // ---- performance ----
    CSessionList sessionList;
    CSessionState currentState;
    CSessionState previousState;

  private:
    bool ValidSlot(int slot) const { return slot >= 0 && slot < kSlots; }
    bool SlotLoaded(int slot) const;
    CTrk* TrackOf(int slot) const { return ValidSlot(slot) ? slotTrack[slot] : nullptr; }
    int SlotOf(const CTrk* track) const;
    std::array<uint16_t, kSlots> StateWords() const;
    CScene::Modifiers ModifierFlags() const;
    void CaptureLive() { CaptureScene(liveScene); }
    void RemoveSamples(const CTrk* track);
    void AddSamples(const CTrk* track);
    static CTrk* MakeEmptyTrack();
    void DestroyTrack(CTrk* track);

    void Fill();
    void FillMax();
    void FillTicking(bool most);
    bool Ticking() const;
    void StartClock();
    void StartClockForPad();
    void StopNow();
    // One step of the ring-out; closes the output when it is over.
    void ContinueRingOut();
    void ReleaseSoundingNotes();
    void DispatchExport(const uint8_t* bytes, uint32_t length, uint32_t p);

    // Pan, volume and pitch of one track, with the messages the MIDI export needs.
    void ApplyPan(CTrk* track, int p, Show show);
    void ApplyVolume(CTrk* track, int v, Show show);
    void ApplyPitch(CTrk* track, int h, Show show);

    // Live commands by group.
    void LivePad(int pad, uint32_t phase);
    void LiveLock(uint32_t phase);
    void LiveBreak(uint32_t phase);
    void LiveFx(uint32_t phase);
    void LiveBank(uint32_t phase);
    void SwapBanks();
    void AllTracks(void (CSong::*op)(int));
    void PitchEffectOnAll();

    CSynthVoices synthVoices;
    CTrackKeeper* trackKeeper = nullptr;
};

// The pitch bend value of a pitch of `h` semitones (-24 to 24).
uint16_t PitchBendValue(int h);

}  // namespace korvan
