/*
 * Draws the drive line for one frame and reports a choice only in the frame where it is made,
 * keeping no state, so the caller must store the index and pass it back.
 */
#include "Mains/drive_combo_view.h"

#include <string>

#include "imgui.h"
#include "platform/dialog_host.h"

namespace korvan {

int DrawDriveCombo(const std::vector<CDrive>& drives, int current, float width) {
    int chosen = -1;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Drive:");
    ImGui::SameLine();
    // An index out of range, such as -1, shows an empty box.
    const char* preview =
        current >= 0 && size_t(current) < drives.size() ? drives[size_t(current)].root.c_str() : "";
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##drive", preview)) {
        for (size_t i = 0; i < drives.size(); ++i) {
            const bool cd = drives[i].type == DriveType::cdRom;
            const std::string label = drives[i].root + (cd ? "  (CD-ROM)" : "");
            // The index keeps entries with equal labels apart for ImGui.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(label.c_str(), int(i) == current)) chosen = int(i);
            ImGui::PopID();
            NoteDialogItem("drive:" + drives[i].root);
        }
        ImGui::EndCombo();
    }
    NoteDialogItem("drive");
    return chosen;
}

}  // namespace korvan
