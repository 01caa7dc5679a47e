/*
 * Answers which file names count as sound files. A fixed table pairs extensions with libsox
 * handlers; the first query filters it down to the handlers this libsox can find, and the
 * membership tests and both pattern strings work from that filtered list. The path test alone also
 * lets a ".wav" match through, whatever the list holds.
 */
#include "Engine/audio/sound_file_extensions.h"

#include <sox.h>

#include <algorithm>
#include <cctype>

#include "Engine/audio/audio_object.h"

namespace korvan {

namespace {

struct SoundExtension {
    const char* extension;
    const char* handler;  // libsox's reader for the files so named
};

constexpr SoundExtension kSoundExtensions[] = {
    {".wav", "wav"},    {".wave", "wav"},  {".rf64", "wav"},  {".w64", "w64"},
    {".aif", "aiff"},   {".aiff", "aiff"}, {".aifc", "aiff"}, {".au", "au"},
    {".snd", "au"},     {".sf", "sf"},     {".flac", "flac"}, {".ogg", "vorbis"},
    {".oga", "vorbis"}, {".mp3", "mp3"},   {".mp2", "mp3"},   {".opus", "opus"},
};

std::string Lower(std::string text) {
    // Goes through unsigned char because std::tolower is undefined for the negative values a
    // signed char gives for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string ExtensionOfPath(const std::string& path) {
    // A dot counts only after the last slash: "mix.v2/take" has no extension, "mix/take.v2.wav"
    // gives ".wav".
    const size_t leaf = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (leaf != std::string::npos && dot < leaf)) return "";
    return path.substr(dot);
}

std::string Joined(const char* separator) {
    std::string text;
    for (const std::string& extension : ReadableSoundExtensions())
        text += (text.empty() ? "*" : std::string(separator) + "*") + extension;
    return text;
}

}  // namespace

const std::vector<std::string>& ReadableSoundExtensions() {
    // Built once, on the first call, and kept: if the library is not ready then, the list stays
    // empty for the whole run.
    static const std::vector<std::string> readable = [] {
        std::vector<std::string> list;
        const bool library = SoundLibraryReady();
        for (const SoundExtension& e : kSoundExtensions)
            if (library && sox_find_format(e.handler, sox_false)) list.push_back(e.extension);
        return list;
    }();
    return readable;
}

bool IsSoundFileExtension(const std::string& extension) {
    const std::vector<std::string>& readable = ReadableSoundExtensions();
    return std::find(readable.begin(), readable.end(), Lower(extension)) != readable.end();
}

bool IsSoundFilePath(const std::string& path) {
    const std::string extension = ExtensionOfPath(path);
    if (extension.empty()) return false;
    // A substring match, so ".wave" and ".wav2" pass too, even with an empty list.
    return Lower(extension).find(".wav") != std::string::npos || IsSoundFileExtension(extension);
}

std::string SoundFilePatterns() {
    return Joined(";");
}

std::string SoundFilePatternList() {
    return Joined(", ");
}

}  // namespace korvan
