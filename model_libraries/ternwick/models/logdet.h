// Logarithmic level detector: the input level in dB above the reference amplitude
// sqrt("PL" × 100), times "SEN", plus a ripple of "E" dB whose phase is the input power taken
// as an angle. At or below the reference amplitude the output is 0.
#pragma once

#include <cmath>

#include "framework/table_model.h"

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
// it is. Only a zero level needs the zero's sign.
inline double logdet_output(const logdet_constants& k, complex_value z) {
    const double power = z.re * z.re + z.im * z.im;
    const double amplitude = std::sqrt(power);
    double v = 0.0;
    if (amplitude != 0.0) {
        const double r = k.reference_amplitude;
        if (amplitude > r) {
            const double level = std::log10(amplitude / r) * k.level_scale;
            if (k.ripple_term == 0.0 && std::isfinite(k.sensitivity) && std::isfinite(power) &&
                !(level == 0.0))
                v = level;
            else
                v = (k.ripple_term * std::sin(power)) * k.sensitivity + level;
        }
    }
    return v;
}

class logdet final : public table_model<logdet> {
public:
    static constexpr port_layout ports = port_layouts::complex_to_complex;
    static parameter_list<logdet> parameters();

    int propagate_carrier() override { return zero_output_carrier(); }
    int process() override;
    int reset() override;
    void parameters_changed();

private:
    void derive_ripple();

    double sensitivity_ = 0.0;
    double reference_power_ = 0.0;
    double ripple_db_ = 0.0;  // "E", always in dB as set
    double ec_ = 1.0;         // "EC": stored and range-checked only
    double input_resistance_ = largest_double;
    double output_resistance_ = 0.0;
    // The ripple as a power ratio, derived from the dB member at reset; until then that of the
    // construction value, 0 dB. Kept apart from the dB member so that repeated resets give the
    // same ratio and a value set between resets is still read as dB; processing uses only
    // this one.
    double ripple_ratio_ = 1.0;
    logdet_constants constants_;
};

}  // namespace corvane::tovask
