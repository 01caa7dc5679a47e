// One complete real-time effect setting: five effect units, the way the
// mixer's slots are connected, the effect send gain and dry/wet mix, and the
// switches that engage the chain and let the mouse drive it. A preset slot
// holds one; an .rfx file stores one. User-interface thread only.
#pragma once

#include <cstdint>
#include <ostream>

#include "Engine/real_time_dsp.h"

namespace korvan {

// What the effect pad's display and the screen are told when the effects
// change without the user's hand on the pad (a replayed recording). The live
// effects panel implements it; null means nothing is shown.
class CFxPadDisplay {
  public:
    virtual ~CFxPadDisplay() = default;
    // True while an export renders offline: the panel is left alone then.
    virtual bool OfflineRender() const = 0;
    virtual void SetPosition(uint16_t x, uint16_t y) = 0;
    virtual void SetEngaged(bool engaged) = 0;
    virtual void SetReplaying(bool replaying) = 0;
    // The screen lights effect slot `slot` and selects that preset (through
    // the presets' SelectPreset, as its slot buttons do).
    virtual void SelectEffectSlot(int slot) = 0;
};

CFxPadDisplay* FxPadDisplay();
// Returns the previous display.
CFxPadDisplay* SetFxPadDisplay(CFxPadDisplay* display);

class CRealTimeDSPMaster : public CRealTimeDSP {
    KORVAN_DECLARE_SERIAL(CRealTimeDSPMaster)

  public:
    static constexpr int unitCount = 5;
    static constexpr int geometryCount = 6;
    static constexpr uint16_t currentMasterVersion = 2;
    // Pad events: a position packs x and y; a switch state has this as `a`.
    static constexpr uint32_t switchEvent = 0xFFFFFFFF;
    static constexpr uint32_t dspOnBit = 1;
    static constexpr uint32_t xyActiveBit = 2;

    // Everything off, geometry 0, all units "Undefined", tempo 120.
    CRealTimeDSPMaster();

    // The master's own unit record, its version 2, the geometry and the five
    // unit records. Loading stops quietly at the end of the data or at a
    // version it does not know, keeping what was read; other archive errors
    // pass on.
    void Serialize(CArchive& ar) override;
    bool AssertValid() const override;
    void Dump(std::ostream& out) const override;

    // The last load stopped at the end of the data or at an unknown version.
    bool StoppedEarly() const { return stoppedEarly_; }

    // Label of geometry g as the parameter editor shows it ("" outside 0 to 5).
    static const char* GeometryLabel(int g);

    // Send gain (parameter 0), then dry/wet mix (parameter 1).
    void SendMaster() const;
    void SetGeometry(int g);
    void SendGeometry() const;
    void DspOn();
    void DspOff();
    void XYOn() { xyActive = 1; }
    void XYOff() { xyActive = 0; }
    void SetTempo(float bpm);
    // Every unit's tempo-bound values recomputed at `masterTempo`.
    void RefreshTempo();
    // The switch, geometry, master controls and the five units, then the
    // tempo refresh.
    void SendAll();
    // The mouse sweeps every unit and the master controls, only while the
    // chain is engaged and the X/Y control is on.
    void Track(uint16_t x, uint16_t y);
    void TrackWithTempo(uint16_t x, uint16_t y);
    // The master controls and every unit back to the values the mouse had
    // not moved; nothing is sent. True when something had moved.
    bool ReturnPadToRest();
    // One recorded pad event: a position, or (a = switchEvent) switch states.
    void PadEvent(uint32_t a, uint32_t b);
    // Master controls back to their defaults, geometry 0, chain and X/Y off;
    // the units stay.
    void ResetMaster();

    int16_t geometry = 0;
    int32_t xyActive = 0;
    int32_t dspOn = 0;
    CRealTimeDSP units[unitCount];
    float masterTempo = 120.0f;

  private:
    void SetMasterDefaults();

    bool stoppedEarly_ = false;
};

}  // namespace korvan
