// The program's file box: the open and save boxes of the file commands. The
// model holds the folder shown, its sub-folders and the files that pass the
// filter, the typed name, the drives, the overwrite question and an optional
// options panel with one check box; the view (file_box_view.h) draws it.
// Paths are in the program's form ("/" separators), folders end in "/".
// User-interface thread.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog_host.h"
#include "platform/drives.h"

namespace korvan {

// One line of a filter such as "Mix Files (*.mix)|*.mix||": what the list
// shows and the patterns ("*.trk;*.wav") that a file must match.
struct CFileFilter {
    std::string description;
    std::vector<std::string> patterns;
};

// The lines of a filter text "Description|patterns|Description|patterns||".
std::vector<CFileFilter> ParseFileFilter(const std::string& text);

// A file name matches a pattern with "*" and "?" without regard to case, as
// the boxes have always done.
bool MatchesPattern(const std::string& name, const std::string& pattern);

struct CFileBoxOptions {
    enum class Kind { open, save };
    Kind kind = Kind::open;
    std::string title;
    std::string filter;
    // Added to a typed name without an extension: "mix", ".mix" and "*.mix"
    // all mean ".mix"; "" adds nothing.
    std::string defaultExtension;
    // The extension of the chosen type's first pattern ("*.wav") is added
    // instead, when it names one.
    bool extensionFollowsFilter = false;
    std::string firstFolder;
    std::string firstFileName;
    // Open boxes: the file must exist.
    bool fileMustExist = true;
    // Save boxes: an existing file is only replaced after a Yes.
    bool overwritePrompt = false;
    // The options panel: its title and the check box (none when the text is empty).
    std::string optionsTitle;
    std::string checkBoxText;
    bool checked = false;
};

class CFileBoxModel : public CDialogModel {
  public:
    static constexpr int kCancelled = 0;
    static constexpr int kChosen = 1;

    explicit CFileBoxModel(CFileBoxOptions options);

    std::string Caption() const override;
    const CFileBoxOptions& Options() const { return options_; }

    // ---- what the box shows ----
    const std::string& Folder() const { return folder_; }
    // Sub-folder names (".." first when there is a folder above), then the
    // files of the folder that pass the current filter, each sorted
    // without regard to case.
    const std::vector<std::string>& Folders() const { return folders_; }
    const std::vector<std::string>& Files() const { return files_; }
    const std::vector<CFileFilter>& Filters() const { return filters_; }
    int FilterIndex() const { return filterIndex_; }
    const std::vector<CDrive>& Drives() const { return drives_; }
    const std::string& FileNameText() const { return fileNameText_; }
    // A message the box shows in its own line ("" for none): a folder that
    // cannot be listed, a file that does not exist.
    const std::string& Notice() const { return notice_; }
    // The overwrite question is waiting for its answer.
    bool AskingOverwrite() const { return askingOverwrite_; }
    std::string OverwriteQuestion() const;
    bool HasCheckBox() const { return !options_.checkBoxText.empty(); }
    bool Checked() const { return checked_; }
    // The check box was clicked at least once.
    bool CheckBoxTouched() const { return checkTouched_; }

    // ---- actions ----
    // Lists `folder` (program form); false, with the notice, when it cannot
    // be listed and the folder shown stays as it was.
    bool ShowFolder(const std::string& folder);
    // A sub-folder of Folders(), or ".." for the folder above.
    bool OpenFolder(const std::string& name);
    bool GoUp();
    // The root of drive `index` of Drives().
    bool ChooseDrive(size_t index);
    void ChooseFilter(int index);
    // A file of Files(): it becomes the typed name.
    void SelectFile(const std::string& name);
    void SetFileNameText(const std::string& text);
    void SetChecked(bool checked);
    // The OK button: takes the typed name (a folder goes there, a pattern
    // becomes the filter, a file ends the box or asks to replace it).
    void Accept();
    void AnswerOverwrite(bool replace);
    void Cancel();
    // Replaces the drives found at the start (tests).
    void SetDrives(std::vector<CDrive> drives) { drives_ = std::move(drives); }

    void OnEnter() override;
    void OnEscape() override;

    // The chosen file's full path once the box ended with kChosen.
    const std::string& ChosenPath() const { return chosen_; }

  private:
    void Relist();
    bool PassesFilter(const std::string& name) const;
    // The default extension with its dot, or "".
    std::string DefaultExtension() const;

    CFileBoxOptions options_;
    std::vector<CFileFilter> filters_;
    int filterIndex_ = 0;
    // A pattern typed into the name field replaces the filter's patterns.
    std::vector<std::string> typedPatterns_;
    std::string folder_;
    std::vector<std::string> folders_, files_;
    std::vector<CDrive> drives_;
    std::string fileNameText_;
    std::string notice_;
    bool askingOverwrite_ = false;
    std::string pending_;
    std::string chosen_;
    bool checked_ = false;
    bool checkTouched_ = false;
};

}  // namespace korvan
