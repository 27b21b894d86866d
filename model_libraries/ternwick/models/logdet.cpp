/*
 * Keeps in constants_ what the level formula needs, so process only reads a sample and evaluates
 * it. The constants are refreshed at two moments: gain and reference at a parameter store, the
 * ripple at reset.
 */
#include "models/logdet.h"

#include <cmath>

#include "plugin/model_registry.h"

namespace corvane::tovask {

// "PL" has no range: any value is accepted, and a negative one silences the output.
parameter_list<logdet> logdet::parameters() {
    static constexpr parameter_row<logdet> rows[] = {
        {"E", &logdet::ripple_db_, closed_range(0.0, 200.0)},
        {"EC", &logdet::ec_, closed_range(0.0, 200.0)},
        {"PL", &logdet::reference_power_},
        {"RIN", &logdet::input_resistance_, resistance_range},
        {"ROUT", &logdet::output_resistance_, resistance_range},
        {"SEN", &logdet::sensitivity_, closed_range(0.0, largest_double)},
    };
    return rows;
}

void logdet::parameters_changed() {
    constants_.sensitivity = sensitivity_;
    // A "PL" of 1 gives a reference amplitude of 10; a negative one gives NaN.
    constants_.reference_amplitude = std::sqrt(reference_power_ * 100.0);
    constants_.level_scale = sensitivity_ * 20.0;
}

// Runs only from reset, so a new "E" leaves the ripple as it was until then.
void logdet::derive_ripple() {
    ripple_ratio_ = db_to_power_ratio(ripple_db_);
    constants_.ripple_term = std::log10(ripple_ratio_) * 10.0;
}

int logdet::reset() {
    derive_ripple();
    return 0;
}

int logdet::process() {
    const double v = logdet_output(constants_, sample_to_complex(read_input(0)));
    callbacks().write_output_complex(0, v, 0.0);
    return 0;
}

TERNWICK_REGISTER_MODEL(logdet)

}  // namespace corvane::tovask
