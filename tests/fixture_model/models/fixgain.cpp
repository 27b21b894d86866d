/*
 * Scales the real part of each input sample by a gain for output 0 and puts a running sample count
 * on output 1, with tables that tie parameter keys to the fields.
 */
#include "models/fixgain.h"

#include "plugin/model_registry.h"

namespace corvane::tovask {

parameter_rows<fixgain> fixgain::parameters() {
    static constexpr parameter_row<fixgain> rows[] = {
        {"K", &fixgain::gain_, 2.0, closed_range(-10.0, 10.0), parameter_use::setting, "1",
         "gain on the input"},
        {"M_COUNT", &fixgain::count_, 0.0, no_range, parameter_use::running_state, "samples",
         "samples since reset"},
        resistance_row("RIN", &fixgain::input_resistance_),
        resistance_row("ROUT1", &fixgain::output1_resistance_),
        resistance_row("ROUT2", &fixgain::output2_resistance_),
    };
    return rows;
}

rows_view<setting_warning> fixgain::setting_warnings() {
    // Zero lies inside K's closed range of -10 to 10, so the range alone does not flag it.
    static constexpr setting_warning warnings[] = {
        {"K", warning_test::equals, 0.0, "K is {value}, so every output is 0; set K"},
    };
    return warnings;
}

int fixgain::process() {
    const double x = sample_real_part(read_input(0));
    // Counted before the write, so the first sample after a reset reports 1, not 0.
    count_ += 1.0;
    callbacks().write_output_real(0, gain_ * x);
    callbacks().write_output_real(1, count_);
    return 0;
}

int fixgain::reset() {
    // Only the count restarts; the gain keeps its setting.
    count_ = 0.0;
    return 0;
}

TERNWICK_REGISTER_MODEL(fixgain)

}  // namespace corvane::tovask
