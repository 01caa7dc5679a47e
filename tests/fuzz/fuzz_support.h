// What every fuzz target shares: the inputs go to a scratch file of the
// process's own (the readers take paths, as the program gives them), and the
// program's message boxes are dropped so that a run is not a flood on stderr.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/message_box.h"

namespace korvan::fuzz {

class CSilentBoxes : public CMessagePresenter {
  public:
    bool Present(const std::string&, const std::string&, Buttons, bool defaultAnswer) override {
        return defaultAnswer;
    }
};

// Installs the silent presenter once for the process.
inline void SilenceMessageBoxes() {
    static CSilentBoxes boxes;
    static const bool installed = (SetMessagePresenter(&boxes), true);
    (void)installed;
}

// A folder of this process's own, in memory when the system has one; it is
// removed when the process ends.
class CScratch {
  public:
    CScratch() {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path(ec);
        fs::path dir = base / ("korvan-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(dir, ec);
        folder = dir.string() + "/";
    }
    ~CScratch() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
};

inline const std::string& ScratchFolder() {
    static const CScratch scratch;
    return scratch.folder;
}

// Writes the input to `name` in the scratch folder and returns its path.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ScratchFolder() + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

}  // namespace korvan::fuzz
