// Rounding of window geometry.
#pragma once

#include <cmath>

namespace qx::app {

// Halves to even, as the window geometry and the note positions round.
inline int RoundHalfEven(double value) {
    return static_cast<int>(std::nearbyint(value));
}

}  // namespace qx::app
