/*
 * Maps each I/Q pair to a symbol index through decider_, which parameters_changed sizes from "M"
 * and process then queries once per symbol.
 */
#include "models/pskdem.h"

#include "plugin/model_registry.h"

namespace corvane::tovask {

parameter_rows<pskdem> pskdem::parameters() {
    static constexpr parameter_row<pskdem> rows[] = {
        {"M", &pskdem::size_, 2.0, closed_range(2.0, 128.0), parameter_use::setting, "points",
         "number of constellation points"},
        resistance_row("RIN1", &pskdem::input1_resistance_),
        resistance_row("RIN2", &pskdem::input2_resistance_),
        resistance_row("ROUT", &pskdem::output_resistance_),
    };
    return rows;
}

// A negative, NaN or out-of-range "M" truncates below 1 and, like 0, leaves no points: the
// output is 0.
void pskdem::parameters_changed() {
    const std::int32_t m = truncate_to_int32(size_);
    // Storing a resistance also leads here, so an unchanged size skips the rebuild: M going from
    // 4.2 to 4.7 stays at 4. The second test does the same for a negative m, which never equals
    // the empty decider's size of 0.
    if (m != decider_.size() && !(m <= 0 && decider_.size() == 0)) decider_.configure(m);
}

int pskdem::process() {
    const double i = sample_real_part(read_input(0));
    const double q = sample_real_part(read_input(1));
    callbacks().write_output_real(0, static_cast<double>(decider_.decide(i, q)));
    return 0;
}

TERNWICK_REGISTER_MODEL(pskdem)

}  // namespace corvane::tovask
