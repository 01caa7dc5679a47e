// korvan_fuzz_seedgen FOLDER: writes small seed inputs for the fuzz targets
// with the program's own writers: short sound files of every type and depth
// the sound objects write, and of libsox's other readers, two small tracks made from them, and a
// graphics data file of tiny bitmaps with those bitmaps on their own, and a mix of those tracks
// with a performance of two bars. The settings seeds and a second mix are the demo content's.
#include <sox.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Engine/audio/audio_object.h"
#include "Engine/audio/sound_file_type.h"
#include "Engine/audio/sound_info.h"
#include "Engine/korvan_event.h"
#include "Engine/performance_rules.h"
#include "Engine/song.h"
#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "Mains/mix_commands.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "ui/graphics_file_writer.h"

namespace {

using namespace korvan;
namespace fs = std::filesystem;

// Fills every channel of a frame with the same sine value and writes the samples as one block
// through the sound object. True means that opening, writing and closing all succeeded.
bool WriteSound(const std::string& path, int fileType, double rate, int size, int channels,
                size_t frames) {
    CSoundInfo format = MakeSoundInfo(rate, size, kStyleSignedLinear, channels);
    CAudioObject* out = AudioObjectCreateFileOut(format, path, fileType);
    // An object can come back and still carry an error from opening, so it has to be closed before
    // the function gives up.
    if (!out || AudioObjectError(out) != 0) {
        if (out) AudioObjectClose(out);
        return false;
    }
    std::vector<int32_t> values(frames * size_t(channels));
    // The whole-number division gives the frame, so in stereo values 6 and 7 both belong to frame
    // 3 and get sin(0.21). The peak of 1.0e9 stays inside the int32_t range of about 2.147e9.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int32_t(std::sin(double(i / size_t(channels)) * 0.07) * 1.0e9);
    const bool good = AudioObjectWriteBlock(out, values.data(), values.size()) == 0;
    // Closing stands on the left of the test so that it also runs after a failed write.
    return AudioObjectClose(out) == 0 && good;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool WriteSounds(const std::string& folder) {
    // The size is in bytes for each sample: mono24.wav has 3 and stereo8.wav has 1.
    struct Kind {
        const char* name;
        int type;
        double rate;
        int size, channels;
    };
    static const Kind kinds[] = {
        {"mono16.wav", fileTypeWav, 44100, 2, 1},  {"stereo8.wav", fileTypeWav, 22050, 1, 2},
        {"mono24.wav", fileTypeWav, 11025, 3, 1},  {"stereo16.aiff", fileTypeAiff, 44100, 2, 2},
        {"mono8.aiff", fileTypeAiff, 8000, 1, 1},  {"mono16.aifc", fileTypeAifc, 32000, 2, 1},
        {"stereo16.au", fileTypeSun, 44100, 2, 2}, {"mono16.sf", fileTypeIrcam, 22050, 2, 1},
    };
    for (const Kind& k : kinds) {
        if (!WriteSound(folder + k.name, k.type, k.rate, k.size, k.channels, 300)) {
            std::cerr << "korvan_fuzz_seedgen: cannot write " << folder << k.name << "\n";
            return false;
        }
    }
    return true;
}

// Seeds for libsox's other readers, written by libsox itself: compressed and
// floating-point waves, many channels and FLAC (its Wave64 and Vorbis
// writers lose memory, so the dictionary stands in for those).
bool WriteLibrarySounds(const std::string& folder) {
    struct Kind {
        const char* name;
        const char* handler;
        sox_encoding_t encoding;
        unsigned bits, channels;
    };
    static const Kind kinds[] = {
        {"float.wav", "wav", SOX_ENCODING_FLOAT, 32, 1},
        {"msadpcm.wav", "wav", SOX_ENCODING_MS_ADPCM, 4, 2},
        {"imaadpcm.wav", "wav", SOX_ENCODING_IMA_ADPCM, 4, 1},
        {"six.wav", "wav", SOX_ENCODING_SIGN2, 16, 6},
        {"stereo.flac", "flac", SOX_ENCODING_FLAC, 16, 2},
    };
    if (!SoundLibraryReady()) return false;
    for (const Kind& k : kinds) {
        sox_signalinfo_t signal = {};
        signal.rate = 22050;
        signal.channels = k.channels;
        signal.precision = k.bits ? k.bits : 16;
        // The structure starts with undefined contents, so libsox's defaults go in first and the
        // fields that matter here are set afterwards.
        sox_encodinginfo_t encoding;
        sox_init_encodinginfo(&encoding);
        encoding.opposite_endian = sox_false;
        encoding.encoding = k.encoding;
        encoding.bits_per_sample = k.bits;
        const std::string path = folder + k.name;
        sox_format_t* ft =
            sox_open_write(path.c_str(), &signal, &encoding, k.handler, nullptr, nullptr);
        if (!ft) {
            std::cerr << "korvan_fuzz_seedgen: cannot write " << path << "\n";
            return false;
        }
        // The length is in samples, not frames, as sox_write counts them: six.wav gets 2048 * 6 =
        // 12288, and a smaller count from the write is a failure.
        std::vector<sox_sample_t> values(size_t(2048) * k.channels);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = sox_sample_t(std::sin(double(i / k.channels) * 0.07) * 1.0e9);
        const bool good = sox_write(ft, values.data(), values.size()) == values.size();
        // The close is tested first so that the handle is released even after a short write. Its
        // result counts too, since libsox finishes the file there.
        if (sox_close(ft) != SOX_SUCCESS || !good) return false;
    }
    return true;
}

// Each track is made from a wave that exists only for the length of one loop step, so the folder
// for the waves must exist already.
bool WriteTracks(const std::string& waves, const std::string& folder) {
    // A beat of a quarter second: the track plays at 240 beats a minute.
    struct Kind {
        const char* wave;
        const char* track;
        uint32_t beats;
    };
    static const Kind kinds[] = {{"beat.wav", "beat.trk", 1}, {"bar.wav", "bar.trk", 4}};
    for (const Kind& k : kinds) {
        const std::string wave = waves + k.wave;
        // At 44100 frames a second, 11025 frames last 0.25 s. The bar has 4 * 11025 = 44100
        // frames, one second for four beats.
        if (!WriteSound(wave, fileTypeWav, 44100, 2, 1, 11025 * k.beats)) return false;
        CTrk track;
        if (track.CreateFromWave(wave, k.beats) != 0) {
            std::cerr << "korvan_fuzz_seedgen: cannot make a track of " << wave << "\n";
            return false;
        }
        track.SetVolume(80);
        track.SetPan(40);
        WriteTrackFile(track, folder + k.track);
        // The wave goes only after the track has been written, and it does not stay among the wave
        // seeds. A failed removal throws, which main reports.
        fs::remove(wave);
    }
    return true;
}

// Pixels go row by row as 0xRRGGBB, with full blue on the diagonal: (2, 1) gives 0x503C00 and (1,
// 1) gives 0x283CFF. Red stays within its byte up to x = 6 and green up to y = 4, so a larger
// picture needs smaller factors.
CPicture Picture(int32_t width, int32_t height) {
    CPicture p;
    p.width = width;
    p.height = height;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            p.rgb.push_back(uint32_t(x * 40) << 16 | uint32_t(y * 60) << 8 | 0xFFu * (x == y));
    return p;
}

bool WriteGraphics(const std::string& folder) {
    std::vector<CPaletteColor> palette(256);
    // Blue wraps at 256: entry 37 gives 259, stored as 3.
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    // Six indexes fill the 3 by 2 pixels, and the last one uses the palette's final entry.
    const std::vector<uint8_t> bitmap8 = EncodeBitmap8(3, 2, {0, 1, 2, 3, 4, 255}, palette);
    const std::vector<uint8_t> bitmap16 = EncodeBitmap16(Picture(5, 3));
    const std::vector<uint8_t> bitmap24 = EncodeBitmap24(Picture(4, 4));
    CGraphicsFileWriter writer;
    writer.AddEntry("EIGHT", 0, 0, bitmap8);
    writer.AddEntry("SIXTEEN", 10, 20, bitmap16);
    writer.AddEntry("TWENTYFOUR", 640, 480, bitmap24);
    return WriteBytes(folder + "pictures.mdf", writer.Bytes()) &&
           WriteBytes(folder + "eight.bmp", bitmap8) &&
           WriteBytes(folder + "sixteen.bmp", bitmap16) &&
           WriteBytes(folder + "twentyfour.bmp", bitmap24);
}

// Two tracks that play together for a bar, then the second alone for a bar.
bool WriteShortMix(const std::string& tracks, const std::string& path) {
    using E = CKorvanEvent;
    CMixCommands commands;
    commands.SetSongPoolBytes(0);
    commands.NewSong();
    CSong& song = *commands.Song();
    const char* names[] = {"beat.trk", "bar.trk"};
    for (int slot = 0; slot < 2; ++slot) {
        std::unique_ptr<CTrk> track = ReadTrackFile(tracks + names[slot]);
        // The song receives the raw pointer, and the unique_ptr no longer frees the track. Slot 0
        // holds the beat and slot 1 the bar, which the state words below rely on.
        if (!track || song.PlaceTrack(track.release(), slot, 1) != 0) return false;
    }
    song.SetTempo(120.0f, 0);
    CSessionStateSnapshot previous, now;
    now.tempo = 120.0f;
    for (int i = 0; i < 2; ++i) {
        now.stateWord[size_t(i)] = E::loadedBit | E::playingBit | E::lockedBit;
        now.pan[size_t(i)] = 63;
        now.volume[size_t(i)] = 90;
        now.pitch[size_t(i)] = 0;
    }
    // Compares the current state with the one recorded last and appends a copy of each event it is
    // handed. Change the state first and then call this, with ticks in rising order.
    auto record = [&](uint32_t tick, bool closing) {
        RecordSnapshotChanges(tick, now, previous, closing,
                              [&](const E& e) { song.sessionList.Append(std::make_unique<E>(e)); });
        previous = now;
    };
    constexpr uint32_t kBar = 4 * kTicksPerBeat;
    record(0, false);
    // Plain assignment drops the playing and locked bits of slot 0, while slot 1 keeps its bits
    // and gains one more.
    now.stateWord[0] = E::loadedBit;
    now.stateWord[1] |= E::breakOnBit;
    record(kBar, false);
    // Nothing has changed since the last call; this one closes the performance at the end of the
    // second bar.
    record(2 * kBar, true);
    return commands.SaveMixAsPath(path, 0) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: korvan_fuzz_seedgen FOLDER\n";
        return 1;
    }
    const std::string root = fs::path(argv[1]).string() + "/";
    // Missing parents are made as well, and folders that already exist are no error, so the tool
    // can run again on the same folder.
    for (const char* sub : {"wave", "track", "graphics", "mix"}) fs::create_directories(root + sub);
    try {
        if (!WriteSounds(root + "wave/") || !WriteLibrarySounds(root + "wave/") ||
            !WriteTracks(root + "wave/", root + "track/") || !WriteGraphics(root + "graphics/"))
            return 1;
        // This reads back the two track files, so it has to come after WriteTracks.
        if (!WriteShortMix(root + "track/", root + "mix/short.mix")) {
            std::cerr << "korvan_fuzz_seedgen: cannot write " << root << "mix/short.mix\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "korvan_fuzz_seedgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
