// Draws the track loading dialog with Dear ImGui: the tempo and key fields
// and the file list with its drive box, the pitch and time fields, and the
// buttons down to "Settings..."; extended, also long release, time shift,
// loop length and the wave options.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "Mains/track_loading_dialog.h"
#include "platform/dialog_host.h"

namespace korvan {

class CTrackLoadingDialogView : public CDialogView {
  public:
    explicit CTrackLoadingDialogView(CTrackLoadingDialog& model) : model_(model) {}
    // Items for NoteDialogItem: "file:<entry>", "drive" and "drive:<root>",
    // the check boxes ("auto-pitch", "auto-time", "long-release", "tempo",
    // "loop", "tempo-from-beats", "sync-start"), the fields ("half-steps",
    // "ratio", "time-shift", "loop-length", "wave-tempo", "wave-loop"),
    // "preview", "stop", "ok", "cancel", "record" and "settings".
    void Draw() override;

  private:
    void DrawInformation();
    void DrawFiles();
    void DrawPitchAndTime();
    void DrawButtons();
    void DrawExtended();
    void Field(CTrackLoadingDialog::Field field, float width);
    void Check(CTrackLoadingDialog::CheckBox box);

    struct CBuffer {
        std::array<char, 32> text{};
        std::string synced;
        bool valid = false;
    };
    CTrackLoadingDialog& model_;
    std::array<CBuffer, CTrackLoadingDialog::kFieldCount> buffers_;
    // The entry double-clicked, opened when the button is let go.
    int activate_ = -1;
    // What a control asks for, done once the frame's controls are drawn.
    std::function<void()> action_;
};

}  // namespace korvan
