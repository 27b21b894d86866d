// sqrt(a·a) without the root where it is known. In binary floating point with rounding to
// nearest, the root of the rounded square of a is |a| exactly whenever that square is a
// normal number, which holds exactly for 2^-511 <= |a| < 2^512; a square that is 0,
// subnormal, infinite or NaN takes the root as written, so every result keeps its bits.
#pragma once

#include <cmath>

#include "models/shared/pinned_arithmetic.h"

namespace corvane::tovask {

inline double sqrt_of_square(double a) {
    const double magnitude = std::fabs(a);
    if (magnitude >= 0x1p-511 && magnitude < 0x1p512) return magnitude;
    return std::sqrt(pinned_mul(a, a));
}

}  // namespace corvane::tovask
