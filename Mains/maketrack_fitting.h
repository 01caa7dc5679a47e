// The fitting and effect options of `korvan maketrack`: --pitch HALFSTEPS,
// --time RATIO, --fit-tempo BPM with --auto pitch|time|both, and --effect
// CODE:P0,P1,... (repeatable). Values outside what the track loading dialog
// accepts are limited as it limits them, and stderr says so. The track is
// fitted by the loader's own arithmetic, then the effects are applied in
// order through the offline effects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace korvan {

class CTrk;

struct CMakeTrackFitting {
    enum class Auto { pitch, time, both };
    struct Effect {
        uint16_t code = 0;
        std::vector<double> values;  // p0, p1, ... (at most six)
        std::string text;            // as given, for messages
    };
    std::optional<double> halfSteps;
    std::optional<double> timeRatio;
    std::optional<double> fitTempo;
    std::optional<Auto> autoRule;
    std::vector<Effect> effects;

    bool Any() const { return halfSteps || timeRatio || fitTempo || autoRule || !effects.empty(); }
};

enum class FittingOption { notOurs, taken, bad };

// When args[i] is one of the options, takes it and its value (i moves to the
// value); bad after the reason on `err`.
FittingOption TakeFittingOption(const std::vector<std::string>& args, size_t& i,
                                CMakeTrackFitting& fitting, std::ostream& err);

// Fits a track made from a wave file and applies the effects; the track's
// tempo becomes the one its processed audio plays its beats at. False after
// the reason on `err`.
bool ApplyFitting(CTrk& track, const CMakeTrackFitting& fitting, std::ostream& err);

}  // namespace korvan
