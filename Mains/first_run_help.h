// The first-run help boxes: four flags kept in the registry under "HelpDlgs"
// that say which help box is still to be shown, the built-in texts, and the
// sequence run once per process from the idle loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace korvan {

inline constexpr const char* kHelpSubkey = "HelpDlgs";

// 1 means the box is still to be shown.
struct CHelpFlags {
    int16_t helpOpenMixTemplate = 1;
    int16_t helpPlayAndRecord = 1;
    int16_t helpTips = 1;
    int16_t helpExport = 1;

    // A missing value keeps its default 1; a present one is 1 only when it
    // reads as the number 1.
    void Read();
    // Writes "1" or "0" for each flag that changed since it was read (or
    // from its default when never read), so that a value the run did not
    // touch stays as the registry holds it.
    void Write() const;

  private:
    int16_t readOpenMixTemplate = 1;
    int16_t readPlayAndRecord = 1;
    int16_t readTips = 1;
    int16_t readExport = 1;
};

// The built-in texts of the four boxes.
const std::string& WelcomeHelpText();
const std::string& PlayAndRecordHelpText();
const std::string& TipsHelpText();
const std::string& ExportHelpText();

// One help box governed by `flag`: shown only while the flag is 1; a ticked
// "Don't show me this window again." clears it whichever button closed the
// box. True only when the box was accepted (Yes or OK).
bool RunHelpBox(int16_t& flag, const std::string& text, bool yesNo);

// The first-run sequence: reads the flags, offers the template mix, and when
// it was opened with `openTemplate`, the playing and the tips boxes.
void RunFirstRunHelp(CHelpFlags& flags, const std::function<void()>& openTemplate);

}  // namespace korvan
