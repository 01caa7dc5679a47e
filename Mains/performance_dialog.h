// The "Performance Settings" dialog: edits a performance settings object of
// its own (the latencies, voices, rate, driver and device, the screen
// switches and the trimming values), offers the three ready-made sets, loads
// and saves `.pfm` files, and on OK puts the settings in force, writes them to
// the file the preferences name and reopens the mixer. The view
// (performance_dialog_view.h) draws it. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/performance.h"
#include "platform/dialog_host.h"

namespace korvan {

class CDialogRunner;
struct CProcessSettings;

// What the dialog needs of the program.
struct CPerformanceDialogHost {
    std::string progDir;  // ends in "/"
    // The preferences' performance file name, written on OK.
    std::string perfFileName;
    // Shows the Load... and Save As... boxes (none: they stay closed).
    CDialogRunner* runner = nullptr;
    // The values in force (default: the process's).
    CProcessSettings* settings = nullptr;
    // The program's own settings object, which takes the settings on OK.
    CPerformance* perfSettings = nullptr;
    // Closes and reopens the mixer with the values in force.
    std::function<void()> reopenMixer;
    // Output device names by driver type (default: the audio output's list).
    std::function<std::vector<std::string>(int driver)> deviceList;
};

class CPerformanceDialog : public CDialogModel {
  public:
    static constexpr const char* kCaption = "Performance Settings";
    static constexpr const char* kFilter = "Performance Data Files (*.pfm)|*.pfm||";
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;

    // Driver types, as the audio output numbers them.
    static constexpr int kDriverDefault = 0;
    static constexpr int kDriverDevice = 1;
    static constexpr int kDriverLowLatency = 2;
    static constexpr int kDriverCount = 3;
    static const char* DriverLabel(int driver);
    // Shown when the low-latency driver (JACK) has no server to offer.
    static constexpr const char* kNoLowLatencyDevices = "No JACK server found on your system.";

    enum Field { fill, normal, maximum, voices, gain, silence, kFieldCount };
    static const char* FieldLabel(Field field);

    // The check boxes and the flag of the object each one toggles.
    struct CCheckBox {
        const char* label;
        int32_t CPerformance::*flag;
    };
    static const std::vector<CCheckBox>& CheckBoxes();

    enum class Set { high, medium, low };

    // Opening: `object` captures the values in force and the controls show it.
    CPerformanceDialog(CPerformance& object, CPerformanceDialogHost host);

    std::string Caption() const override { return kCaption; }
    const CPerformance& Object() const { return object_; }

    // ---- the controls ----
    const std::string& FieldText(Field field) const { return fields_[field]; }
    void SetFieldText(Field field, std::string text);
    bool Checked(size_t checkBox) const;
    // A check box changes its flag in the object at once.
    void ToggleCheckBox(size_t checkBox);
    bool HighRate() const { return highRate_; }
    void ChooseRate(bool high) { highRate_ = high; }
    int Driver() const { return driver_; }
    // Lists that driver's devices; the low-latency driver without any says
    // so and the driver button goes back to the object's.
    void ChooseDriver(int driver);
    const std::vector<std::string>& Devices() const { return devices_; }
    // -1 when the list is empty.
    int DeviceSelection() const { return device_; }
    void SelectDevice(int index);

    // ---- the buttons ----
    void ChooseSet(Set set);
    // The controls into the object, each limited to its range; text that is
    // not a number leaves the object's value.
    void ReadControls();
    void Load();
    void SaveAs();
    void Ok();
    void Cancel() { End(kCancel); }

    void OnEnter() override { Ok(); }
    void OnEscape() override { Cancel(); }

  private:
    // Every control from the object.
    void ShowValues();
    void FillDeviceList(int driver);
    std::string DriversFolder() const;

    CPerformance& object_;
    CPerformanceDialogHost host_;
    std::array<std::string, kFieldCount> fields_;
    bool highRate_ = true;
    int driver_ = kDriverDefault;
    std::vector<std::string> devices_;
    int device_ = -1;
};

}  // namespace korvan
