/*
 * Adds the limits that gain_range, angle_range and positive_resistance_range also state, so a
 * change to one place has to be made in the other.
 */
#include "models/shared/phase_demodulator_bounds.h"

namespace corvane::tovask {

void build_phase_demodulator_bounds(parameter_bounds_table& table) {
    add_bounds_row(table, "SEN", bounds_closed(-1000000.0, 1000000.0));
    add_bounds_row(table, "PHAS", bounds_closed_open(-180.0, 180.0));
    add_bounds_row(table, "RIN", bounds_open_closed(0.0, largest_double));
    add_bounds_row(table, "ROUT", bounds_open_closed(0.0, largest_double));
}

}  // namespace corvane::tovask
