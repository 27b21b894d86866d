// Envelope detector: turns the complex input back by "PHAS" (radians) and puts out, times
// "SEN", the magnitude of the signal, of its in-phase part ("TYPE" 2) or of its quadrature
// part ("TYPE" 3), as a baseband sample with imaginary part 0.
#pragma once

#include "models/shared/rotated_input_model.h"

namespace corvane::tovask {

class envelope final : public rotated_input_model<envelope> {
public:
    static constexpr double largest_type = 3.0;
    int process() override;
};

}  // namespace corvane::tovask
