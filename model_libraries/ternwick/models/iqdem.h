// I/Q demodulator: turns the complex input forward by "P" (radians), adds "PHIQ" to the phase
// of the quadrature branch alone (branch imbalance), and puts out the in-phase part on real
// output 0 and the quadrature part on real output 1, both times "S".
#pragma once

#include "framework/table_model.h"

namespace corvane::tovask {

class iqdem final : public table_model<iqdem> {
public:
    static constexpr const char* summary =
        "I/Q demodulator: in-phase and quadrature parts of the input turned by P, with PHIQ "
        "added to the quadrature branch, times S";
    static constexpr port_layout ports{{complex_port("signal")},
                                       {real_port("I"), real_port("Q")},
                                       resistance_key_rule::single,
                                       resistance_key_rule::numbered};
    static parameter_rows<iqdem> parameters();

    int propagate_carrier() override;
    // Compiled on its own, not into the guarded entry: its products and sums then keep the
    // operand order they have always had, which decides the NaN put out when both are NaN.
    [[gnu::noinline]] int process() override;
    void parameters_changed();

private:
    // Parameters: their construction values are in the table.
    double scale_;
    double phase_;
    double quadrature_phase_;
    double input_resistance_;
    double output1_resistance_;
    double output2_resistance_;
    // sin and cos of P and of P + PHIQ, refreshed whenever a parameter is stored.
    double sin_phase_ = 0.0;
    double cos_phase_ = 1.0;
    double sin_quadrature_ = 0.0;
    double cos_quadrature_ = 1.0;
};

}  // namespace corvane::tovask
