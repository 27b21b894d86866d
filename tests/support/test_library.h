// The built libternwick.so, loaded once per test process through the reference host, and
// small helpers shared by the test tables.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "reference_host.h"

namespace ternwick::test {

const host::plugin_library& library();

constexpr double largest = std::numeric_limits<double>::max();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Exact equality that also holds for two NaNs and tells 0 from -0.
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace ternwick::test
