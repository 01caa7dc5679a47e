// The MIDI bindings' own file, "midi-map.txt" in the configuration folder:
// read strictly (bad lines are reported and skipped), written atomically so
// that a failed save leaves the old bindings as they were.
#pragma once

#include <string>
#include <vector>

#include "ui/midi_map.h"

namespace korvan {

// The file in the configuration folder; "" when no folder can be named.
std::string MidiMapPath();

// Reads `path` into `map`. A missing file is an empty map. False with the
// reason in `error` when the file is there but cannot be read (the map is
// then left empty).
bool LoadMidiMap(const std::string& path, CMidiMap& map, std::vector<CMidiMap::CBadLine>& bad,
                 std::string& error);
// Writes `map` to `path`, making its folder when needed; false with the
// reason in `error`.
bool SaveMidiMap(const std::string& path, const CMidiMap& map, std::string& error);
// Removes the file; true when it is gone (or never was).
bool RemoveMidiMap(const std::string& path);

}  // namespace korvan
