// AM demodulator: turns the complex input back by "PHAS" (radians) and puts out its in-phase
// part ("TYPE" other than 2) or quadrature part ("TYPE" 2), times "SEN", as a baseband sample.
#pragma once

#include "models/shared/rotated_input_model.h"

namespace corvane::tovask {

class amdem final : public rotated_input_model<amdem> {
public:
    static constexpr const char* summary =
        "coherent AM detector: in-phase (or quadrature) part of the input turned back by PHAS, "
        "times SEN";
    static constexpr port_layout ports{{complex_port("signal")},
                                       {real_part_port("am")},
                                       resistance_key_rule::single,
                                       resistance_key_rule::single};
    static constexpr double largest_type = 2.0;
    static constexpr const char* sensitivity_meaning = "sensitivity, gain on the detected value";
    static constexpr const char* type_meaning =
        "2: quadrature part; any other value: in-phase part";
    int process() override;
};

}  // namespace corvane::tovask
