// What the soft demappers share: their selectors as the arithmetic uses them, the rules for
// the symbols no formula can take as they are, and the last steps of every value.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "framework/parameter_table.h"

namespace corvane::tovask {

// The parameters METHOD, SIGN, MAPPING, UNIT and N0, each read as a selector (truncated toward
// zero; the one code named selects, anything else the construction value's meaning).
struct llr_settings {
    bool max_log = false;      // METHOD 1: max-log; otherwise the exact log-sum-exp
    bool negate = false;       // SIGN -1: ln P(b=0)/P(b=1); otherwise ln P(b=1)/P(b=0)
    bool gray = false;         // MAPPING 1: Gray labels; otherwise the hard twin's
    bool unit_energy = false;  // UNIT 1: the grid scaled to unit average energy
    // N0, E|w|^2 per complex symbol; NaN when outside (0, largest double], which makes every
    // value NaN. And 2 / N0, by which the circle's projections are multiplied.
    double n0 = 1.0;
    double two_over_n0 = 2.0;
};

inline llr_settings llr_settings_of(double method, double sign, double mapping, double unit,
                                    double n0) {
    llr_settings s;
    s.max_log = truncate_to_int32(method) == 1;
    s.negate = truncate_to_int32(sign) == -1;
    s.gray = truncate_to_int32(mapping) == 1;
    s.unit_energy = truncate_to_int32(unit) == 1;
    s.n0 = n0 > 0.0 && n0 <= DBL_MAX ? n0 : std::numeric_limits<double>::quiet_NaN();
    s.two_over_n0 = 2.0 / s.n0;
    return s;
}

// The binary-reflected Gray code: neighbouring numbers differ in one bit.
constexpr std::uint32_t gray_code(std::uint32_t k) { return k ^ (k >> 1); }

// The bits of a label among m points: ceil(log2 m), 0 for m = 1.
constexpr int label_bits(std::int64_t m) {
    int bits = 0;
    while ((std::int64_t{1} << bits) < m) ++bits;
    return bits;
}

// The most values one symbol of any soft demapper gives (12 bits of 4096-QAM).
constexpr int most_llr_bits = 12;

// A component at or beyond this is scaled by huge_scale together with N0 (in the exponents
// only ratios of the two enter, and the grid's own levels are then below the input's rounding),
// so that no sum of components can overflow.
constexpr double huge_component = 0x1p1000;
constexpr double huge_scale = 0x1p-64;
// N0 scaled with such a symbol: never 0, so that no exponent is 0 / 0; where the smallest
// double takes its place every value is beyond the double range anyway.
inline double scaled_noise(double n0) {
    return std::fmax(n0 * huge_scale, std::numeric_limits<double>::denorm_min());
}

// An exponential whose exponent lies below -746 is +0, and adding it changes no sum: a term
// whose exponent is certainly below -skip_exponent is left out without its exponential.
constexpr double skip_exponent = 800.0;

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// The value of a bit from the sums of e^{t - t_decided} over its two sides: the decided point's
// side (at least 1) and the other side; sign is 1 where the decided point's bit is 1, else -1.
// While the other sum is a normal number the value is the difference of the two logarithms;
// otherwise the other side is summed again about its own largest term (sum_again), which lies
// gap() >= 0 below the decided one in the exponent, and its logarithm is -gap + ln(sum again).
// The side enters as a product, not a branch on the symbol's bits.
template <class Gap, class SumAgain>
double llr_of_sides(double sign, double own_sum, double other_sum, const Gap& gap,
                    const SumAgain& sum_again) {
    if (other_sum >= DBL_MIN) return (std::log(own_sum) - std::log(other_sum)) * sign;
    return (gap() + (std::log(own_sum) - std::log(sum_again()))) * sign;
}

// d divided by N0, times a gain of 1 or 2: a product with factor = gain / N0 (taken once per
// N0), or the quotient itself where the factor overflows (N0 below gain / largest double).
inline double over_noise(double d, double factor, double gain, double n0) {
    return factor <= DBL_MAX ? d * factor : (gain * d) / n0;
}

// A max-log value on the decided point's side: never below +0, also where the computed gap is
// -0 or, the twin and the projections disagreeing by a rounding, a hair below 0.
inline double not_below_zero(double v) { return v > 0.0 ? v : 0.0; }

// The value handed out: beyond the largest double the largest double (the exact value is
// further out), then SIGN applied. Both compares are false for NaN, which passes unchanged.
inline double finish_llr(double v, bool negate) {
    const double clamped = DBL_MAX < v ? DBL_MAX : v < -DBL_MAX ? -DBL_MAX : v;
    return negate ? -clamped : clamped;
}

}  // namespace corvane::tovask
