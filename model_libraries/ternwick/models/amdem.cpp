#include "models/amdem.h"

#include "plugin/model_registry.h"

namespace corvane::tovask {

int amdem::process() {
    const complex_value z = read_complex_input();
    // Any type but 2 detects in phase. The quadrature takes s·re, not re·s: the order amdem
    // has always had, which decides the NaN put out when both are NaN.
    const double d = type_code_ == 2
                         ? pinned_sub(pinned_mul(z.im, cos_phase_), pinned_mul(sin_phase_, z.re))
                         : in_phase(z);
    const double y = pinned_mul(d, sensitivity_);
    callbacks().write_output_complex(0, y, 0.0);
    return 0;
}

TERNWICK_REGISTER_MODEL(amdem)

}  // namespace corvane::tovask
