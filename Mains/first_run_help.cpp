/*
 * Keeps track of which help boxes a user still wants and leads a new user through them.
 * RunFirstRunHelp loads the flags from the registry and hands each box's flag by reference to
 * RunHelpBox, which clears it in memory when the user opts out. Such a change reaches the registry
 * only through Write, which compares it with the values Read found. The export flag is loaded and
 * stored the same way, but its box is not part of the sequence.
 */
#include "Mains/first_run_help.h"

#include "platform/dialog_message_boxes.h"
#include "platform/registry.h"

namespace korvan {

namespace {

struct CFlagValue {
    const char* valueName;
    int16_t CHelpFlags::*flag;
};

}  // namespace

void CHelpFlags::Read() {
    const CFlagValue values[] = {
        {"OpenMixTemplate", &CHelpFlags::helpOpenMixTemplate},
        {"PlayAndRecord", &CHelpFlags::helpPlayAndRecord},
        {"Tips", &CHelpFlags::helpTips},
        {"Export", &CHelpFlags::helpExport},
    };
    for (const CFlagValue& v : values)
        this->*v.flag = ReadRegistryFlag(kHelpSubkey, v.valueName, true) ? 1 : 0;
    // Without these copies a flag stored as 0 would differ from the default of 1, and Write would
    // store it again.
    readOpenMixTemplate = helpOpenMixTemplate;
    readPlayAndRecord = helpPlayAndRecord;
    readTips = helpTips;
    readExport = helpExport;
}

void CHelpFlags::Write() const {
    struct CWritten {
        const char* valueName;
        int16_t now, read;
    };
    const CWritten values[] = {
        {"OpenMixTemplate", helpOpenMixTemplate, readOpenMixTemplate},
        {"PlayAndRecord", helpPlayAndRecord, readPlayAndRecord},
        {"Tips", helpTips, readTips},
        {"Export", helpExport, readExport},
    };
    // If Tips was read as 1 and then cleared, only "Tips" is written, as 0.
    for (const CWritten& v : values)
        if (v.now != v.read) WriteRegistryFlag(kHelpSubkey, v.valueName, v.now == 1);
}

const std::string& WelcomeHelpText() {
    static const std::string text =
        "Welcome to Korvan Studio!\n\n"
        "A template mix, \"demo.mix\", is included in the Mixes folder. It holds sixteen "
        "tracks ready to play on the two turntables.\n\n"
        "Would you like to open this Mix template now?";
    return text;
}

const std::string& PlayAndRecordHelpText() {
    static const std::string text =
        "To Play Sounds:\n\n"
        "1. Press Enter.\n"
        "2. Click one of the eight circles on the right turntable.\n"
        "3. Press Esc to stop.\n\n"
        "To Record a Performance:\n\n"
        "1. Click the Record button.\n"
        "2. Play the tracks with the mouse and the keyboard.\n"
        "3. Click the Stop button or press Esc when you are done.";
    return text;
}

const std::string& TipsHelpText() {
    static const std::string text =
        "Tips:\n\n"
        "Click the \"?\" help button for a list of the keyboard commands.\n\n"
        "The space bar locks and unlocks tracks, so they keep playing when you let go "
        "of their keys.";
    return text;
}

const std::string& ExportHelpText() {
    static const std::string text =
        "Congratulations!\n\nYou just recorded a performance.\n\nClick the 'Export' button to "
        "export your performance as an Ogg Opus file.\n";
    return text;
}

bool RunHelpBox(int16_t& flag, const std::string& text, bool yesNo) {
    // A caller cannot tell a box that was turned off from one that was declined: both give false.
    if (flag != 1) return false;
    const CHelpBoxAnswer answer = ShowHelpBox(text, yesNo);
    if (answer.dontShowAgain) flag = 0;
    return answer.accepted;
}

void RunFirstRunHelp(CHelpFlags& flags, const std::function<void()>& openTemplate) {
    flags.Read();
    // Turning off the welcome box therefore also keeps the two later boxes from appearing here.
    if (!RunHelpBox(flags.helpOpenMixTemplate, WelcomeHelpText(), true)) return;
    // An empty function is skipped, and both boxes still follow.
    if (openTemplate) openTemplate();
    RunHelpBox(flags.helpPlayAndRecord, PlayAndRecordHelpText(), false);
    RunHelpBox(flags.helpTips, TipsHelpText(), false);
}

}  // namespace korvan
