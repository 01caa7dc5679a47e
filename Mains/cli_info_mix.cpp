// The summary of a mix file for `korvan info`: the stored fields and what
// each slot names, read without loading any track.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "Engine/archive.h"
#include "Engine/mix_file.h"
#include "Engine/preferences.h"
#include "Engine/real_time_dsp_presets.h"
#include "Engine/session_list.h"
#include "Engine/song.h"
#include "Engine/trk.h"
#include "Mains/cli_handlers.h"
#include "platform/file.h"

namespace korvan {

namespace {

// The stored key is an index into the table: 0 is no key, and 1 to 12 climb in semitones from A to
// Ab, so 4 gives "C". The bound comes from the table's own size, so 13 and above read nothing past
// its end and give "unknown".
const char* KeyName(uint16_t key) {
    static const char* const names[] = {"none", "A", "Bb", "B",  "C", "Db", "D",
                                        "Eb",   "E", "F",  "Gb", "G", "Ab"};
    return key < sizeof names / sizeof names[0] ? names[key] : "unknown";
}

// The text is cut at 199 characters, so strings of unknown length, such as titles and paths, are
// streamed beside it by the callers and not passed in.
std::string Format(const char* format, auto... values) {
    char text[200];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

void WriteHeader(std::ostream& out, const std::string& title, const std::string& label, float tempo,
                 uint16_t beatsPerBar, uint16_t songBars, float headroom) {
    out << "title: \"" << title << "\"\n";
    out << "label: \"" << label << "\"\n";
    out << Format("tempo: %.2f  beats per bar: %u  song bars: %u  headroom: %.3f\n", tempo,
                  beatsPerBar, songBars, headroom);
}

// Layouts 27 to 30: the fields as stored, the slots as records.
void WriteCurrentLayout(CArchive& ar, uint16_t version, std::ostream& out) {
    // The archive is read front to back, so the reads below must keep the order of the stored
    // fields. Title and label wait in locals because the header line also needs values that come
    // after them.
    const std::string title = ar.ReadString();
    const std::string label = ar.ReadString();
    const float tempo = ar.ReadFloat();
    // These bytes are not part of the summary, but they must be consumed or every later field
    // would be read from the wrong place.
    for (int i = 0; i < 4; ++i) ar.ReadByte();
    const uint16_t beatsPerBar = ar.ReadWord();
    const uint16_t songBars = ar.ReadWord();
    const float headroom = ar.ReadFloat();
    ar.ReadByte();
    ar.ReadByte();
    const uint16_t key = ar.ReadWord();
    WriteHeader(out, title, label, tempo, beatsPerBar, songBars, headroom);
    out << "key: " << KeyName(key) << "\n";
    // This output statement also does the read, so it cannot move past the two reads below it.
    out << "song folder: \"" << ar.ReadString() << "\"\n";
    const std::string extraName = ar.ReadString();
    const std::string extraPath = ar.ReadString();
    if (!extraName.empty() || !extraPath.empty())
        out << "extra track: \"" << extraName << "\" \"" << extraPath << "\"\n";
    const int32_t beside = ar.ReadLong();
    out << "tracks beside the mix: " << (beside == 1 ? "yes" : "no") << "\n";
    out << "slot  pitch  volume  pan  swing  shift  ratios (pitch, time)  file\n";
    for (int i = 0; i < CSong::kSlots; ++i) {
        CMixSlotRecord r;
        r.Serialize(ar, version);
        // Layout 27 has no effect chain in its slots. The whole record is read before the test for
        // an empty path, because an empty slot takes up its bytes in the file too.
        if (version >= 28) r.SerializeChain(ar);
        if (r.path.empty()) continue;
        int effects = 0;
        // The first zero code ends the chain, and the last word is never counted as an effect:
        // codes 3, 7, 0 count as 2.
        while (effects < CMixSlotRecord::kChainCodes - 1 && r.chainCodes[size_t(effects)] != 0)
            ++effects;
        // Either automatic flag prints " auto"; otherwise five blanks take its place, so that the
        // paths stay in one column.
        out << Format("%4d  %5d  %6u  %3u  %5u  %5d  %8.4f %8.4f%s  ", i, r.pitch, r.volume, r.pan,
                      r.swing, r.timeShift, r.pitchRatio, r.timeRatio,
                      r.autoPitch || r.autoTime ? " auto" : "     ")
            << r.path;
        if (effects > 0) out << "  (" << effects << (effects == 1 ? " effect)" : " effects)");
        out << "\n";
    }
    // The performance follows the last slot record, so it can be read only after the loop has gone
    // through all of them.
    CSessionList performance;
    performance.Serialize(ar);
    out << "performance: " << performance.Count()
        << (performance.Count() == 1 ? " event" : " events");
    if (performance.HasPerformance())
        out << Format(", %.1f seconds", performance.LengthSeconds(tempo));
    out << "\n";
}

}  // namespace

// Prints as it reads, so a damaged mix may leave part of a summary on `out` before the reason
// appears on `err` and 1 is returned.
int WriteMixInfo(const std::string& path, std::ostream& out, std::ostream& err) {
    CDiskFile file;
    if (!file.Open(path, CDiskFile::modeRead)) {
        err << "korvan info: " << path << ": cannot be opened\n";
        return 1;
    }
    try {
        CArchive ar(&file, CArchive::load, CArchive::kMixLoadBufferSize);
        const uint16_t version = ar.ReadWord();
        out << "mix file: " << path << "\n";
        out << "layout: " << version << "\n";
        if (version >= 27 && version <= CMixFile::kVersion) {
            WriteCurrentLayout(ar, version, out);
            return 0;
        }
        // Of the layouts outside the range above only 1 and 9 are taken; a 26, for example, goes
        // to the handler below and is reported as an unreadable layout.
        if (version != 1 && version != 9) throw CArchiveException(CArchiveException::badSchema);
        // The old layouts hold their tracks: read them whole.
        std::unique_ptr<CSong> song(new CSong);
        CMixExtras extras;
        CRealTimeDSPPresets presets;
        CMixFile mix(*song, extras, presets);
        mix.Serialize(ar);
        WriteHeader(out, song->mixTitle, song->mixLabel, song->tempo, song->beatsPerBar,
                    song->songBars, song->headroom);
        out << "tracks stored inside the mix:\n";
        for (int i = 0; i < CSong::kSlots; ++i) {
            const CTrk& t = *song->slotTrack[size_t(i)];
            // A track without a direction player is listed with a loop of 0 ticks.
            out << Format("%4d  %zu samples  loop %u ticks\n", i, t.samples.size(),
                          t.direction ? t.direction->LoopTicks() : 0u);
        }
        return 0;
    } catch (const CArchiveException& e) {
        err << "korvan info: " << path << ": "
            << (e.kind == CArchiveException::badSchema ? "not a mix layout this program reads"
                                                       : "the mix is damaged or cut short")
            << "\n";
    } catch (const std::exception&) {
        err << "korvan info: " << path << ": the mix cannot be read\n";
    }
    // Reached only from the two handlers, since both successful paths have returned 0 by then.
    return 1;
}

}  // namespace korvan
