#include "models/cmult.h"

#include <cmath>

#include "plugin/model_registry.h"

namespace corvane::tovask {

namespace {

constexpr double two_pi = 6.28318530717959;  // the model's own constant for one turn

complex_value multiply(const complex_value& x0, const complex_value& x1) {
    return {x1.re * x0.re - x1.im * x0.im, x1.im * x0.re + x1.re * x0.im};
}

// A carrier within 1e-12 of 0 (or a NaN) counts as none.
bool is_zero(double c) { return system_model_base::approx_equal(c, 0.0); }

}  // namespace

// "M_FC" has no range: any value is taken as the output carrier. "TYPE" 3 is answered as out
// of range but, stored all the same, selects the larger carrier.
parameter_rows<cmult> cmult::parameters() {
    static constexpr parameter_row<cmult> rows[] = {
        {"M_FC", &cmult::output_carrier_, largest_double, no_range, parameter_use::running_state,
         "Hz", "output carrier, derived from the input carriers at the first sample"},
        resistance_row("RIN1", &cmult::input1_resistance_),
        resistance_row("RIN2", &cmult::input2_resistance_),
        resistance_row("ROUT", &cmult::output_resistance_),
        {"TYPE", &cmult::type_, 1.0, closed_range(1.0, 2.0), parameter_use::read_at_reset, "-",
         "output carrier: 1 sum, 2 difference, 3 larger carrier"},
    };
    return rows;
}

rows_view<setting_warning> cmult::setting_warnings() {
    static constexpr setting_warning warnings[] = {
        {every_input_carrier, warning_test::equals, 0.0,
         "both input carriers are 0, so the product drops both imaginary parts; give the input "
         "ports their carriers"},
    };
    return warnings;
}

void cmult::parameters_changed() { type_code_ = truncate_to_int32(type_); }

int cmult::propagate_carrier() { return callbacks().set_output_carrier(0, output_carrier_); }

int cmult::reset() {
    carrier_pending_ = true;
    return 0;
}

int cmult::process() {
    const host_callback_table& cb = callbacks();
    const std::int32_t t = type_code_;
    const double c0 = cb.get_input_carrier(0);
    const double c1 = cb.get_input_carrier(1);
    const bool no_carriers = is_zero(c0) && is_zero(c1);

    if (carrier_pending_) {
        if (no_carriers)
            output_carrier_ = 0.0;
        else if (t == 1)
            output_carrier_ = c0 + c1;
        else if (t == 2)
            output_carrier_ = c0 >= c1 ? c0 - c1 : c1 - c0;
        else if (t == 3)
            output_carrier_ = c0 >= c1 ? c0 : c1;
        // Any other type leaves the carrier as it was, but it is no longer pending.
        carrier_pending_ = false;
    }

    // Without carriers both inputs count as real; for the difference the input on the lower
    // (or equal) carrier is conjugated.
    double k0 = 1.0, k1 = 1.0;
    if (no_carriers) {
        k0 = 0.0;
        k1 = 0.0;
    } else if (t == 2) {
        if (c0 >= c1)
            k1 = -1.0;
        else
            k0 = -1.0;
    }

    complex_value x0 = sample_to_complex(read_input(0));
    complex_value x1 = sample_to_complex(read_input(1));
    x0.im = k0 * x0.im;
    x1.im = k1 * x1.im;

    const double f = cb.get_output_carrier(0);
    const double dt = cb.get_output_time_step(0);
    const int n = cb.get_sample_index(0);

    if (t <= 0 || t > 3) return 0;

    complex_value y = multiply(x0, x1);
    bool to_passband = false;
    if (t == 3) {
        // The real parts of a second reading of both inputs add their product.
        complex_value r0 = sample_to_complex(read_input(0));
        complex_value r1 = sample_to_complex(read_input(1));
        r0.im = 0.0 * r0.im;
        r1.im = 0.0 * r1.im;
        const complex_value q = multiply(r0, r1);
        y = {y.re + q.re, y.im + q.im};
        to_passband = 0.5 / dt > f;
    } else if (is_zero(f)) {
        y.im = 0.0;
    } else {
        to_passband = 0.5 / dt > f;
    }

    if (to_passband) {
        const double theta = ((f * two_pi) * dt) * static_cast<double>(n);
        y.re = std::cos(theta) * y.re - std::sin(theta) * y.im;
        y.im = 0.0;
        cb.set_output_carrier(0, 0.0);
    }
    cb.write_output_complex(0, y.re, y.im);
    return 0;
}

TERNWICK_REGISTER_MODEL(cmult)

}  // namespace corvane::tovask
