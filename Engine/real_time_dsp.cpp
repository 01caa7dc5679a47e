/*
 * Keeps the settings of an effect unit and passes them to the mixer through a replaceable call
 * object. SetAlgorithm fills the six parameters from a table of defaults; SetValue, SetAxis,
 * SetTempo and FollowMouse then change fields only, and nothing reaches the mixer until Send.
 * FollowMouse puts a set value aside before first moving it and marks it in movedMask, and
 * ReturnToRest and Serialize work from that saved value. paramSpan is derived, so code that
 * changes a minimum or maximum has to call RecomputeSpans.
 */
#include "Engine/real_time_dsp.h"

#include <algorithm>
#include <iterator>

#include "Engine/archive.h"
#include "platform/mixer.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace korvan {

// ---- mixer seam ----

void CFxMixerCalls::SetRealTimeDSP(int slot, int algorithm, const float v[6]) {
    MixerSetRealTimeDSP(slot, algorithm, v[0], v[1], v[2], v[3], v[4], v[5]);
}
void CFxMixerCalls::SetFXGain(float gain) {
    MixerSetFXGain(gain);
}
void CFxMixerCalls::SetFXMix(float mix) {
    MixerSetFXMix(mix);
}
void CFxMixerCalls::SetProcessingGeometry(int geometry) {
    MixerSetProcessingGeometry(geometry);
}
void CFxMixerCalls::SetDSPOn() {
    MixerSetDSPOn();
}
void CFxMixerCalls::SetDSPOff() {
    MixerSetDSPOff();
}
int CFxMixerCalls::InitPreset(int preset) {
    return MixerInitPreset(preset);
}
void CFxMixerCalls::SetPreset(int preset) {
    MixerSetPreset(preset);
}

namespace {

CFxMixerCalls& ComponentCalls() {
    static CFxMixerCalls calls;
    return calls;
}
CFxMixerCalls* installedCalls = nullptr;

uint16_t screenWidthNow = 640;
uint16_t screenHeightNow = 480;

}  // namespace

// The choice is made on each call, so a newly installed object also serves units built earlier.
CFxMixerCalls& FxMixer() {
    return installedCalls ? *installedCalls : ComponentCalls();
}

CFxMixerCalls* SetFxMixer(CFxMixerCalls* calls) {
    CFxMixerCalls* previous = installedCalls;
    installedCalls = calls;
    return previous;
}

void SetFxScreenSize(uint16_t width, uint16_t height) {
    // One zero refuses the whole pair, which keeps a zero divisor out of FollowMouse. Units
    // already built keep the size they took.
    if (width == 0 || height == 0) return;
    screenWidthNow = width;
    screenHeightNow = height;
}
uint16_t FxScreenWidth() {
    return screenWidthNow;
}
uint16_t FxScreenHeight() {
    return screenHeightNow;
}

bool ProcessorHasStreamingSimd() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid refuses a function the processor does not have.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx >> 25) & 1u;
#else
    return false;
#endif
}

// ---- the unit ----

KORVAN_IMPLEMENT_SERIAL(CRealTimeDSP, CObject, 1)

namespace {

struct AlgorithmEntry {
    const char* name;
    uint16_t code;
};

// The row number is the list index, so inserting or reordering rows changes what a given index
// means. Row 0 must stay the undefined entry, because the lookups below fall back to it.
constexpr AlgorithmEntry kAlgorithms[CRealTimeDSP::algorithmCount] = {
    {"Undefined", CRealTimeDSP::codeUndefined},
    {"Low Pass Filter", CRealTimeDSP::codeLowPass},
    {"Band Pass Filter", CRealTimeDSP::codeBandPass},
    {"High Pass Filter", CRealTimeDSP::codeHighPass},
    {"Flange", CRealTimeDSP::codeFlange},
    {"Distortion", CRealTimeDSP::codeDistortion},
    {"Digital Delay", CRealTimeDSP::codeDigitalDelay},
    {"Reverb", CRealTimeDSP::codeReverb},
};

constexpr const char* kUnused = "Unused";

// One parameter that an algorithm names; the others keep the untouched defaults.
struct ParamDefault {
    int index;
    const char* name;
    float min;
    float max;
    float value;
    int16_t id;
    int16_t unit = 0;
};

struct CodeDefaults {
    uint16_t code;
    std::vector<ParamDefault> params;
};

// Parameters are placed by their index, so an entry may leave gaps: the digital delay fills 0 to 3
// and 5, and parameter 4 keeps the plain range 0 to 1 with value 1. An algorithm without an entry
// keeps that for all six.
const std::vector<CodeDefaults>& DefaultsTable() {
    static const std::vector<CodeDefaults> table = {
        {CRealTimeDSP::codeLowPass,
         {{0, "Frequency", 100.0f, 10000.0f, 1000.0f, 2},
          {1, "Quality", 1.0f, 20.0f, 5.0f, 3},
          {2, "Gain", 0.0f, 2.0f, 1.0f, 1}}},
        {CRealTimeDSP::codeHighPass,
         {{0, "Frequency", 100.0f, 10000.0f, 1000.0f, 2},
          {1, "Quality", 1.0f, 20.0f, 5.0f, 3},
          {2, "Gain", 0.0f, 2.0f, 1.0f, 1}}},
        {CRealTimeDSP::codeBandPass,
         {{0, "Frequency", 100.0f, 10000.0f, 1000.0f, 2},
          {1, "Quality", 1.0f, 20.0f, 5.0f, 3},
          {2, "Gain", 0.0f, 2.0f, 1.0f, 1}}},
        {CRealTimeDSP::codeFlange,
         {{0, "Delay Time", 0.0001f, 0.1f, 0.002f, 10},
          {1, "Depth", 0.0f, 1.0f, 0.5f, 11},
          {2, "LFO Speed", 0.0f, 5.0f, 0.25f, 12},
          {3, "Feedback", 0.0f, 1.0f, 0.5f, 13}}},
        {CRealTimeDSP::codeDistortion,
         {{0, "Overdrive", 0.0f, 20.0f, 3.0f, 20},
          {1, "Gain", 0.01f, 1.0f, 0.25f, 21},
          {2, kUnused, 0.0f, 1.0f, 0.0f, 0}}},
        {CRealTimeDSP::codeDigitalDelay,
         {{0, "Delay Time", 0.01f, 0.2f, 0.05f, 30},
          {1, "Feedback", 0.0f, 1.0f, 0.5f, 31},
          {2, "Gain", 0.0f, 1.0f, 0.5f, 0},
          // A switch: 0 the delay time is in seconds, 1 in sixteenths.
          {3, "0(msec); 1(16ths)", 0.0f, 1.0f, 0.0f, 0},
          // Carries the length of a sixteenth to the mixer.
          {5, kUnused, 0.0f, 1.0f, 1.0f, 0, CRealTimeDSP::unitSixteenths}}},
        {CRealTimeDSP::codeReverb,
         {{0, "Size", 0.001f, 1.0f, 0.015f, 0},
          {1, "Surface", 0.0f, 1.0f, 0.25f, 0},
          {2, "Mix", 0.0f, 1.0f, 0.5f, 0},
          {3, "Cutoff Freq.", 100.0f, 20000.0f, 20000.0f, 0},
          {4, "Diffusion", 0.0f, 1.0f, 0.5f, 0},
          {5, "Gate", 0.0f, 3.0f, 1.0f, 44}}},
    };
    return table;
}

const std::string kNoName;

}  // namespace

CRealTimeDSP::CRealTimeDSP() : screenWidth(FxScreenWidth()), screenHeight(FxScreenHeight()) {
    for (const auto& entry : kAlgorithms) algorithmNames.emplace_back(entry.name);
    SetAlgorithm(codeUndefined);
}

int CRealTimeDSP::CodeOfIndex(int index) {
    if (index < 0 || index >= algorithmCount) return codeUndefined;
    return kAlgorithms[index].code;
}

int CRealTimeDSP::IndexOfCode(int code) {
    for (int i = 0; i < algorithmCount; ++i)
        if (kAlgorithms[i].code == code) return i;
    return 0;
}

const char* CRealTimeDSP::AlgorithmName(int index) {
    return kAlgorithms[(index < 0 || index >= algorithmCount) ? 0 : index].name;
}

void CRealTimeDSP::SetAlgorithm(int code) {
    algorithmCode = static_cast<uint16_t>(code);
    // Values put aside belong to the old algorithm; with a bit left set, ReturnToRest would write
    // one over the new default.
    movedMask = 0;
    parameterNames.assign(paramCount, kUnused);
    for (int i = 0; i < paramCount; ++i) {
        paramValue[i] = 1.0f;
        paramAxis[i] = axisOff;
        paramMin[i] = 0.0f;
        paramMax[i] = 1.0f;
        paramUnit[i] = 0;
        paramId[i] = 0;
    }
    for (const auto& entry : DefaultsTable()) {
        if (entry.code != algorithmCode) continue;
        for (const auto& p : entry.params) {
            parameterNames[p.index] = p.name;
            paramMin[p.index] = p.min;
            paramMax[p.index] = p.max;
            // A tempo-bound parameter ignores the table's value and takes the current sixteenth,
            // 0.125 s at the initial 120 BPM.
            paramValue[p.index] = p.unit == unitSixteenths ? sixteenthSeconds : p.value;
            paramId[p.index] = p.id;
            paramUnit[p.index] = p.unit;
        }
    }
    RecomputeSpans();
}

void CRealTimeDSP::SetAlgorithmByIndex(int index) {
    SetAlgorithm(CodeOfIndex(index));
}

int CRealTimeDSP::AlgorithmIndex() const {
    return IndexOfCode(algorithmCode);
}

// The value itself stays put until the next FollowMouse. A min above max reverses the direction:
// from 1 to 0 the span is -1, and a quarter of the way along X gives 0.75.
void CRealTimeDSP::SetAxis(int i, int axis, float min, float max) {
    if (i < 0 || i >= paramCount) return;
    paramAxis[i] = static_cast<int16_t>(axis);
    paramMin[i] = min;
    paramMax[i] = max;
    RecomputeSpans();
}

void CRealTimeDSP::SetValue(int i, float v) {
    if (i < 0 || i >= paramCount) return;
    paramValue[i] = v;
    // Clearing the bit makes the new value the rest value; otherwise ReturnToRest would bring back
    // the one put aside earlier.
    movedMask = static_cast<uint8_t>(movedMask & ~(1u << i));
}

void CRealTimeDSP::SetTempo(float bpm) {
    if (bpm != unitTempo) {
        unitTempo = bpm;
        // A beat lasts 60 / bpm seconds and a sixteenth is a quarter of it, so 120 BPM gives 15 /
        // 120 = 0.125 s.
        sixteenthSeconds = 15.0f / bpm;
    }
    // Runs for an unchanged tempo too, since the mouse or a load may have replaced the value;
    // ReturnToRest relies on this.
    for (int i = 0; i < paramCount; ++i)
        if (paramUnit[i] == unitSixteenths) paramValue[i] = sixteenthSeconds;
}

// The screen maps linearly onto the range, with Y inverted so that the top gives the maximum. For
// 100 to 10000 on a 640 x 480 screen, x 320 gives 100 + 9900 * 0.5 = 5050 and y 120 gives 100 +
// 9900 * 0.75 = 7525. Results are not clamped, so a position beyond the screen size leaves the
// range.
void CRealTimeDSP::FollowMouse(uint16_t x, uint16_t y) {
    const float fx = static_cast<float>(x) / static_cast<float>(screenWidth);
    const float fy = static_cast<float>(y) / static_cast<float>(screenHeight);
    for (int i = 0; i < paramCount; ++i) {
        if (paramAxis[i] != axisX && paramAxis[i] != axisY) continue;
        // Only the first move saves the value; a second save would take one the mouse had already
        // changed.
        if (!((movedMask >> i) & 1)) {
            restValue[i] = paramValue[i];
            movedMask = static_cast<uint8_t>(movedMask | (1u << i));
        }
        if (paramAxis[i] == axisX)
            paramValue[i] = paramMin[i] + paramSpan[i] * fx;
        else
            paramValue[i] = paramMin[i] + paramSpan[i] * (1.0f - fy);
    }
}

bool CRealTimeDSP::ReturnToRest() {
    if (movedMask == 0) return false;
    // RestValue reads movedMask, so the mask may be cleared only after this loop.
    for (int i = 0; i < paramCount; ++i) paramValue[i] = RestValue(i);
    movedMask = 0;
    // A tempo-bound value is the tempo's, moved or not.
    SetTempo(unitTempo);
    return true;
}

void CRealTimeDSP::Send(int slot) const {
    FxMixer().SetRealTimeDSP(slot, algorithmCode, paramValue);
}

const std::string& CRealTimeDSP::ParameterName(int i) const {
    // Bounded by the list and not by paramCount, because a loaded list may be shorter or longer
    // than six.
    if (i < 0 || static_cast<size_t>(i) >= parameterNames.size()) return kNoName;
    return parameterNames[static_cast<size_t>(i)];
}

void CRealTimeDSP::RecomputeSpans() {
    for (int i = 0; i < paramCount; ++i) paramSpan[i] = paramMax[i] - paramMin[i];
}

namespace {

// Reads into a local list and moves it over at the end, so an error part way leaves the old names
// whole.
void IoStringList(CArchive& ar, std::vector<std::string>& list) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<uint32_t>(list.size()));
        for (const auto& s : list) ar.WriteString(s);
        return;
    }
    uint32_t n = ar.ReadCount();
    ar.RequireBytes(n);  // every string takes at least its length byte
    std::vector<std::string> read;
    read.reserve(n);
    for (uint32_t i = 0; i < n; ++i) read.push_back(ar.ReadString());
    list = std::move(read);
}

}  // namespace

// The order of the fields is the record format, shared by reading and writing. Tempo, screen size
// and spans are not stored.
void CRealTimeDSP::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteWord(currentVersion);
    } else {
        if (ar.ReadWord() > currentVersion) throw CArchiveException(CArchiveException::badSchema);
    }
    try {
        IoStringList(ar, algorithmNames);
        IoStringList(ar, parameterNames);
        ar.Io(algorithmCode);
        // Waits until the names and code are in: if those fail, the old values still stand
        // together with their mask. After this, loaded values replace them and no old rest value
        // may come back.
        if (ar.IsLoading()) movedMask = 0;
        for (int i = 0; i < paramCount; ++i) {
            if (ar.IsStoring())
                ar.WriteFloat(RestValue(i));
            else
                ar.Io(paramValue[i]);
            ar.Io(paramAxis[i]);
            ar.Io(paramMin[i]);
            ar.Io(paramMax[i]);
            ar.Io(paramUnit[i]);
            ar.Io(paramId[i]);
        }
    } catch (...) {
        // A partial record keeps the spans true to the ranges read so far.
        RecomputeSpans();
        throw;
    }
    RecomputeSpans();
}

// FollowMouse divides by both sizes.
bool CRealTimeDSP::AssertValid() const {
    return screenWidth != 0 && screenHeight != 0;
}

// Shows paramValue as it stands, which after a mouse move can differ from what Serialize writes.
void CRealTimeDSP::DumpFields(std::ostream& out) const {
    out << " algorithmCode " << algorithmCode << " unitTempo " << unitTempo << "\n";
    for (int i = 0; i < paramCount; ++i) {
        out << "  " << i << " \"" << ParameterName(i) << "\" paramValue " << paramValue[i]
            << " paramAxis " << paramAxis[i] << " paramMin " << paramMin[i] << " paramMax "
            << paramMax[i] << " paramUnit " << paramUnit[i] << " paramId " << paramId[i] << "\n";
    }
}

void CRealTimeDSP::Dump(std::ostream& out) const {
    out << "CRealTimeDSP";
    DumpFields(out);
}

}  // namespace korvan
