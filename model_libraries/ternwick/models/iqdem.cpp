/*
 * Demodulates one complex sample per call into two real values by multiplying it with four stored
 * sines and cosines. parameters_changed computes these from the two angles, so process calls no
 * trigonometric function and sees a new angle only after that method has run. No sample affects a
 * later one.
 */
#include "models/iqdem.h"

#include <cmath>

#include "models/shared/parameter_ranges.h"
#include "plugin/model_registry.h"

namespace corvane::tovask {

parameter_rows<iqdem> iqdem::parameters() {
    static constexpr parameter_row<iqdem> rows[] = {
        {"P", &iqdem::phase_, 0.0, angle_range, parameter_use::setting, "rad",
         "rotation, in radians"},
        {"PHIQ", &iqdem::quadrature_phase_, 0.0, angle_range, parameter_use::setting, "rad",
         "extra phase of the quadrature branch, in radians"},
        resistance_row("RIN", &iqdem::input_resistance_),
        resistance_row("ROUT1", &iqdem::output1_resistance_),
        resistance_row("ROUT2", &iqdem::output2_resistance_),
        {"S", &iqdem::scale_, 1.0, gain_range, parameter_use::setting, "1",
         "scale of both outputs"},
    };
    return rows;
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
