// The Export command's busy state on the studio's screen: the mixing page
// with the wait cursor, and a progress text on the title line that gains a
// dot at each step, as loading shows it (past 19 dots it starts again).
// User-interface thread.
#pragma once

#include <functional>
#include <string>

#include "Mains/export_command.h"

namespace korvan {

class CStudioScreen;

class CStudioExportScreen : public CExportScreen {
  public:
    static constexpr int kMostDots = 19;

    // `screen` gives the screen object (null while there is none),
    // `mixName` the mix's display name.
    CStudioExportScreen(std::function<CStudioScreen*()> screen,
                        std::function<std::string()> mixName)
        : screen_(std::move(screen)), mixName_(std::move(mixName)) {}

    void StartBusy(const std::string& text) override;
    void ShowWaitCursor(bool on) override;
    void StepProgress() override;
    void EndProgress() override;
    void EndBusy() override;
    void ShowMixName() override;

  private:
    CStudioScreen* Screen() const { return screen_ ? screen_() : nullptr; }

    std::function<CStudioScreen*()> screen_;
    std::function<std::string()> mixName_;
    std::string text_;
    int dots_ = 0;
};

}  // namespace korvan
