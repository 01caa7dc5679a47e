/*
 * Moves performance settings between a CPerformance object, the dialog's controls and the values
 * in force. Opening captures the values in force into the object and shows them; a ready-made set
 * or a loaded file changes the object and shows it again. Check boxes write to the object at once,
 * but the text fields, rate, driver and device reach it only through ReadControls, which SaveAs
 * and Ok call first. Ok alone puts the result in force, saves it under the preferences' file name
 * and reopens the mixer.
 */
#include "Mains/performance_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Mains/dialog_runner.h"
#include "Mains/file_box.h"
#include "Mains/object_file.h"
#include "Mains/preferences.h"
#include "platform/audio_output.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process_settings.h"

namespace korvan {

namespace {

constexpr long kMinLatency = 1;
constexpr long kMaxLatency = 64;
constexpr long kMinVoices = 1;
constexpr long kMaxVoices = 32;
constexpr double kMaxSilenceLevel = 0.3;
constexpr double kMaxSilenceTime = 0.1;

// A whole number at the start of `text`, as "%d" reads it (leading blanks, a
// sign, digits, anything after them ignored); false when there is none.
bool ReadWhole(const std::string& text, long& value) {
    // "12ms" gives 12; "abc" leaves end at start, so the result is false and `value` stays
    // untouched.
    const char* start = text.c_str();
    char* end = nullptr;
    // Past the range of a long the nearest end is taken, which the limits
    // then bring in range.
    const long read = std::strtol(start, &end, 10);
    if (end == start) return false;
    value = read;
    return true;
}

// A number at the start of `text`, as "%lf" reads it; false for none and for
// infinities and "nan", which no limit can put in range.
bool ReadNumber(const std::string& text, double& value) {
    const char* start = text.c_str();
    char* end = nullptr;
    // Unlike ReadWhole, a number too large for its type is refused, not brought to the limit:
    // "1e999" reads as infinity and fails the test below.
    const double read = std::strtod(start, &end);
    if (end == start || !std::isfinite(read)) return false;
    value = read;
    return true;
}

long Limit(long value, long low, long high) {
    // Needs low <= high; Limit(70, 1, 64) gives 64 and Limit(0, 1, 64) gives 1.
    return value < low ? low : value > high ? high : value;
}

double Limit(double value, double low, double high) {
    return value < low ? low : value > high ? high : value;
}

std::string Whole(long value) {
    return std::to_string(value);
}

std::string Decimal(double value) {
    char text[64];
    // Six decimals are kept, so a value of 0.0012345 comes back from its field rounded to that
    // precision.
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

}  // namespace

const char* CPerformanceDialog::DriverLabel(int driver) {
    switch (driver) {
        case kDriverDefault:
            return "System default output";
        case kDriverDevice:
            return "Output device";
        case kDriverLowLatency:
            return "JACK";
        default:
            return "";
    }
}

// The labels follow the order of the Field enum, and `field` must be below kFieldCount. The view
// also uses them as item IDs, so no two may be equal.
const char* CPerformanceDialog::FieldLabel(Field field) {
    static const char* const labels[kFieldCount] = {
        "Fill:", "Normal:", "Maximum:", "Max. voices:", "Gain:", "Silence:"};
    return labels[field];
}

const std::vector<CPerformanceDialog::CCheckBox>& CPerformanceDialog::CheckBoxes() {
    // A position in this list is the check box number that Checked, ToggleCheckBox and the view
    // use. The member pointers let one piece of code read and change whichever flag is meant.
    static const std::vector<CCheckBox> boxes = {
        {"Bar/Beat/Pulse", &CPerformance::showBarBeat},
        {"LED Meters", &CPerformance::showMeters},
        {"Turntable Lights", &CPerformance::showTurntableLights},
        {"Panel graphics", &CPerformance::showPanelGraphics},
        {"Fast Panel updates", &CPerformance::fastPanelUpdates},
        {"Mix on Graphic display", &CPerformance::mixOnGraphics},
        {"Use MMX if available", &CPerformance::mmxEnabled},
        {"Use Video Ram", &CPerformance::useVideoRam},
        {"Lock All Graphics", &CPerformance::lockAllGraphics},
    };
    return boxes;
}

CPerformanceDialog::CPerformanceDialog(CPerformance& object, CPerformanceDialogHost host)
    : object_(object), host_(std::move(host)) {
    // The defaults must be in place first: Capture reads the settings and ShowValues calls the
    // device list. The object is held by reference and has to outlive the dialog.
    if (!host_.settings) host_.settings = &GetProcessSettings();
    if (!host_.deviceList) host_.deviceList = CAudioOutput::DeviceList;
    object_.Capture(*host_.settings);
    ShowValues();
}

// Overwrites whatever was typed or chosen but not yet read by ReadControls.
void CPerformanceDialog::ShowValues() {
    fields_[fill] = Whole(object_.latencyFill);
    fields_[normal] = Whole(object_.latencyNormal);
    fields_[maximum] = Whole(object_.latencyMax);
    fields_[voices] = Whole(object_.maxVoices);
    fields_[gain] = Decimal(object_.silenceLevel);
    fields_[silence] = Decimal(object_.silenceTime);
    highRate_ = object_.use44k != 0;
    // A driver number outside 0 to 2 is shown as the system default; the object keeps its own
    // number until ReadControls stores the one shown.
    const int driver = object_.audioDriver >= 0 && object_.audioDriver < kDriverCount
                           ? object_.audioDriver
                           : kDriverDefault;
    driver_ = driver;
    FillDeviceList(driver);
}

void CPerformanceDialog::FillDeviceList(int driver) {
    devices_ = host_.deviceList(driver);
    // The stored number as the old lists took it: the system default (-1)
    // and numbers past the end select the first device.
    const auto stored = static_cast<uint16_t>(object_.audioDevice);
    // With three devices a stored 2 stays 2, while 3 selects 0, and so does -1, which became 65535
    // in the cast. An empty list gives -1.
    if (devices_.empty())
        device_ = -1;
    else
        device_ = stored < devices_.size() ? int(stored) : 0;
}

// The text is kept as typed; ReadControls does the checking and limiting.
void CPerformanceDialog::SetFieldText(Field field, std::string text) {
    fields_[field] = std::move(text);
}

bool CPerformanceDialog::Checked(size_t checkBox) const {
    const auto& boxes = CheckBoxes();
    return checkBox < boxes.size() && object_.*(boxes[checkBox].flag) != 0;
}

void CPerformanceDialog::ToggleCheckBox(size_t checkBox) {
    const auto& boxes = CheckBoxes();
    if (checkBox >= boxes.size()) return;
    int32_t& flag = object_.*(boxes[checkBox].flag);
    // Any nonzero flag counts as set and goes to 0, so after a toggle the flag is exactly 0 or 1.
    flag = flag ? 0 : 1;
}

void CPerformanceDialog::ChooseDriver(int driver) {
    if (driver < 0 || driver >= kDriverCount) return;
    // JACK alone is refused for an empty list. The other drivers are selected even then, with no
    // device chosen.
    if (driver == kDriverLowLatency && host_.deviceList(driver).empty()) {
        ShowInfo(kNoLowLatencyDevices);
        driver_ = object_.audioDriver >= 0 && object_.audioDriver < kDriverCount
                      ? object_.audioDriver
                      : kDriverDefault;
        return;
    }
    driver_ = driver;
    FillDeviceList(driver);
}

void CPerformanceDialog::SelectDevice(int index) {
    if (index >= 0 && size_t(index) < devices_.size()) device_ = index;
}

void CPerformanceDialog::ChooseSet(Set set) {
    switch (set) {
        case Set::high:
            object_.SetHigh();
            break;
        case Set::medium:
            object_.SetMedium();
            break;
        case Set::low:
            object_.SetLow();
            break;
    }
    // The set changed the object behind the controls, so they are filled again, replacing typed
    // text.
    ShowValues();
}

void CPerformanceDialog::ReadControls() {
    double number = 0;
    long whole = 0;
    if (ReadNumber(fields_[gain], number))
        object_.silenceLevel = Limit(number, 0.0, kMaxSilenceLevel);
    if (ReadNumber(fields_[silence], number))
        object_.silenceTime = Limit(number, 0.0, kMaxSilenceTime);
    if (ReadWhole(fields_[normal], whole))
        object_.latencyNormal = int32_t(Limit(whole, kMinLatency, kMaxLatency));
    // Fill is held to the normal amount in force, not the one just typed.
    if (ReadWhole(fields_[fill], whole)) {
        // With 10 in force, typing 20 for normal and 15 for fill stores a fill of 10. The lower
        // bound of 1 keeps the range valid if the amount in force is zero or less.
        const long inForce = std::max<long>(kMinLatency, host_.settings->latencyNormal);
        object_.latencyFill = int32_t(Limit(whole, kMinLatency, inForce));
    }
    if (ReadWhole(fields_[maximum], whole))
        object_.latencyMax = int32_t(Limit(whole, kMinLatency, kMaxLatency));
    // The voices are a byte: only the low eight bits of what was typed count.
    if (ReadWhole(fields_[voices], whole))
        object_.maxVoices = uint8_t(Limit(long(uint8_t(whole & 0xFF)), kMinVoices, kMaxVoices));
    // These come from choices, not text, so they are stored without a check; an empty device list
    // stores -1.
    object_.use44k = highRate_ ? 1 : 0;
    object_.audioDriver = int16_t(driver_);
    object_.audioDevice = int16_t(device_);
}

// The file name only completes a path from which the folder can be taken.
std::string CPerformanceDialog::DriversFolder() const {
    // The user's settings folder, where the settings are saved.
    return FolderOf(PerformanceSavePath(host_.progDir, "default.pfm"));
}

void CPerformanceDialog::Load() {
    CFileBoxOptions options;
    options.kind = CFileBoxOptions::Kind::open;
    options.filter = kFilter;
    options.defaultExtension = "pfm";
    options.firstFolder = DriversFolder();
    CFileBoxModel box(options);
    if (host_.runner) host_.runner->Run(box);
    // Without a runner the box is never done, so this also covers a box that was not shown.
    if (!box.IsDone() || box.Result() != CFileBoxModel::kChosen) return;
    // Nothing goes in force yet; a bad file keeps what it gave before the fault.
    LoadPerformanceFile(box.ChosenPath(), object_);
    // Shows the object even after a partly read file, so the controls match what it now holds.
    ShowValues();
}

void CPerformanceDialog::SaveAs() {
    // Comes before the box so that the file gets what the controls say. The object keeps these
    // values even when the box is cancelled.
    ReadControls();
    CFileBoxOptions options;
    options.kind = CFileBoxOptions::Kind::save;
    options.filter = kFilter;
    options.defaultExtension = "pfm";
    options.firstFolder = DriversFolder();
    options.overwritePrompt = true;
    CFileBoxModel box(options);
    if (host_.runner) host_.runner->Run(box);
    if (!box.IsDone() || box.Result() != CFileBoxModel::kChosen) return;
    SaveObjectFile(box.ChosenPath(), object_);
}

void CPerformanceDialog::Ok() {
    // Must come before Apply, since the limit on fill uses the normal amount still in force.
    ReadControls();
    object_.Apply(*host_.settings);
    const std::string path = PerformanceSavePath(host_.progDir, host_.perfFileName);
    // An empty path skips the saving alone; the settings are still in force and copied on.
    if (!path.empty()) SaveObjectFile(path, object_);
    if (host_.perfSettings) host_.perfSettings->CopyFrom(object_);
    // Follows Apply because the mixer opens with the values in force.
    if (host_.reopenMixer) host_.reopenMixer();
    End(kOk);
}

}  // namespace korvan
