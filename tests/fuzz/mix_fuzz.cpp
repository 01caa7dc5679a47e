// Mix files: the header, the slots, the scenes, the performance list and the
// effect presets a mix stores. The tracks it names are not found (the program
// folder is the scratch folder), so each input tests the mix's own bytes; the
// track files have a target of their own.
#include <cstddef>
#include <cstdint>

#include "Mains/mix_commands.h"
#include "fuzz_support.h"
#include "platform/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvan;
    fuzz::SilenceMessageBoxes();
    static const bool home = (SetProgDir(fuzz::ScratchFolder()), true);
    (void)home;
    const std::string path = fuzz::WriteInput("input.mix", data, size);
    CMixCommands commands;
    commands.SetSongPoolBytes(0);
    commands.LoadMixFile(path);
    return 0;
}
