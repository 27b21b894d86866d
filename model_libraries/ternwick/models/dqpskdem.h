// Differential QPSK detector: each symbol (in-phase on input 0, quadrature on input 1) times
// the conjugate of the previous one; the quadrant of the product is the symbol number 0 to 3
// (phase steps +π/4, +3π/4, −π/4, −3π/4), Gray-coded so that adjacent quadrants differ in
// one bit. Products on an axis, at zero or NaN give 3.
#pragma once

#include "framework/table_model.h"

namespace corvane::tovask {

class dqpskdem final : public table_model<dqpskdem> {
public:
    static constexpr const char* summary =
        "differential QPSK detector: quadrant (0..3) of the symbol times the conjugate of the "
        "previous one";
    static constexpr port_layout ports{{real_port("I"), real_port("Q")},
                                       {real_port("symbol", port_values::label)},
                                       resistance_key_rule::numbered,
                                       resistance_key_rule::single};
    static constexpr bool symbol_inputs = true;
    static parameter_rows<dqpskdem> parameters();

    int process() override;
    int reset() override;

private:
    // Parameters: their construction values are in the table.
    double input1_resistance_;
    double input2_resistance_;
    double output_resistance_;
    // Conjugate of the previous symbol. Until the first reset both parts are the largest
    // double, which puts the first product in quadrant 0 for a symbol like (1, 0).
    double reference_re_ = largest_double;
    double reference_im_ = largest_double;
};

}  // namespace corvane::tovask
