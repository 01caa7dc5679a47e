/*
 * Keeps named text values in a small sectioned text file and looks them up by key and name. Reads
 * and writes load the file afresh into a Store, a list of sections with their entries, so nothing
 * is cached between calls. A read tries the user's file and then the one in the program folder; a
 * write changes one entry in the user's Store and saves the whole of it again. The user's path
 * comes from the environment through RegistryFolder, and when that gives an empty folder, reads
 * miss the user's file and writes fail.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace korvan {

namespace {

constexpr const char* kStoreFileName = "registry.txt";
// A store is a handful of short lines; anything far larger is not ours and is
// neither read nor overwritten.
constexpr size_t kMaxStoreBytes = 4u << 20;

struct Entry {
    std::string name, value;
};
struct Section {
    std::string key;
    std::vector<Entry> entries;
};
using Store = std::vector<Section>;

// A missing store lets a write start from an empty one, while an unusable store makes it refuse,
// so a file that is there but could not be read is not replaced by a nearly empty one.
enum class StoreState { missing, loaded, unusable };

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 letters, must
// match exactly.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Bytes that would break the line structure are written as %XX.
bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '%' || c == '=' || c == '[' || c == ']';
}

// The text "a=b" becomes "a%3Db" and "50%" becomes "50%25". Escaping the percent sign itself is
// what lets Unescape give back the same bytes. Bytes from 0x80 up pass through unchanged.
std::string Escape(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A malformed escape is kept as it stands.
std::string Unescape(const char* p, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '%' && i + 2 < n) {
            int hi = HexDigit(p[i + 1]), lo = HexDigit(p[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += p[i];
    }
    return out;
}

// Overwrites the first entry of that name, keeping its spelling and place, so a name repeated in a
// file ends up with its last value.
void SetEntry(Section& section, const std::string& name, const std::string& value) {
    for (Entry& e : section.entries) {
        if (SameName(e.name, name)) {
            e.value = value;
            return;
        }
    }
    section.entries.push_back({name, value});
}

// The reference points into the vector and holds only until another section is added.
Section& SectionFor(Store& store, const std::string& key) {
    for (Section& s : store)
        if (SameName(s.key, key)) return s;
    store.push_back({key, {}});
    return store.back();
}

void Parse(const std::string& text, Store& store) {
    // Entries before the first section header belong nowhere and are skipped, as is the title line
    // Format writes. The pointer stays good because the store grows only in SectionFor, whose
    // result replaces it at once.
    Section* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t len = end - pos;
        // Accepts CRLF line ends. A carriage return that belongs to a stored text was escaped by
        // Format, so it is not lost here.
        if (len && text[pos + len - 1] == '\r') --len;
        const char* line = text.data() + pos;
        if (len >= 2 && line[0] == '[' && line[len - 1] == ']') {
            current = &SectionFor(store, Unescape(line + 1, len - 2));
        } else if (current) {
            // The first raw "=" splits the line, since one inside a name is stored as %3D.
            const void* eq = std::memchr(line, '=', len);
            if (eq) {
                size_t nameLen = static_cast<size_t>(static_cast<const char*>(eq) - line);
                SetEntry(*current, Unescape(line, nameLen),
                         Unescape(line + nameLen + 1, len - nameLen - 1));
            }
        }
        // Lines of any other shape are not ours and are skipped.
        pos = end + 1;
    }
}

// Builds the file from the Store alone, so lines that Parse skipped, such as hand-written notes,
// are gone after the next write.
std::string Format(const Store& store) {
    std::string out = "; Korvan Studio settings\n";
    for (const Section& s : store) {
        if (s.entries.empty()) continue;
        out += '[' + Escape(s.key) + "]\n";
        for (const Entry& e : s.entries) out += Escape(e.name) + '=' + Escape(e.value) + '\n';
    }
    return out;
}

StoreState LoadStore(Store& store, const std::string& path) {
    if (path.empty()) return StoreState::missing;
    // O_NONBLOCK keeps the open from waiting when the path names a pipe; the check after fstat
    // then turns away what is not a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? StoreState::missing : StoreState::unusable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > kMaxStoreBytes) {
        ::close(fd);
        return StoreState::unusable;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The limit is tested again while reading, since the file can grow after fstat.
        if (n < 0 || text.size() + static_cast<size_t>(n) > kMaxStoreBytes) {
            ::close(fd);
            return StoreState::unusable;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    Parse(text, store);
    return StoreState::loaded;
}

bool MakeFolders(const std::string& folder) {
    if (folder.empty()) return false;
    // Creates each parent in turn: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. A name that is
    // already there passes as EEXIST, and the stat at the end makes sure the last one is a folder.
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') continue;
        std::string part = folder.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the whole store beside the old one and renames it over it, so the
// old store survives any failure on the way.
bool SaveStore(const Store& store) {
    std::string folder = RegistryFolder();
    if (!MakeFolders(folder)) return false;
    std::string text = Format(store);
    // LoadStore would refuse a larger file, and WriteValue would then refuse to change it.
    if (text.size() > kMaxStoreBytes) return false;
    CSaveFile save;
    if (save.Begin(RegistryFilePath()) != 0) return false;
    // Opened without O_CREAT, so the temporary file has to exist once Begin has succeeded.
    int fd = ::open(save.Temp().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, text);
    // close runs even after a failed write, and its own error counts because it can report a write
    // that failed late.
    ok = (::close(fd) == 0) && ok;
    return ok && save.Commit() == 0;
}

std::string FullKey(const std::string& subkey) {
    return std::string(kRegistryBaseKey) + "\\" + subkey;
}

StoreState LoadStore(Store& store) {
    return LoadStore(store, RegistryFilePath());
}

// The text of a value in one store, if present and small enough for the
// read buffer.
bool FindValue(const Store& store, const std::string& subkey, const std::string& valueName,
               std::string& out) {
    std::string key = FullKey(subkey);
    for (const Section& s : store) {
        if (!SameName(s.key, key)) continue;
        for (const Entry& e : s.entries) {
            if (!SameName(e.name, valueName)) continue;
            // A text value ends at its first zero byte.
            std::string text = e.value.substr(0, e.value.find('\0'));
            // An oversized text ends the search as not found; for the user's store that lets
            // ReadValue fall back to the program folder's value.
            if (text.size() + 1 > kRegistryValueBuffer) return false;
            out = text;
            return true;
        }
    }
    return false;
}

// The user's own value, else the one the program folder ships with.
bool ReadValue(const std::string& subkey, const std::string& valueName, std::string& out) {
    Store store;
    if (LoadStore(store) == StoreState::loaded && FindValue(store, subkey, valueName, out))
        return true;
    Store machine;
    return LoadStore(machine, MachineRegistryFilePath()) == StoreState::loaded &&
           FindValue(machine, subkey, valueName, out);
}

bool WriteValue(const std::string& subkey, const std::string& valueName, const std::string& text) {
    Store store;
    if (LoadStore(store) == StoreState::unusable) return false;
    SetEntry(SectionFor(store, FullKey(subkey)), valueName, text.substr(0, text.find('\0')));
    return SaveStore(store);
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

std::string RegistryFolder() {
    std::string dir = Env("KORVAN_CONFIG_DIR");
    if (!dir.empty()) return dir;
    dir = Env("XDG_CONFIG_HOME");
    // Relative values are to be ignored for this variable.
    if (!dir.empty() && dir[0] == '/') return dir + "/korvan";
    dir = Env("HOME");
    if (!dir.empty()) return dir + "/.config/korvan";
    return std::string();
}

std::string RegistryFilePath() {
    std::string folder = RegistryFolder();
    return folder.empty() ? folder : folder + "/" + kStoreFileName;
}

std::string MachineRegistryFilePath() {
    return JoinPath(ProgDir(), std::string("Drivers/") + kStoreFileName);
}

bool ReadRegistryFlag(const std::string& subkey, const std::string& valueName, bool defaultFlag) {
    std::string text;
    if (!ReadValue(subkey, valueName, text)) return defaultFlag;
    // Leading blanks, a sign and the leading digits, saturating so that a
    // long run of digits never wraps round to 1.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > 1000) value = 1000;
    }
    // The texts " +1x" and "01" count as set; "-1" and "10" do not, and an empty text gives false
    // rather than the default. 4294967297 is held at 1000 and so gives false as well.
    return !negative && value == 1;
}

std::string ReadRegistryString(const std::string& subkey, const std::string& valueName,
                               const std::string& defaultText) {
    std::string text;
    return ReadValue(subkey, valueName, text) ? text : defaultText;
}

bool WriteRegistryFlag(const std::string& subkey, const std::string& valueName, bool flag) {
    return WriteValue(subkey, valueName, flag ? "1" : "0");
}

bool WriteRegistryString(const std::string& subkey, const std::string& valueName,
                         const std::string& text) {
    return WriteValue(subkey, valueName, text);
}

}  // namespace korvan
