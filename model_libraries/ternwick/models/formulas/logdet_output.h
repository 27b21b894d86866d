// logdet's output for one sample: the formula as written, and the same value without sin(P)
// where the ripple term is 0.
#pragma once

#include <cmath>

#include "host_io/host_callback_table.h"

namespace corvane::tovask {

// What one sample's output depends on besides the sample.
struct logdet_constants {
    double ripple_term = 0.0;          // log10(ripple ratio) × 10
    double sensitivity = 0.0;          // "SEN"
    double reference_amplitude = 0.0;  // sqrt(PL × 100)
    double level_scale = 0.0;          // SEN × 20
};

// The output for the input z, as the formula reads: strictly above the reference amplitude; a
// zero or NaN amplitude, or a NaN reference (negative "PL"), gives 0.
inline double logdet_output_literal(const logdet_constants& k, complex_value z) {
    const double power = z.re * z.re + z.im * z.im;
    const double amplitude = std::sqrt(power);
    double v = 0.0;
    if (amplitude != 0.0) {
        const double r = k.reference_amplitude;
        if (amplitude > r)
            v = (k.ripple_term * std::sin(power)) * k.sensitivity +
                std::log10(amplitude / r) * k.level_scale;
    }
    return v;
}

// The same value without sin(power) where the ripple term is 0: with a finite power and
// sensitivity the ripple part is then a signed zero, which leaves a non-zero (or NaN) level as
// it is. A zero level needs that zero's sign, and everything else the formula itself: the
// same expression, so that even a NaN keeps the sign the formula gives it.
inline double logdet_output(const logdet_constants& k, complex_value z) {
    if (k.ripple_term == 0.0 && std::isfinite(k.sensitivity)) {
        const double power = z.re * z.re + z.im * z.im;
        const double amplitude = std::sqrt(power);
        const double r = k.reference_amplitude;
        // r is never negative: at or below it (a zero amplitude included), and with NaN, 0.
        if (!(amplitude > r)) return 0.0;
        if (std::isfinite(power)) {
            const double level = std::log10(amplitude / r) * k.level_scale;
            if (!(level == 0.0)) return level;
        }
    }
    return logdet_output_literal(k, z);
}

}  // namespace corvane::tovask
