/*
 * Turns a result code into fixed text by using it as a table index, so the order of the strings
 * must follow the numbering of SoundErrorCode.
 */
#include "Engine/audio/sound_error.h"

#include <array>
#include <cstddef>

namespace korvan {

const char* SoundErrorText(int code) {
    // "Harware" is the text as the callers have always shown it.
    static constexpr std::array<const char*, 12> texts = {
        "success",
        "Failure",
        "Out of memory",
        "Incorrect command line",
        "Error in calling program",
        "Internal program error",
        "File input or output error",
        "Malformed input data",
        "Not implemented yet",
        "Unsupported soundfile format",
        "No sound data in file",
        "Harware error",
    };
    // Checked while still signed, because -1 would become a huge index after the cast.
    if (code < 0 || code >= int(texts.size())) return "Unknown error";
    return texts[std::size_t(code)];
}

}  // namespace korvan
