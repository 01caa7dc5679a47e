// Opening a sound file for reading: type detection, the header check, the
// libsox reader for the type, and the count of values really in the file.
// The sound objects' own file (audio_object.cpp) and nothing else uses it.
#pragma once

#include <string>

#include "Engine/audio/audio_object.h"

struct sox_format_t;

namespace korvan::sound_file_in {

// Fills a new file input from its file; returns the error code and leaves
// the reason in `object->problem`.
int Open(CAudioObject* object);

// libsox treats "-" as standard input or output, "|..." as a shell command and
// "http://..." as a download; a path from a stored file must only ever name a file.
std::string PlainFilePath(const std::string& path);

// The format a libsox handle reports, in the record's terms, with the file's
// own channel count.
CSoundInfo FormatOf(const sox_format_t* ft);

// Closes a libsox handle of a file input (every input closes through here).
void CloseReader(sox_format_t* ft);

// The text of libsox's last failure message on this thread.
std::string& LastLibraryFailure();

}  // namespace korvan::sound_file_in
