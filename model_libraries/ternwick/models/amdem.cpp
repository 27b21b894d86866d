#include "models/amdem.h"

#include <cmath>

#include "plugin/model_registry.h"

namespace corvane::tovask {

const parameter_member<amdem> amdem::parameter_rows[] = {
    {"PHAS", &amdem::phase_},
    {"RIN", &amdem::input_resistance_},
    {"ROUT", &amdem::output_resistance_},
    {"SEN", &amdem::sensitivity_},
    {"TYPE", &amdem::type_},
};
const std::size_t amdem::parameter_row_count = std::size(parameter_rows);

void amdem::build_bounds(parameter_bounds_table& table) {
    add_bounds_row(table, "SEN", bounds_closed(-1000000.0, 1000000.0));
    add_bounds_row(table, "PHAS", bounds_closed_open(-180.0, 180.0));
    add_bounds_row(table, "TYPE", bounds_closed(1.0, 2.0));
    add_bounds_row(table, "RIN", bounds_open_closed(0.0, largest_double));
    add_bounds_row(table, "ROUT", corvane::make_bound_pair('(', 0.0, ']', largest_double));
}

void amdem::parameters_changed() {
    sin_phase_ = std::sin(phase_);
    cos_phase_ = std::cos(phase_);
    type_code_ = truncate_to_int32(type_);
}

int amdem::process() {
    const complex_value z = sample_to_complex(read_input(0));
    const double s = sin_phase_, c = cos_phase_;
    const double d = type_code_ == 2 ? c * z.im - s * z.re : c * z.re + s * z.im;
    const double y = d * sensitivity_;
    callbacks().write_output_complex(0, y, 0.0);
    return 0;
}

TERNWICK_REGISTER_MODEL(amdem)

}  // namespace corvane::tovask
