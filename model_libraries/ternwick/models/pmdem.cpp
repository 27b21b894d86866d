/*
 * Measures the angle of each complex sample against a reference phase and writes it as a scaled
 * number of degrees. parameters_changed keeps the sine and cosine of that phase ready, and process
 * rotates with them before taking the angle.
 */
#include "models/pmdem.h"

#include <cmath>

#include "models/shared/parameter_ranges.h"
#include "models/shared/pinned_arithmetic.h"
#include "plugin/model_registry.h"

namespace corvane::tovask {

namespace {
constexpr double pi = 3.141592653589793;
}  // namespace

parameter_rows<pmdem> pmdem::parameters() {
    static constexpr parameter_row<pmdem> rows[] = {
        {"PHAS", &pmdem::phase_, 0.0, angle_range, parameter_use::setting, "rad",
         "reference phase removed, in radians"},
        resistance_row("RIN", &pmdem::input_resistance_, positive_resistance_range),
        resistance_row("ROUT", &pmdem::output_resistance_, positive_resistance_range),
        {"SEN", &pmdem::sensitivity_, 1.0, gain_range, parameter_use::setting, "1/deg",
         "sensitivity"},
    };
    return rows;
}

void pmdem::parameters_changed() {
    sin_phase_ = std::sin(phase_);
    cos_phase_ = std::cos(phase_);
}

int pmdem::process() {
    const complex_value z = sample_to_complex(read_input(0));
    const double c = cos_phase_, s = sin_phase_;
    // z turned back by the phase, operands in this order: y = im·c − re·s, x = re·c + im·s.
    const double y = pinned_sub(pinned_mul(z.im, c), pinned_mul(z.re, s));
    const double x = pinned_add(pinned_mul(z.re, c), pinned_mul(z.im, s));
    // The angle stays within -π to π, so an input 190 degrees ahead of the reference reads as
    // -170.
    const double phi = std::atan2(y, x);
    // For input 0 + 1j with PHAS = 0, phi is π/2, which is 90 degrees; SEN = 0.5 then puts out 45.
    const double v = pinned_mul((phi * 180.0) / pi, sensitivity_);
    callbacks().write_output_complex(0, v, 0.0);
    return 0;
}

TERNWICK_REGISTER_MODEL(pmdem)

}  // namespace corvane::tovask
