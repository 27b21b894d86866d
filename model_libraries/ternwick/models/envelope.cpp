#include "models/envelope.h"

#include <cmath>

#include "plugin/model_registry.h"

namespace corvane::tovask {

int envelope::process() {
    const complex_value z = read_turned_back_input();
    const double a = z.re, b = z.im;
    double magnitude;
    switch (type_code_) {
        case 2:
            magnitude = std::sqrt(a * a);
            break;
        case 3:
            magnitude = std::sqrt(b * b);
            break;
        default:
            magnitude = std::sqrt(b * b + a * a);
            break;  // any other type: the signal
    }
    const double v = magnitude * sensitivity_;
    callbacks().write_output_complex(0, v, 0.0);
    return 0;
}

TERNWICK_REGISTER_MODEL(envelope)

}  // namespace corvane::tovask
