#include "models/edgedem.h"

#include <cmath>

#include "models/decisions/edge_decision.h"
#include "plugin/model_registry.h"

namespace corvane::tovask {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 2.0 * pi;  // the double nearest to 2π

// Beyond this magnitude θ is reduced by whole turns (see process).
constexpr double reduction_limit = 1048576.0;  // 2^20

}  // namespace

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

void edgedem::parameters_changed() { decision_code_ = truncate_to_int32(decision_); }

// Three output samples per symbol: the output time step is a third of input 0's.
int edgedem::propagate_time_step() {
    const double dt = callbacks().get_input_time_step(0);
    return callbacks().set_output_time_step(0, dt / 3.0);
}

int edgedem::reset() {
    theta_ = 0.0;
    step_ = (pi * 3.0) * 0.125;
    return 0;
}

int edgedem::process() {
    const double i = sample_real_part(read_input(0));
    const double q = sample_real_part(read_input(1));
    const double c = std::cos(theta_), s = std::sin(theta_);
    const double x = c * i + s * q;
    const double y = c * q - s * i;
    if (decision_code_ == 1) {
        edge_write_soft_values(x, y, [this](double v) { callbacks().write_output_real(0, v); });
    } else {
        const int bits = edge_hard_symbol(x, y);
        // 0.0 or 1.0 without a branch: noisy symbols would mispredict it.
        for (int b = 0; b < 3; ++b)
            callbacks().write_output_real(0, static_cast<double>((bits >> b) & 1));
    }
    theta_ = theta_ + step_;
    // Left to grow, θ's rounding error reaches a good part of π/8 after about 10^8 symbols
    // and every decision goes wrong (and sine and cosine slow down). Up to 2^20 rad the sum
    // is kept as it is; from there whole turns are taken off. remainder is exact and lands in
    // [−π, π], where the following additions round finer than fmod's [0, 2π) would allow.
    if (std::fabs(theta_) >= reduction_limit && std::isfinite(theta_))
        theta_ = std::remainder(theta_, two_pi);
    return 0;
}

TERNWICK_REGISTER_MODEL(edgedem)

}  // namespace corvane::tovask
