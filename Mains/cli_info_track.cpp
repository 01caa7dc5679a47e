// The summary of a track file for `korvan info`.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/mem_midi_file.h"
#include "Engine/sample.h"
#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "Mains/cli_handlers.h"

namespace korvan {

namespace {

// The table is indexed by the key number itself, with 0 for no key, so 4 gives "C" and 12 gives
// "Ab". A key of 13 or more from a file is past the table and reads "unknown".
const char* KeyName(uint16_t key) {
    static const char* const names[] = {"none", "A", "Bb", "B",  "C", "Db", "D",
                                        "Eb",   "E", "F",  "Gb", "G", "Ab"};
    return key < sizeof names / sizeof names[0] ? names[key] : "unknown";
}

// Text past 159 characters is cut by snprintf. The arguments go through C varargs, so each must be
// a plain value that matches its conversion; a std::string cannot be passed.
std::string Format(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

struct Note {
    uint32_t time = 0;
    uint8_t key = 0;
    uint8_t velocity = 0;
    // Tells a note that ended at once, with length 0, from one that never got its note-off; length
    // means something only when this is set.
    bool ended = false;
    uint32_t length = 0;
};

// The notes of a pattern in pattern order, each note-on paired with the first
// later note-off of its key and channel.
std::vector<Note> PatternNotes(CMemMidiFile& pattern) {
    std::vector<Note> notes;
    // Runs parallel to notes, one channel for each note at the same index, because Note itself
    // does not carry the channel.
    std::vector<uint8_t> channels;
    if (!pattern.Rewind()) return notes;
    uint32_t time = 0;
    uint8_t msg[3];
    while (pattern.ReadRecord(time, msg)) {
        const uint8_t kind = msg[0] & 0xF0;
        const uint8_t channel = msg[0] & 0x0F;
        const bool on = kind == 0x90 && msg[2] != 0;
        // By the MIDI convention a note-on with velocity 0 is a note-off. Messages of other kinds
        // are neither on nor off and are passed over.
        const bool off = kind == 0x80 || (kind == 0x90 && msg[2] == 0);
        if (on) {
            notes.push_back({time, msg[1], msg[2]});
            channels.push_back(channel);
        } else if (off) {
            // The scan starts from the oldest note, so overlapping notes of one key close in the
            // order they began: with note-ons at 0 and 96, a note-off at 120 ends the first with
            // length 120 and leaves the second open.
            for (size_t i = 0; i < notes.size(); ++i) {
                Note& n = notes[i];
                if (!n.ended && n.key == msg[1] && channels[i] == channel) {
                    n.ended = true;
                    // The times are unsigned, so a note-off earlier than its note-on would wrap to
                    // a huge length; it gives 0 instead.
                    n.length = time >= n.time ? time - n.time : 0;
                    break;
                }
            }
        }
    }
    // Puts the pattern back at its start for whoever reads it next.
    pattern.Rewind();
    return notes;
}

void WritePattern(std::ostream& out, const char* title, CTrack* player) {
    // A missing track prints "none", which differs from a track whose pattern has no notes: that
    // one prints "0 notes" and its loop length.
    if (!player) {
        out << title << ": none\n";
        return;
    }
    const std::vector<Note> notes = PatternNotes(player->pattern);
    out << title << ": " << notes.size() << (notes.size() == 1 ? " note" : " notes") << ", loop "
        << player->LoopTicks() << " ticks\n";
    if (notes.empty()) return;
    out << "      time  key  velocity  length\n";
    for (const Note& n : notes) {
        out << Format("  %8u  %3u  %8u  ", n.time, n.key, n.velocity);
        // "  open" is six characters wide, like %6u, so the length column stays aligned.
        out << (n.ended ? Format("%6u", n.length) : std::string("  open")) << "\n";
    }
}

}  // namespace

int WriteTrackInfo(const std::string& path, std::ostream& out, std::ostream& err) {
    std::unique_ptr<CTrk> track = ReadTrackFile(path);
    if (!track) {
        // A file that opened and failed to read has had its message box.
        err << "korvan info: " << path << ": not read as a track file\n";
        return 1;
    }
    CTrk& t = *track;
    // May be null; the loop and mode lines are then left out and the main pattern prints as
    // "none".
    const CDirectionTrack* d = t.direction.get();
    out << "Track file " << path << "\n";
    out << "  version      " << t.fileVersion << "\n";
    out << "  tempo        " << Format("%.2f", double(t.fileTempo)) << " bpm\n";
    out << "  key          " << KeyName(t.key) << " (" << t.key << ")\n";
    // The cast makes an eight-bit value print as a number; a stream would write it as a character.
    out << "  volume       " << unsigned(t.volume) << "\n";
    out << "  pan          " << unsigned(t.pan) << (t.pan == CTrk::kCentrePan ? " (centre)" : "")
        << "\n";
    out << "  pitch        " << t.pitch << " semitones\n";
    out << "  swing        " << t.swing << "\n";
    out << "  time shift   " << t.timeShift << " ticks\n";
    if (d) {
        out << "  loop length  " << t.LoopBeats() << " beats (" << d->LoopTicks() << " ticks)\n";
        out << "  key mode     " << d->keyMode << "\n";
        out << "  break mode   " << d->breakMode << "\n";
    }
    out << "  sample rate  " << t.sampleRate << " Hz, " << t.sampleBits << " bits\n";
    if (!t.comment.empty()) out << "  comment      " << t.comment << "\n";

    WritePattern(out, "Main pattern", t.direction.get());
    WritePattern(out, "Break pattern", t.player.get());

    out << "Samples: " << t.samples.size() << "\n";
    if (!t.samples.empty()) out << "   #  keys     root  seconds   frames  name\n";
    for (size_t i = 0; i < t.samples.size(); ++i) {
        const CSample& s = *t.samples[i];
        // The audio without the silent tails: the one the sound block was
        // stored with and the one a read adds.
        const uint32_t bytesPerFrame = s.Bits() == 8 ? 1 : 2;
        const uint32_t tails = 2 * CSample::kSilentTail;
        // The comparison comes first because the unsigned subtraction would wrap for a sample
        // shorter than its tails. With 1000 bytes, tails of 200 and 16 bits, (1000 - 200) / 2
        // gives 400 frames.
        const uint32_t frames =
            (s.DataLength() > tails ? s.DataLength() - tails : 0) / bytesPerFrame;
        // A rate of 0 shows 0 seconds instead of dividing by it; 22050 frames at 44100 Hz show
        // 0.500.
        const double seconds = s.Rate() ? double(frames) / double(s.Rate()) : 0.0;
        // The name is streamed after the formatted part, so its length is not bound by the buffer
        // in Format.
        out << Format("  %2zu  %3u-%-3u  %4u  %7.3f  %7u  ", i, s.lowKey, s.highKey, s.rootKey,
                      seconds, frames)
            << (s.Name().empty() ? std::string("-") : s.Name()) << "\n";
    }
    return 0;
}

}  // namespace korvan
