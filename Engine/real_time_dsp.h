// One real-time effect unit: which algorithm a slot of the mixer's effect
// chain runs, its six parameters and how each parameter follows the mouse.
// The sound itself is made inside the mixer; a unit only holds settings and
// sends them. Also here: the seam through which every effect setting reaches
// the mixer, the screen size the X/Y mapping divides by, and the processor
// test behind the effects' availability. User-interface thread only.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/serial_object.h"

namespace korvan {

class CArchive;

// The mixer calls the effect classes make. The default forwards to the mixer
// component; tests install their own to see what is sent and in which order.
class CFxMixerCalls {
  public:
    virtual ~CFxMixerCalls() = default;
    virtual void SetRealTimeDSP(int slot, int algorithm, const float values[6]);
    virtual void SetFXGain(float gain);
    virtual void SetFXMix(float mix);
    virtual void SetProcessingGeometry(int geometry);
    virtual void SetDSPOn();
    virtual void SetDSPOff();
    virtual int InitPreset(int preset);
    virtual void SetPreset(int preset);
};

// The calls in use.
CFxMixerCalls& FxMixer();
// Installs `calls` (null: the mixer component again); returns the previous
// one installed (null when it was the mixer component).
CFxMixerCalls* SetFxMixer(CFxMixerCalls* calls);

// Screen size in pixels that units take at construction (640 x 480 unless
// the shell says otherwise). Zero sizes are refused.
void SetFxScreenSize(uint16_t width, uint16_t height);
uint16_t FxScreenWidth();
uint16_t FxScreenHeight();

// True when the processor reports the streaming SIMD extensions
// (identification function 1, EDX bit 25); false where it cannot tell.
bool ProcessorHasStreamingSimd();

class CRealTimeDSP : public CObject {
    KORVAN_DECLARE_SERIAL(CRealTimeDSP)

  public:
    static constexpr int paramCount = 6;
    static constexpr int algorithmCount = 8;
    static constexpr uint16_t currentVersion = 1;

    // paramAxis values.
    static constexpr int16_t axisOff = 0;
    static constexpr int16_t axisX = 1;
    static constexpr int16_t axisY = 2;
    // paramUnit value of a parameter whose value is the length of a sixteenth.
    static constexpr int16_t unitSixteenths = 8;

    // Algorithm codes the mixer understands.
    enum Code : uint16_t {
        codeUndefined = 0,
        codeFlange = 3,
        codeDigitalDelay = 4,
        codeReverb = 5,
        codeLowPass = 11,
        codeHighPass = 12,
        codeBandPass = 13,
        codeDistortion = 17,
    };

    // Algorithm "Undefined", every parameter "Unused", screen size of now.
    CRealTimeDSP();

    // Stores the unit's own record (no class tag). Loading raises the
    // archive's errors as they come; the fields read before stay.
    void Serialize(CArchive& ar) override;
    bool AssertValid() const override;
    void Dump(std::ostream& out) const override;

    // The list index to algorithm code mapping, both ways; anything outside
    // the list is index 0, code 0.
    static int CodeOfIndex(int index);
    static int IndexOfCode(int code);
    static const char* AlgorithmName(int index);

    // Stores the code and resets all six parameters to its defaults; a code
    // outside the list gets the "Undefined" defaults.
    void SetAlgorithm(int code);
    void SetAlgorithmByIndex(int index);
    int AlgorithmIndex() const;

    // Out-of-range parameter numbers are ignored.
    void SetAxis(int i, int axis, float min, float max);
    void SetValue(int i, float v);
    // Tempo-bound parameters take the length of a sixteenth at `bpm`.
    void SetTempo(float bpm);
    // Parameters on an axis take the mouse position within their range.
    void FollowMouse(uint16_t x, uint16_t y);
    // The values the mouse moved go back to what they were set to: a pad's
    // moves are the performance's, so every take and every replay starts
    // from the same values, and a mix stores those.
    // True when something had moved.
    bool ReturnToRest();
    // The algorithm and the six values go to mixer slot `slot`.
    void Send(int slot) const;

    // Display name of parameter i ("" past the stored names).
    const std::string& ParameterName(int i) const;

    uint16_t screenWidth;
    uint16_t screenHeight;
    float paramSpan[paramCount];
    float unitTempo = 120.0f;
    float sixteenthSeconds = 0.125f;
    // Kept as stored, so a file with other counts round-trips.
    std::vector<std::string> algorithmNames;
    std::vector<std::string> parameterNames;
    float paramValue[paramCount];
    int16_t paramAxis[paramCount];
    float paramMin[paramCount];
    float paramMax[paramCount];
    int16_t paramUnit[paramCount];
    int16_t paramId[paramCount];  // stored only
    uint16_t algorithmCode = codeUndefined;

  private:
    // Parameters FollowMouse has moved since their value was set, and the
    // values they had then.
    uint8_t movedMask = 0;
    float restValue[paramCount] = {};

  protected:
    void RecomputeSpans();
    // The value parameter i holds when the mouse has not moved it.
    float RestValue(int i) const { return (movedMask >> i) & 1 ? restValue[i] : paramValue[i]; }
    void DumpFields(std::ostream& out) const;
};

}  // namespace korvan
