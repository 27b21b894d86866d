// Envelope detector: turns the complex input back by "PHAS" (radians) and puts out, times
// "SEN", the magnitude of the signal, of its in-phase part ("TYPE" 2) or of its quadrature
// part ("TYPE" 3), as a baseband sample with imaginary part 0.
#pragma once

#include "models/shared/rotated_input_model.h"

namespace corvane::tovask {

class envelope final : public rotated_input_model<envelope> {
public:
    static constexpr const char* summary =
        "envelope detector: magnitude of the input turned back by PHAS, or of its in-phase or "
        "quadrature part, times SEN";
    static constexpr port_layout ports{{complex_port("signal")},
                                       {real_part_port("envelope")},
                                       resistance_key_rule::single,
                                       resistance_key_rule::single};
    static constexpr double largest_type = 3.0;
    static constexpr const char* sensitivity_meaning = "sensitivity";
    static constexpr const char* type_meaning =
        "2: |in-phase|; 3: |quadrature|; any other value: |signal|";
    int process() override;
};

}  // namespace corvane::tovask
