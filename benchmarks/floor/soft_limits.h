// The limits of the soft demappers of libternwick_soft: each its model's floor plus only the
// arithmetic its values cannot do without: for the exact method the projections or distances
// of every point, the exponential of every term that is not +0 and two logarithms per bit; for
// max-log the decision and the compares and one difference per bit. Everything that depends
// on parameters alone is computed when the object is set up. A limit writes the same values as
// its model for the benchmark's symbols (checked bit for bit before timing); the rare symbols
// it does not cover (non-finite, huge, on a boundary within rounding) never occur there.
#pragma once

#include "plugin_object.h"

namespace ternwick::bench {

// Registered in the floor library as "limit_" + name.
inline constexpr const char* soft_limit_models[] = {"edgellr", "pskllr", "qamllr"};
inline constexpr int soft_limit_count = sizeof soft_limit_models / sizeof soft_limit_models[0];

// A new limit object for soft_limit_models[index]; null when it cannot be made.
plugin_object* make_soft_limit(int index) noexcept;

}  // namespace ternwick::bench
