#include "models/envelope.h"

#include <cmath>

#include "plugin/model_registry.h"

namespace corvane::tovask {

int envelope::process() {
    const complex_value z = read_complex_input();
    double magnitude;
    switch (type_code_) {
        case 2: {
            const double a = in_phase(z);
            magnitude = std::sqrt(pinned_mul(a, a));
            break;
        }
        case 3: {
            const double b = quadrature(z);
            magnitude = std::sqrt(pinned_mul(b, b));
            break;
        }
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
