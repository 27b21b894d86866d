#include "models/amdem.h"

#include "plugin/model_registry.h"

namespace corvane::tovask {

int amdem::process() {
    const complex_value z = read_turned_back_input();
    const double d = type_code_ == 2 ? z.im : z.re;  // any type but 2 detects in phase
    const double y = d * sensitivity_;
    callbacks().write_output_complex(0, y, 0.0);
    return 0;
}

TERNWICK_REGISTER_MODEL(amdem)

}  // namespace corvane::tovask
