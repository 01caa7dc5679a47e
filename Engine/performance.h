// The performance settings: the audio driver and device, the fill latencies,
// the mixer's voices, rate and MMX path, the screen animations, how pictures
// are held and the silence-trimming values. A `.pfm` file stores one of these
// as its top-level object; the values in force are the process settings,
// which an object is applied to or captured from.
#pragma once

#include <cstdint>
#include <ostream>

#include "Engine/serial_object.h"

namespace korvan {

struct CProcessSettings;

class CPerformance : public CObject {
    KORVAN_DECLARE_SERIAL(CPerformance)

  public:
    // The layout this program writes; every older one is read.
    static constexpr uint16_t kCurrentVersion = 4;
    // Bytes of the stored form at the current version.
    static constexpr uint32_t kStoredBytes = 83;

    // Version 4, driver 0, device 0 and the High Performance values.
    CPerformance();

    // The three ready-made sets; the driver and device stay as they are.
    void SetHigh();
    void SetMedium();
    void SetLow();

    // Copies every field to the values in force (latencies cut to 16 bits).
    void Apply(CProcessSettings& settings) const;
    void Apply() const;
    // Takes every field from the values in force.
    void Capture(const CProcessSettings& settings);
    void Capture();
    // Every field but the version.
    void CopyFrom(const CPerformance& other);

    // Writes the current layout. Reading takes the fields a file's version
    // carries and leaves the others as they were; a truncated file raises an
    // end-of-file archive error with the fields read so far kept.
    void Serialize(CArchive& ar) override;
    void Dump(std::ostream& out) const override;

    uint16_t perfVersion = kCurrentVersion;
    int32_t latencyFill = 0;
    int32_t latencyNormal = 0;
    int32_t latencyMax = 0;
    uint8_t maxVoices = 0;
    int32_t showBarBeat = 0;
    int32_t showMeters = 0;
    int32_t showTurntableLights = 0;
    int32_t showPanelGraphics = 0;
    int32_t fastPanelUpdates = 0;
    int32_t mixOnGraphics = 0;
    int32_t panelOnPlayback = 0;
    int32_t mmxEnabled = 0;
    int32_t use44k = 0;
    int32_t useVideoRam = 0;
    int32_t lockAllGraphics = 0;
    double silenceLevel = 0;
    double silenceTime = 0;
    int32_t preloadGraphics = 0;
    int16_t audioDriver = 0;
    int16_t audioDevice = 0;

  private:
    // Loads one column of the ready-made sets.
    void SetColumn(int32_t latencyMaxValue, int32_t fastPanel, int32_t rate44k);
};

}  // namespace korvan
