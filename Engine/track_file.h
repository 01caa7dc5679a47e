// Track files (".trk"): reading one into a new track with the system's
// messages, and writing one so that a failed save never loses the old file.
#pragma once

#include <memory>
#include <string>

#include "Engine/trk.h"

namespace korvan {

// Messages of a failed read.
inline constexpr int kMsgBadTrackFile = 132;      // bad version or damaged data
inline constexpr int kMsgTrackOutOfMemory = 133;  // pool or block not to be had
inline constexpr int kMsgUnknownReadProblem = 20;

// Reads the track file at `path` into a new track. With `ownPool` false (a
// song that keeps its tracks in its own pool) the track takes its data from
// the pool current now. Null without a message when the file cannot be
// opened; null after message 132, 133 or 20 when it cannot be read, with
// everything the read had taken freed again. The current pool is the same
// afterwards.
std::unique_ptr<CTrk> ReadTrackFile(const std::string& path, bool ownPool = true);

// Writes `track` as a track file at `path` through a 4096-byte archive
// buffer. The file is written beside `path` under a temporary name and takes
// its place only once it is complete, so a failure leaves an existing file as
// it was. Throws CFileException (the file commands report it by its cause).
void WriteTrackFile(CTrk& track, const std::string& path);

}  // namespace korvan
