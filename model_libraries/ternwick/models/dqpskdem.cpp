/*
 * Detects the phase step between consecutive symbols by multiplying each one by the stored
 * conjugate of its predecessor, which reset() seeds and process() replaces after every decision.
 */
#include "models/dqpskdem.h"

#include <cmath>

#include "models/decisions/dqpsk_decision.h"
#include "plugin/model_registry.h"

namespace corvane::tovask {

namespace {
constexpr double pi = 3.141592653589793;
}  // namespace

parameter_rows<dqpskdem> dqpskdem::parameters() {
    static constexpr parameter_row<dqpskdem> rows[] = {
        resistance_row("RIN1", &dqpskdem::input1_resistance_),
        resistance_row("RIN2", &dqpskdem::input2_resistance_),
        resistance_row("ROUT", &dqpskdem::output_resistance_),
    };
    return rows;
}

// The first symbol after a reset is compared with a previous symbol of phase +π/4.
int dqpskdem::reset() {
    const double a = pi * 0.25;
    reference_re_ = std::cos(a);
    reference_im_ = -std::sin(a);
    return 0;
}

int dqpskdem::process() {
    const double i = sample_real_part(read_input(0));
    const double q = sample_real_part(read_input(1));
    const double rr = reference_re_, ri = reference_im_;
    // Complex product with the conjugate already in ri, so no sign changes here: after a reset,
    // symbol (0, 1) gives about (0.707, 0.707), a step of +π/4. Amplitudes are not normalised,
    // since a positive scale leaves the quadrant unchanged.
    const double w_re = rr * i - q * ri;
    const double w_im = q * rr + ri * i;
    const double number = dqpsk_symbol(w_re, w_im);
    callbacks().write_output_real(0, number);
    reference_re_ = i;
    reference_im_ = -q;
    return 0;
}

TERNWICK_REGISTER_MODEL(dqpskdem)

}  // namespace corvane::tovask
