/*
 * Moves one set of performance settings between the object's fields, the process settings in force
 * and an archive. Apply and Capture copy in opposite directions, and Serialize handles the fields
 * in a fixed order after a version word that decides which later ones are present. Choosing a
 * ready-made set, capturing or loading changes nothing in force until Apply is called. A new field
 * needs a line in Apply, Capture, Serialize and Dump, and a new layout version.
 */
#include "Engine/performance.h"

#include "Engine/archive.h"
#include "platform/process_settings.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CPerformance, CObject, 9)

namespace {
// Layout versions and the fields each one added after the silence time.
constexpr uint16_t kVersionWithPreload = 2;
constexpr uint16_t kVersionWithGraphicsMemory = 3;
constexpr uint16_t kVersionWithDriver = 4;
}  // namespace

CPerformance::CPerformance() {
    SetHigh();
}

// The sets differ in three values only: High passes 12, 1, 1, Medium 24, 0, 1 and Low 36, 0, 0. In
// High the largest latency thus equals the normal one.
void CPerformance::SetColumn(int32_t latencyMaxValue, int32_t fastPanel, int32_t rate44k) {
    latencyFill = 4;
    latencyNormal = 12;
    latencyMax = latencyMaxValue;
    maxVoices = 20;
    showBarBeat = 1;
    showMeters = 1;
    showTurntableLights = 1;
    showPanelGraphics = 1;
    fastPanelUpdates = fastPanel;
    mixOnGraphics = 0;
    panelOnPlayback = 0;
    mmxEnabled = 1;
    use44k = rate44k;
    useVideoRam = 1;
    lockAllGraphics = 0;
    silenceLevel = 0.15;
    silenceTime = 0.035;
    preloadGraphics = 0;
}

void CPerformance::SetHigh() {
    SetColumn(12, 1, 1);
}
void CPerformance::SetMedium() {
    SetColumn(24, 0, 1);
}
void CPerformance::SetLow() {
    SetColumn(36, 0, 0);
}

void CPerformance::Apply(CProcessSettings& s) const {
    s.latencyFill = static_cast<int16_t>(latencyFill);
    s.latencyNormal = static_cast<int16_t>(latencyNormal);
    s.latencyMax = static_cast<int16_t>(latencyMax);
    s.maxVoices = maxVoices;
    s.showBarBeat = showBarBeat;
    s.showMeters = showMeters;
    s.showTurntableLights = showTurntableLights;
    s.showPanelGraphics = showPanelGraphics;
    s.fastPanelUpdates = fastPanelUpdates;
    s.mixOnGraphics = mixOnGraphics;
    s.panelOnPlayback = panelOnPlayback;
    s.mmxEnabled = mmxEnabled;
    s.use44k = use44k;
    s.useVideoRam = useVideoRam;
    s.lockAllGraphics = lockAllGraphics;
    s.silenceLevel = silenceLevel;
    s.silenceTime = silenceTime;
    s.preloadGraphics = preloadGraphics;
    s.audioDriver = audioDriver;
    s.audioDevice = audioDevice;
}

void CPerformance::Apply() const {
    Apply(GetProcessSettings());
}

// Must list the same fields as Apply. perfVersion is left alone, as it describes a file layout and
// not a setting in force.
void CPerformance::Capture(const CProcessSettings& s) {
    latencyFill = s.latencyFill;
    latencyNormal = s.latencyNormal;
    latencyMax = s.latencyMax;
    maxVoices = s.maxVoices;
    showBarBeat = s.showBarBeat;
    showMeters = s.showMeters;
    showTurntableLights = s.showTurntableLights;
    showPanelGraphics = s.showPanelGraphics;
    fastPanelUpdates = s.fastPanelUpdates;
    mixOnGraphics = s.mixOnGraphics;
    panelOnPlayback = s.panelOnPlayback;
    mmxEnabled = s.mmxEnabled;
    use44k = s.use44k;
    useVideoRam = s.useVideoRam;
    lockAllGraphics = s.lockAllGraphics;
    silenceLevel = s.silenceLevel;
    silenceTime = s.silenceTime;
    preloadGraphics = s.preloadGraphics;
    audioDriver = s.audioDriver;
    audioDevice = s.audioDevice;
}

void CPerformance::Capture() {
    Capture(GetProcessSettings());
}

void CPerformance::CopyFrom(const CPerformance& other) {
    // The assignment takes the whole object, version included, so this object's own version is set
    // aside and put back.
    uint16_t version = perfVersion;
    *this = other;
    perfVersion = version;
}

void CPerformance::Serialize(CArchive& ar) {
    uint16_t version = perfVersion;
    if (ar.IsStoring()) {
        // All fields are written, so the version must say so whatever file
        // the object was read from.
        version = kCurrentVersion;
        ar.WriteWord(version);
    } else {
        version = ar.ReadWord();
        // Storing does not touch perfVersion, so an object read from layout 2 is written as layout
        // 4 while its member still says 2.
        perfVersion = version;
    }
    // Io serves both directions, so the order of these calls is the file format; it is not the
    // order of declaration. Up to silenceTime the stored form takes 67 bytes with the version
    // word; layout 2 makes it 71, layout 3 makes it 79 and layout 4 makes it 83.
    ar.Io(latencyFill);
    ar.Io(latencyNormal);
    ar.Io(latencyMax);
    ar.Io(maxVoices);
    ar.Io(showBarBeat);
    ar.Io(showMeters);
    ar.Io(showTurntableLights);
    ar.Io(showPanelGraphics);
    ar.Io(fastPanelUpdates);
    ar.Io(mixOnGraphics);
    ar.Io(panelOnPlayback);
    ar.Io(mmxEnabled);
    ar.Io(use44k);
    ar.Io(silenceLevel);
    ar.Io(silenceTime);
    // Read even where the value is then dropped, because its four bytes stand before the fields of
    // layout 3.
    if (version >= kVersionWithPreload) ar.Io(preloadGraphics);
    if (version >= kVersionWithGraphicsMemory) {
        // From this layout on the stored pre-load switch is not used.
        if (ar.IsLoading()) preloadGraphics = 0;
        ar.Io(useVideoRam);
        ar.Io(lockAllGraphics);
    }
    if (version >= kVersionWithDriver) {
        ar.Io(audioDriver);
        ar.Io(audioDevice);
    }
}

void CPerformance::Dump(std::ostream& out) const {
    // maxVoices is a uint8_t, which a stream prints as a character, so it is turned into an int
    // first.
    out << "CPerformance perfVersion " << perfVersion << " latencyFill " << latencyFill
        << " latencyNormal " << latencyNormal << " latencyMax " << latencyMax << " maxVoices "
        << int(maxVoices) << " showBarBeat " << showBarBeat << " showMeters " << showMeters
        << " showTurntableLights " << showTurntableLights << " showPanelGraphics "
        << showPanelGraphics << " fastPanelUpdates " << fastPanelUpdates << " mixOnGraphics "
        << mixOnGraphics << " panelOnPlayback " << panelOnPlayback << " mmxEnabled " << mmxEnabled
        << " use44k " << use44k << " useVideoRam " << useVideoRam << " lockAllGraphics "
        << lockAllGraphics << " silenceLevel " << silenceLevel << " silenceTime " << silenceTime
        << " preloadGraphics " << preloadGraphics << " audioDriver " << audioDriver
        << " audioDevice " << audioDevice << "\n";
}

}  // namespace korvan
