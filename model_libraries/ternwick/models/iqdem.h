// I/Q demodulator: turns the complex input forward by "P" (radians), adds "PHIQ" to the phase
// of the quadrature branch alone (branch imbalance), and puts out the in-phase part on real
// output 0 and the quadrature part on real output 1, both times "S".
#pragma once

#include "framework/table_model.h"

namespace corvane::tovask {

class iqdem final : public table_model<iqdem> {
public:
    static constexpr port_layout ports{1,
                                       2,
                                       {ternwick_sample_kind_complex},
                                       {ternwick_sample_kind_real, ternwick_sample_kind_real},
                                       resistance_key_rule::single,
                                       resistance_key_rule::numbered};
    static parameter_list<iqdem> parameters();

    int propagate_carrier() override;
    // Compiled on its own, not into the guarded entry: its products and sums then keep the
    // operand order they have always had, which decides the NaN put out when both are NaN.
    [[gnu::noinline]] int process() override;
    void parameters_changed();

private:
    double scale_ = 1.0;
    double phase_ = 0.0;
    double quadrature_phase_ = 0.0;
    double input_resistance_ = largest_double;
    double output1_resistance_ = 0.0;
    double output2_resistance_ = 0.0;
    // sin and cos of P and of P + PHIQ, refreshed whenever a parameter is stored.
    double sin_phase_ = 0.0;
    double cos_phase_ = 1.0;
    double sin_quadrature_ = 0.0;
    double cos_quadrature_ = 1.0;
};

}  // namespace corvane::tovask
