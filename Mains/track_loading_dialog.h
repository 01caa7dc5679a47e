// The track loading dialog: browses the disk for a track file or a wave file,
// previews it through the sound card, sets how it is fitted to the mix (half
// steps or automatic pitch, time ratio or automatic time, long release, time
// shift, loop length, and for wave files tempo, loop length, tempo from beats
// and synchronized start) and puts it into the pad it was opened for. Shown
// reduced (down to "Settings...") or extended. The model works without a
// display; the view (track_loading_dialog_view.h) draws it. User-interface
// thread, except the preview, which plays on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/track_preview.h"
#include "platform/dialog_host.h"
#include "platform/drives.h"

namespace korvan {

class CMixCommands;
class CTrackFinder;
class CTrk;

// The dialog's state: it lives for the whole program run, so the values of
// the last use are offered again.
struct CTrackDialogState {
    CTrk* dlgTrack = nullptr;  // not owned: the pad's track or the dialog's own
    int16_t dlgPad = 0;
    bool placeOnOk = true;
    double pitchRatio = 1.0;
    double timeRatio = 1.0;
    bool autoPitch = false;
    bool autoTime = false;
    bool longRelease = false;
    int32_t timeShift = 0;
    uint16_t loopBeats = 0;
    bool wavTempoOn = false;
    bool wavLoopOn = false;
    bool tempoFromBeats = false;
    bool syncStart = false;
    float wavTempo = 120.0f;
    uint16_t wavLoopBeats = 4;
    bool settingsChanged = false;
    bool newSelection = false;
    bool extended = false;
    bool trackLoaded = false;
    std::string currentFolder;  // ends in "/"
};

// The program's one dialog state.
CTrackDialogState& TrackDialogState();

// What the dialog needs of the program.
struct CTrackLoadingDialogHost {
    // The song (its tempo, key, pads, synthesiser and output) and its copy
    // of the preferences (the pads' browse folders).
    CMixCommands* mix = nullptr;
    // The missing-folder and missing-file notices and the CD-ROM drive (none:
    // the notices are not shown).
    CTrackFinder* finder = nullptr;
    // The program's Tracks folder, ending in "/" (the drive box lists it).
    std::string tracksFolder;
    // The drives (default: the system's).
    std::function<std::vector<CDrive>()> drives;
};

class CTrackLoadingDialog : public CDialogModel {
  public:
    static constexpr const char* kCaption = "Load Track";
    static constexpr const char* kRecordSoundLabel = " Record  a Sound";
    // Results.
    static constexpr int kNothingLoaded = 0;
    static constexpr int kTrackLoaded = 1;
    static constexpr int kRecordSound = 4;
    // Opened in this mode, OK does not place the track.
    static constexpr int kModeNoPlacing = 5;

    // The four messages the dialog sends itself, registered by these names.
    static constexpr const char* kGetDspName = "GetDsp";
    static constexpr const char* kSetDspName = "SetDsp";
    static constexpr const char* kUpdateName = "UpdateMessage";
    static constexpr const char* kNewName = "NewMessage";

    // The text fields.
    enum Field { halfSteps, ratio, timeShift, loopLength, wavTempo, wavLoop, kFieldCount };
    // The check boxes.
    enum CheckBox {
        autoPitchBox,
        autoTimeBox,
        longReleaseBox,
        wavTempoBox,
        wavLoopBox,
        tempoFromBeatsBox,
        syncStartBox,
        kCheckBoxCount
    };
    static const char* CheckBoxLabel(CheckBox box);
    static const char* FieldLabel(Field field);
    // "None", "A", "Bb" ... "Ab" by key number 0 to 12; "?" for any other.
    static const char* KeyName(int key);

    // Opens for pad `pad` in `mode`; when the folder cannot be listed the
    // dialog is done with 0 at once (after its notice).
    CTrackLoadingDialog(CTrackDialogState& state, CTrackLoadingDialogHost host, int mode, int pad);
    // Stops a preview still running and deletes a track loaded and not placed.
    ~CTrackLoadingDialog() override;

    std::string Caption() const override { return kCaption; }

    // ---- what the dialog shows ----
    const CTrackDialogState& State() const { return state_; }
    bool Extended() const { return state_.extended; }
    // The folder listed, its entries (files, "[folder]" entries) and the one
    // selected (-1 for none).
    const std::string& Folder() const { return state_.currentFolder; }
    const std::vector<std::string>& Entries() const { return entries_; }
    int Selection() const { return selection_; }
    const std::vector<CDrive>& Drives() const { return drives_; }
    int DriveSelection() const { return drive_; }
    // "%1.0f"; the song's shows "---" while the song has no tempo yet.
    std::string SongTempoText() const;
    std::string TrackTempoText() const;
    std::string SongKeyText() const;
    std::string TrackKeyText() const;
    std::string TrackNameText() const;
    const std::string& FieldText(Field field) const { return fields_[field]; }
    bool FieldEnabled(Field field) const;
    bool Checked(CheckBox box) const;
    bool CheckBoxEnabled(CheckBox box) const;
    // The wave options apply while the dialog's track is made from a wave file.
    bool WaveOptionsEnabled() const;
    bool RecordEnabled() const { return recordEnabled_; }
    bool Previewing() const { return preview_.Running(); }

    // ---- the controls ----
    // A single click on an entry.
    void SelectEntry(int index);
    // Lists the folder of `path` and selects its file, as a new selection;
    // false (the listing as it was) when the file is not listed there.
    bool SelectFile(const std::string& path);
    // A double click: loads the entry and previews what was loaded.
    void ActivateEntry(int index);
    void ChooseDrive(int index);
    // Typing into a field; Commit (the field is left) applies the limits and
    // rewrites an entry outside them.
    void SetFieldText(Field field, const std::string& text);
    void CommitField(Field field);
    void ToggleCheckBox(CheckBox box);
    void Settings() { state_.extended = !state_.extended; }

    // ---- the buttons ----
    void Preview();
    void Stop();
    void Ok();
    void Cancel();
    void RecordSound();

    void OnEnter() override { Ok(); }
    void OnEscape() override { Cancel(); }

    // ---- the messages it sends itself ----
    void Send(uint32_t message);
    // The pitch and time fields into the state.
    void GetDsp();
    // The state of the dialog's track into the fields.
    void SetDsp();
    // Time shift, loop length, long release and the wave tempo onto the track.
    void UpdateMessage();
    // The track information fields.
    void NewMessage();

    // Loads the selected entry by the reduced or extended rules; true when a
    // track was loaded.
    bool LoadSelected();

  private:
    // What a loaded track was made with, to tell when the fields differ.
    struct CMadeWith {
        double pitchRatio = 1.0;
        double timeRatio = 1.0;
        float wavTempo = 0.0f;
        uint16_t wavLoopBeats = 0;
        bool wavTempoOn = false;
        bool wavLoopOn = false;
    };
    enum class Rule { plain, settings, ownSettings };
    static constexpr uint16_t kMostLoopBeats = 9999;
    // A number in a field's format, and a field's text read as a number.
    static std::string Shown(const char* format, double value);
    static bool ParseNumber(const std::string& text, double& value);

    void Open(int mode, int pad);
    bool ListFolder(const std::string& folder);
    void SelectDriveOfFolder();
    // The pad whose browse folder the dialog follows: pad 0 unless exactly one
    // pad is selected.
    int BrowsePad() const;
    std::string BrowseFolder(int pad) const;
    void Navigate(const std::string& entry);
    bool IsFolderEntry(int index) const;
    bool Load(bool excludePlain);
    bool FieldsDiffer();
    void ShowHalfSteps(double h);
    void ShowRatio(double r);
    double ReadField(Field field, double fallback) const;
    // The field's text reads as a number (else it is rewritten with the one used).
    bool Readable(Field field) const;
    CTrk* PadTrack() const;
    bool HasData(const CTrk* track) const;
    // Deletes the track the dialog loaded and has not placed.
    void DropOwnTrack();
    void MarkChanged() { state_.settingsChanged = true; }
    void SetLongReleaseOnTrack();

    CTrackDialogState& state_;
    CTrackLoadingDialogHost host_;
    std::unique_ptr<CTrk> own_;  // loaded by the dialog, not placed yet
    std::optional<CMadeWith> madeWith_;
    std::vector<std::string> entries_;
    int selection_ = -1;
    std::vector<CDrive> drives_;
    int drive_ = -1;
    std::string fields_[kFieldCount];
    bool recordEnabled_ = true;
    bool loopEdited_ = false;  // "Loop Length" typed since it was last shown
    CTrackPreview preview_;
    uint32_t getDsp_, setDsp_, update_, new_;
};

}  // namespace korvan
