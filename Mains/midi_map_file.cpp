/*
 * Finds, loads, saves and removes the MIDI map file, with failures told through the return value
 * and, for loading and saving, a text in `error`.
 */
#include "Mains/midi_map_file.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/registry.h"

namespace korvan {

namespace {
// A map is a few hundred lines at most; a file far larger is not one.
constexpr std::uintmax_t kLargestMap = 1 << 20;
}  // namespace

std::string MidiMapPath() {
    const std::string folder = RegistryFolder();
    // The empty path carries on to the callers: LoadMidiMap takes it as no bindings, SaveMidiMap
    // refuses it.
    if (folder.empty()) return std::string();
    return folder + (folder.back() == '/' ? "" : "/") + CMidiMap::kFileName;
}

bool LoadMidiMap(const std::string& path, CMidiMap& map, std::vector<CMidiMap::CBadLine>& bad,
                 std::string& error) {
    // Cleared before any check, so a failed load leaves an empty map, not the earlier bindings.
    map = CMidiMap();
    bad.clear();
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) return true;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "it is not a file";
        return false;
    }
    // On failure file_size returns the largest uintmax_t, so an unreadable size is refused here
    // too; exactly 1048576 bytes still passes.
    if (std::filesystem::file_size(path, ec) > kLargestMap || ec) {
        error = "it is too large to be a MIDI map";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::error_code(errno, std::generic_category()).message();
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Lines that do not parse are handed back in `bad` and do not fail the load.
    bad = map.Parse(text.str());
    return true;
}

bool SaveMidiMap(const std::string& path, const CMidiMap& map, std::string& error) {
    if (path.empty()) {
        error = "there is no configuration folder";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string text = map.Format();
    try {
        const CReplaceResult r = ReplaceFileAtomically(path, [&](CFile& file) {
            file.Write(text.data(), text.size());
            return true;
        });
        // On success `error` keeps whatever the caller had in it.
        if (!r) error = SaveErrorText(r.error);
        return bool(r);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool RemoveMidiMap(const std::string& path) {
    std::error_code ec;
    // A file that is already gone sets no error, so removing it twice returns true both times.
    std::filesystem::remove(path, ec);
    return !ec;
}

}  // namespace korvan
