#include "Mains/quick_browse_view.h"

#include "imgui.h"

namespace korvan {

namespace {

constexpr const char* kMenuId = "quick-browse-menu";

}  // namespace

void CQuickBrowseMenuView::Draw() {
    // The host's own box only names the folder; the menu itself is a popup
    // beside its pad, and a click anywhere else closes it.
    ImGui::TextUnformatted(model_.Caption().c_str());
    if (!opened_) {
        ImGui::OpenPopup(kMenuId);
        opened_ = true;
    }
    // The pad's place is on the interface, which the box's units may shift.
    ImGui::SetNextWindowPos(ImVec2(float(model_.Left()) + DialogInterfaceLeft(),
                                   float(model_.Top()) + DialogInterfaceTop()),
                            ImGuiCond_Always);
    if (!ImGui::BeginPopup(kMenuId)) {
        model_.Close();
        return;
    }
    const auto& entries = model_.Entries();
    int chosen = CQuickBrowseMenuModel::kNoChoice;
    for (size_t i = 0; i < entries.size(); ++i) {
        ImGui::PushID(int(i));
        if (ImGui::Selectable(entries[i].c_str())) chosen = int(i);
        // The menu is tracked with the right button, so its release chooses too.
        if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
            chosen = int(i);
        ImGui::PopID();
        NoteDialogItem("entry:" + entries[i]);
    }
    ImGui::EndPopup();
    if (chosen != CQuickBrowseMenuModel::kNoChoice) model_.Choose(chosen);
}

}  // namespace korvan
