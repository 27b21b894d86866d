// AM demodulator: turns the complex input back by "PHAS" (radians) and puts out its in-phase
// part ("TYPE" other than 2) or quadrature part ("TYPE" 2), times "SEN", as a baseband sample.
#pragma once

#include "models/shared/rotated_input_model.h"

namespace corvane::tovask {

class amdem final : public rotated_input_model<amdem> {
public:
    static constexpr double largest_type = 2.0;
    int process() override;
};

}  // namespace corvane::tovask
