/*
 * Edits an effect setting held in three layers: the master, a working copy of numbers, and the
 * texts on screen. Filling goes from master to copy to texts, and OK and Save As go back the other
 * way. The parameter texts cover one slot at a time, so they are read into the copy before another
 * slot is shown or the slots are written out. Load and Reset change the master at once, and Cancel
 * closes the editor without restoring it.
 */
#include "Mains/dsp_parameter_dialog.h"

#include <cmath>
#include <cstdio>

#include "Engine/real_time_dsp_presets.h"
#include "Mains/dialog_runner.h"
#include "Mains/file_box.h"
#include "Mains/object_file.h"

namespace korvan {

namespace {

constexpr const char* kMasterRowNames[CDspParameterDialog::kMasterRows] = {"FX Send Gain:",
                                                                           "FX Dry/Wet Mix:"};

// The defaults of the algorithm at list index `index`.
CRealTimeDSP DefaultsOf(int index) {
    // A temporary unit: choosing the algorithm fills in its ranges, values and axes, so no table
    // of defaults is needed here.
    CRealTimeDSP unit;
    unit.SetAlgorithmByIndex(index);
    return unit;
}

CDspParameterDialog::CRow RowOfUnit(const CRealTimeDSP& unit, int i) {
    return {unit.paramMin[i], unit.paramMax[i], unit.paramValue[i], unit.paramAxis[i]};
}

}  // namespace

CDspParameterDialog::CDspParameterDialog(CRealTimeDSPMaster& master, CDspParameterHost host)
    : master_(master), host_(std::move(host)) {
    FillFromMaster();
}

std::string CDspParameterDialog::FormatValue(float value) {
    // Room for the largest float, which has 39 digits before the point; 0.5 becomes "0.5000".
    char text[64];
    std::snprintf(text, sizeof text, "%6.4f", double(value));
    return text;
}

float CDspParameterDialog::ParseValue(const std::string& text, float previous) {
    float value = 0.0f;
    // A leading number is enough: "0.75x" gives 0.75, while "abc", an empty text, "inf" and "nan"
    // give `previous`.
    if (std::sscanf(text.c_str(), "%f", &value) != 1 || !std::isfinite(value)) return previous;
    return value;
}

// A value outside the range switches the axis off; it is not moved to the nearest valid one.
int CDspParameterDialog::ClampAxis(int axis) {
    return axis >= CRealTimeDSP::axisOff && axis <= CRealTimeDSP::axisY ? axis
                                                                        : CRealTimeDSP::axisOff;
}

CDspParameterDialog::CRowText CDspParameterDialog::TextOf(const CRow& row) {
    return {FormatValue(row.min), FormatValue(row.max), FormatValue(row.value), row.axis};
}

// Each field falls back by itself: minimum "abc" and maximum "2" over an old 0 and 1 give 0 and 2.
CDspParameterDialog::CRow CDspParameterDialog::RowOf(const CRowText& text, const CRow& previous) {
    return {ParseValue(text.min, previous.min), ParseValue(text.max, previous.max),
            ParseValue(text.value, previous.value), ClampAxis(text.axis)};
}

// The current slot stays chosen, so after a Load the editor shows the same slot with its new rows.
// A geometry out of range becomes 0.
void CDspParameterDialog::FillFromMaster() {
    for (int s = 0; s < kSlots; ++s) {
        const CRealTimeDSP& unit = master_.units[s];
        copy_[size_t(s)].algorithm = unit.AlgorithmIndex();
        for (int i = 0; i < kRows; ++i) copy_[size_t(s)].rows[size_t(i)] = RowOfUnit(unit, i);
    }
    for (int i = 0; i < kMasterRows; ++i) {
        masterCopy_[size_t(i)] = RowOfUnit(master_, i);
        masterRows_[size_t(i)] = TextOf(masterCopy_[size_t(i)]);
    }
    geometry_ = master_.geometry >= 0 && master_.geometry < CRealTimeDSPMaster::geometryCount
                    ? master_.geometry
                    : 0;
    ShowSlotRows();
}

void CDspParameterDialog::ShowSlotRows() {
    for (int i = 0; i < kRows; ++i) rows_[size_t(i)] = TextOf(copy_[size_t(slot_)].rows[size_t(i)]);
}

void CDspParameterDialog::ReadSlotRows() {
    auto& rows = copy_[size_t(slot_)].rows;
    for (int i = 0; i < kRows; ++i) rows[size_t(i)] = RowOf(rows_[size_t(i)], rows[size_t(i)]);
}

void CDspParameterDialog::ChooseSlot(int slot) {
    if (slot < 0 || slot >= kSlots || IsDone()) return;
    // Must run while slot_ still names the old slot, or its texts would be stored in the new one.
    // Choosing the current slot again also turns unreadable texts back into their last numbers.
    ReadSlotRows();
    slot_ = slot;
    ShowSlotRows();
}

int CDspParameterDialog::AlgorithmIndex(int slot) const {
    return slot >= 0 && slot < kSlots ? copy_[size_t(slot)].algorithm : 0;
}

void CDspParameterDialog::ChooseAlgorithm(int index) {
    if (index < 0 || index >= CRealTimeDSP::algorithmCount || IsDone()) return;
    CSlotCopy& slot = copy_[size_t(slot_)];
    // Choosing the same algorithm again must not replace edited rows with defaults.
    if (index == slot.algorithm) return;
    slot.algorithm = index;
    const CRealTimeDSP defaults = DefaultsOf(index);
    for (int i = 0; i < kRows; ++i) slot.rows[size_t(i)] = RowOfUnit(defaults, i);
    // Texts typed for the former algorithm are dropped here, not read back.
    ShowSlotRows();
}

std::string CDspParameterDialog::ParameterName(int row) const {
    if (row < 0 || row >= kRows) return std::string();
    // The copy holds no names, so a fresh unit with the slot's algorithm supplies them.
    return DefaultsOf(copy_[size_t(slot_)].algorithm).ParameterName(row);
}

// Stores the text unparsed; CopyRow gives the earlier number until ReadSlotRows runs.
void CDspParameterDialog::SetRowText(int row, Field field, const std::string& text) {
    if (row < 0 || row >= kRows) return;
    CRowText& r = rows_[size_t(row)];
    (field == Field::min ? r.min : field == Field::max ? r.max : r.value) = text;
}

void CDspParameterDialog::SetRowAxis(int row, int axis) {
    if (row < 0 || row >= kRows) return;
    rows_[size_t(row)].axis = ClampAxis(axis);
}

const char* CDspParameterDialog::MasterRowName(int row) {
    return row >= 0 && row < kMasterRows ? kMasterRowNames[row] : "";
}

void CDspParameterDialog::SetMasterRowText(int row, Field field, const std::string& text) {
    if (row < 0 || row >= kMasterRows) return;
    CRowText& r = masterRows_[size_t(row)];
    (field == Field::min ? r.min : field == Field::max ? r.max : r.value) = text;
}

void CDspParameterDialog::SetMasterRowAxis(int row, int axis) {
    if (row < 0 || row >= kMasterRows) return;
    masterRows_[size_t(row)].axis = ClampAxis(axis);
}

void CDspParameterDialog::ChooseGeometry(int geometry) {
    if (geometry < 0 || geometry >= CRealTimeDSPMaster::geometryCount) return;
    geometry_ = geometry;
}

void CDspParameterDialog::WriteMasterRows() {
    for (int i = 0; i < kMasterRows; ++i) {
        CRow& row = masterCopy_[size_t(i)];
        row = RowOf(masterRows_[size_t(i)], row);
        master_.SetAxis(i, row.axis, row.min, row.max);
        master_.SetValue(i, row.value);
    }
    master_.SetGeometry(geometry_);
}

void CDspParameterDialog::WriteSlots() {
    ReadSlotRows();
    for (int s = 0; s < kSlots; ++s) {
        CRealTimeDSP& unit = master_.units[s];
        const CSlotCopy& slot = copy_[size_t(s)];
        // Comes before the rows, because setting the algorithm loads its defaults, which would
        // overwrite the user's values.
        unit.SetAlgorithmByIndex(slot.algorithm);
        for (int i = 0; i < kRows; ++i) {
            const CRow& row = slot.rows[size_t(i)];
            unit.SetAxis(i, row.axis, row.min, row.max);
            unit.SetValue(i, row.value);
        }
    }
    // Called last, and both callers write the master rows first, so the listener finds the whole
    // setting in place.
    if (host_.masterChanged) host_.masterChanged();
}

void CDspParameterDialog::Ok() {
    if (IsDone()) return;
    WriteMasterRows();
    WriteSlots();
    End(kOk);
}

void CDspParameterDialog::Cancel() {
    if (IsDone()) return;
    End(kCancel);
}

void CDspParameterDialog::Reset() {
    if (IsDone()) return;
    for (CSlotCopy& slot : copy_) {
        slot.algorithm = 0;
        // Every row becomes minimum 0, maximum 1, value 1, axis off, which are the defaults of
        // CRow and not those of an algorithm.
        slot.rows.fill(CRow{});
    }
    // Must precede the loop, which reads the master's own rows back from it.
    master_.ResetMaster();
    for (int i = 0; i < kMasterRows; ++i) {
        masterCopy_[size_t(i)] = RowOfUnit(master_, i);
        masterRows_[size_t(i)] = TextOf(masterCopy_[size_t(i)]);
    }
    geometry_ = 0;
    ShowSlotRows();
}

void CDspParameterDialog::Load() {
    if (IsDone()) return;
    CFileBoxOptions options;
    options.kind = CFileBoxOptions::Kind::open;
    options.title = "Load";
    options.filter = kRfxOpenFilter;
    options.defaultExtension = ".rfx";
    options.firstFolder = host_.effectsFolder;
    CFileBoxModel box(options);
    if (host_.runner) host_.runner->Run(box);
    // A box that was never shown is not done and ends here just like a cancelled one.
    if (!box.IsDone() || box.Result() != CFileBoxModel::kChosen) return;
    // What a damaged file held before its fault stays in the master, as a
    // preset read at start-up keeps it.
    ReadPresetFile(box.ChosenPath(), master_);
    // Replaces the copy and the texts, so edits not yet written to the master are gone.
    FillFromMaster();
}

void CDspParameterDialog::SaveAs() {
    if (IsDone()) return;
    CFileBoxOptions options;
    options.kind = CFileBoxOptions::Kind::save;
    options.title = "Save As";
    options.filter = kRfxSaveFilter;
    options.defaultExtension = ".rfx";
    options.firstFolder = host_.effectsFolder;
    options.overwritePrompt = true;
    CFileBoxModel box(options);
    if (host_.runner) host_.runner->Run(box);
    if (!box.IsDone() || box.Result() != CFileBoxModel::kChosen) return;
    // The edits reach the master only once a path is chosen, and before the file is written from
    // it. The editor stays open, and a later Cancel does not take them back.
    WriteMasterRows();
    WriteSlots();
    SaveObjectFile(box.ChosenPath(), master_);
}

}  // namespace korvan
