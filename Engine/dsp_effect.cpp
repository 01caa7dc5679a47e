#include "Engine/dsp_effect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Engine/archive.h"
#include "Engine/half_step.h"
#include "Engine/sample_processor.h"
#include "Engine/trk.h"
#include "platform/message_box.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CDSPEffect, CObject, 4)

namespace {

// Linear share of one cent, a hundredth of kHalfStep - 1, so that 100 cents come to 0.059463.
constexpr double kCentStep = 0.00059463;
constexpr const char* kNotImplemented = "This Effect Not Implemented.";

// One parameter of a row of the effect-type table.
struct ParamRow {
    // Slot in the parameter arrays of CDSPEffect; it has to stay below kParams, as SetEffectType
    // indexes with it.
    int index;
    const char* description;
    const char* label;
    uint16_t kind;
    uint16_t unit;
    // The rows give the value first and then the range, while the stored form has min, max, value.
    double value, min, max;
};

// One effect type. name and key are copied as they stand, trailing spaces included, into the
// effect and from there into its stored form.
struct TypeRow {
    uint16_t code;
    const char* name;
    const char* key;
    std::vector<ParamRow> params;
};

constexpr uint16_t kNoUnit = CDSPEffect::unitNotTime;

// Built on the first call and constant from then on, so the row pointers from FindRow stay good.
// Defaults and ranges changed here reach an effect at its next SetEffectType; a stored effect
// keeps the numbers it was stored with.
const std::vector<TypeRow>& TypeTable() {
    using E = CDSPEffect;
    static const std::vector<TypeRow> table = {
        {1,
         "Pitch Shift",
         "PitchShift",
         {{0, "Pitch Shift (Half Steps)", "Steps", E::kindWhole, kNoUnit, 0, -24, 24},
          {1, "Fine Pitch Shift (cents)", "Cents", E::kindWhole, kNoUnit, 0, -100, 100},
          {2, "Add Time Correction", "Time", E::kindSwitch, kNoUnit, 1, 0, 1}}},
        {2,
         "Time Scale",
         "TimeScale ",
         {{0, "Scale Factor", "Factor", E::kindReal, kNoUnit, 1.0, 0, 4.0},
          {1, "Quality", "Quality", E::kindQuality, kNoUnit, 0, 0, 2.0}}},
        {3,
         "Flange",
         "Flange",
         {{0, "Flange LFO Sweep Time ", "LFO Time", E::kindWhole, E::unitBeats, 4, 0, 16},
          {1, "Flange Depth (%)", "Depth", E::kindWhole, kNoUnit, 50, 0, 100},
          {2, "Flange Delay (mSec.)", "Delay(ms)", E::kindReal, kNoUnit, 1.2, 0, 10},
          {3, "Flange Feedback (%)", "Feedback", E::kindWhole, kNoUnit, 33, 0, 99},
          {4, "Retrigger sweep on each sample.", "Retrigger", E::kindSwitch, kNoUnit, 0, 0, 1}}},
        {4,
         "Delay",
         "DELAY",
         {{0, "Delay Time ", "Time", E::kindWhole, E::unitSixteenths, 1, 0, 16},
          {1, "16th notes or Triplets", "Triplets", E::kindSwitch, kNoUnit, 0, 0, 1},
          {2, "Fine Tune Delay", "Fine", E::kindWhole, E::unitMilliseconds, 0, -50, 50},
          {3, "Feedback ratio", "FeedBk", E::kindReal, kNoUnit, 0.5, 0, 1}}},
        {5,
         "Reverb",
         "REVERB",
         {{0, "Initial Delay Time", "Delay", E::kindReal, E::unitSeconds, 0.3, 0, 1},
          {1, "Delay Feedback ratio", "FeedBk", E::kindReal, kNoUnit, 0.9, 0, 1},
          {2, "Wet/Dry mix ratio", "Mix", E::kindReal, kNoUnit, 0.5, 0, 1},
          {3, "Low Pass Cutoff Frequency (KHz.)", "Cutoff", E::kindReal, kNoUnit, 10, 0, 20},
          {4, "Quality (reverberation count)", "Quality", E::kindReal, kNoUnit, 0.5, 0.2, 1}}},
        {6,
         "Chorus",
         "Chorus",
         {{0, "Chorus Number of Instruments", "Size", E::kindWhole, kNoUnit, 4, 0, 16},
          {1, "Chorus LFO Sweep Freq. (hz). ", "LFO(hz)", E::kindReal, kNoUnit, 0.1, 0, 2},
          {2, "Amplitude Variation (%)", "Amp(%)", E::kindWhole, kNoUnit, 50, 0, 100},
          {3, "Chorus Delay (mSec.)", "Delay(ms)", E::kindReal, kNoUnit, 10, 0, 100},
          {4, "Chorus Feedback (%)", "Feedback", E::kindWhole, kNoUnit, 7, 0, 99}}},
        {11,
         "LowPass",
         "Low Pass",
         {{0, "Low Pass Cutoff Frequency (KHz.)", "Freq", E::kindReal, kNoUnit, 1, 0, 20},
          {1, "Filter Quality", "Q", E::kindReal, kNoUnit, 1, 0, 10},
          {2, "Gain Ratio", "Gain", E::kindReal, kNoUnit, 1, 0, 2}}},
        {12,
         "HighPass",
         "High Pass ",
         {{0, "High Pass Frequency Cutoff (KHz.)", "Freq", E::kindReal, kNoUnit, 1, 0, 20},
          {1, "Filter Quality", "Q", E::kindReal, kNoUnit, 1, 0, 10},
          {2, "Gain ratio", "Gain", E::kindReal, kNoUnit, 1, 0, 2}}},
        {13,
         "BandPass",
         "Band Pass",
         {{0, "Band Pass Center Frequency (KHz.)", "Freq", E::kindReal, kNoUnit, 1, 0, 20},
          {1, "Filter Quality", "Q", E::kindReal, kNoUnit, 1, 0, 10},
          {2, "Gain ratio", "Gain", E::kindReal, kNoUnit, 1, 0, 2}}},
        {14,
         "Midi Delay",
         "MIDIDELAY",
         {{0, "Delay Time", "Time", E::kindWhole, E::unitSixteenths, 1, 0, 32},
          {1, "16th notes or Triplets", "Triplets", E::kindSwitch, kNoUnit, 0, 0, 1},
          {2, "Fine Tune Delay", "Fine", E::kindWhole, E::unitTicks, 0, -120, 120},
          {3, "Delay Feedback ratio", "FeedBk", E::kindReal, kNoUnit, 0.5, 0, 1},
          {4, "Tail type: CLIP to loop length, extend LONG loop, WRAP around", "Tail",
           E::kindTailType, kNoUnit, 0, 0, 2}}},
        {15,
         "WahWah",
         "WAH WAH",
         {{0, "LFO Frequency", "LFO", E::kindReal, E::unitBeats, 1, 0, 6.3125},
          {1, "Center Frequency (KHz.)", "Freq(KHz)", E::kindReal, kNoUnit, 1, 0, 2},
          {2, "Filter Q", "Q", E::kindReal, kNoUnit, 5, 0, 10},
          {3, "Gain ratio", "Gain", E::kindReal, kNoUnit, 1, 0, 2},
          {4, "LFO Depth (%)", "Depth(%)", E::kindWhole, kNoUnit, 50, 0, 100},
          {5, "ReTrigger on each Sample", "ReTrigger", E::kindSwitch, kNoUnit, 0, 0, 1}}},
        {17,
         "Distortion",
         "Distortion",
         {{0, "Input Drive", "Drive", E::kindReal, kNoUnit, 8, 0, 20},
          {1, "Output Gain", "Gain", E::kindReal, kNoUnit, 0.2, 0, 3}}},
        {18,
         "EnvFollow",
         "EnvFollow ",
         {{0, "Silence Frequency (KHz.)", "Freq(KHz)", E::kindReal, kNoUnit, 0.1, 0, 20},
          {1, "Maximum Frequencty (KHz.)", "Max. Freq.", E::kindReal, kNoUnit, 5, 0, 20},
          {2, "Filter Quality", "Q", E::kindReal, kNoUnit, 5, 0, 10},
          {3, "Gain Ratio", "Gain", E::kindReal, kNoUnit, 1, 0, 2},
          {4, "Filter Type", "Type", E::kindFilterType, kNoUnit, 0, 0, 2}}},
        {19,
         "Auto Pan",
         "Auto Pan",
         {{0, "Pan Speed", "Speed", E::kindWhole, kNoUnit, 10, 0, 127}}},
        {20,
         "Time Scale2",
         "Time Scale2",
         {{0, "Time Scale", "Time", E::kindReal, kNoUnit, 1, 0, 4},
          {1, "Quality", "Quality", E::kindWhole, kNoUnit, 7, 1, 10}}},
        {21,
         "Mid Pass Filter",
         "Mid Pass",
         {{0, "Mid Pass Filter Center Frequency (KHz.)", "Freq (KHz)", E::kindReal, kNoUnit, 1, 0,
           20},
          {1, "Pass Width (Hz.)", "Width (Hz)", E::kindWhole, kNoUnit, 200, 0, 2000},
          {2, "Filter Quality", "Q", E::kindReal, kNoUnit, 1, 0, 10},
          {3, "Gain ratio", "Gain", E::kindReal, kNoUnit, 1, 0, 2}}},
        {22,
         "Midi Chorus",
         "MIDICHORUS",
         {{0, "Max. Delay Time", "Time", E::kindWhole, E::unitTicks, 50, 0, 202},
          {1, "Number of repeats", "Repeats", E::kindWhole, kNoUnit, 2, 1, 10},
          {2, "Velocity Mode (RANDOM, LINEAR FADE or NO CHANGE)", "Vel.Mode", E::kindVelocityMode,
           kNoUnit, 0, 0, 2},
          {3, "Delay Mode: (RANDOM, LINEAR FADE)", "Del.Mode", E::kindDelayMode, kNoUnit, 0, 0, 1},
          {4, "Tail type: CLIP to loop length, extend LONG loop, WRAP around", "Tail",
           E::kindTailType, kNoUnit, 0, 0, 2}}},
        {23,
         "FilterSweep",
         "Filter Sweep",
         {{0, "Start Frequency (KHz.)", "Start(KHz)", E::kindReal, kNoUnit, 2, 0.1, 20},
          {1, "End Frequency (KHz.)", "End(KHz)", E::kindReal, kNoUnit, 0.5, 0.1, 20},
          {2, "Filter Type", "Type", E::kindFilterType, kNoUnit, 0, 0, 2},
          {3, "Filter Quality", "Q", E::kindReal, kNoUnit, 8, 0, 10},
          {4, "Gain ratio", "Gain", E::kindReal, kNoUnit, 1, 0, 2},
          {5, "Retrigger sweep on each sample.", "Retrigger", E::kindSwitch, kNoUnit, 1, 0, 1}}},
    };
    return table;
}

// Searches because codes are not positions: 11 follows 6 in the table, and 17 follows 15. Null
// means the code has no row, as with 0.
const TypeRow* FindRow(uint16_t code) {
    for (const TypeRow& row : TypeTable())
        if (row.code == code) return &row;
    return nullptr;
}

// A parameter value as a whole number, the way the effects read their
// choices and counts; values that are no number count as 0.
int Whole(double v) {
    // NaN has to be sorted out before the clamp, which would let it through to a conversion that
    // is undefined for it.
    if (!std::isfinite(v)) return 0;
    // The limits are those of a 32-bit int and apply before the cast, since converting an
    // out-of-range double is undefined. 2.9 gives 2 and -2.9 gives -2.
    return int(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// A computed delay in ticks, never beyond what a pattern time can hold.
uint32_t DelayTicks(double d) {
    // Infinity counts as no delay here, not as the longest one.
    if (!std::isfinite(d) || d <= 0) return 0;
    // 120.7 gives 120, and 5000000000 gives 4294967295.
    return uint32_t(std::min(std::trunc(d), 4294967295.0));
}

// Tail types 1 and 2 stand for themselves; anything else clips.
int TailType(double v) {
    // Truncation comes first, so 1.7 is tail type 1, while 3 and -1 become 0.
    const int t = Whole(v);
    return t == 1 || t == 2 ? t : 0;
}

// Keeps both directions side by side so that they stay in step: a count, then the strings. When
// loading, the list is replaced after the last string has been read; an exception before that
// leaves it unchanged.
void IoStringList(CArchive& ar, std::vector<std::string>& list) {
    if (ar.IsStoring()) {
        ar.WriteCount(uint32_t(list.size()));
        for (const auto& s : list) ar.WriteString(s);
        return;
    }
    const uint32_t n = ar.ReadCount();
    // Comes before reserve, because n is read from the file and sets the size of the allocation.
    ar.RequireBytes(n);  // every string takes at least its length byte
    std::vector<std::string> read;
    read.reserve(n);
    for (uint32_t i = 0; i < n; ++i) read.push_back(ar.ReadString());
    list = std::move(read);
}

// Same pattern as IoStringList, for objects the list owns; storing only lends them to the archive.
// An entry that is itself an effect leads back into CDSPEffect::Load, which is why that method
// counts its depth.
void IoObjectList(CArchive& ar, std::vector<std::unique_ptr<CObject>>& list) {
    if (ar.IsStoring()) {
        ar.WriteCount(uint32_t(list.size()));
        for (const auto& o : list) ar.WriteObject(o.get());
        return;
    }
    const uint32_t n = ar.ReadCount();
    // n is widened before it is doubled: in 32 bits, 2147483648 * 2 would wrap to 0.
    ar.RequireBytes(uint64_t(n) * 2);  // every tag takes at least a word
    std::vector<std::unique_ptr<CObject>> read;
    read.reserve(n);
    for (uint32_t i = 0; i < n; ++i) read.emplace_back(ar.ReadObject(&CObject::classCObject, true));
    list = std::move(read);
}

}  // namespace

CDSPEffect::CDSPEffect() {
    Clear();
}

CDSPEffect::~CDSPEffect() = default;

// Brings the effect to the blank state that the constructor and SetEffectType start from.
// fxLayoutVersion is left alone.
void CDSPEffect::Clear() {
    fxName.clear();
    fxKey.clear();
    // Exactly kParams slots each, so that SetEffectType can assign by index.
    fxLabels.assign(kParams, std::string());
    fxDescriptions.assign(kParams, std::string());
    fxType = 0;
    for (int i = 0; i < kParams; ++i) {
        // A slot the effect type does not use keeps these values: 0 in a range of 0 to 1, no kind
        // and no time unit.
        fxValue[i] = 0.0;
        fxMin[i] = 0.0;
        fxMax[i] = 1.0;
        fxKind[i] = kindNone;
        fxUnit[i] = unitNotTime;
    }
    // Destroys the objects the lists own.
    for (auto& list : fxLists) list.clear();
}

bool CDSPEffect::IsDefinedType(uint16_t code) {
    return FindRow(code) != nullptr;
}

// Clearing first matters because rows differ in length: going from type 15 with six parameters to
// type 19 with one, slots 1 to 5 must not keep the old names, kinds and values.
void CDSPEffect::SetEffectType(uint16_t code) {
    Clear();
    fxType = code;
    const TypeRow* row = FindRow(code);
    // The code stays in fxType, where Apply later meets it in its default case.
    if (!row) return;
    fxName = row->name;
    fxKey = row->key;
    for (const ParamRow& p : row->params) {
        const auto i = size_t(p.index);
        fxDescriptions[i] = p.description;
        fxLabels[i] = p.label;
        fxKind[i] = p.kind;
        fxUnit[i] = p.unit;
        fxValue[i] = p.value;
        fxMin[i] = p.min;
        fxMax[i] = p.max;
    }
}

// ---- stored form ----

void CDSPEffect::Serialize(CArchive& ar) {
    if (ar.IsStoring())
        Store(ar);
    else
        Load(ar);
}

// Writes the newest layout, also for an effect that was loaded from an older one. The order of the
// writes is the format: Load reads in the same order, and an added field needs a higher
// kLayoutVersion here and a version test there.
void CDSPEffect::Store(CArchive& ar) {
    fxLayoutVersion = kLayoutVersion;
    ar.WriteWord(fxLayoutVersion);
    ar.WriteWord(fxType);
    ar.WriteString(fxName);
    ar.WriteString(fxKey);
    IoStringList(ar, fxLabels);
    IoStringList(ar, fxDescriptions);
    for (int i = 0; i < kParams; ++i) {
        ar.WriteDouble(fxMin[i]);
        ar.WriteDouble(fxMax[i]);
        ar.WriteDouble(fxValue[i]);
        ar.WriteWord(fxKind[i]);
        ar.WriteWord(fxUnit[i]);
    }
    // List 0 goes last because layout 3 ends after lists 1 to 6 and layout 4 adds list 0 behind
    // them. Writing the lists in plain index order would break the version tests in Load.
    for (int l = 1; l < kLists; ++l) IoObjectList(ar, fxLists[size_t(l)]);
    IoObjectList(ar, fxLists[0]);
}

void CDSPEffect::Load(CArchive& ar) {
    // The lists may hold effects that hold lists: a file nesting them without
    // end would otherwise run the reader out of stack.
    thread_local int depth = 0;
    // The outermost load sees depth 0 and the eighth level sees 7. A ninth would see 8 and is
    // refused before the count is raised, so there is nothing to undo.
    if (depth >= kMostNesting) throw CArchiveException(CArchiveException::badClass);
    // The destructor lowers the count on every way out, also when a read throws. Without that, a
    // failed load would leave fewer levels for the next one on this thread.
    struct Nesting {
        int& d;
        explicit Nesting(int& v) : d(++v) {}
        ~Nesting() { --d; }
    } nesting(depth);

    const uint16_t version = ar.ReadWord();
    // A higher number means fields this reader does not know, so nothing after the version could
    // be placed.
    if (version > kLayoutVersion) throw CArchiveException(CArchiveException::badSchema);
    // Read into a fresh effect, so a damaged record changes nothing here.
    CDSPEffect in;
    in.fxLayoutVersion = version;
    in.fxType = ar.ReadWord();
    in.fxName = ar.ReadString();
    in.fxKey = ar.ReadString();
    // Labels have to be read first: layouts 0 and 1 hold no descriptions and take a copy of the
    // labels instead.
    IoStringList(ar, in.fxLabels);
    if (version >= 2)
        IoStringList(ar, in.fxDescriptions);
    else
        in.fxDescriptions = in.fxLabels;
    // Runs kParams times whatever the number of labels, since the numeric fields carry no count of
    // their own.
    for (int i = 0; i < kParams; ++i) {
        in.fxMin[i] = ar.ReadDouble();
        in.fxMax[i] = ar.ReadDouble();
        in.fxValue[i] = ar.ReadDouble();
        in.fxKind[i] = ar.ReadWord();
        in.fxUnit[i] = ar.ReadWord();
    }
    // Below layout 3 the lists of the fresh effect stay empty, and the takeover further down then
    // empties those of this effect as well.
    if (version >= 3)
        for (int l = 1; l < kLists; ++l) IoObjectList(ar, in.fxLists[size_t(l)]);
    if (version >= 4) IoObjectList(ar, in.fxLists[0]);

    // From here on nothing is read from the archive, so a damaged record can no longer interrupt
    // the change halfway.
    fxLayoutVersion = in.fxLayoutVersion;
    fxType = in.fxType;
    fxName = std::move(in.fxName);
    fxKey = std::move(in.fxKey);
    fxLabels = std::move(in.fxLabels);
    fxDescriptions = std::move(in.fxDescriptions);
    // Every parameter has a label and a description slot, also when the file
    // held fewer.
    if (fxLabels.size() < size_t(kParams)) fxLabels.resize(kParams);
    if (fxDescriptions.size() < size_t(kParams)) fxDescriptions.resize(kParams);
    std::copy(std::begin(in.fxValue), std::end(in.fxValue), fxValue);
    std::copy(std::begin(in.fxMin), std::end(in.fxMin), fxMin);
    std::copy(std::begin(in.fxMax), std::end(in.fxMax), fxMax);
    std::copy(std::begin(in.fxKind), std::end(in.fxKind), fxKind);
    std::copy(std::begin(in.fxUnit), std::end(in.fxUnit), fxUnit);
    fxLists = std::move(in.fxLists);
}

// Asks for at least kParams entries, not exactly that many, since Load keeps surplus labels and
// descriptions from the file.
bool CDSPEffect::AssertValid() const {
    return fxLabels.size() >= size_t(kParams) && fxDescriptions.size() >= size_t(kParams);
}

void CDSPEffect::Dump(std::ostream& out) const {
    out << "CDSPEffect \"" << fxName << "\" key \"" << fxKey << "\" type " << fxType << "\n";
    for (int i = 0; i < kParams; ++i) {
        // The label index is checked below so that an effect failing AssertValid can still be
        // dumped.
        const auto s = size_t(i);
        out << "  " << i << " \"" << (s < fxLabels.size() ? fxLabels[s] : std::string()) << "\" "
            << fxValue[i] << " (" << fxMin[i] << " to " << fxMax[i] << ") kind " << fxKind[i]
            << " unit " << fxUnit[i] << "\n";
    }
}

// ---- times ----

double CDSPEffect::ConvertTime(double value, uint16_t fromUnit, uint16_t toUnit, double tempo) {
    // The same unit both ways is the value itself, without the rounding of
    // the way through seconds.
    if (fromUnit == toUnit && fromUnit <= unitSixteenths) return value;
    // First into seconds. At tempo 120 a beat lasts 0.5 s, and so do 480 ticks, 4 sixteenths and a
    // quarter of a bar, since a bar counts as four beats.
    double s;
    switch (fromUnit) {
        case unitMilliseconds:
            s = value * 0.001;
            break;
        case unitTicks:
            s = value * 60.0 / (tempo * 480.0);
            break;
        case unitSixteenths:
            s = value * 60.0 / (tempo * 4.0);
            break;
        case unitBeats:
            s = value * 60.0 / tempo;
            break;
        case unitBars:
            s = value * 240.0 / tempo;
            break;
        default:
            s = value;
            break;
    }
    // Then out of seconds, with the factors above inverted and reduced: 480 / 60 = 8 for ticks and
    // 4 / 60 = 1 / 15 for sixteenths. 0.5 s at tempo 120 gives 0.5 * 120 * 8 = 480 ticks, or 4
    // sixteenths.
    switch (toUnit) {
        case unitMilliseconds:
            return s * 1000.0;
        case unitTicks:
            return s * tempo * 8.0;
        case unitSixteenths:
            return s * tempo / 15.0;
        default:
            return s;
    }
}

// Goes by the unit held in the effect, not by the one in the table, so 4 beats and 1 bar both come
// to 2 s at tempo 120.
double CDSPEffect::Seconds(int i, double tempo) const {
    return ConvertTime(fxValue[i], fxUnit[i], unitSeconds, tempo);
}

// ---- applying ----

int CDSPEffect::ApplyToTrack(CTrk& track, double tempo) const {
    // Comes before the checks in Apply, so an unloaded track gives 0 even where the effect would
    // have nothing to do.
    if (track.IsLoaded() == 0) return 0;
    // Settled before Apply, whose time conversions divide by the tempo and give 0 no special
    // meaning.
    if (tempo == 0) tempo = track.tempo;
    return Apply(track, tempo);
}

int CDSPEffect::Apply(CTrk& track, double tempo) const {
    const double* p = fxValue;
    CSampleProcessor processor;
    auto done = [](int result) { return result == 0 ? 1 : 0; };

    switch (fxType) {
        case 1: {
            const double r = std::pow(kHalfStepFactor, -p[0]) - kCentStep * p[1];
            if (r == 1.0) return 1;
            const int result = processor.PitchShiftCSample(track, r);
            if (result == 0 && p[2] > 0.5) return done(processor.TimeScaleCSample(track, 1.0 / r));
            return done(result);
        }
        case 2: {
            if (p[0] == 1.0) return 1;
            switch (Whole(p[1])) {
                case 1:
                    return done(processor.TimePitchCSample(track, p[0], 1.0,
                                                           CSampleProcessor::kWindowNormal));
                case 2:
                    return done(processor.TimePitchCSample(track, p[0], 1.0,
                                                           CSampleProcessor::kWindowHigh));
                default:
                    return done(processor.TimeScaleCSample(track, p[0]));
            }
        }
        case 3:
            if (p[0] == 0) return 1;
            return done(processor.FlangeCSample(track, 1.0 / Seconds(0, tempo), p[1] * 0.01,
                                                p[2] * 0.001, p[3] * 0.01, p[4] >= 0.5));
        case 4: {
            // The triplet switch has no part in the audio delay's time.
            const double t = Seconds(0, tempo) + Seconds(2, tempo);
            if (!(t > 0)) return 1;
            return done(processor.DelayCSample(track, t, p[3], p[3]));
        }
        case 5: {
            const double t = Seconds(0, tempo);
            if (t == 0) return 1;
            return done(processor.ReverbCSample(track, Whole(p[4] * 10), t, 0.78, p[2], p[1], 1.0,
                                                p[3] * 1000));
        }
        case 6:
            if (p[0] == 0) return 1;
            return done(
                processor.ChorusCSample(track, p[0], p[1] * 0.01, p[2], p[3] * 0.001, p[4] * 0.01));
        case 11:
        case 12:
        case 13: {
            if (p[0] * 1000 == 0) return 1;
            const int type = fxType == 11 ? 0 : (fxType == 12 ? 2 : 1);
            return done(processor.FilterCSample(track, type, p[0] * 1000, p[1], p[2]));
        }
        case 14: {
            const double d =
                ConvertTime(p[0], fxUnit[0], unitSixteenths, tempo) * (p[1] > 0.5 ? 160 : 120) +
                ConvertTime(p[2], fxUnit[2], unitTicks, tempo);
            if (!(d > 0)) return 1;
            return done(
                processor.MidiEchoTrack(track, DelayTicks(d), p[3], 0, TailType(p[4]), 0, false));
        }
        case 15: {
            if (p[0] == 0) return 1;
            const double c = p[1] * 1000;
            return done(processor.WahWahCSample(track, c, p[2], p[3], 1.0 / Seconds(0, tempo),
                                                p[4] * 0.01 * c * 0.9, p[5] >= 0.5));
        }
        case 17:
            if (p[0] == 0 || p[1] == 0) return 1;
            return done(processor.DistortionCSample(track, p[0], p[1]));
        case 18:
            if (p[1] * 1000 == 0) return 1;
            return done(processor.EnvFollowCSample(track, p[0] * 1000, p[2], p[3], p[1] * 1000,
                                                   Whole(p[4])));
        case 19:
            track.SetAutoPanSpeed(std::clamp(Whole(p[0]), 0, 127));
            return 1;
        case 20:
            if (p[0] == 0 || p[0] == 1.0) return 1;
            return done(
                processor.TimePitchCSample(track, p[0], 1.0, Whole(std::pow(2.0, p[1] + 4))));
        case 21: {
            if (p[0] * 1000 == 0 || p[1] == 0) return 1;
            const int first = processor.FilterCSample(track, 0, p[0] * 1000 + p[1] / 2, p[2], p[3]);
            // A low pass that failed leaves a half-made band: the failure stands.
            if (first != 0) return 0;
            return done(processor.FilterCSample(track, 2, std::max(p[0] * 1000 - p[1] / 2, 0.0),
                                                p[2], p[3]));
        }
        case 22: {
            const double d = ConvertTime(p[0], fxUnit[0], unitTicks, tempo);
            if (!(d > 0)) return 1;
            const int velocityMode = Whole(p[2]) == 1 || Whole(p[2]) == 2 ? Whole(p[2]) : 0;
            return done(processor.MidiEchoTrack(track, DelayTicks(d), 0.0, Whole(p[1]),
                                                TailType(p[4]), velocityMode, Whole(p[3]) == 1));
        }
        case 23:
            if (p[0] * 1000 == p[1] * 1000) return 1;
            return done(processor.FilterSweepCSample(track, p[0] * 1000, p[1] * 1000, Whole(p[2]),
                                                     p[3], p[4], p[5] >= 0.5));
        default:
            ShowInfo(kNotImplemented);
            return 0;
    }
}

}  // namespace korvan
