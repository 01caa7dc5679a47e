/*
 * Wraps the general file box view and adds the export panel to it through a callback. Each frame
 * the panel reads its values from the model and sends changes back through the setters. Only the
 * three text fields keep a copy in the view, since the input widget needs a writable buffer;
 * DrawText brings that copy back in line with the model before drawing.
 */
#include "Mains/export_box_view.h"

#include <algorithm>
#include <cstring>

#include "imgui.h"

namespace korvan {

namespace {

constexpr float kListHeight = 84.0f;
constexpr float kFieldWidth = 380.0f;
constexpr float kHalfFieldWidth = 170.0f;
constexpr float kTextWrapPixels = 500.0f;

}  // namespace

// The callback captures this, and box_ receives it for drawing the panel. A copied or moved view
// would still call DrawPanel on the old object, so the view has to stay where it was built.
CExportBoxView::CExportBoxView(CExportBoxModel& model)
    : model_(model),
      box_(
          model, [this] { DrawPanel(); }, kListHeight) {}

void CExportBoxView::Draw() {
    // Closer rows keep the box with its panel inside the 640 x 480 screen.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 3));
    box_.Draw();
    ImGui::PopStyleVar();
}

void CExportBoxView::DrawText(const char* label, const char* item, CTextBuffer& buffer,
                              const std::string& text,
                              void (CExportBoxModel::*set)(const std::string&), float width) {
    // The buffer follows the model, which may have cut what was typed.
    if (std::strncmp(buffer.data(), text.c_str(), buffer.size()) != 0) {
        // The buffer has the size of a record field, 256 bytes, so a model text of at most 255
        // bytes fits whole with its zero.
        const size_t n = std::min(text.size(), buffer.size() - 1);
        std::memcpy(buffer.data(), text.data(), n);
        buffer[n] = '\0';
    }
    ImGui::SetNextItemWidth(width);
    if (ImGui::InputText(label, buffer.data(), buffer.size())) (model_.*set)(buffer.data());
    NoteDialogItem(item);
}

void CExportBoxView::DrawPanel() {
    ImGui::Separator();
    // Types other than the compressed one get this single line and none of the fields below; the
    // model keeps their values meanwhile.
    if (!model_.ShowsCompressedGroup()) {
        // The small information group.
        ImGui::TextUnformatted(model_.InformationText().c_str());
        NoteDialogItem("information");
        return;
    }
    ImGui::TextUnformatted("Korvan Export Information");
    const auto& names = model_.CompressionNames();
    const int index = model_.CompressionIndex();
    // The model's index is 0 even when the list is empty, so it is checked before use and the
    // preview stays blank.
    const char* preview = index < int(names.size()) ? names[size_t(index)].c_str() : "";
    ImGui::SetNextItemWidth(kFieldWidth);
    // The model is told after EndCombo, so index and names stay the same while the list is being
    // drawn.
    int chosen = -1;
    if (ImGui::BeginCombo("RealAudio compression:", preview)) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (ImGui::Selectable(names[i].c_str(), int(i) == index)) chosen = int(i);
            NoteDialogItem("compression:" + std::to_string(i));
        }
        ImGui::EndCombo();
    } else {
        NoteDialogItem("compression");
    }
    if (chosen >= 0) model_.ChooseCompression(chosen);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kTextWrapPixels);
    // The description goes through "%s" so that a percent sign in it is not taken as a format.
    ImGui::TextDisabled("%s", model_.Description().c_str());
    ImGui::PopTextWrapPos();

    DrawText("Title:", "title", title_, model_.Title(), &CExportBoxModel::SetTitle, kFieldWidth);
    DrawText("Author:", "author", author_, model_.Author(), &CExportBoxModel::SetAuthor,
             kHalfFieldWidth);
    ImGui::SameLine();
    DrawText("Copyright:", "copyright", copyright_, model_.Copyright(),
             &CExportBoxModel::SetCopyright, kHalfFieldWidth);

    bool perfect = model_.AllowPerfectPlay();
    if (ImGui::Checkbox("Allow perfect playback", &perfect)) model_.SetAllowPerfectPlay(perfect);
    NoteDialogItem("perfect");
    ImGui::SameLine();
    bool disk = model_.AllowSaveToDisk();
    if (ImGui::Checkbox("Allow save to disk", &disk)) model_.SetAllowSaveToDisk(disk);
    NoteDialogItem("disk");
    ImGui::SameLine();
    bool mobile = model_.AllowMobilePlay();
    if (ImGui::Checkbox("Allow Mobile Player", &mobile)) model_.SetAllowMobilePlay(mobile);
    NoteDialogItem("mobile");
}

}  // namespace korvan
