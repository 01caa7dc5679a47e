// One half step as the studio counts pitch (a little under the twelfth root
// of two): the track loader's ratios, the synthesiser's pitch tables and the
// pitch effect all step by it.
#pragma once

namespace korvan {

inline constexpr double kHalfStepFactor = 1.059463094;

}  // namespace korvan
