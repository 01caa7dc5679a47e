/*
 * Copies the song's tempo and track values into a snapshot and turns what differs from an earlier
 * snapshot into events at the tail of a performance list. The caller keeps both snapshots and
 * passes ticks that do not fall, since nothing here sorts.
 */
#include "Engine/session_state.h"

#include <memory>

#include "Engine/session_list.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CSessionState, CObject, 1)

void CSessionState::Capture(const CSessionSource& song) {
    values.tempo = song.Tempo();
    for (int track = 0; track < kPerformanceTracks; ++track) {
        const size_t i = Slot(track);
        values.stateWord[i] = song.TrackStateWord(track);
        // The mask leaves 0 to 255, so a captured pan can never equal the unset mark of -999.
        values.pan[i] = static_cast<int16_t>(song.TrackPan(track) & 0xFF);
        values.volume[i] = static_cast<int16_t>(song.TrackVolume(track) & 0xFF);
        // Pitch is not masked because it may be negative: -1 would become 255.
        values.pitch[i] = static_cast<int16_t>(song.TrackPitch(track));
    }
}

void CSessionState::RecordChanges(uint32_t tick, const CSessionSource& song,
                                  const CSessionState& previous, CSessionList& list) {
    // Must come before the comparison, which reads the values captured here.
    Capture(song);
    RecordSnapshotChanges(
        tick, values, previous.values, song.StopRequested(),
        [&list](const CKorvanEvent& event) { list.Append(std::make_unique<CKorvanEvent>(event)); });
}

void CSessionState::Dump(std::ostream& out) const {
    out << "CSessionState version " << version << " valid " << IsValid() << " tempo "
        << values.tempo << "\n";
    for (int track = 0; track < kPerformanceTracks; ++track) {
        out << "  track " << track << " stateWord " << StateWord(track) << " pan " << Pan(track)
            << " volume " << Volume(track) << " pitch " << Pitch(track) << "\n";
    }
}

}  // namespace korvan
