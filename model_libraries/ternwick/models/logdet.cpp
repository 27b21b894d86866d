/*
 * Turns each complex sample into one real level through logdet_output, which works from constants_
 * and the sample alone. Two paths fill that struct: parameters_changed sets the sensitivity,
 * reference and scale, while reset sets the ripple term through derive_ripple. A new "E" therefore
 * reaches the output only at the next reset.
 */
#include "models/logdet.h"

#include <cmath>

#include "plugin/model_registry.h"

namespace corvane::tovask {

// "PL" has no range: any value is accepted, and a negative one silences the output.
parameter_rows<logdet> logdet::parameters() {
    static constexpr parameter_row<logdet> rows[] = {
        {"E", &logdet::ripple_db_, 0.0, closed_range(0.0, 200.0), parameter_use::read_at_reset,
         "dB", "ripple in dB (reset turns it into a power ratio)"},
        {"EC", &logdet::ec_, 1.0, closed_range(0.0, 200.0), parameter_use::stored_only, "-",
         "stored and held to its range; not used"},
        {"PL", &logdet::reference_power_, 0.0, no_range, parameter_use::setting, "W",
         "reference power; reference amplitude sqrt(PL*100)"},
        resistance_row("RIN", &logdet::input_resistance_),
        resistance_row("ROUT", &logdet::output_resistance_),
        {"SEN", &logdet::sensitivity_, 0.0, closed_range(0.0, largest_double),
         parameter_use::setting, "1/dB", "sensitivity"},
    };
    return rows;
}

rows_view<setting_warning> logdet::setting_warnings() {
    static constexpr setting_warning warnings[] = {
        {"PL", warning_test::at_most, 0.0,
         "PL is {value}, so there is no reference level (sqrt(PL*100) is not above 0) and the "
         "outputs are NaN or 0; set PL to the reference power, above 0"},
    };
    return warnings;
}

void logdet::parameters_changed() {
    constants_.sensitivity = sensitivity_;
    constants_.reference_amplitude = std::sqrt(reference_power_ * 100.0);
    // The factor 20 turns log10 of an amplitude ratio into dB. With PL = 0.01 the reference is 1,
    // so an amplitude of 10 at SEN = 0.5 gives log10(10) × 10 = 10 before the ripple.
    constants_.level_scale = sensitivity_ * 20.0;
}

void logdet::derive_ripple() {
    ripple_ratio_ = db_to_power_ratio(ripple_db_);
    // Back from ratio to dB, so the term is about E again. At 0 dB the ratio is 1 and the term 0,
    // which lets logdet_output leave out the sine.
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
