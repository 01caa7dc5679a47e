// korvan_demogen FOLDER: writes the demo content into the program folder
// FOLDER (the build tree beside korvan): the demo tracks and a few of their
// waves, the twelve effect presets, the default performance settings and
// preferences, the help page, and the demo mix with its recorded performance.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "demo_content.h"
#include "demo_loops.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::cerr << "usage: korvan_demogen FOLDER\n";
        return 1;
    }
    std::string root = argv[1];
    if (root.empty() || root.back() != '/') root += '/';
    std::error_code ec;
    for (const char* folder : {"Drivers/html", "Effects", "Tracks/Wav", "Mixes", "Export"}) {
        fs::create_directories(root + folder, ec);
        if (ec) {
            std::cerr << "korvan_demogen: cannot make " << root << folder << ": " << ec.message()
                      << "\n";
            return 1;
        }
    }
    using namespace korvan::demo;
    const std::vector<CDemoLoop> loops = MakeDemoLoops();
    if (!WriteTracks(root, loops) || !WritePresets(root) || !WriteSettings(root) ||
        !WriteHelpPage(root) || !WriteDemoMix(root, loops))
        return 1;
    return 0;
}
