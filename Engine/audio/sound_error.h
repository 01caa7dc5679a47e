// The small result codes of the sound-file layer and their texts. Every
// operation returns one; sound objects also keep the last one they gave.
#pragma once

namespace korvan {

enum SoundErrorCode : int {
    soundSuccess = 0,
    soundFailure = 1,
    soundOutOfMemory = 2,
    soundBadCommandLine = 3,
    soundCallerError = 4,  // wrong kind of object, bad arguments, bad channel pairing
    soundInternalError = 5,
    soundFileError = 6,  // cannot open, too short to detect, short write
    soundMalformed = 7,  // header lengths or fields that do not hold together
    soundNotImplemented = 8,
    soundUnsupported = 9,  // unknown file type or an encoding we do not read
    soundNoData = 10,      // no data chunk, or a read past the last value
    soundHardwareError = 11,
};

// The text of a code; codes outside the table give "Unknown error".
const char* SoundErrorText(int code);

}  // namespace korvan
