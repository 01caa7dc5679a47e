/*
 * Draws the performance dialog in three columns, with the ready-made sets and the main buttons
 * below. Text fields, rate, device and check boxes change the model while the frame is drawn.
 * Driver choices and buttons wait in action_ until the controls are finished, because they can
 * open a box, refill the device list or end the dialog. The text fields keep edit buffers beside
 * the model's strings and are brought in step with them as they are drawn.
 */
#include "Mains/performance_dialog_view.h"

#include <algorithm>
#include <cstring>

#include "imgui.h"

namespace korvan {

namespace {

constexpr float kFieldWidth = 90.0f;
constexpr float kDeviceWidth = 200.0f;
constexpr float kButtonWidth = 136.0f;
constexpr float kSmallButtonWidth = 96.0f;

void Heading(const char* text) {
    ImGui::TextDisabled("%s", text);
}

}  // namespace

void CPerformanceDialogView::Draw() {
    // The dialog is dense; closer rows keep it inside the 640 x 480 screen.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 5));
    if (ImGui::BeginTable("performance", 3, ImGuiTableFlags_BordersInnerV)) {
        ImGui::TableNextColumn();
        DrawFields();
        ImGui::TableNextColumn();
        DrawAudio();
        ImGui::TableNextColumn();
        DrawCheckBoxes();
        ImGui::EndTable();
    }
    ImGui::Separator();
    DrawButtons();
    ImGui::PopStyleVar();
    if (action_) {
        // Emptied before the call, so that a request made while this one runs is kept for later.
        auto act = std::move(action_);
        action_ = nullptr;
        act();
    }
}

// Dear ImGui edits a plain character buffer while the model holds a string; `synced` records the
// text the two last agreed on. A difference means the model changed by itself, as after a
// ready-made set or a loaded file, and the buffer is filled again.
void CPerformanceDialogView::Field(CPerformanceDialog::Field field) {
    CBuffer& b = buffers_[field];
    const std::string& text = model_.FieldText(field);
    if (!b.valid || b.synced != text) {
        // One character is left for the closing zero. `synced` takes the full text even when the
        // buffer had to cut it, otherwise the two would differ in each frame and the buffer would
        // be refilled over the user's typing.
        const size_t n = std::min(text.size(), b.text.size() - 1);
        std::memcpy(b.text.data(), text.data(), n);
        b.text[n] = '\0';
        b.synced = text;
        b.valid = true;
    }
    const char* label = CPerformanceDialog::FieldLabel(field);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(104.0f);
    ImGui::SetNextItemWidth(kFieldWidth);
    // The fields share the ID "##field"; the label on the ID stack tells them apart.
    ImGui::PushID(label);
    if (ImGui::InputText("##field", b.text.data(), b.text.size())) {
        // Recorded before the model gets the text, so the next frame finds both equal and leaves
        // the buffer alone.
        b.synced = b.text.data();
        model_.SetFieldText(field, b.synced);
    }
    ImGui::PopID();
    NoteDialogItem(label);
}

void CPerformanceDialogView::DrawFields() {
    using F = CPerformanceDialog::Field;
    Heading("Latency (ms)");
    Field(F::fill);
    Field(F::normal);
    Field(F::maximum);
    ImGui::Spacing();
    Heading("Mixer");
    Field(F::voices);
    ImGui::Spacing();
    Heading("Recording trim");
    Field(F::gain);
    Field(F::silence);
}

void CPerformanceDialogView::DrawAudio() {
    Heading("Sample rate");
    // One flag drives both buttons, so exactly one of them shows as chosen.
    if (ImGui::RadioButton("High (44.1 KHz.)", model_.HighRate())) model_.ChooseRate(true);
    NoteDialogItem("rate:high");
    if (ImGui::RadioButton("Medium (22.05 KHz.)", !model_.HighRate())) model_.ChooseRate(false);
    NoteDialogItem("rate:medium");
    ImGui::Spacing();
    Heading("Audio driver");
    for (int d = 0; d < CPerformanceDialog::kDriverCount; ++d) {
        // Delayed because the choice can show a message box and replaces the device list drawn
        // further down.
        if (ImGui::RadioButton(CPerformanceDialog::DriverLabel(d), model_.Driver() == d))
            action_ = [this, d] { model_.ChooseDriver(d); };
        NoteDialogItem("driver:" + std::to_string(d));
    }
    ImGui::Spacing();
    Heading("Device");
    const auto& devices = model_.Devices();
    const int selected = model_.DeviceSelection();
    // With no devices the selection is -1 and the preview reads "(none)".
    const char* preview = selected >= 0 && size_t(selected) < devices.size()
                              ? devices[size_t(selected)].c_str()
                              : "(none)";
    ImGui::SetNextItemWidth(kDeviceWidth);
    // The choice is held back until the list is closed; -1 stands for no click in this frame.
    int chosen = -1;
    if (ImGui::BeginCombo("##device", preview)) {
        for (size_t i = 0; i < devices.size(); ++i) {
            ImGui::PushID(int(i));
            if (ImGui::Selectable(devices[i].c_str(), int(i) == selected)) chosen = int(i);
            ImGui::PopID();
            NoteDialogItem("device:" + devices[i]);
        }
        ImGui::EndCombo();
    }
    NoteDialogItem("device");
    if (chosen >= 0) model_.SelectDevice(chosen);
}

void CPerformanceDialogView::DrawCheckBoxes() {
    Heading("Display and memory");
    const auto& boxes = CPerformanceDialog::CheckBoxes();
    for (size_t i = 0; i < boxes.size(); ++i) {
        bool checked = model_.Checked(i);
        // The model is addressed by position, so this loop must follow the order of CheckBoxes().
        if (ImGui::Checkbox(boxes[i].label, &checked)) model_.ToggleCheckBox(i);
        NoteDialogItem(boxes[i].label);
    }
}

void CPerformanceDialogView::DrawButtons() {
    using Set = CPerformanceDialog::Set;
    const struct {
        const char* label;
        const char* item;
        Set set;
    } sets[] = {{"High Performance", "high", Set::high},
                {"Med. Performance", "medium", Set::medium},
                {"Low Performance", "low", Set::low}};
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        if (ImGui::Button(sets[i].label, ImVec2(kButtonWidth, 0))) {
            // Copied by value because `sets` is gone by the time Draw runs the request.
            const Set set = sets[i].set;
            action_ = [this, set] { model_.ChooseSet(set); };
        }
        NoteDialogItem(sets[i].item);
    }
    const char* const labels[] = {"Load...", "Save As...", "OK", "Cancel"};
    const char* const items[] = {"load", "saveas", "ok", "cancel"};
    // The position ties a caption, its item name and its case in the switch together: 2 is "OK",
    // "ok" and Ok(). A new button needs an entry in both arrays, a higher loop limit and its own
    // case, or it would act as Cancel.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) ImGui::SameLine();
        if (ImGui::Button(labels[i], ImVec2(kSmallButtonWidth, 0))) {
            action_ = [this, i] {
                switch (i) {
                    case 0:
                        model_.Load();
                        break;
                    case 1:
                        model_.SaveAs();
                        break;
                    case 2:
                        model_.Ok();
                        break;
                    default:
                        model_.Cancel();
                        break;
                }
            };
        }
        NoteDialogItem(items[i]);
    }
}

}  // namespace korvan
