/*
 * Collects the fitting options of a track and then carries them out. TakeFittingOption is called
 * on one argument at a time and stores numbers as given, refusing malformed text but not checking
 * ranges. ApplyFitting limits the numbers, sets the track's ratios, fits it, works out the new
 * tempo and rebuilds the wave pattern. The effects run last, since they work on the fitted audio
 * and need its tempo.
 */
#include "Mains/maketrack_fitting.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "Engine/dsp_effect.h"
#include "Engine/song.h"
#include "Engine/track_loader.h"
#include "Engine/trk.h"

namespace korvan {

namespace {

constexpr const char* kWho = "korvan maketrack: ";

// The whole text must be a number: "1.5x" and an empty text fail. from_chars ignores the locale
// but accepts "inf" and "nan", hence the isfinite test.
bool ParseNumber(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// The format must take exactly one double; a result beyond 63 characters is cut.
std::string Shown(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "CODE:P0,P1,..." or "CODE".
bool ParseEffect(const std::string& text, CMakeTrackFitting::Effect& effect) {
    const size_t colon = text.find(':');
    // Without a colon, find gives npos and substr takes the whole text as the code.
    const std::string code = text.substr(0, colon);
    const char* end = code.data() + code.size();
    unsigned value = 0;
    const auto result = std::from_chars(code.data(), end, value);
    // The upper limit guards the cast to 16 bits, which would otherwise turn 65537 into 1.
    if (result.ec != std::errc() || result.ptr != end || value > 0xFFFF) return false;
    effect.code = uint16_t(value);
    effect.text = text;
    if (colon == std::string::npos) return true;
    std::string rest = text.substr(colon + 1);
    size_t at = 0;
    for (;;) {
        const size_t comma = rest.find(',', at);
        double p = 0;
        // After the last comma the length is npos minus `at`, still past the end, so substr takes
        // the rest. "12:0.5,3" gives code 12 with values 0.5 and 3; an empty item, as in
        // "12:1,,2", fails as a number.
        if (!ParseNumber(rest.substr(at, comma - at), p)) return false;
        effect.values.push_back(p);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    // Counted after parsing, so on false the effect may be partly filled; the caller drops it.
    return effect.values.size() <= size_t(CDSPEffect::kParams);
}

// The value limited to [low, high]; stderr says so when it was outside.
double Limited(double value, double low, double high, const std::string& option, const char* format,
               std::ostream& err) {
    // clamp returns an inside value unchanged, so the exact comparison reports real changes alone.
    // The format shapes the message, not the number returned.
    const double limited = std::clamp(value, low, high);
    if (limited != value)
        err << kWho << option << " " << Shown("%g", value) << " is outside " << Shown("%g", low)
            << " to " << Shown("%g", high) << "; " << Shown(format, limited) << " is used\n";
    return limited;
}

}  // namespace

FittingOption TakeFittingOption(const std::vector<std::string>& args, size_t& i,
                                CMakeTrackFitting& fitting, std::ostream& err) {
    const std::string& option = args[i];
    if (option != "--pitch" && option != "--time" && option != "--fit-tempo" &&
        option != "--auto" && option != "--effect")
        return FittingOption::notOurs;
    // `i` has not moved yet here, so a missing value leaves it on the option itself.
    if (i + 1 >= args.size()) {
        err << kWho << option << " needs a value\n";
        return FittingOption::bad;
    }
    // Whatever follows is taken as the value, even with a leading dash, which negative half steps
    // need.
    const std::string& value = args[++i];
    if (option == "--effect") {
        CMakeTrackFitting::Effect effect;
        if (!ParseEffect(value, effect)) {
            err << kWho << "--effect takes CODE:P0,P1,... with at most " << CDSPEffect::kParams
                << " numbers, not " << value << "\n";
            return FittingOption::bad;
        }
        // Checked before the effect is stored, so ApplyFitting meets defined codes alone.
        if (!CDSPEffect::IsDefinedType(effect.code)) {
            err << kWho << "--effect " << effect.code << ": no such effect\n";
            return FittingOption::bad;
        }
        fitting.effects.push_back(std::move(effect));
        return FittingOption::taken;
    }
    if (option == "--auto") {
        if (fitting.autoRule) {
            err << kWho << "give --auto once\n";
            return FittingOption::bad;
        }
        if (value == "pitch")
            fitting.autoRule = CMakeTrackFitting::Auto::pitch;
        else if (value == "time")
            fitting.autoRule = CMakeTrackFitting::Auto::time;
        else if (value == "both")
            fitting.autoRule = CMakeTrackFitting::Auto::both;
        else {
            err << kWho << "--auto takes pitch, time or both, not " << value << "\n";
            return FittingOption::bad;
        }
        return FittingOption::taken;
    }
    // The three number options share one path through a reference to their field. A field already
    // filled means the option was repeated, which is refused like a bad number.
    std::optional<double>& slot = option == "--pitch"  ? fitting.halfSteps
                                  : option == "--time" ? fitting.timeRatio
                                                       : fitting.fitTempo;
    double number = 0;
    if (slot || !ParseNumber(value, number)) {
        err << kWho << option << " takes one number, not " << value << "\n";
        return FittingOption::bad;
    }
    slot = number;
    return FittingOption::taken;
}

// The track is changed in place, so a false after the fit has begun leaves it altered.
bool ApplyFitting(CTrk& track, const CMakeTrackFitting& f, std::ostream& err) {
    if (f.autoRule && !f.fitTempo) {
        err << kWho << "--auto chooses how --fit-tempo fits; give --fit-tempo BPM\n";
        return false;
    }
    // The dialog's rule: automatic pitch unless told otherwise.
    const CMakeTrackFitting::Auto rule = f.autoRule.value_or(CMakeTrackFitting::Auto::pitch);
    // Without --fit-tempo both are off. With it, "pitch" sets the first, "time" the second and
    // "both" sets both.
    const bool autoPitch = f.fitTempo && rule != CMakeTrackFitting::Auto::time;
    const bool autoTime = f.fitTempo && rule != CMakeTrackFitting::Auto::pitch;

    double halfSteps = 0.0, timeRatio = 1.0;
    if (f.halfSteps) {
        halfSteps = Limited(*f.halfSteps, kHalfStepsLow, kHalfStepsHigh, "--pitch", "%3.2f", err);
        // The tempo fit decides the pitch here, so the user's value is reported and put back to
        // neutral. The time ratio below follows the same pattern with autoTime.
        if (autoPitch) {
            err << kWho << "--pitch is not used: the pitch follows --fit-tempo\n";
            halfSteps = 0.0;
        }
    }
    if (f.timeRatio) {
        timeRatio = Limited(*f.timeRatio, kTimeRatioLow, kTimeRatioHigh, "--time", "%5.4f", err);
        if (autoTime) {
            err << kWho << "--time is not used: the time follows --fit-tempo\n";
            timeRatio = 1.0;
        }
    }
    // Without --fit-tempo the track's own tempo is the reference.
    const double reference = f.fitTempo ? Limited(*f.fitTempo, CSong::kTempoLow, CSong::kTempoHigh,
                                                  "--fit-tempo", "%1.0f", err)
                                        : double(track.tempo);

    track.pitchRatio = HalfStepsToPitchRatio(halfSteps);
    track.timeRatio = timeRatio;
    track.autoPitch = autoPitch ? 1 : 0;
    track.autoTime = autoTime ? 1 : 0;
    // Kept from before the fit, because the new tempo is worked out from the old one and then
    // overwrites it.
    const double before = double(track.tempo);
    if (!FitTrack(track, reference, float(reference), true)) {
        err << kWho << "the track could not be fitted\n";
        return false;
    }
    // The beats stay; the tempo is what the processed audio plays them at.
    const double scale = track.appliedPitchRatio * track.appliedTimeRatio;
    // With 120 BPM, a pitch ratio of 1.25 and a time ratio of 1, the tempo becomes 120 / 1.25 =
    // 96. A scale of zero or less would make the division meaningless, so the old tempo stays.
    const double tempo = Limited(scale > 0 ? before / scale : before, CSong::kTempoLow,
                                 CSong::kTempoHigh, "the fitted tempo", "%.2f", err);
    track.tempo = track.savedTempo = track.fileTempo = float(tempo);
    // The pattern is built anew from the fitted track before it is snapped to beats, and the
    // snapping needs the tempo set just above.
    track.RebuildWavePattern();
    track.SnapWavePatternToBeats(track.tempo);
    track.SetSyncStart(0, track.tempo);

    for (const CMakeTrackFitting::Effect& given : f.effects) {
        CDSPEffect effect;
        // Sets the type first because the limits read below belong to it. Parameters the user left
        // out keep what this call gave them.
        effect.SetEffectType(given.code);
        for (size_t i = 0; i < given.values.size(); ++i) {
            const std::string what = "--effect " + given.text + " value p" + std::to_string(i);
            effect.fxValue[i] =
                Limited(given.values[i], effect.fxMin[i], effect.fxMax[i], what, "%g", err);
        }
        if (effect.ApplyToTrack(track, double(track.tempo)) == 0) {
            err << kWho << "--effect " << given.text << " failed\n";
            return false;
        }
        // Snapped again after each effect, so the next one starts from a pattern that lies on the
        // beats.
        track.SnapWavePatternToBeats(track.tempo);
    }
    return true;
}

}  // namespace korvan
