/*
 * Builds the file commands and the quick-browse menu on one shared track finder, then gives the
 * same dialog runner, null without a host, to all three.
 */
#include "Mains/studio_file_commands.h"

#include "Mains/mix_commands.h"
#include "platform/dialog_host.h"

namespace korvan {

CStudioFileCommands::CStudioFileCommands(CMixCommands& mix, CDialogHost* host)
    : hostRunner_(host ? std::make_unique<CHostDialogRunner>(*host) : nullptr),
      files_(mix, finder_),
      browse_(mix, finder_) {
    SetRunner(hostRunner_.get());
}

void CStudioFileCommands::SetRunner(CDialogRunner* runner) {
    finder_.SetRunner(runner);
    files_.SetRunner(runner);
    browse_.SetRunner(runner);
}

}  // namespace korvan
