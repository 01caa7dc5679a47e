// The "Drive:" line of the folder dialogs: the label and a combo box of the
// drives, the CD-ROM drives marked, each entry and the box noted as dialog
// items ("drive:<root>", "drive"). Draws inside a dialog host's frame.
#pragma once

#include <vector>

#include "platform/drives.h"

namespace korvan {

// The index of the drive chosen in this frame, or -1.
int DrawDriveCombo(const std::vector<CDrive>& drives, int current, float width);

}  // namespace korvan
