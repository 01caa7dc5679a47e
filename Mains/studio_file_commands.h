// The file commands, the track finder and the quick-browse menu as the
// studio's shell reaches them: one object per run that owns the three, shows
// their boxes on the dialog host and answers the file entries of the
// mixing page's shell (Open, Save, Save As, the track loading dialog and the
// quick-browse menu). User-interface thread.
#pragma once

#include <memory>
#include <string>

#include "Mains/dialog_runner.h"
#include "Mains/file_commands.h"
#include "Mains/quick_browse.h"
#include "Mains/track_finder.h"
#include "platform/window_messages.h"

namespace korvan {

class CDialogHost;
class CMixCommands;

class CStudioFileCommands {
  public:
    // `host` may be null (no boxes: they keep their default answers).
    CStudioFileCommands(CMixCommands& mix, CDialogHost* host);

    // The boxes from another runner (tests).
    void SetRunner(CDialogRunner* runner);

    // The entries of the mixing page's shell.
    int OpenMix() { return files_.OpenMix(); }
    int SaveMix() { return files_.SaveMix(); }
    int SaveMixAs() { return files_.SaveMixAs(0); }
    // The track loading dialog for `pad`: 1 loaded, 0 not, 4 " Record  a Sound".
    int TrackLoadingDialog(int pad, const std::string& file = "");
    void QuickBrowse(int pad) { browse_.QuickBrowse(pad); }
    // A choice posted by a menu: wParam is the entry's index.
    void QuickBrowseChoice(WPARAM wParam, LPARAM) { browse_.ChoiceByIndex(int(wParam)); }

    CFileCommands& Files() { return files_; }
    CTrackFinder& Finder() { return finder_; }
    CQuickBrowse& Browse() { return browse_; }

  private:
    CMixCommands& mix_;
    CDialogRunner* runner_ = nullptr;
    std::unique_ptr<CHostDialogRunner> hostRunner_;
    CTrackFinder finder_;
    CFileCommands files_;
    CQuickBrowse browse_;
};

}  // namespace korvan
