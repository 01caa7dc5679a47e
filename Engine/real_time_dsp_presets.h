// The twelve real-time effect presets the mixing page offers as effect slots,
// the current one, and the recording and replay of what the user does with
// the effect pad. One process-wide object, there before start-up; a mix file
// stores it whole, the recording included. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/real_time_dsp_master.h"

namespace korvan {

// The millisecond clock that effect recording and replay read.
class CFxClock {
  public:
    virtual ~CFxClock() = default;
    // Milliseconds on a free-running 32-bit counter; it may wrap.
    virtual uint32_t NowMs() = 0;
    // The same clock with its fraction of a millisecond, not wrapping.
    virtual double NowMsExact() { return NowMs(); }
};

// The process's monotonic clock.
CFxClock& SystemFxClock();

// Reads one .rfx file into `master` (its stored form, nothing around it).
// False when the file cannot be opened or read; the fields read before a
// failure stay. Shows nothing.
bool ReadPresetFile(const std::string& path, CRealTimeDSPMaster& master);

// The file name of preset slot n (1 to 12): the registry's "Effects" value
// "Slot #n", or "Preset<n>.rfx" when that is missing or would name a file
// outside the Effects folder.
std::string PresetFileName(int n);

class CRealTimeDSPPresets : public CObject {
    KORVAN_DECLARE_SERIAL(CRealTimeDSPPresets)

  public:
    static constexpr int slotCount = 12;
    static constexpr uint16_t currentVersion = 1;
    // A recording is triples: time in milliseconds since the start, a, b.
    static constexpr size_t tripleSize = 3;

    CRealTimeDSPPresets() = default;
    ~CRealTimeDSPPresets() override = default;
    CRealTimeDSPPresets(const CRealTimeDSPPresets&) = delete;
    CRealTimeDSPPresets& operator=(const CRealTimeDSPPresets&) = delete;

    // Version, current preset, the presets as tagged objects, the recording.
    // Loading replaces the presets; when the stored fields are damaged, the
    // preset files are read in after whatever was read.
    void Serialize(CArchive& ar) override;
    bool AssertValid() const override;
    void Dump(std::ostream& out) const override;

    // Where Effects/ lies; empty means the program folder (ProgDir()).
    void SetProgramFolder(const std::string& folder) { programFolder = folder; }
    std::string EffectsFolder() const;
    // Null: the system clock.
    void SetClock(CFxClock* clock) { clock_ = clock; }

    // Reads the twelve preset files and selects preset 0. 1 when every file
    // was read, else 0 (the caller tells the user).
    int LoadAllPresets();
    void SelectPreset(int i);
    void InitAllPresets();
    void SendCurrent();
    void SetTempo(float bpm);
    void SwitchDsp(bool on);
    void SwitchXY(bool on);
    void PadMove(uint16_t x, uint16_t y);

    void StartFxRecording();
    void StartFxReplay();
    void ReplayNow();
    // Applies every recorded triple due at `t` milliseconds after the start.
    void ReplayUntil(uint32_t t);
    void RecordMove(uint16_t x, uint16_t y);
    void RecordState();
    void ClearFxEvents() { fxEvents.clear(); }
    void ClearPresets();

    int32_t fxRecording = 0;
    int32_t fxReplaying = 0;
    std::vector<uint32_t> fxEvents;
    uint32_t fxStartTime = 0;
    uint32_t replayIndex = 0;
    int32_t presetCount = 0;
    int32_t currentPreset = -1;
    std::vector<std::unique_ptr<CRealTimeDSPMaster>> presetList;
    CRealTimeDSPMaster* currentMaster = nullptr;
    std::vector<int32_t> initResults;  // kept, not used further
    int32_t initTotal = 0;
    // Display name of each slot: the file name up to its last ".".
    std::array<std::string, slotCount> presetNames;

  private:
    CFxClock& Clock();
    // `fxStartTime` now, and the fraction of a millisecond past it.
    void StartTimes();
    // Milliseconds since the recording or replay started.
    uint32_t Elapsed();
    // Every preset's pad values back at rest; the current one sent again if
    // it had moved.
    void ReturnPadsToRest();
    void ApplyTriple(uint32_t a, uint32_t b);

    double fxStartFraction = 0.0;
    // The song's tempo as last given; a preset switched to takes it.
    float tempo_ = 0.0f;

    std::string programFolder;
    CFxClock* clock_ = nullptr;
};

// The process-wide presets.
CRealTimeDSPPresets& FxPresets();

}  // namespace korvan
