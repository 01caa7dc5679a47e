// Sound files: the sample's wave loader (its own reader of 16-bit mono waves
// and the conversion of everything else) and the sound-object layer over
// libsox, read to the end and copied into memory.
#include <cstddef>
#include <cstdint>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/sound_info.h"
#include "Engine/sample.h"
#include "fuzz_support.h"

namespace {

void ReadThroughSoundObject(const std::string& path) {
    using namespace korvan;
    CAudioObject* input = AudioObjectCreateFileIn(path);
    if (!input) return;
    if (AudioObjectError(input) == 0) {
        AudioObjectRate(input);
        AudioObjectDuration(input);
        CSoundInfo format = MakeSoundInfo(AudioObjectRate(input), 2, kStyleSignedLinear,
                                          AudioObjectChannels(input));
        if (CAudioObject* output = AudioObjectCreateMemOut(format, nullptr, 0)) {
            AudioObjectCopy(input, output);
            AudioObjectClose(output);
        }
    }
    AudioObjectClose(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvan::fuzz::SilenceMessageBoxes();
    const std::string path = korvan::fuzz::WriteInput("input.wav", data, size);
    {
        korvan::CSample sample;
        sample.LoadWave(path);
    }
    ReadThroughSoundObject(path);
    return 0;
}
