/*
 * Fetches one input value through the host callbacks and turns it into the complex or real number
 * a model computes with. The kind the host reports selects the read. A fixed-point value is
 * compared with the range of its format, then either rounded or passed to apply_overflow, which
 * gives a code that fixed_point_value scales back. No state is kept between calls.
 */
#include "host_io/signal_sample.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace corvane::tovask {

namespace {

// 2^e for any int exponent, exact (infinite or zero where a double cannot hold it).
double power_of_two(std::int64_t e) {
    // Clamping in 64 bits keeps the cast to int valid. ldexp already gives infinity or zero well
    // inside these cutoffs, so they change no result.
    if (e > 2000) return std::numeric_limits<double>::infinity();
    if (e < -2000) return 0.0;
    return std::ldexp(1.0, static_cast<int>(e));
}

// The fixed-point read: five zeroed format fields for the host to fill, then quantisation.
fixed_point_sample read_fixed_point_input(const host_callback_table& callbacks, int port) {
    int word_length = 0, fraction_length = 0, overflow_mode = 0, rounding_mode = 0, sign_mode = 0;
    // The read has its own statement so the format is filled in before it is passed on; argument
    // evaluation order would not guarantee that. A field left untouched stays 0: signed, floor,
    // wrap.
    const double v = callbacks.read_input_fixed(port, &word_length, &fraction_length,
                                                &overflow_mode, &rounding_mode, &sign_mode);
    return quantise_fixed_point(word_length, fraction_length, v, overflow_mode, rounding_mode,
                                sign_mode);
}

double fixed_point_value(const fixed_point_sample& fixed) {
    // Widened before negation because the smallest int has no positive counterpart. Code 40 with 4
    // fraction bits gives 2.5.
    return fixed.code * power_of_two(-static_cast<std::int64_t>(fixed.fraction_length));
}

}  // namespace

signal_sample read_input_sample(const host_callback_table& callbacks, int port) {
    const int kind = callbacks.get_input_kind(port);
    if (kind == ternwick_sample_kind_real)
        return signal_sample::make_real(callbacks.read_input_real(port));
    if (kind == ternwick_sample_kind_complex)
        return signal_sample::make_complex(callbacks.read_input_complex(port));
    return signal_sample::make_fixed(read_fixed_point_input(callbacks, port));
}

complex_value fixed_point_input_as_complex(const host_callback_table& callbacks, int port) {
    read_fixed_point_input(callbacks, port);
    // Must agree with the default case of sample_to_complex, the plain form of this read.
    return {0.0, 0.0};
}

double fixed_point_input_value(const host_callback_table& callbacks, int port) {
    return fixed_point_value(read_fixed_point_input(callbacks, port));
}

complex_value sample_to_complex(const signal_sample& sample) {
    // kind names the union member that was written, so each case may read only its own.
    switch (sample.kind) {
        case ternwick_sample_kind_real:
            return {sample.real, 0.0};
        case ternwick_sample_kind_complex:
            return sample.complex;
        default:
            return {0.0, 0.0};
    }
}

double sample_real_part(const signal_sample& sample) {
    switch (sample.kind) {
        case ternwick_sample_kind_real:
            return sample.real;
        case ternwick_sample_kind_complex:
            return sample.complex.re;
        default:
            return fixed_point_value(sample.fixed);
    }
}

// Expects s outside the limits: for an s within them, saturate answers lo and wrap answers 0.
double apply_overflow(int word_length, double s, int overflow_mode, int sign_mode) {
    const std::int64_t w = word_length;
    double lo = 0.0, hi = 0.0, step = 1.0;
    if (sign_mode == ternwick_sign_mode_signed) {
        lo = -power_of_two(w - 1);
        hi = power_of_two(w - 1) - 1.0;
        // One turn is the whole span of codes: 8 signed bits cover -128 to 127, so step is 256.
        step = power_of_two(w);
    } else if (sign_mode == ternwick_sign_mode_unsigned) {
        hi = power_of_two(w) - 1.0;
        step = power_of_two(w);
    }

    if (overflow_mode == ternwick_overflow_mode_saturate) return s > hi ? hi : lo;
    if (overflow_mode != ternwick_overflow_mode_wrap) return 0.0;

    // A wrapped infinity or NaN has no residue: the code is NaN.
    if (!std::isfinite(s)) return std::numeric_limits<double>::quiet_NaN();
    if (!(s > hi) && !(s < lo)) return 0.0;
    if (step == 0.0) return 0.0;  // a word length so negative it holds no turn

    // One step: estimate the number of turns, then settle on the smallest k >= 1 that lands
    // inside the limit (the estimate can be one off either way after rounding).
    if (s > hi) {
        // With 8 signed bits, s = 700 gives ceil(573 / 256) = 3 turns and the code 700 - 768 =
        // -68.
        double k = std::max(1.0, std::ceil((s - hi) / step));
        if (k > 1.0 && s - (k - 1.0) * step <= hi) k -= 1.0;
        double r = s - k * step;
        if (r > hi) r = s - (k + 1.0) * step;
        return r;
    }
    // Mirror case below lo: s = -300 needs one turn and becomes -44.
    double k = std::max(1.0, std::ceil((lo - s) / step));
    if (k > 1.0 && s + (k - 1.0) * step >= lo) k -= 1.0;
    double r = s + k * step;
    if (r < lo) r = s + (k + 1.0) * step;
    return r;
}

fixed_point_sample quantise_fixed_point(int word_length, int fraction_length, double value,
                                        int overflow_mode, int rounding_mode, int sign_mode) {
    fixed_point_sample result;
    result.word_length = word_length;
    result.fraction_length = fraction_length;
    result.overflow_mode = overflow_mode;
    result.rounding_mode = rounding_mode;
    result.sign_mode = sign_mode;

    // 64-bit copies keep w - f - 1 and -f from overflowing at extreme int values.
    const std::int64_t w = word_length, f = fraction_length;
    double lower = 0.0, upper = 0.0;
    if (sign_mode == ternwick_sign_mode_signed) {
        // Limits are in units of the value, not the code: 8 bits with 4 fraction bits span -8 to
        // 7.9375.
        lower = -power_of_two(w - f - 1);
        upper = power_of_two(w - f - 1) - power_of_two(-f);
    } else if (sign_mode == ternwick_sign_mode_unsigned) {
        upper = power_of_two(w - f) - power_of_two(-f);
    }

    const double s = value * power_of_two(f);
    // NaN fails both comparisons, so it goes on to the rounding below and the code is NaN. An
    // overflowing value returns here, so rounding_mode does not affect it.
    if (value < lower || value > upper) {
        result.code = apply_overflow(word_length, s, overflow_mode, sign_mode);
        return result;
    }
    switch (rounding_mode) {
        case ternwick_rounding_mode_half_up:
            // Ties go up: 2.5 becomes 3 and -2.5 becomes -2.
            result.code = std::floor(s + 0.5);
            break;
        case ternwick_rounding_mode_toward_zero:
            // Rounds the magnitude down and restores the sign: -2.75 becomes -2. A zero s takes
            // the -1 factor and yields -0.0.
            result.code = std::floor(std::fabs(s)) * (s > 0.0 ? 1.0 : -1.0);
            break;
        // An unknown rounding mode rounds down, like mode 0.
        default:
            result.code = std::floor(s);
            break;
    }
    return result;
}

}  // namespace corvane::tovask
