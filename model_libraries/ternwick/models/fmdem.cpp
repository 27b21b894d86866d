#include "models/fmdem.h"

#include <cmath>

#include "models/shared/parameter_ranges.h"
#include "plugin/model_registry.h"

namespace corvane::tovask {

namespace {
constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.28318530717959;  // the model's own constant for one turn
}  // namespace

// "M_OLD_PHASE" has no range: any value is taken as the previous phase.
parameter_rows<fmdem> fmdem::parameters() {
    static constexpr parameter_row<fmdem> rows[] = {
        {"M_OLD_PHASE", &fmdem::previous_phase_, largest_double, no_range,
         parameter_use::running_state, "rad", "phase of the previous sample (reset: 0)"},
        {"PHAS", &fmdem::phase_, 0.0, angle_range, parameter_use::stored_only, "rad",
         "stored and held to its range; not used"},
        resistance_row("RIN", &fmdem::input_resistance_, positive_resistance_range),
        resistance_row("ROUT", &fmdem::output_resistance_, positive_resistance_range),
        {"SEN", &fmdem::sensitivity_, 0.0, gain_range, parameter_use::setting, "1/Hz",
         "sensitivity; 1 gives the frequency in cycles per unit of time"},
    };
    return rows;
}

rows_view<setting_warning> fmdem::setting_warnings() {
    static constexpr setting_warning warnings[] = {
        {"SEN", warning_test::equals, 0.0,
         "SEN is 0, so every output is 0; set SEN (SEN = 1 gives the frequency in cycles per "
         "unit of time)"},
    };
    return warnings;
}

// An array call gives the frequency in cycles per unit of time unless told otherwise.
rows_view<call_default> fmdem::call_defaults() {
    static constexpr call_default defaults[] = {{"SEN", 1.0}};
    return defaults;
}

void fmdem::parameters_changed() { sensitivity_per_turn_ = sensitivity_ / two_pi; }

int fmdem::reset() {
    previous_phase_ = 0.0;
    return 0;
}

int fmdem::process() {
    const complex_value z = sample_to_complex(read_input(0));
    // Near zero magnitude, and anywhere on the real axis (the negative half included), the
    // phase is 0 rather than an ill-defined angle.
    double phi = 0.0;
    if (!(z.im * z.im + z.re * z.re < 1e-20 || z.im == 0.0)) phi = std::atan2(z.im, z.re);
    double step = phi - previous_phase_;
    if (std::fabs(step) >= pi) step = step > 0.0 ? step - two_pi : step + two_pi;  // once only
    previous_phase_ = phi;
    const double dt = callbacks().get_input_time_step(0);
    const double y = (sensitivity_per_turn_ * step) / dt;
    callbacks().write_output_complex(0, y, 0.0);
    return 0;
}

TERNWICK_REGISTER_MODEL(fmdem)

}  // namespace corvane::tovask
