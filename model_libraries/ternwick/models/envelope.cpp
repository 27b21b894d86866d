#include "models/envelope.h"

#include <cmath>

#include "plugin/model_registry.h"

namespace corvane::tovask {

const parameter_member<envelope> envelope::parameter_rows[] = {
    {"PHAS", &envelope::phase_},
    {"RIN", &envelope::input_resistance_},
    {"ROUT", &envelope::output_resistance_},
    {"SEN", &envelope::sensitivity_},
    {"TYPE", &envelope::type_},
};
const std::size_t envelope::parameter_row_count = std::size(parameter_rows);

void envelope::build_bounds(parameter_bounds_table& table) {
    add_bounds_row(table, "SEN", bounds_closed(-1000000.0, 1000000.0));
    add_bounds_row(table, "PHAS", bounds_closed_open(-180.0, 180.0));
    add_bounds_row(table, "TYPE", bounds_closed(1.0, 3.0));
    add_bounds_row(table, "RIN", bounds_open_closed(0.0, largest_double));
    add_bounds_row(table, "ROUT", corvane::make_bound_pair('(', 0.0, ']', largest_double));
}

void envelope::parameters_changed() {
    sin_phase_ = std::sin(phase_);
    cos_phase_ = std::cos(phase_);
    type_code_ = truncate_to_int32(type_);
}

int envelope::process() {
    const complex_value z = sample_to_complex(read_input(0));
    const double s = sin_phase_, c = cos_phase_;
    // z turned back by the phase: a in phase, b in quadrature.
    const double a = c * z.re + s * z.im;
    const double b = c * z.im - s * z.re;
    double magnitude;
    switch (type_code_) {
        case 2: magnitude = std::sqrt(a * a); break;
        case 3: magnitude = std::sqrt(b * b); break;
        default: magnitude = std::sqrt(b * b + a * a); break;  // any other type: the signal
    }
    const double v = magnitude * sensitivity_;
    callbacks().write_output_complex(0, v, 0.0);
    return 0;
}

TERNWICK_REGISTER_MODEL(envelope)

}  // namespace corvane::tovask
