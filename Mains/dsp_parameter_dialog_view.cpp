/*
 * Redraws the whole parameter dialog from the model on each frame and passes every edit straight
 * back to it. Draw sets the order: slots, six parameter rows, master rows, geometry choices, then
 * buttons. The view itself keeps only two things between calls: one text buffer per edit field,
 * keyed by item name, and at most one postponed button action. That action runs as the last step
 * of Draw, once the drawing calls are finished.
 */
#include "Mains/dsp_parameter_dialog_view.h"

#include <algorithm>
#include <cstring>

#include "imgui.h"

namespace korvan {

namespace {

constexpr float kAlgorithmWidth = 132.0f;
constexpr float kNameWidth = 150.0f;
constexpr float kAxisWidth = 86.0f;
constexpr float kValueWidth = 74.0f;
constexpr float kUnitsWidth = 56.0f;
constexpr float kButtonWidth = 96.0f;
// The position in this list is the axis number exchanged with the model: 0 is OFF, 1 the X axis, 2
// the Y axis. DrawRow passes the count 3 to the combo, so a new entry needs that number changed
// too.
constexpr const char* kAxisNames[] = {"OFF", "X-AXIS", "Y-AXIS"};

}  // namespace

void CDspParameterDialogView::Draw() {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
    DrawSlots();
    ImGui::Separator();
    ImGui::TextDisabled("%-22s %-13s %-11s %-11s %-11s %s", "Parameter", "Axis", "Minimum",
                        "Maximum", "Default", "Units");
    for (int i = 0; i < CDspParameterDialog::kRows; ++i)
        DrawRow("row" + std::to_string(i), model_.ParameterName(i), model_.Row(i), false, i);
    ImGui::Separator();
    DrawMaster();
    ImGui::Separator();
    DrawButtons();
    ImGui::PopStyleVar();
    if (action_) {
        // The action is moved out and the member cleared before the call. If the action runs
        // frames of its own that draw this view again, they find nothing pending and cannot start
        // it a second time. The explicit nullptr matters because a moved-from std::function has an
        // unspecified value.
        auto act = std::move(action_);
        action_ = nullptr;
        act();
    }
}

void CDspParameterDialogView::DrawSlots() {
    for (int s = 0; s < CDspParameterDialog::kSlots; ++s) {
        // Three slots share a line: 0 to 2 stand on the first, while slot 3 starts the second
        // because 3 % 3 is 0.
        if (s % 3 != 0) ImGui::SameLine(0.0f, 18.0f);
        const std::string n = std::to_string(s + 1);
        // Read once before the button, since ChooseSlot may change the current slot between the
        // push and the pop of the colour, and these must stay paired.
        const bool current = model_.Slot() == s;
        if (current)
            ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_ButtonActive));
        if (ImGui::Button((n + ":").c_str())) model_.ChooseSlot(s);
        if (current) ImGui::PopStyleColor();
        NoteDialogItem("slot" + n);
        ImGui::SameLine();
        // ChooseAlgorithm takes no slot number, so only the current slot's list may be used.
        ImGui::BeginDisabled(!current);
        ImGui::SetNextItemWidth(kAlgorithmWidth);
        const int index = model_.AlgorithmIndex(s);
        const std::string item = "algorithm" + n;
        // The choice is held back until the list is closed and the disabled state ended; -1 means
        // nothing was picked in this frame.
        int chosen = -1;
        if (ImGui::BeginCombo(("##" + item).c_str(), CRealTimeDSP::AlgorithmName(index))) {
            for (int a = 0; a < CRealTimeDSP::algorithmCount; ++a) {
                if (ImGui::Selectable(CRealTimeDSP::AlgorithmName(a), a == index)) chosen = a;
                NoteDialogItem(item + ":" + std::to_string(a));
            }
            ImGui::EndCombo();
        } else {
            NoteDialogItem(item);
        }
        ImGui::EndDisabled();
        if (chosen >= 0) model_.ChooseAlgorithm(chosen);
    }
}

bool CDspParameterDialogView::TextField(const std::string& item, const std::string& text,
                                        std::string& changed) {
    // A field seen for the first time gets a new buffer here, with valid still false, so the
    // model's text is copied in even when it is empty.
    CBuffer& b = buffers_[item];
    // The comparison is with the text last exchanged with the model, not with the buffer. The
    // buffer is refilled only when the model's text has changed since then.
    if (!b.valid || b.synced != text) {
        // At most 31 of the 32 bytes are text. A text of 40 bytes shows its first 31, while synced
        // keeps all 40, so the next frame sees no difference and does not copy again.
        const size_t n = std::min(text.size(), b.text.size() - 1);
        std::memcpy(b.text.data(), text.data(), n);
        b.text[n] = '\0';
        b.synced = text;
        b.valid = true;
    }
    ImGui::SetNextItemWidth(kValueWidth);
    const bool typed = ImGui::InputText(("##" + item).c_str(), b.text.data(), b.text.size());
    NoteDialogItem(item);
    if (!typed) return false;
    // Recording the typed text as synced keeps the buffer as it is next frame if the model hands
    // the same text back. If the model reports another form, the difference triggers a refill.
    b.synced = b.text.data();
    changed = b.synced;
    return true;
}

void CDspParameterDialogView::DrawRow(const std::string& item, const std::string& name,
                                      const CDspParameterDialog::CRowText& row, bool master,
                                      int index) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(name.c_str());
    ImGui::SameLine(kNameWidth);
    ImGui::SetNextItemWidth(kAxisWidth);
    // The combo writes through a pointer, so it works on a copy and the model hears of a change
    // through its setter.
    int axis = row.axis;
    if (ImGui::Combo(("##" + item + "axis").c_str(), &axis, kAxisNames, 3)) {
        if (master)
            model_.SetMasterRowAxis(index, axis);
        else
            model_.SetRowAxis(index, axis);
    }
    NoteDialogItem(item + ":axis");
    // These point into the caller's row, which outlives this call. The names below must keep the
    // same order, as one index serves both arrays.
    const std::pair<Field, const std::string*> fields[] = {
        {Field::min, &row.min}, {Field::max, &row.max}, {Field::value, &row.value}};
    const char* names[] = {":min", ":max", ":value"};
    for (size_t f = 0; f < 3; ++f) {
        ImGui::SameLine();
        std::string typed;
        if (TextField(item + names[f], *fields[f].second, typed)) {
            if (master)
                model_.SetMasterRowText(index, fields[f].first, typed);
            else
                model_.SetRowText(index, fields[f].first, typed);
        }
    }
    if (!master) {
        // The units lists: shown, empty and disabled.
        ImGui::SameLine();
        ImGui::BeginDisabled();
        ImGui::SetNextItemWidth(kUnitsWidth);
        // Dear ImGui wants EndCombo only after a BeginCombo that returned true.
        if (ImGui::BeginCombo(("##" + item + "units").c_str(), "")) ImGui::EndCombo();
        ImGui::EndDisabled();
    }
}

void CDspParameterDialogView::DrawMaster() {
    ImGui::TextUnformatted("Master Gain and Mix");
    for (int i = 0; i < CDspParameterDialog::kMasterRows; ++i)
        DrawRow("master" + std::to_string(i), CDspParameterDialog::MasterRowName(i),
                model_.MasterRow(i), true, i);
    for (int g = 0; g < CRealTimeDSPMaster::geometryCount; ++g) {
        if (g) ImGui::SameLine();
        if (ImGui::RadioButton(CRealTimeDSPMaster::GeometryLabel(g), model_.Geometry() == g))
            model_.ChooseGeometry(g);
        NoteDialogItem("geometry" + std::to_string(g));
    }
}

void CDspParameterDialogView::DrawButtons() {
    const ImVec2 size(kButtonWidth, 0);
    // Load and Save As are only stored here, to be run by Draw after the frame's widgets. Reset,
    // OK and Cancel act on the model at once, in the middle of drawing.
    if (ImGui::Button("Load", size)) action_ = [this] { model_.Load(); };
    NoteDialogItem("load");
    ImGui::SameLine();
    if (ImGui::Button("Save As...", size)) action_ = [this] { model_.SaveAs(); };
    NoteDialogItem("save");
    ImGui::SameLine();
    if (ImGui::Button("Reset", size)) model_.Reset();
    NoteDialogItem("reset");
    ImGui::SameLine();
    if (ImGui::Button("OK", size)) model_.Ok();
    NoteDialogItem("ok");
    ImGui::SameLine();
    if (ImGui::Button("Cancel", size)) model_.Cancel();
    NoteDialogItem("cancel");
}

}  // namespace korvan
