#include "models/edgedem.h"

#include <cmath>

#include "plugin/model_registry.h"

namespace corvane::tovask {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 2.0 * pi;  // the double nearest to 2π

// Decision boundaries of the hard table: the ratio y / x at ±π/8 and ±3π/8.
const double t1 = std::tan(pi * 0.125);
const double t3 = std::tan((pi * 3.0) * 0.125);
const double r = std::sqrt(2.0);

// Beyond this magnitude θ is reduced by whole turns (see process).
constexpr double reduction_limit = 1048576.0;  // 2^20

// The x == 0 column and the outer row of the hard table: 2 above the real axis, else 4.
double upper_or_lower(double y) { return y > 0.0 ? 2.0 : 4.0; }

}  // namespace

const parameter_member<edgedem> edgedem::parameter_rows[] = {
    {"DECISION", &edgedem::decision_},      {"M_DELTA", &edgedem::step_},
    {"M_PHASE_OFFSET", &edgedem::theta_},   {"RIN1", &edgedem::input1_resistance_},
    {"RIN2", &edgedem::input2_resistance_}, {"ROUT", &edgedem::output_resistance_},
};
const std::size_t edgedem::parameter_row_count = std::size(parameter_rows);

// "M_DELTA" and "M_PHASE_OFFSET" have no row: any value is taken as the rotation state.
void edgedem::build_bounds(parameter_bounds_table& table) {
    add_bounds_row(table, "DECISION", bounds_closed(0.0, 1.0));
    add_resistance_rows(table, {"RIN1", "RIN2", "ROUT"});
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

void edgedem::write_hard_bits(double x, double y) const {
    double number;
    if (x == 0.0) {
        number = upper_or_lower(y);
    } else {
        // A NaN ratio fails every row and ends in the outer one.
        const double h = y / x;
        if (-t1 < h && h <= t1)
            number = x > 0.0 ? 7.0 : 1.0;
        else if (t1 < h && h <= t3)
            number = x > 0.0 ? 3.0 : 5.0;
        else if (-t3 < h && h <= -t1)
            number = x > 0.0 ? 6.0 : 0.0;
        else
            number = upper_or_lower(y);
    }
    const int bits = static_cast<int>(number);
    // 0.0 or 1.0 without a branch: noisy symbols would mispredict it.
    for (int b = 0; b < 3; ++b)
        callbacks().write_output_real(0, static_cast<double>((bits >> b) & 1));
}

void edgedem::write_soft_values(double x, double y) const {
    const double e0 = std::exp(x);
    const double e1 = std::exp((y + x) / r);
    const double e2 = std::exp(y);
    const double e3 = std::exp((y - x) / r);
    const double e4 = std::exp(-x);
    const double e5 = std::exp((-x - y) / r);
    const double e6 = std::exp(-y);
    const double e7 = std::exp((x - y) / r);
    // Points whose bit is 1 over points whose bit is 0, each sum built up from 0 in this order.
    const double n0 = 0.0 + e4 + e1 + e5 + e0, d0 = 0.0 + e2 + e3 + e6 + e7;
    const double n1 = 0.0 + e2 + e1 + e7 + e0, d1 = 0.0 + e3 + e4 + e6 + e5;
    const double n2 = 0.0 + e6 + e5 + e7 + e0, d2 = 0.0 + e3 + e4 + e2 + e1;
    callbacks().write_output_real(0, std::log(n0 / d0));
    callbacks().write_output_real(0, std::log(n1 / d1));
    callbacks().write_output_real(0, std::log(n2 / d2));
}

int edgedem::process() {
    const double i = sample_real_part(read_input(0));
    const double q = sample_real_part(read_input(1));
    const double c = std::cos(theta_), s = std::sin(theta_);
    const double x = c * i + s * q;
    const double y = c * q - s * i;
    if (decision_code_ == 1)
        write_soft_values(x, y);
    else
        write_hard_bits(x, y);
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
