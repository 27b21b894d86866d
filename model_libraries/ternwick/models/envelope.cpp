/*
 * Reduces each complex sample to one scaled magnitude, with the type code choosing what is
 * measured; process itself stores nothing between samples.
 */
#include "models/envelope.h"

#include <cmath>

#include "models/shared/sqrt_of_square.h"
#include "plugin/model_registry.h"

namespace corvane::tovask {

int envelope::process() {
    const complex_value z = read_complex_input();
    double magnitude;
    // With in-phase 3, quadrature -4 and sensitivity 2, the output is 6 for type 2, 8 for type 3
    // and 10 otherwise.
    switch (type_code_) {
        case 2:
            magnitude = sqrt_of_square(in_phase(z));
            break;
        case 3:
            magnitude = sqrt_of_square(quadrature(z));
            break;
        default: {  // any other type: the signal, sqrt(a·a + b·b)
            const double a = in_phase(z), b = quadrature(z);
            magnitude = std::sqrt(pinned_add(pinned_mul(a, a), pinned_mul(b, b)));
            break;
        }
    }
    const double v = pinned_mul(magnitude, sensitivity_);
    callbacks().write_output_complex(0, v, 0.0);
    return 0;
}

TERNWICK_REGISTER_MODEL(envelope)

}  // namespace corvane::tovask
