// The limits: for each model, its floor plus only the per-sample arithmetic its formula cannot
// avoid, with everything that depends on parameters alone computed when the object is set up
// and selectors resolved to the process function they choose. A limit writes the same values
// as the model for the same inputs (the benchmarks check that bit for bit before timing); a
// setting the limit does not cover writes nothing, which that check reports.
#pragma once

#include <cstddef>

#include "plugin_object.h"

namespace ternwick::bench {

// The models a limit exists for, registered in the floor library as "limit_" + name.
inline constexpr const char* limit_models[] = {
    "amdem", "cmult",  "dqpskdem", "edgedem", "envelope", "fmdem",
    "iqdem", "logdet", "pmdem",    "pskdem",  "qamdem",
};
inline constexpr int limit_model_count = sizeof limit_models / sizeof limit_models[0];

// A new limit object for limit_models[index]; null when it cannot be made.
plugin_object* make_limit(int index) noexcept;

}  // namespace ternwick::bench
