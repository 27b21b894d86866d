/*
 * Turns each symbol back by a running rotation, decides it as three hard or soft values, then
 * advances the rotation for the next call. The rotation and its step are table parameters as well
 * as state carried between calls, so reset() must run before the first symbol to give them usable
 * values.
 */
#include "models/edgedem.h"

#include <cmath>

#include "models/decisions/edge_decision.h"
#include "plugin/model_registry.h"

namespace corvane::tovask {

// "M_DELTA" and "M_PHASE_OFFSET" have no range: any value is taken as the rotation state.
parameter_rows<edgedem> edgedem::parameters() {
    static constexpr parameter_row<edgedem> rows[] = {
        {"DECISION", &edgedem::decision_, 0.0, closed_range(0.0, 1.0), parameter_use::setting, "-",
         "1: soft values (log-likelihood ratios); otherwise hard bits"},
        {"M_DELTA", &edgedem::step_, largest_double, no_range, parameter_use::running_state, "rad",
         "rotation added per symbol (reset: 3pi/8)"},
        {"M_PHASE_OFFSET", &edgedem::theta_, largest_double, no_range, parameter_use::running_state,
         "rad", "rotation removed from the next symbol (reset: 0)"},
        resistance_row("RIN1", &edgedem::input1_resistance_),
        resistance_row("RIN2", &edgedem::input2_resistance_),
        resistance_row("ROUT", &edgedem::output_resistance_),
    };
    return rows;
}

// Truncation means 0.9 still selects hard bits; within the row's range only 1.0 gives code 1.
void edgedem::parameters_changed() { decision_code_ = truncate_to_int32(decision_); }

int edgedem::reset() {
    theta_ = 0.0;
    step_ = edge_start_step;
    return 0;
}

int edgedem::process() {
    const double i = sample_real_part(read_input(0));
    const double q = sample_real_part(read_input(1));
    const auto [x, y] = edge_turn_back(theta_, i, q);
    if (decision_code_ == 1) {
        edge_write_soft_values(x, y, [this](double v) { callbacks().write_output_real(0, v); });
    } else {
        // Bit 0 leaves first: bits = 6 is written as 0, 1, 1.
        const int bits = edge_hard_symbol(x, y);
        // 0.0 or 1.0 without a branch: noisy symbols would mispredict it.
        for (int b = 0; b < 3; ++b)
            callbacks().write_output_real(0, static_cast<double>((bits >> b) & 1));
    }
    // Advanced only after the decision, so the first symbol after a reset is turned back by 0 and
    // the second by step_.
    theta_ = edge_next_rotation(theta_, step_);
    return 0;
}

TERNWICK_REGISTER_MODEL(edgedem)

}  // namespace corvane::tovask
