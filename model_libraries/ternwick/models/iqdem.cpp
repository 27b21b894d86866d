#include "models/iqdem.h"

#include <cmath>

#include "plugin/model_registry.h"

namespace corvane::tovask {

const parameter_member<iqdem> iqdem::parameter_rows[] = {
    {"P", &iqdem::phase_},
    {"PHIQ", &iqdem::quadrature_phase_},
    {"RIN", &iqdem::input_resistance_},
    {"ROUT1", &iqdem::output1_resistance_},
    {"ROUT2", &iqdem::output2_resistance_},
    {"S", &iqdem::scale_},
};
const std::size_t iqdem::parameter_row_count = std::size(parameter_rows);

void iqdem::build_bounds(parameter_bounds_table& table) {
    add_bounds_row(table, "S", bounds_closed(-1000000.0, 1000000.0));
    add_bounds_row(table, "P", bounds_closed_open(-180.0, 180.0));
    add_bounds_row(table, "PHIQ", bounds_closed_open(-180.0, 180.0));
    add_bounds_row(table, "RIN", bounds_closed(0.0, largest_double));
    add_bounds_row(table, "ROUT1", corvane::make_bound_pair('[', 0.0, ']', largest_double));
    add_bounds_row(table, "ROUT2", corvane::make_bound_pair('[', 0.0, ']', largest_double));
}

void iqdem::parameters_changed() {
    sin_phase_ = std::sin(phase_);
    cos_phase_ = std::cos(phase_);
    const double quadrature = phase_ + quadrature_phase_;
    sin_quadrature_ = std::sin(quadrature);
    cos_quadrature_ = std::cos(quadrature);
}

// Both outputs are baseband; the input carrier plays no part. Answers the second call's answer.
int iqdem::propagate_carrier() {
    callbacks().set_output_carrier(0, 0.0);
    return callbacks().set_output_carrier(1, 0.0);
}

int iqdem::process() {
    const complex_value z = sample_to_complex(read_input(0));
    const double i_out = (cos_phase_ * z.re - sin_quadrature_ * z.im) * scale_;
    callbacks().write_output_real(0, i_out);
    const double q_out = (cos_quadrature_ * z.im + sin_phase_ * z.re) * scale_;
    callbacks().write_output_real(1, q_out);
    return 0;
}

TERNWICK_REGISTER_MODEL(iqdem)

}  // namespace corvane::tovask
