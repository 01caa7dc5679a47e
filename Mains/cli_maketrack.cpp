// `korvan maketrack [--] WAV OUT.trk [--beats N | --tempo BPM]`: a one-sample
// track from a wave file, written as a track file. With --beats the wave is
// N beats long and the tempo follows from its length; with --tempo the loop
// length follows from the audio. Without either, the wave is taken as the
// whole number of beats that brings its tempo nearest to 120 bpm. The
// fitting and effect options (maketrack_fitting.h) then process the audio.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Engine/audio/audio_object.h"
#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "Mains/cli_handlers.h"
#include "Mains/maketrack_fitting.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/paths.h"

namespace korvan {

namespace {

// Also the tempo the beat count is guessed from when neither --beats nor --tempo is given.
constexpr double kDefaultTempo = 120.0;
// The limits apply both to a typed --tempo and to the tempo that follows from a beat count.
constexpr double kLowestTempo = 1.0;
constexpr double kHighestTempo = 999.0;
constexpr uint32_t kMostBeats = 9999;

// The whole text must be the number: "120bpm" stops from_chars early and fails, as do an empty
// text and leading blanks. from_chars also reads "inf" and "nan", which isfinite turns away. The
// decimal point is a dot in every locale.
bool ParseNumber(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// For an unsigned type from_chars takes no minus sign and reports overflow, so "-4" and
// "99999999999" both fail, and so does "8.5", which leaves ".5" unread.
bool ParseCount(const std::string& text, uint32_t& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// Letter case does not matter, so "Loop.TRK" passes. A file named just ".trk" does not:
// std::filesystem counts that as a name without an extension.
bool HasTrackExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".trk";
}

// Why `out` could not be written, in the user's words: a folder that is
// there but takes no new files is unwritable, not missing.
std::string FileProblem(const CFileException& e, const std::string& out) {
    // A bare file name has no folder part, and stat needs a path, so the current folder stands in
    // for it.
    const std::string folder = FolderOf(out).empty() ? std::string("./") : FolderOf(out);
    struct stat st {};
    const bool folderThere = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const bool readOnlyFile = e.error == kReadOnlyTarget;
    // Asked before the cause is looked at, as it tells the user more. A read-only target file is
    // left out, since there the file and not the folder is the obstacle.
    if (!readOnlyFile && folderThere && ::access(folder.c_str(), W_OK) != 0)
        return "the folder " + folder + " is unwritable";
    switch (e.cause) {
        case CFileException::fileNotFound:
            return folderThere ? "cannot be created" : "folder not found";
        case CFileException::accessDenied:
            return "access denied";
        case CFileException::diskFull:
            return "the disk is full";
        default:
            return "write failed";
    }
}

}  // namespace

// Returns kExitUsage for wrong arguments, 1 when the files or the audio fail, and 0 once the track
// is written. The arguments are checked as a whole before the wave is read, and the track is built
// and fitted in memory before OUT is saved.
int RunMakeTrackCommand(const CCommandArgs& command) {
    const std::vector<std::string>& a = command.args;
    std::ostream& err = command.err;
    std::string wave, out;
    bool byBeats = false, byTempo = false;
    uint32_t beats = 0;
    double tempo = kDefaultTempo;
    bool filesOnly = false;  // after "--"
    CMakeTrackFitting fitting;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!filesOnly) {
            // The fitting options are offered each argument first; only what they report as
            // notOurs reaches the branches below. For a bad one the command just returns, as the
            // call was given err for the message.
            if (const FittingOption taken = TakeFittingOption(a, i, fitting, err);
                taken != FittingOption::notOurs) {
                if (taken == FittingOption::bad) return kExitUsage;
                continue;
            }
        }
        if (!filesOnly && a[i] == "--") {
            filesOnly = true;
        } else if (!filesOnly && (a[i] == "--beats" || a[i] == "--tempo")) {
            // One check covers both a repeated option and the two given together, as either would
            // set the tempo and loop length twice.
            if (byBeats || byTempo) {
                err << "korvan maketrack: give --beats or --tempo, once\n";
                return kExitUsage;
            }
            if (i + 1 >= a.size()) return CommandUsageError(command, "maketrack");
            // The next argument is the value whatever it looks like, so "--beats -4" is refused as
            // a bad count, not as an unknown option. After the step, a[i - 1] is the option's
            // name.
            const std::string& value = a[++i];
            if (a[i - 1] == "--beats") {
                byBeats = true;
                if (!ParseCount(value, beats) || beats < 1 || beats > kMostBeats) {
                    err << "korvan maketrack: --beats takes a whole number from 1 to " << kMostBeats
                        << ", not " << value << "\n";
                    return kExitUsage;
                }
            } else {
                byTempo = true;
                if (!ParseNumber(value, tempo) || tempo < kLowestTempo || tempo > kHighestTempo) {
                    err << "korvan maketrack: --tempo takes beats per minute from 1 to 999, not "
                        << value << "\n";
                    return kExitUsage;
                }
            }
        } else if (!filesOnly && !a[i].empty() && a[i][0] == '-' && a[i] != "-") {
            // Reached for any other argument with a leading dash; a file with such a name must
            // come after "--". A lone "-" counts as a file name.
            err << "korvan maketrack: unknown option " << a[i] << "\n";
            return CommandUsageError(command, "maketrack");
        } else if (wave.empty()) {
            wave = a[i];
        } else if (out.empty()) {
            out = a[i];
        } else {
            return CommandUsageError(command, "maketrack");
        }
    }
    if (wave.empty() || out.empty()) return CommandUsageError(command, "maketrack");
    if (fitting.autoRule && !fitting.fitTempo) {
        err << "korvan maketrack: --auto chooses how --fit-tempo fits; give --fit-tempo BPM\n";
        return kExitUsage;
    }
    // The extension rule also keeps the wave itself from being written over.
    if (!HasTrackExtension(out)) {
        err << "korvan maketrack: " << out << ": the track file name must end in .trk\n";
        return kExitUsage;
    }
    std::error_code ec;
    // With an error_code the query does not throw: a missing path and a folder both give false and
    // the same message.
    if (!std::filesystem::is_regular_file(wave, ec)) {
        err << "korvan maketrack: " << wave << ": no such wave file\n";
        return 1;
    }
    // Catches a wave that itself ends in .trk, or an OUT that links to it. When OUT does not exist
    // yet, the call returns false and the command goes on.
    if (std::filesystem::equivalent(wave, out, ec)) {
        err << "korvan maketrack: " << out << " is the wave file itself\n";
        return 1;
    }

    CTrk track;
    // With neither option this first pass runs at 120 bpm, and serves to load the audio so that
    // its length is known.
    int made =
        byBeats ? track.CreateFromWave(wave, beats) : track.CreateFromWaveAtTempo(wave, tempo);
    // The second pass, for a wave given without beats or tempo. A wave of 7.9 seconds gives 7.9 *
    // 120 / 60 = 15.8, rounded to 16 beats, or about 121.5 bpm. One of 0.1 seconds rounds to 0 and
    // is raised to 1 beat.
    if (made == 0 && !byBeats && !byTempo && !track.samples.empty()) {
        const double seconds = track.samples[0]->DurationSeconds();
        beats =
            uint32_t(std::clamp(std::lround(seconds * kDefaultTempo / 60.0), 1l, long(kMostBeats)));
        // Makes the tempo check below apply to the guessed count too: a wave of 0.05 seconds held
        // to 1 beat would need 1200 bpm and is refused.
        byBeats = true;
        made = track.CreateFromWave(wave, beats);
    }
    // Judges whichever pass ran last; -1 stands for lack of memory, and other nonzero results are
    // put down to the sound file.
    if (made != 0) {
        err << "korvan maketrack: " << wave << ": "
            << (made == -1 ? "not enough memory for the track" : SoundFileRefusalText(wave))
            << "\n";
        return 1;
    }
    // Needed only for beats, where the tempo is a result; a typed tempo was held to the same
    // limits while parsing.
    if (byBeats && (track.tempo < kLowestTempo || track.tempo > kHighestTempo)) {
        char text[64];
        std::snprintf(text, sizeof text, "%.0f", double(track.tempo));
        err << "korvan maketrack: " << beats << " beats in " << wave << " would play at " << text
            << " bpm; the tempo must lie from 1 to 999\n";
        return 1;
    }
    if (fitting.Any() && !ApplyFitting(track, fitting, err)) return 1;
    // An interrupted save leaves no temporary file behind.
    RemovePendingSavesOnSignals("korvan maketrack");
    // Both exceptions end here as a message and exit code 1, so neither leaves the command.
    try {
        WriteTrackFile(track, out);
    } catch (const CFileException& e) {
        err << "korvan maketrack: " << out << ": " << FileProblem(e, out)
            << (e.error ? " (" + SaveErrorText(e.error) + ")" : std::string()) << "\n";
        return 1;
    } catch (const CMemoryException&) {
        err << "korvan maketrack: " << out << ": not enough memory\n";
        return 1;
    }
    // The tempo and beats are read back from the track after fitting, so the line tells what was
    // saved, not what was asked for.
    char tempoText[32];
    std::snprintf(tempoText, sizeof tempoText, "%.2f", double(track.tempo));
    command.out << "wrote " << out << ": " << tempoText << " bpm, loop of " << track.LoopBeats()
                << " beats\n";
    return 0;
}

}  // namespace korvan
