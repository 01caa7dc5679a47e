// The snapshot of the live performance state that the recorder takes at every
// tick and compares with the one before, to turn changes into events.
#pragma once

#include <cstdint>
#include <ostream>

#include "Engine/performance_rules.h"
#include "Engine/serial_object.h"

namespace korvan {

class CArchive;
class CSessionList;

// What the recorder reads from the song.
class CSessionSource {
  public:
    virtual ~CSessionSource() = default;
    virtual float Tempo() const = 0;
    // The state word of the track's direction player.
    virtual uint16_t TrackStateWord(int track) const = 0;
    virtual int TrackPan(int track) const = 0;
    virtual int TrackVolume(int track) const = 0;
    virtual int TrackPitch(int track) const = 0;
    // The song's stop request is pending: the recording closes at this tick.
    virtual bool StopRequested() const = 0;
};

// Registered so that a stream naming it can be read; it stores nothing.
class CSessionState : public CObject {
    KORVAN_DECLARE_SERIAL(CSessionState)

  public:
    static constexpr uint16_t currentVersion = 1;

    CSessionState() = default;

    // Tempo 0, every state word 0, every pan, volume and pitch unset (-999).
    void Reset() { values.Reset(); }
    void Capture(const CSessionSource& song);
    void CopyFrom(const CSessionState& other) { values = other.values; }
    // Captures the song, then appends to `list` at `tick` the events for what
    // differs from `previous`, with the closing events when a stop is pending.
    void RecordChanges(uint32_t tick, const CSessionSource& song, const CSessionState& previous,
                       CSessionList& list);

    uint16_t GetVersion() const { return version; }
    int IsValid() const { return valid ? 1 : 0; }
    float Tempo() const { return values.tempo; }
    uint16_t StateWord(int track) const { return values.stateWord[Slot(track)]; }
    int16_t Pan(int track) const { return values.pan[Slot(track)]; }
    int16_t Volume(int track) const { return values.volume[Slot(track)]; }
    int16_t Pitch(int track) const { return values.pitch[Slot(track)]; }
    const CSessionStateSnapshot& Values() const { return values; }

    // Snapshots never reach a file.
    void Serialize(CArchive&) override {}
    void Dump(std::ostream& out) const override;

  private:
    static size_t Slot(int track) { return static_cast<size_t>(track); }

    uint16_t version = currentVersion;
    bool valid = true;
    CSessionStateSnapshot values;
};

}  // namespace korvan
