/*
 * Implements the logic of an open or save box without drawing anything. ShowFolder is the centre:
 * changes of folder, drive or filter pass through it, and it replaces the listing only once the
 * folder could be opened. Accept turns the typed text into a pattern, a folder change, a notice,
 * an overwrite question or the chosen path. While that question is open, AnswerOverwrite or Cancel
 * has to settle it, since Accept does nothing. Once the box is done, Accept, AnswerOverwrite and
 * Cancel leave the result alone.
 */
#include "Mains/file_box.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/paths.h"

namespace korvan {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool LessWithoutCase(const std::string& a, const std::string& b) {
    const std::string la = Lower(a), lb = Lower(b);
    // Names that differ only in case are ordered by their exact bytes, so "A.wav" comes before
    // "a.wav" and the order does not depend on how the folder was read.
    return la != lb ? la < lb : a < b;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder. A missing path gives
    // false.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsPlainFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

std::vector<std::string> SplitPatterns(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The last piece ends at text.size(), which moves start one past the end and stops the loop.
    // "*.wav; *.mid;" gives two patterns, as blanks are trimmed and empty pieces dropped.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string p = Trim(text.substr(start, end - start));
        if (!p.empty()) out.push_back(p);
        start = end + 1;
    }
    return out;
}

// A folder in the box's form: the program form, ".." resolved, one "/" at the end.
std::string FolderForm(const std::string& path) {
    // The dots are resolved in the text alone, without looking at the disk: "/a/b/../c" becomes
    // "/a/c/". An empty path stays empty, which ShowFolder treats as a folder it cannot open.
    std::string s = std::filesystem::path(NormalisePath(path)).lexically_normal().string();
    if (s.empty()) return s;
    if (s.back() != '/') s += '/';
    return s;
}

bool GlobMatch(const char* p, const char* s) {
    for (; *p; ++p, ++s) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            // A star at the end takes whatever is left, including nothing.
            if (!p[1]) return true;
            // The rest of the pattern is tried at each remaining position. For "*.wav" against
            // "a.b.wav", ".wav" fails at the first three and matches at the fourth. The empty end
            // need not be tried, because the rest starts with something other than a star and
            // needs a character.
            for (; *s; ++s)
                if (GlobMatch(p + 1, s)) return true;
            return false;
        }
        if (!*s) return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) !=
                             std::tolower(static_cast<unsigned char>(*s)))
            return false;
    }
    return *s == '\0';
}

}  // namespace

std::vector<CFileFilter> ParseFileFilter(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<CFileFilter> filters;
    // Pieces are taken in pairs of label and patterns. kExportFilter splits into five, the last
    // one empty; having no partner, it is left out and two filters result.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && parts[i + 1].empty()) break;  // the closing "||"
        filters.push_back({parts[i], SplitPatterns(parts[i + 1])});
    }
    return filters;
}

bool MatchesPattern(const std::string& name, const std::string& pattern) {
    // "*.*" stands for every file, with or without an extension.
    if (pattern == "*.*") return true;
    return GlobMatch(pattern.c_str(), name.c_str());
}

CFileBoxModel::CFileBoxModel(CFileBoxOptions options)
    : options_(std::move(options)),
      filters_(ParseFileFilter(options_.filter)),
      drives_(ListDrives()),
      fileNameText_(options_.firstFileName),
      checked_(options_.checked) {
    std::string first = options_.firstFolder;
    if (!first.empty()) {
        if (auto found = ResolvePath(FolderForm(first))) first = *found;
    }
    // The first folder is tried, then the program folder, then the root. Failed attempts leave a
    // notice behind, which is cleared below so that the box opens without one.
    if (first.empty() || !ShowFolder(first)) {
        if (!ShowFolder(ProgDir())) ShowFolder("/");
    }
    notice_.clear();
}

std::string CFileBoxModel::Caption() const {
    if (!options_.title.empty()) return options_.title;
    return options_.kind == CFileBoxOptions::Kind::save ? "Save As" : "Open";
}

std::string CFileBoxModel::OverwriteQuestion() const {
    return pending_ + " already exists.\nDo you want to replace it?";
}

bool CFileBoxModel::PassesFilter(const std::string& name) const {
    // Patterns typed by the user take the place of the chosen filter's until ChooseFilter clears
    // them. With neither typed patterns nor filters, every name passes.
    const std::vector<std::string>* patterns = &typedPatterns_;
    if (patterns->empty()) {
        if (filters_.empty()) return true;
        patterns = &filters_[static_cast<size_t>(filterIndex_)].patterns;
    }
    return std::any_of(patterns->begin(), patterns->end(),
                       [&](const std::string& p) { return MatchesPattern(name, p); });
}

bool CFileBoxModel::ShowFolder(const std::string& folder) {
    const std::string target = FolderForm(folder);
    DIR* dir = target.empty() ? nullptr : ::opendir(target.c_str());
    // On failure only the notice changes; the folder and lists shown before stay in use.
    if (!dir) {
        notice_ = "Can't open the folder " + (target.empty() ? folder : target) + ".";
        return false;
    }
    std::vector<std::string> folders, files;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Hidden entries stay hidden, as the file manager shows them.
        if (name.empty() || name[0] == '.') continue;
        const std::string path = target + name;
        if (IsFolder(path))
            folders.push_back(name);
        else
            files.push_back(name);
    }
    ::closedir(dir);
    std::sort(folders.begin(), folders.end(), LessWithoutCase);
    std::sort(files.begin(), files.end(), LessWithoutCase);
    // Added after sorting so that it stays on top. The root has no parent and gets no such entry.
    if (target != "/") folders.insert(folders.begin(), "..");
    folder_ = target;
    folders_ = std::move(folders);
    files_.clear();
    for (std::string& name : files)
        if (PassesFilter(name)) files_.push_back(std::move(name));
    notice_.clear();
    return true;
}

void CFileBoxModel::Relist() {
    ShowFolder(folder_);
}

bool CFileBoxModel::OpenFolder(const std::string& name) {
    if (name == "..") return GoUp();
    // A name with a slash is refused, so this can only enter a direct subfolder of the one shown.
    if (name.empty() || name.find('/') != std::string::npos) return false;
    return ShowFolder(folder_ + name + "/");
}

bool CFileBoxModel::GoUp() {
    if (folder_.size() <= 1) return false;
    // The closing slash is taken off first; otherwise FolderOf would see an empty file name after
    // it rather than the last folder.
    const std::string trimmed = folder_.substr(0, folder_.size() - 1);
    return ShowFolder(FolderOf(trimmed));
}

bool CFileBoxModel::ChooseDrive(size_t index) {
    if (index >= drives_.size()) return false;
    return ShowFolder(drives_[index].root);
}

void CFileBoxModel::ChooseFilter(int index) {
    if (index < 0 || static_cast<size_t>(index) >= filters_.size()) return;
    filterIndex_ = index;
    // Cleared before relisting, as PassesFilter would otherwise go on using the typed patterns.
    typedPatterns_.clear();
    Relist();
}

void CFileBoxModel::SelectFile(const std::string& name) {
    fileNameText_ = name;
}

void CFileBoxModel::SetFileNameText(const std::string& text) {
    fileNameText_ = text;
}

void CFileBoxModel::SetChecked(bool checked) {
    checked_ = checked;
    checkTouched_ = true;
}

std::string CFileBoxModel::DefaultExtension() const {
    std::string ext = options_.defaultExtension;
    if (options_.extensionFollowsFilter && !filters_.empty()) {
        const auto& patterns = filters_[static_cast<size_t>(filterIndex_)].patterns;
        // The filter decides only if its first pattern is "*." followed by plain text: "*.wav"
        // gives ".wav", while "*.*" leaves the option's extension in force.
        if (!patterns.empty() && patterns[0].rfind("*.", 0) == 0 &&
            patterns[0].find_first_of("*?", 2) == std::string::npos)
            ext = patterns[0].substr(1);
    }
    // Brings the option into one form: "*.opus", ".opus" and "opus" all end up as ".opus", and a
    // lone dot means no extension.
    if (!ext.empty() && ext[0] == '*') ext.erase(0, 1);
    if (ext.empty() || ext == ".") return std::string();
    if (ext[0] != '.') ext.insert(0, ".");
    return ext;
}

void CFileBoxModel::Accept() {
    if (IsDone()) return;
    if (askingOverwrite_) return;
    const std::string text = Trim(fileNameText_);
    if (text.empty()) return;
    // Text with a wildcard is a filter, not a file name: it narrows the listing, empties the field
    // and leaves the box open.
    if (text.find_first_of("*?") != std::string::npos) {
        typedPatterns_ = SplitPatterns(text);
        fileNameText_.clear();
        Relist();
        return;
    }
    const std::string typed = NormalisePath(text);
    if (typed.empty()) return;
    std::string path = std::filesystem::path(typed[0] == '/' ? typed : folder_ + typed)
                           .lexically_normal()
                           .string();
    // Checked before an extension is added, so typing the name of an existing folder opens it
    // instead of naming a file such as "Music.wav".
    if (IsFolder(path)) {
        if (ShowFolder(path)) fileNameText_.clear();
        return;
    }
    if (path.empty() || path.back() == '/' || FileNameOf(path).empty()) {
        notice_ = "Can't open the folder " + path + ".";
        return;
    }
    // With the Opus type chosen, "take" becomes "take.opus". This comes before the existence test,
    // so the overwrite question concerns the name really used.
    if (ExtensionOf(FileNameOf(path)).empty()) path += DefaultExtension();
    bool exists = IsPlainFile(path);
    if (!exists) {
        // Names from other systems may differ in letter case only.
        if (auto found = ResolvePath(path); found && IsPlainFile(*found)) {
            path = *found;
            exists = true;
        }
    }
    // Asked again because the added extension may have turned the path into the name of a folder.
    if (IsFolder(path)) {
        if (ShowFolder(path)) fileNameText_.clear();
        return;
    }
    if (options_.kind == CFileBoxOptions::Kind::open) {
        if (options_.fileMustExist && !exists) {
            notice_ = FileNameOf(path) + "\nFile not found.\nCheck the file name and try again.";
            return;
        }
    } else {
        if (!IsFolder(FolderOf(path))) {
            notice_ = "The folder " + FolderOf(path) + " does not exist.";
            return;
        }
        if (exists && options_.overwritePrompt) {
            // The path waits here and the box stays open; only a yes to AnswerOverwrite makes it
            // the chosen one.
            pending_ = path;
            askingOverwrite_ = true;
            return;
        }
    }
    chosen_ = path;
    End(kChosen);
}

void CFileBoxModel::AnswerOverwrite(bool replace) {
    if (!askingOverwrite_ || IsDone()) return;
    // A no merely withdraws the question, leaving the typed name in place for another try.
    askingOverwrite_ = false;
    if (replace) {
        chosen_ = pending_;
        End(kChosen);
    }
    pending_.clear();
}

void CFileBoxModel::Cancel() {
    if (IsDone()) return;
    askingOverwrite_ = false;
    chosen_.clear();
    End(kCancelled);
}

void CFileBoxModel::OnEnter() {
    // While the question is open, Enter means replace and Escape means keep the file; the box
    // itself is cancelled only by an Escape with no question showing.
    if (askingOverwrite_)
        AnswerOverwrite(true);
    else
        Accept();
}

void CFileBoxModel::OnEscape() {
    if (askingOverwrite_)
        AnswerOverwrite(false);
    else
        Cancel();
}

}  // namespace korvan
