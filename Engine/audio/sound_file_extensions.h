// The names of the sound files the studio reads: one table of extensions and
// the libsox reader behind each, shown only where the installed libsox has
// that reader. The file boxes, the folder lists and the track loader all
// take their types from here.
#pragma once

#include <string>
#include <vector>

namespace korvan {

// The extensions read here, lower case with their dot (".wav", ".flac", ...),
// in the order the file boxes show them.
const std::vector<std::string>& ReadableSoundExtensions();

// Whether `extension` (with its dot, any case) is one of them.
bool IsSoundFileExtension(const std::string& extension);

// Whether a path is loaded as a sound file rather than read as a track file:
// an extension that contains ".WAV" in any case, as always, or one of the
// readable extensions.
bool IsSoundFilePath(const std::string& path);

// The readable extensions as file box patterns: "*.wav;*.aif;...".
std::string SoundFilePatterns();
// The same for a description: "*.wav, *.aif, ...".
std::string SoundFilePatternList();

}  // namespace korvan
