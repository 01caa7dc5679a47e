// The editing commands on the pads while the song is stopped: selecting,
// copying, cutting, pasting and deleting tracks, the entry to the track
// loading dialog, and the reset of the track panel. They keep the track put
// aside by copy or cut. User-interface thread.
#pragma once

#include <memory>
#include <string>

namespace korvan {

class CMixingScreen;
class CMixingShell;
class CSong;
class CTrk;

class CTrackCommands {
  public:
    static constexpr int kNoTrackIndex = 17;

    CTrackCommands(CMixingShell& shell, CMixingScreen& screen);
    ~CTrackCommands();
    CTrackCommands(const CTrackCommands&) = delete;
    CTrackCommands& operator=(const CTrackCommands&) = delete;

    void SelectTrack(int i);
    void SelectAllTracks();
    void CopyTrack();
    void CutTrack();
    void PasteTrack();
    void DeleteTracks();
    // The dialog for the one selected track; `file` ("" for none) is chosen in it.
    void LoadTrackDialog(const std::string& file = "");
    void RefreshTrackPanel();
    // The panel shows the knob track's values and the mix name again; the
    // selection stays.
    void RefreshPanelValues();

    // The delete question for one track.
    static std::string DeleteQuestion(const std::string& trackName, const std::string& mixName);

    // Pad index last chosen for the dialogs and quick browse; 17 for none.
    int currentTrackIndex = kNoTrackIndex;
    // The track put aside: a copy of the copied track, or the cut track itself.
    std::unique_ptr<CTrk> clipboardTrack;
    int cutPending = 0;

  private:
    // The song when commands may use it, else null.
    CSong* Song() const;
    int SelectedCount(const CSong& song) const;
    int FirstSelected(const CSong& song) const;
    void ShowPadUnselected(const CSong& song, int i);
    void LightAllUnselected(CSong& song, bool deselect);
    void MarkSelected(CSong& song, int i);

    CMixingShell& shell_;
    CMixingScreen& screen_;
};

}  // namespace korvan
