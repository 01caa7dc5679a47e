// A readable snapshot of the song's live state for debug runs and the
// end-to-end tests: each slot's state word, the live record and the eight
// scenes, the held and latched modifiers and the recorded performance's
// event count, the mixer's voices and whether a track preview runs, each
// loaded slot's tempo, loop, first sample and knob values (pan, volume,
// pitch), the recorded effect changes' count, and under the disk audio driver
// how many frames the device has played. One snapshot is a block of lines headed "snapshot LABEL";
// several may follow each other in one file.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace korvan {

class CSong;

// Lines the caller adds to a snapshot, before its end.
using CStateDumpMore = std::function<void(std::ostream& out)>;

void WriteStateSnapshot(const CSong& song, const std::string& label, std::ostream& out,
                        const CStateDumpMore& more = nullptr);
// Appends (or, with `append` false, writes anew) one snapshot to `path`;
// false when the file could not be written.
bool WriteStateDump(const CSong& song, const std::string& path, const std::string& label = "exit",
                    bool append = true, const CStateDumpMore& more = nullptr);

}  // namespace korvan
