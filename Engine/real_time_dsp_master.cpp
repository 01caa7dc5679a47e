/*
 * Runs the effect chain as a whole: the master's own first two parameters are the send gain and
 * the dry/wet mix, and each of its units is sent to the mixer slot of its index. PadEvent decodes
 * either a position, which Track applies to the units and the master, or the two switches that
 * Track depends on. Tempo changes and ReturnPadToRest alter fields only, so the mixer learns of
 * them with a later send.
 */
#include "Engine/real_time_dsp_master.h"

#include "Engine/archive.h"
#include "platform/process_settings.h"

namespace korvan {

namespace {

CFxPadDisplay* padDisplay = nullptr;

constexpr const char* kGeometryLabels[CRealTimeDSPMaster::geometryCount] = {
    "5S", "2S, 3P", "1S3P1S", "3P, 2S", "5P", "2P,2P,1S"};

// The display, unless there is none or an export is rendering.
CFxPadDisplay* LiveDisplay() {
    return (padDisplay && !padDisplay->OfflineRender()) ? padDisplay : nullptr;
}

}  // namespace

CFxPadDisplay* FxPadDisplay() {
    return padDisplay;
}

CFxPadDisplay* SetFxPadDisplay(CFxPadDisplay* display) {
    CFxPadDisplay* previous = padDisplay;
    padDisplay = display;
    return previous;
}

KORVAN_IMPLEMENT_SERIAL(CRealTimeDSPMaster, CRealTimeDSP, 1)

CRealTimeDSPMaster::CRealTimeDSPMaster() {
    if (!algorithmNames.empty()) algorithmNames[0] = "MasterGainMix";
    SetMasterDefaults();
}

void CRealTimeDSPMaster::SetMasterDefaults() {
    // A loaded name list may hold fewer than two entries, and the next two lines index it.
    if (parameterNames.size() < 2) parameterNames.resize(2);
    parameterNames[0] = "FX Send Gain";
    parameterNames[1] = "FX Dry/Wet Mix";
    for (int i = 0; i < 2; ++i) {
        SetAxis(i, axisOff, 0.0f, 1.0f);
        SetValue(i, 1.0f);
    }
}

const char* CRealTimeDSPMaster::GeometryLabel(int g) {
    return (g < 0 || g >= geometryCount) ? "" : kGeometryLabels[g];
}

void CRealTimeDSPMaster::SendMaster() const {
    FxMixer().SetFXGain(paramValue[0]);
    FxMixer().SetFXMix(paramValue[1]);
}

void CRealTimeDSPMaster::SetGeometry(int g) {
    geometry = static_cast<int16_t>(g);
    SendGeometry();
}

void CRealTimeDSPMaster::SendGeometry() const {
    FxMixer().SetProcessingGeometry(geometry);
}

void CRealTimeDSPMaster::RefreshTempo() {
    // Going through another tempo first makes every unit recompute, even
    // one that already stands at masterTempo.
    for (auto& unit : units) {
        unit.SetTempo(1.0f);
        unit.SetTempo(masterTempo);
    }
}

void CRealTimeDSPMaster::DspOn() {
    dspOn = 1;
    RefreshTempo();
    FxMixer().SetDSPOn();
}

void CRealTimeDSPMaster::DspOff() {
    dspOn = 0;
    FxMixer().SetDSPOff();
}

void CRealTimeDSPMaster::SetTempo(float bpm) {
    masterTempo = bpm;
    for (auto& unit : units) unit.SetTempo(bpm);
}

void CRealTimeDSPMaster::SendAll() {
    if (dspOn)
        FxMixer().SetDSPOn();
    else
        FxMixer().SetDSPOff();
    SendGeometry();
    SendMaster();
    for (int slot = 0; slot < unitCount; ++slot) units[slot].Send(slot);
    RefreshTempo();
}

void CRealTimeDSPMaster::Track(uint16_t x, uint16_t y) {
    if (!dspOn || !xyActive) return;
    for (int slot = 0; slot < unitCount; ++slot) {
        units[slot].FollowMouse(x, y);
        units[slot].Send(slot);
    }
    FollowMouse(x, y);
    SendMaster();
}

void CRealTimeDSPMaster::TrackWithTempo(uint16_t x, uint16_t y) {
    // The tempo goes first so that Track sends the new sixteenth length, and so that a parameter
    // on an axis ends with the mouse's value.
    RefreshTempo();
    Track(x, y);
}

bool CRealTimeDSPMaster::ReturnPadToRest() {
    bool moved = ReturnToRest();
    // The call stands before moved because || stops at the first true; the other way round, units
    // after the first moved one would not be returned.
    for (auto& unit : units) moved = unit.ReturnToRest() || moved;
    return moved;
}

void CRealTimeDSPMaster::PadEvent(uint32_t a, uint32_t b) {
    if (a != switchEvent) {
        // X is in the high half and Y in the low: 0x01400078 is x 320, y 120.
        const auto x = static_cast<uint16_t>(a >> 16);
        const auto y = static_cast<uint16_t>(a & 0xFFFF);
        Track(x, y);
        if (CFxPadDisplay* display = LiveDisplay()) display->SetPosition(x, y);
        return;
    }
    // When effects are unavailable the DSP is turned off whatever b asks for, and the XY bit is
    // not looked at.
    if (!GetProcessSettings().fxAvailable) {
        DspOff();
        return;
    }
    if (b & dspOnBit)
        DspOn();
    else
        DspOff();
    if (b & xyActiveBit)
        XYOn();
    else
        XYOff();
    if (CFxPadDisplay* display = LiveDisplay()) display->SetEngaged((b & xyActiveBit) != 0);
}

// Touches the master only; the units keep their algorithms and values. Geometry and the DSP switch
// reach the mixer at once, gain and mix with the next SendMaster.
void CRealTimeDSPMaster::ResetMaster() {
    SetMasterDefaults();
    SetGeometry(0);
    DspOff();
    XYOff();
}

void CRealTimeDSPMaster::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        CRealTimeDSP::Serialize(ar);
        ar.WriteWord(currentMasterVersion);
        ar.WriteShort(geometry);
        for (auto& unit : units) unit.Serialize(ar);
        return;
    }
    stoppedEarly_ = false;
    try {
        CRealTimeDSP::Serialize(ar);
        if (ar.ReadWord() > currentMasterVersion)
            throw CArchiveException(CArchiveException::badSchema);
        geometry = ar.ReadShort();
        for (auto& unit : units) unit.Serialize(ar);
    } catch (const CArchiveException& e) {
        // A short or newer file still gives what it holds.
        if (e.kind != CArchiveException::endOfFile && e.kind != CArchiveException::badSchema) throw;
        // The error ends here, so this flag is what records a load cut short. If the file ends
        // inside the second unit, the first is complete, the second has the fields read so far and
        // later ones keep what they had.
        stoppedEarly_ = true;
    }
}

bool CRealTimeDSPMaster::AssertValid() const {
    if (!CRealTimeDSP::AssertValid()) return false;
    for (const auto& unit : units)
        if (!unit.AssertValid()) return false;
    return true;
}

void CRealTimeDSPMaster::Dump(std::ostream& out) const {
    out << "CRealTimeDSPMaster geometry " << geometry << " xyActive " << xyActive << " dspOn "
        << dspOn << " masterTempo " << masterTempo;
    // The base Dump would print a second class name here.
    DumpFields(out);
    for (int slot = 0; slot < unitCount; ++slot) {
        out << " unit " << slot;
        units[slot].Dump(out);
    }
}

}  // namespace korvan
