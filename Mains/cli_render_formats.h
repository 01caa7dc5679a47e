// The kinds of `korvan render MIX OUT` beside the wave file: OUT.sf2 writes
// the MIDI file and its SoundFont bank into the program's Export folder,
// OUT.opus (or OUT.rm) the compressed audio file, which takes the options
// [--quality INDEX] [--title T] [--author A] [--copyright C].
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace korvan {

// Checks the options after `korvan render MIX OUT` against what the kind of
// OUT (its lower-case extension) takes and keeps them for its renderer, with
// `out` for what the renderer prints. False, with the reason on `err`, for
// options the kind does not take.
bool TakeRenderOptions(const std::string& extension, const std::vector<std::string>& options,
                       std::ostream& out, std::ostream& err);

}  // namespace korvan
