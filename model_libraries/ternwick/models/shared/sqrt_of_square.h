// sqrt(a·a) without the root where it is known. In binary floating point with rounding to
// nearest, the root of the rounded square of a is |a| exactly whenever that square is a
// normal number; a square that is 0, subnormal, infinite or NaN takes the root as written, so
// every result keeps its bits.
#pragma once

#include <cmath>
#include <limits>

#include "models/shared/pinned_arithmetic.h"

namespace corvane::tovask {

inline double sqrt_of_square(double a) {
    const double square = pinned_mul(a, a);
    if (square >= std::numeric_limits<double>::min() &&
        square <= std::numeric_limits<double>::max())
        return std::fabs(a);
    return std::sqrt(square);
}

}  // namespace corvane::tovask
