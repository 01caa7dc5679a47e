#include "Engine/real_time_dsp_presets.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Engine/archive.h"
#include "Engine/render_length.h"
#include "Engine/song_clock.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/mixer.h"
#include "platform/paths.h"
#include "platform/process_settings.h"
#include "platform/registry.h"

namespace korvan {

namespace {

// The song's own clock, so the effect pad's recording keeps to the notes'
// time as a render replays both.
class CSystemFxClock : public CFxClock {
  public:
    uint32_t NowMs() override { return SystemSongClock().NowMs(); }
    double NowMsExact() override { return SystemSongClock().NowMsExact(); }
};

constexpr const char* kEffectsSubkey = "Effects";

std::string DefaultPresetFileName(int n) {
    return "Preset" + std::to_string(n) + ".rfx";
}

// A registry name must stay a plain file name inside the Effects folder.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

CFxPadDisplay* LiveDisplay() {
    CFxPadDisplay* display = FxPadDisplay();
    return (display && !display->OfflineRender()) ? display : nullptr;
}

}  // namespace

CFxClock& SystemFxClock() {
    static CSystemFxClock clock;
    return clock;
}

bool ReadPresetFile(const std::string& path, CRealTimeDSPMaster& master) {
    CDiskFile file;
    if (!file.Open(path, CDiskFile::modeRead)) return false;
    try {
        CArchive ar(&file, CArchive::load, CArchive::kStoreBufferSize);
        master.Serialize(ar);
        // A file cut short (or of a newer kind) is not the preset it names.
        return !master.StoppedEarly();
    } catch (const CArchiveException&) {
    } catch (const CFileException&) {
    } catch (const CMemoryException&) {
    }
    return false;
}

std::string PresetFileName(int n) {
    const std::string fallback = DefaultPresetFileName(n);
    std::string name = ReadRegistryString(kEffectsSubkey, "Slot #" + std::to_string(n), fallback);
    return IsPlainFileName(name) ? name : fallback;
}

KORVAN_IMPLEMENT_SERIAL(CRealTimeDSPPresets, CObject, 1)

CRealTimeDSPPresets& FxPresets() {
    static CRealTimeDSPPresets presets;
    return presets;
}

CFxClock& CRealTimeDSPPresets::Clock() {
    return clock_ ? *clock_ : SystemFxClock();
}

void CRealTimeDSPPresets::StartTimes() {
    const double now = Clock().NowMsExact();
    fxStartTime = uint32_t(uint64_t(now));
    fxStartFraction = now - std::floor(now);
}

uint32_t CRealTimeDSPPresets::Elapsed() {
    // Whole milliseconds on the wrapping counter, and the fractions apart.
    const double now = Clock().NowMsExact();
    const double ms = double(uint32_t(uint32_t(uint64_t(now)) - fxStartTime)) +
                      (now - std::floor(now)) - fxStartFraction;
    if (!(ms > 0.0)) return 0;
    // Live, the clock stands on the mixer's blocks: an action is stamped with
    // the time a render gives the block it lands on, to the same millisecond.
    const double blocks = std::round(ms / kMixerBlockMilliseconds);
    if (std::abs(ms - blocks * kMixerBlockMilliseconds) < 1e-3)
        return RenderTimeMs(uint64_t(blocks));
    return ms < 4294967295.0 ? static_cast<uint32_t>(ms) : 0xFFFFFFFFu;
}

void CRealTimeDSPPresets::ReturnPadsToRest() {
    for (const auto& master : presetList)
        if (master->ReturnPadToRest() && master.get() == currentMaster) SendCurrent();
}

std::string CRealTimeDSPPresets::EffectsFolder() const {
    // The program folder's rule, installed or not, unless a folder was given.
    std::string folder = programFolder.empty() ? ProgDir() : programFolder;
    if (folder.back() != '/') folder += '/';
    return folder + "Effects/";
}

// Adds to the list without clearing it, which Serialize relies on to keep presets already read
// from a damaged mix. The result is 1 when each file could be read and 0 when at least one could
// not; a slot is added either way.
int CRealTimeDSPPresets::LoadAllPresets() {
    int result = 1;
    const std::string folder = EffectsFolder();
    for (int n = 1; n <= slotCount; ++n) {
        const std::string name = PresetFileName(n);
        size_t dot = name.rfind('.');
        // Only the last extension is cut: "Lead.v2.rfx" is shown as "Lead.v2".
        presetNames[static_cast<size_t>(n - 1)] =
            dot == std::string::npos ? name : name.substr(0, dot);
        auto master = std::make_unique<CRealTimeDSPMaster>();
        if (!ReadPresetFile(folder + name, *master)) {
            // Whatever a broken file gave is thrown away: the slot keeps the defaults.
            master = std::make_unique<CRealTimeDSPMaster>();
            result = 0;
        }
        presetList.push_back(std::move(master));
    }
    presetCount = static_cast<int32_t>(presetList.size());
    // Gives InitAllPresets a valid preset to return to.
    SelectPreset(0);
    InitAllPresets();
    return result;
}

void CRealTimeDSPPresets::SelectPreset(int i) {
    if (presetList.empty()) {
        currentMaster = nullptr;
        currentPreset = -1;
        return;
    }
    // A stored or replayed index may be anything; keep it inside the list.
    const int last = static_cast<int>(presetList.size()) - 1;
    if (i > last) i = last;
    if (i < 0) i = 0;
    const bool switched = i != currentPreset;
    currentPreset = i;
    currentMaster = presetList[static_cast<size_t>(i)].get();
    // Its tempo-bound values follow the song from the switch on, as the
    // preset that was current did.
    if (tempo_ > 0.0f) currentMaster->SetTempo(tempo_);
    currentMaster->SendAll();
    FxMixer().SetPreset(i);
    // A slot chosen during a take is heard from here on; its replay must
    // switch here too, not at the next press of the pad.
    if (switched) RecordState();
}

void CRealTimeDSPPresets::InitAllPresets() {
    const int remembered = currentPreset;
    // Going through the slots is no choice of the user's.
    const int32_t recording = std::exchange(fxRecording, 0);
    initResults.clear();
    initTotal = 0;
    for (size_t i = 0; i < presetList.size(); ++i) {
        SelectPreset(static_cast<int>(i));
        int32_t r = FxMixer().InitPreset(static_cast<int>(i));
        initResults.push_back(r);
        initTotal += r;
    }
    SelectPreset(remembered);
    fxRecording = recording;
}

void CRealTimeDSPPresets::SendCurrent() {
    if (currentMaster) currentMaster->SendAll();
}

void CRealTimeDSPPresets::SetTempo(float bpm) {
    tempo_ = bpm;
    if (currentMaster) currentMaster->SetTempo(bpm);
}

void CRealTimeDSPPresets::SwitchDsp(bool on) {
    if (currentMaster) {
        if (on)
            currentMaster->DspOn();
        else
            currentMaster->DspOff();
    }
    // Recorded after the switch, so the event carries the new state.
    RecordState();
}

void CRealTimeDSPPresets::SwitchXY(bool on) {
    if (currentMaster) {
        if (on)
            currentMaster->XYOn();
        else
            currentMaster->XYOff();
    }
    RecordState();
}

void CRealTimeDSPPresets::PadMove(uint16_t x, uint16_t y) {
    // During a replay the recording alone moves the effects.
    if (fxReplaying) return;
    if (fxRecording) RecordMove(x, y);
    if (currentMaster) currentMaster->TrackWithTempo(x, y);
}

void CRealTimeDSPPresets::StartFxRecording() {
    fxEvents.clear();
    StartTimes();
    fxRecording = 1;
    fxReplaying = 0;
    if (CFxPadDisplay* display = LiveDisplay()) display->SetReplaying(false);
    // The take starts from the presets' own values, as its replay and its
    // render will; its first triple says which preset and switches it
    // started with, which the mix saved after it may no longer hold.
    ReturnPadsToRest();
    RecordState();
}

void CRealTimeDSPPresets::StartFxReplay() {
    fxRecording = 0;
    ReturnPadsToRest();
    if (fxEvents.empty()) {
        fxReplaying = 0;
        if (CFxPadDisplay* display = LiveDisplay()) display->SetReplaying(false);
        return;
    }
    StartTimes();
    replayIndex = 0;
    fxReplaying = 1;
    if (CFxPadDisplay* display = LiveDisplay()) display->SetReplaying(true);
    ReplayUntil(0);
}

void CRealTimeDSPPresets::ReplayNow() {
    ReplayUntil(Elapsed());
}

void CRealTimeDSPPresets::ReplayUntil(uint32_t t) {
    // Only a replay plays the recording back: while recording, the triples
    // just written would otherwise be applied a second time.
    if (!fxReplaying || !GetProcessSettings().fxAvailable || fxEvents.empty()) return;
    // Times are recorded in rising order, so the loop stops at the first triple not yet due, and a
    // late call catches up on those it missed. An incomplete triple at the end of a loaded
    // recording is left alone.
    while (replayIndex + tripleSize <= fxEvents.size() && fxEvents[replayIndex] <= t) {
        const uint32_t a = fxEvents[replayIndex + 1];
        const uint32_t b = fxEvents[replayIndex + 2];
        // Moved on before the triple is applied, so a display that calls back into the replay does
        // not get the same one again.
        replayIndex += tripleSize;
        ApplyTriple(a, b);
    }
}

// The preset is switched first, so that the flags in b land on the right master. For example, b =
// 0x00030002 selects preset 3 with X/Y on and the chain off.
void CRealTimeDSPPresets::ApplyTriple(uint32_t a, uint32_t b) {
    if (a == CRealTimeDSPMaster::switchEvent) {
        const int p = static_cast<int>((b >> 16) & 0x7FFF);
        if (p != currentPreset) {
            if (CFxPadDisplay* display = FxPadDisplay())
                display->SelectEffectSlot(p);
            else
                SelectPreset(p);
        }
    }
    if (currentMaster) currentMaster->PadEvent(a, b);
}

void CRealTimeDSPPresets::RecordMove(uint16_t x, uint16_t y) {
    if (!fxRecording || !currentMaster || !currentMaster->dspOn || !currentMaster->xyActive) return;
    fxEvents.push_back(Elapsed());
    fxEvents.push_back((uint32_t(x) << 16) + y);
    fxEvents.push_back(CRealTimeDSPMaster::switchEvent);
}

void CRealTimeDSPPresets::RecordState() {
    if (!fxRecording) return;
    uint32_t b = uint32_t(currentPreset) << 16;
    if (currentMaster && currentMaster->xyActive) b |= CRealTimeDSPMaster::xyActiveBit;
    if (currentMaster && currentMaster->dspOn) b |= CRealTimeDSPMaster::dspOnBit;
    fxEvents.push_back(Elapsed());
    fxEvents.push_back(CRealTimeDSPMaster::switchEvent);
    fxEvents.push_back(b);
}

void CRealTimeDSPPresets::ClearPresets() {
    // Cleared before the list, whose masters are destroyed with it. The recording is not touched
    // here.
    currentMaster = nullptr;
    presetList.clear();
    initResults.clear();
    presetCount = 0;
    currentPreset = -1;
}

void CRealTimeDSPPresets::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteWord(currentVersion);
        ar.WriteLong(currentPreset);
        ar.WriteCount(static_cast<uint32_t>(presetList.size()));
        for (const auto& master : presetList) ar.WriteObject(master.get());
        ar.WriteCount(static_cast<uint32_t>(fxEvents.size()));
        for (uint32_t v : fxEvents) ar.WriteDword(v);
        return;
    }
    ClearPresets();
    // The recording belongs to the mix being loaded, not to the one before.
    fxEvents.clear();
    replayIndex = 0;
    try {
        ar.ReadWord();  // every layout version reads alike
        currentPreset = ar.ReadLong();
        const uint32_t n = ar.ReadCount();
        for (uint32_t i = 0; i < n; ++i) {
            std::unique_ptr<CRealTimeDSPMaster> master(ar.ReadObjectOf<CRealTimeDSPMaster>(true));
            if (!master) throw CArchiveException(CArchiveException::badClass);
            const bool stoppedEarly = master->StoppedEarly();
            // A short master is kept too, before the exception below leads to the preset files.
            presetList.push_back(std::move(master));
            // The stream does not hold what follows a short master; reading
            // on would take its leftover bytes for the next fields.
            if (stoppedEarly) throw CArchiveException(CArchiveException::endOfFile);
        }
        const uint32_t count = ar.ReadCount();
        // Widened to 64 bits because a count of 0x40000000 times 4 would wrap to 0 in 32 bits.
        ar.RequireBytes(uint64_t(count) * 4);
        std::vector<uint32_t> events(count);
        for (auto& v : events) v = ar.ReadDword();
        fxEvents = std::move(events);
    } catch (const CArchiveException&) {
        // Damaged presets in a mix: the preset files fill in after what was read.
        LoadAllPresets();
        // LoadAllPresets has already set the count, selected preset 0 and initialised the whole
        // list.
        return;
    }
    presetCount = static_cast<int32_t>(presetList.size());
    InitAllPresets();
}

bool CRealTimeDSPPresets::AssertValid() const {
    if (presetCount != static_cast<int32_t>(presetList.size())) return false;
    if (currentPreset >= presetCount) return false;
    // The null test comes first, so an index of -1, set when there are no presets, is not used on
    // the list.
    if (currentMaster && currentMaster != presetList[static_cast<size_t>(currentPreset)].get())
        return false;
    return replayIndex <= fxEvents.size();
}

void CRealTimeDSPPresets::Dump(std::ostream& out) const {
    out << "CRealTimeDSPPresets fxRecording " << fxRecording << " fxReplaying " << fxReplaying
        << " fxEvents " << fxEvents.size() << " fxStartTime " << fxStartTime << " replayIndex "
        << replayIndex << " presetCount " << presetCount << " currentPreset " << currentPreset
        << " initTotal " << initTotal << "\n";
    for (size_t i = 0; i < presetNames.size(); ++i)
        out << "  slot " << i + 1 << " \"" << presetNames[i] << "\"\n";
}

}  // namespace korvan
