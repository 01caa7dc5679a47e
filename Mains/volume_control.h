// Starting the desktop's volume control from the Options dialog. The programs
// are fixed names looked up on PATH and started directly with fixed
// arguments, never through a shell, so nothing typed or stored can change
// what runs. The studio does not wait for them. User-interface thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvan {

// One way to start a volume control: the program and its arguments, and the
// further programs it needs (the terminal's mixer).
struct CVolumeControlLaunch {
    std::vector<std::string> argv;
    std::vector<std::string> needs;
};

// The ways tried, in order: the PulseAudio and the PipeWire volume controls,
// then the ALSA mixer in a terminal emulator.
const std::vector<CVolumeControlLaunch>& VolumeControlLaunches();

// The executable file `name` in the first folder of `searchPath` (a PATH
// list) that holds one; nothing when none does. Names holding "/" are not
// looked up.
std::optional<std::string> FindProgram(const std::string& name, const std::string& searchPath);

// Starts the first way whose programs are all installed, searching
// `searchPath` (default: the PATH of the process). The argv of the program
// started (a needed program named by the path found), or nothing when none
// could be.
std::optional<std::vector<std::string>> StartVolumeControl(
    const std::optional<std::string>& searchPath = std::nullopt);

}  // namespace korvan
