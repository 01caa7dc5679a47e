/*
 * Hands every caller the same settings object, created on first call.
 */
#include "platform/process_settings.h"

namespace korvan {

CProcessSettings& GetProcessSettings() {
    static CProcessSettings settings;
    return settings;
}

}  // namespace korvan
