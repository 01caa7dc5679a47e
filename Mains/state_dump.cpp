/*
 * Writes the state of the song and the mixer as a block of text lines that open with a keyword.
 * WriteStateDump opens the file, hands the stream to WriteStateSnapshot and reports whether the
 * writing succeeded. Lines for slots, disk audio and mixer output appear only when there is
 * something to report, so a reader has to go by keyword and not by line position.
 */
#include "Mains/state_dump.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Engine/real_time_dsp_presets.h"
#include "Engine/scene.h"
#include "Engine/song.h"
#include "Engine/track_preview.h"
#include "Engine/trk.h"
#include "platform/message_box.h"
#include "platform/mixer.h"

namespace korvan {

namespace {

// The live part of a scene: the state words, timing state, current track and modifiers.
constexpr int kSceneLiveValues = CScene::kLockHeld + 1;

// Pads to four lowercase digits, so 10 gives 000a. A 16-bit value needs no more than four, which
// with the closing zero fits the buffer.
std::string Hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", unsigned(v));
    return text;
}

// The name may hold a space, as in "scene 0", so the values begin one word later there than on the
// "live" line.
void WriteScene(const std::string& name, const CScene& scene, std::ostream& out) {
    out << name;
    for (int i = 0; i < kSceneLiveValues; ++i) out << ' ' << scene[i];
    out << " tempo " << scene.Tempo() << '\n';
}

// Under the disk audio driver the file holds what the device has played so
// far: its length in stereo 16-bit frames is the output's play position.
long long DiskAudioFrames() {
    const char* driver = SDL_GetCurrentAudioDriver();
    const char* file = std::getenv("SDL_DISKAUDIOFILE");
    // -1 means there is no figure and leaves the diskframes line out; an empty file gives 0, which
    // is still written.
    if (!driver || std::strcmp(driver, "disk") != 0 || !file) return -1;
    struct stat st {};
    if (::stat(file, &st) != 0) return -1;
    // Two channels of two bytes make four bytes a frame: 176400 bytes are 44100 frames. An
    // incomplete last frame is dropped.
    return static_cast<long long>(st.st_size) / 4;
}

}  // namespace

void WriteStateSnapshot(const CSong& song, const std::string& label, std::ostream& out,
                        const CStateDumpMore& more) {
    out << "snapshot " << label << '\n';
    out << "playing " << (song.playing ? 1 : 0) << '\n';
    out << "ringing " << (song.RingingOut() ? 1 : 0) << '\n';
    out << "tempo " << song.tempo << '\n';
    out << "modifiers break " << song.breakHeld << ' ' << song.breakLatched << " fx " << song.fxHeld
        << ' ' << song.fxLatched << " bank " << song.bankHeld << ' ' << song.bankLatched << " lock "
        << song.lockHeld << '\n';
    out << "states";
    for (int slot = 0; slot < CSong::kSlots; ++slot) out << ' ' << Hex4(song.TrackStateWord(slot));
    out << '\n';
    WriteScene("live", song.liveScene, out);
    for (size_t i = 0; i < song.scenes.size(); ++i)
        WriteScene("scene " + std::to_string(i), song.scenes[i], out);
    out << "events " << song.sessionList.Count() << '\n';
    out << "modified " << song.modified << '\n';
    out << "previews " << (CTrackPreview::AnyRunning() ? 1 : 0) << '\n';
    for (int slot = 0; slot < CSong::kSlots; ++slot) {
        const CTrk* track = song.slotTrack[slot];
        // front() below needs at least one sample, so a slot without one gets neither a track nor
        // a knobs line.
        if (!track || track->samples.empty()) continue;
        const CSample& first = *track->samples.front();
        char seconds[32];
        // Fixed to six decimals, because the stream's default of six significant digits would
        // shorten 123.456789 to 123.457.
        std::snprintf(seconds, sizeof seconds, "%.6f", first.DurationSeconds());
        // The name comes last, so that one with spaces can be read as the rest of the line.
        // loopticks is 0 for a track without a direction.
        out << "track " << slot << " tempo " << track->tempo << " loopticks "
            << (track->direction ? track->direction->LoopTicks() : 0) << " seconds " << seconds
            << " synctempo " << first.syncTempo << " name " << track->name << '\n';
        out << "knobs " << slot << " pan " << int(track->pan) << " volume " << int(track->volume)
            << " pitch " << int(track->pitch) << '\n';
    }
    out << "fxevents " << FxPresets().fxEvents.size() << '\n';
    out << "mixer " << MixerRate() << '\n';
    out << "voices " << MixerActiveVoices() << " dryqueues " << MixerDryQueues() << " guardblocks "
        << MixerGuardBlocks() << '\n';
    out << "songfolder " << song.songFolder << '\n';
    // The last box's text on one line.
    std::string box = LastMessageText();
    // Each line break becomes a backslash and an n. The next search starts at that backslash,
    // finds no break in the two new characters and moves on, so the loop ends.
    for (size_t at = 0; (at = box.find('\n', at)) != std::string::npos;) box.replace(at, 1, "\\n");
    out << "lastbox " << box << '\n';
    if (const long long frames = DiskAudioFrames(); frames >= 0)
        out << "diskframes " << frames << " at " << SDL_GetTicks64() << '\n';
    // Exact where the file's size lags by what its writer still buffers.
    uint64_t taken = 0;
    if (int rate = 0; MixerOutputFramesTaken(taken, rate))
        out << "outputframes " << taken << " buffer " << MixerDeviceBufferFrames() << '\n';
    if (more) more(out);
    out << "end\n";
}

bool WriteStateDump(const CSong& song, const std::string& path, const std::string& label,
                    bool append, const CStateDumpMore& more) {
    // std::ofstream adds the output mode itself, so app or trunc alone is enough.
    std::ofstream out(path, append ? std::ios::app : std::ios::trunc);
    if (!out) return false;
    WriteStateSnapshot(song, label, out, more);
    // Flushing before the test brings out a write error that would otherwise surface only in the
    // destructor, which cannot report it.
    out.flush();
    return bool(out);
}

}  // namespace korvan
