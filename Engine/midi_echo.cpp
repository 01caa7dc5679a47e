#include "Engine/midi_echo.h"

#include <algorithm>
#include <cmath>

#include "Engine/audio/lfo.h"
#include "Engine/mem_midi_file.h"

namespace korvan {

namespace {

bool IsNoteRecord(uint8_t status) {
    const uint8_t high = status & 0xF0;
    return high == 0x90 || high == 0x80;
}

// The smallest count of repeats after which the velocity has fallen below
// the quiet level.
int ComputedRepeats(double v, double feedback) {
    int c = 0;
    double level = v;
    while (c < CMidiEcho::kMostComputedRepeats && !(level < CMidiEcho::kQuietVelocity)) {
        ++c;
        level = v * std::pow(feedback, c);
    }
    return c;
}

}  // namespace

bool CMidiEcho::EchoRecords(CMemMidiFile& pattern, uint32_t loopTicks,
                            const CMidiEchoSettings& settings, std::vector<CMidiRecord>& out) {
    out.clear();
    if (!pattern.Rewind()) return false;
    CRandom15 random(settings.delayTicks);
    const double d = double(settings.delayTicks);
    const double b = std::isfinite(settings.feedback) ? settings.feedback : 0.0;
    int repeats = std::clamp(settings.repeats, 0, kMostRepeats);
    bool computed = false;

    CMidiRecord record;
    while (pattern.ReadRecord(record.time, record.msg)) {
        out.push_back(record);
        if (!IsNoteRecord(record.msg[0])) continue;
        const double v0 = record.msg[2];
        double v = v0;
        if (repeats == 0) {
            repeats = ComputedRepeats(v, b);
            computed = true;
        }
        uint64_t l = record.time;
        for (int t = 0; t < repeats; ++t) {
            double delta;
            if (settings.velocityMode == 1)
                delta = double(random.Next()) / kRandomMax * 32.0;
            else if (settings.velocityMode == 2)
                delta = 0.0;
            else if (computed)
                delta = v - v * std::pow(b, t + 1);
            else
                delta = (v0 - kQuietVelocity) / (repeats + 1);
            const uint64_t step = settings.randomDelay
                                      ? uint64_t(std::trunc(double(random.Next()) / kRandomMax * d))
                                      : uint64_t(settings.delayTicks);
            l += step;
            if (l > loopTicks) {
                if (settings.tailType == 0) continue;
                // Wrapped round, the following echoes go on from the loop's start.
                if (settings.tailType == 2) l -= loopTicks;
            }
            // Past the latest time a pattern can hold nothing more can sound.
            if (l > kLatestTime) continue;
            v = std::max(v - delta, 0.0);
            CMidiRecord echo = record;
            echo.time = uint32_t(l);
            echo.msg[2] = uint8_t(std::min(std::trunc(v), 255.0));
            out.push_back(echo);
        }
    }
    // At one time the notes that end go first, so a note starting there is
    // not cut off at once; otherwise the records keep the order they were
    // made in.
    auto ends = [](const CMidiRecord& r) {
        const uint8_t high = r.msg[0] & 0xF0;
        return high == 0x80 || (high == 0x90 && r.msg[2] == 0);
    };
    std::stable_sort(out.begin(), out.end(), [&](const CMidiRecord& a, const CMidiRecord& z) {
        if (a.time != z.time) return a.time < z.time;
        return ends(a) && !ends(z);
    });
    return true;
}

void CMidiEcho::WritePattern(CMemMidiFile& pattern, const std::vector<CMidiRecord>& records) {
    pattern.Reset(0, 1, CMemMidiFile::kDefaultPpq);
    for (const CMidiRecord& r : records) pattern.WriteRecord(r.time, r.msg);
    pattern.Finalise();
}

}  // namespace korvan
