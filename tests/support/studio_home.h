// What the end-to-end runs of the built studio share: a program folder made
// from the build's, the first-run boxes marked as seen, the lines of an input
// script, and the size of a screenshot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace korvan::test {

// The first-run help boxes already seen in `configDir`'s registry; the
// export help box as asked.
inline void WriteSeenHelpFlags(const std::filesystem::path& configDir, bool exportHelp = false) {
    std::ofstream(configDir / "registry.txt")
        << "[Software\\Korvan Technologies, Inc.\\Korvan Zeduzu RI\\HelpDlgs]\n"
           "OpenMixTemplate=0\nPlayAndRecord=0\nTips=0\nExport="
        << (exportHelp ? 1 : 0) << "\n";
}

// `home`/Drivers made from the build's: a link to every file but the
// preferences (each run makes its own), the performance settings a copy of
// their own unless `copyPerformance` is false.
inline void LinkDrivers(const std::filesystem::path& build, const std::filesystem::path& home,
                        bool copyPerformance = true) {
    namespace fs = std::filesystem;
    fs::create_directories(home / "Drivers");
    for (const auto& entry : fs::directory_iterator(build / "Drivers")) {
        const std::string name = entry.path().filename().string();
        if (name == "default.pfm" && copyPerformance)
            fs::copy_file(entry.path(), home / "Drivers" / name);
        else if (name != "Default.prf")
            fs::create_symlink(entry.path(), home / "Drivers" / name);
    }
}

// Width and height from a PNG's header; 0, 0 when there is no such file.
inline std::pair<uint32_t, uint32_t> PngSize(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b(24);
    in.read(reinterpret_cast<char*>(b.data()), 24);
    if (in.gcount() != 24 || b[1] != 'P' || b[12] != 'I') return {0, 0};
    auto be32 = [&](size_t at) {
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
               b[at + 3];
    };
    return {be32(16), be32(20)};
}

// The snapshots of a `--dump-state` file by label, each filled from its lines
// by `take` (snapshot, the line's first word, the words after it, the line).
template <class Snapshot, class Take>
std::map<std::string, Snapshot> ReadSnapshots(const std::filesystem::path& path, Take take) {
    std::map<std::string, Snapshot> out;
    std::ifstream in(path);
    std::string line, label;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "snapshot") {
            words >> label;
            out[label] = Snapshot{};
            continue;
        }
        take(out[label], key, words, line);
    }
    return out;
}

// Input script lines, `at` ms after the start.
inline std::string At(int ms) {
    return "at " + std::to_string(ms) + " ";
}
inline std::string Key(int at, int vk) {
    return At(at) + "key " + std::to_string(vk) + " down\n" + At(at + 30) + "key " +
           std::to_string(vk) + " up\n";
}
// Ctrl plus a letter key.
inline std::string CtrlKey(int at, char letter) {
    return At(at) + "key 17 down\n" + Key(at + 30, letter) + At(at + 90) + "key 17 up\n";
}
// A click on the control `name` of the open box.
inline std::string Click(int at, const std::string& name) {
    return At(at) + "item " + name + " left down\n" + At(at + 30) + "item " + name + " left up\n";
}
inline std::string DoubleClick(int at, const std::string& name) {
    return Click(at, name) + Click(at + 60, name);
}

}  // namespace korvan::test
