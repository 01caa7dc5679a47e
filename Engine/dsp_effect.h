// One offline effect: its type, names and six parameters with their ranges,
// kinds and time units, and the one call of a per-track operation that the
// parameters turn into. Tracks carry chains of these; presets group five.
// Used on the user-interface thread, before the track plays.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/serial_object.h"

namespace korvan {

class CArchive;
class CTrk;

class CDSPEffect : public CObject {
    KORVAN_DECLARE_SERIAL(CDSPEffect)

  public:
    static constexpr uint16_t kLayoutVersion = 4;
    static constexpr int kParams = 6;
    static constexpr int kLists = 7;
    // Values a track's chain table gives each effect: six values, six units,
    // six minimums, six maximums, six kinds.
    static constexpr int kChainValuesPerEffect = 5 * kParams;
    // Effects stored in the lists of effects, at most this deep.
    static constexpr int kMostNesting = 8;

    // What a parameter holds (fxKind).
    enum Kind : uint16_t {
        kindNone = 0,
        kindWhole = 1,
        kindReal = 2,
        kindSwitch = 3,
        kindTailType = 4,
        kindDelayMode = 5,
        kindVelocityMode = 6,
        kindFilterType = 7,
        kindQuality = 8,
    };
    // The unit of a time parameter (fxUnit).
    enum Unit : uint16_t {
        unitMilliseconds = 0,
        unitSeconds = 1,
        unitTicks = 2,
        unitSixteenths = 3,
        unitBeats = 4,
        unitBars = 5,
        unitNotTime = 6,
    };

    CDSPEffect();
    ~CDSPEffect() override;
    CDSPEffect(const CDSPEffect&) = delete;
    CDSPEffect& operator=(const CDSPEffect&) = delete;

    // Layout 4 when storing; layouts 0 to 4 when loading. A failed load
    // leaves the effect as it was.
    void Serialize(CArchive& ar) override;
    bool AssertValid() const override;
    void Dump(std::ostream& out) const override;

    // Clears every parameter and the lists, then fills the row of `code`;
    // an undefined code keeps the cleared values with fxType = code.
    void SetEffectType(uint16_t code);
    static bool IsDefinedType(uint16_t code);

    // Processes `track` with the effect; `tempo` 0 means the track's own.
    // 1 applied or nothing to do, 0 failed (after the messages).
    int ApplyToTrack(CTrk& track, double tempo) const;

    // A time from one unit to another at `tempo` beats per minute, through
    // seconds; an unknown source unit counts as seconds.
    static double ConvertTime(double value, uint16_t fromUnit, uint16_t toUnit, double tempo);

    uint16_t fxLayoutVersion = kLayoutVersion;
    std::string fxName;
    std::string fxKey;
    std::vector<std::string> fxLabels;
    std::vector<std::string> fxDescriptions;
    uint16_t fxType = 0;
    double fxValue[kParams] = {};
    double fxMin[kParams] = {};
    double fxMax[kParams] = {};
    uint16_t fxKind[kParams] = {};
    uint16_t fxUnit[kParams] = {};
    // Never filled by the program; kept so that stored ones round-trip.
    std::array<std::vector<std::unique_ptr<CObject>>, kLists> fxLists;

  private:
    void Clear();
    void Load(CArchive& ar);
    void Store(CArchive& ar);
    // Parameter i as a time in seconds at `tempo`.
    double Seconds(int i, double tempo) const;
    int Apply(CTrk& track, double tempo) const;
};

}  // namespace korvan
