// The bounds rows that the FM and PM demodulators share, in building order. Each class still
// fills its own table with them.
#pragma once

#include "framework/parameter_table.h"

namespace corvane::tovask {

void build_phase_demodulator_bounds(parameter_bounds_table& table);

}  // namespace corvane::tovask
