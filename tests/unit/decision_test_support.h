// What the decision differential tests share: the scaled input count and ulp steps.
#pragma once

#include <cmath>
#include <cstdlib>
#include <limits>

namespace corvane::tovask::decision_test {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// TERNWICK_DECISION_COUNT_SCALE scales the number of inputs compared (e.g. 0.02 under the
// sanitizers); 1 when unset or not positive.
inline double count_scale() {
    const char* text = std::getenv("TERNWICK_DECISION_COUNT_SCALE");
    const double scale = text ? std::atof(text) : 1.0;
    return scale > 0.0 ? scale : 1.0;
}

// x moved by a number of ulps, up for positive counts.
inline double nudge(double x, int ulps) {
    for (; ulps > 0; --ulps) x = std::nextafter(x, inf);
    for (; ulps < 0; ++ulps) x = std::nextafter(x, -inf);
    return x;
}

}  // namespace corvane::tovask::decision_test
