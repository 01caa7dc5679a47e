// A readable snapshot of the song's live state for debug runs and the
// end-to-end tests: each slot's state word, the live record and the eight
// scenes, the held and latched modifiers and the recorded performance's
// event count, the mixer's voices and whether a track preview runs, each
// loaded slot's tempo, loop and first sample, and under the disk audio driver
// how many frames the device has played. One snapshot is a block of lines headed "snapshot LABEL";
// several may follow each other in one file.
#pragma once

#include <ostream>
#include <string>

namespace korvan {

class CSong;

void WriteStateSnapshot(const CSong& song, const std::string& label, std::ostream& out);
// Appends (or, with `append` false, writes anew) one snapshot to `path`;
// false when the file could not be written.
bool WriteStateDump(const CSong& song, const std::string& path, const std::string& label = "exit",
                    bool append = true);

}  // namespace korvan
