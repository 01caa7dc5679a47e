// The "Real Time DSP Parameters" editor on one effect setting (the current
// preset's master): for each of the five slots its algorithm and six
// parameter rows (axis, minimum, maximum, default), the master's send gain
// and dry/wet rows and the slot geometry; Load and Save As of .rfx files,
// Reset, OK and Cancel. The editor works on a copy of the slots, written
// into the master at OK and Save As. Rows are texts as the user types them,
// written with "%6.4f" and read back as numbers; a text that is not a finite
// number keeps the value it replaced. User-interface thread.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "Engine/real_time_dsp_master.h"
#include "platform/dialog_host.h"

namespace korvan {

class CDialogRunner;

struct CDspParameterHost {
    // The .rfx boxes (none: they stay closed).
    CDialogRunner* runner = nullptr;
    // Where the boxes start, ending in "/".
    std::string effectsFolder;
    // The master was written: what the mixer plays changes at once.
    std::function<void()> masterChanged;
};

class CDspParameterDialog : public CDialogModel {
  public:
    static constexpr int kCancel = 0;
    static constexpr int kOk = 1;
    static constexpr int kSlots = CRealTimeDSPMaster::unitCount;
    static constexpr int kRows = CRealTimeDSP::paramCount;
    static constexpr int kMasterRows = 2;
    static constexpr const char* kRfxOpenFilter = "Real Time FX Files  (*.rfx)|*.rfx||";
    static constexpr const char* kRfxSaveFilter = "Real Time FX Files (*.rfx)|*.rfx||";

    // One row as the working copy holds it.
    struct CRow {
        float min = 0.0f, max = 1.0f, value = 1.0f;
        int axis = CRealTimeDSP::axisOff;
    };
    // One row as the editor shows it.
    struct CRowText {
        std::string min, max, value;
        int axis = CRealTimeDSP::axisOff;
    };
    enum class Field { min, max, value };

    CDspParameterDialog(CRealTimeDSPMaster& master, CDspParameterHost host);

    std::string Caption() const override { return "Real Time DSP Parameters"; }
    void OnEnter() override { Ok(); }
    void OnEscape() override { Cancel(); }

    // ---- slots ----
    int Slot() const { return slot_; }
    // The rows shown go back into the copy first; out of range is ignored.
    void ChooseSlot(int slot);
    int AlgorithmIndex(int slot) const;
    // Only the current slot's list is enabled; a new algorithm fills the
    // slot's rows with its defaults.
    void ChooseAlgorithm(int index);
    // Name of row i for the current slot's algorithm.
    std::string ParameterName(int row) const;
    const CRowText& Row(int row) const { return rows_[size_t(row)]; }
    void SetRowText(int row, Field field, const std::string& text);
    void SetRowAxis(int row, int axis);
    // The working copy of a slot (the current one as last read back).
    const CRow& CopyRow(int slot, int row) const { return copy_[size_t(slot)].rows[size_t(row)]; }

    // ---- master ----
    static const char* MasterRowName(int row);
    const CRowText& MasterRow(int row) const { return masterRows_[size_t(row)]; }
    void SetMasterRowText(int row, Field field, const std::string& text);
    void SetMasterRowAxis(int row, int axis);
    int Geometry() const { return geometry_; }
    void ChooseGeometry(int geometry);

    // ---- buttons ----
    void Load();
    void SaveAs();
    void Reset();
    void Ok();
    void Cancel();

    // "%6.4f" of `value`.
    static std::string FormatValue(float value);
    // `text` read as a number; `previous` when it is none or not finite.
    static float ParseValue(const std::string& text, float previous);

  private:
    struct CSlotCopy {
        int algorithm = 0;
        std::array<CRow, kRows> rows{};
    };

    void FillFromMaster();
    void ShowSlotRows();
    void ReadSlotRows();
    void WriteMasterRows();
    void WriteSlots();
    static CRowText TextOf(const CRow& row);
    static CRow RowOf(const CRowText& text, const CRow& previous);
    static int ClampAxis(int axis);

    CRealTimeDSPMaster& master_;
    CDspParameterHost host_;
    std::array<CSlotCopy, kSlots> copy_{};
    std::array<CRowText, kRows> rows_{};
    std::array<CRowText, kMasterRows> masterRows_{};
    std::array<CRow, kMasterRows> masterCopy_{};
    int slot_ = 0;
    int geometry_ = 0;
};

}  // namespace korvan
