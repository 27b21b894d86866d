// logdet's output without sin(P) where the ripple term is 0, against the formula as written,
// bit for bit, on random and adversarial samples and constants: levels near 0 (amplitude at
// the reference), signed zeros, subnormals, infinities, NaN, and every kind of "SEN" and "PL".
// The count can be scaled with TERNWICK_DECISION_COUNT_SCALE (e.g. 0.02 under the sanitizers).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "decision_test_support.h"
#include "models/formulas/logdet_output.h"

namespace corvane::tovask {
namespace {

using decision_test::inf;
using decision_test::nan;
using decision_test::nudge;
using decision_test::same_bits;

class logdet_output_test : public ::testing::TestWithParam<double> {};  // "E" in dB

TEST_P(logdet_output_test, matches_the_formula) {
    const double e = GetParam();
    const std::uint64_t seed = 0x109de700u + static_cast<std::uint64_t>(e);
    decision_test::random_picks random(seed);
    const auto pick = [&](std::int64_t n) { return random.pick(n); };
    const auto uniform = [&](double a, double b) { return random.uniform(a, b); };
    const double sensitivities[] = {0.0, -0.0, 1.0, -1.0, 3.5, 1e-300, 1e300, nan, -nan, inf, -inf};
    const double powers[] = {0.0, 0.01, 1.0, 1e10, -1.0, nan, inf, 1e-310};
    logdet_constants k;
    k.ripple_term = std::log10(std::pow(10.0, e / 10.0)) * 10.0;

    decision_test::compare_inputs(
        "logdet E = " + std::to_string(e), seed, 1e7, [&](std::uint64_t done) {
            if (done % 64 == 0) {  // new constants now and then, as parameters change
                k.sensitivity = pick(3) ? uniform(-10.0, 10.0) : sensitivities[pick(11)];
                const double pl = pick(3) ? std::pow(10.0, uniform(-6.0, 6.0)) : powers[pick(8)];
                k.reference_amplitude = std::sqrt(pl * 100.0);
                k.level_scale = k.sensitivity * 20.0;
            }
            ternwick_complex_value z;
            switch (pick(5)) {
                case 0: {  // at the reference amplitude, a few ulps either side: levels near 0
                    const double a = nudge(k.reference_amplitude, static_cast<int>(pick(9)) - 2);
                    const double t = uniform(-3.2, 3.2);
                    z = {a * std::cos(t), a * std::sin(t)};
                    if (pick(2)) z = {pick(2) ? a : -a, 0.0};
                    break;
                }
                case 1: {
                    const double specials[] = {0.0, -0.0, nan, -nan, inf, -inf, 1e300, 4.9e-324};
                    z = {specials[pick(8)], pick(2) ? specials[pick(8)] : uniform(-2.0, 2.0)};
                    break;
                }
                case 2:  // magnitudes from 1e-300 to 1e300
                    z = {std::pow(10.0, uniform(-300.0, 300.0)) * (pick(2) ? 1.0 : -1.0),
                         std::pow(10.0, uniform(-300.0, 300.0)) * (pick(2) ? 1.0 : -1.0)};
                    break;
                default:
                    z = {uniform(-20.0, 20.0), uniform(-20.0, 20.0)};
            }
            const double fast = logdet_output(k, z);
            const double plain = logdet_output_literal(k, z);
            if (same_bits(fast, plain)) return true;
            ADD_FAILURE() << std::hexfloat << "E " << e << ", SEN " << k.sensitivity
                          << ", reference " << k.reference_amplitude << ", z (" << z.re << ", "
                          << z.im << "): " << fast << " instead of " << plain;
            return false;
        });
}

INSTANTIATE_TEST_SUITE_P(ripples, logdet_output_test, ::testing::Values(0.0, 3.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.param == 0.0 ? std::string("E0") : std::string("E3");
                         });

}  // namespace
}  // namespace corvane::tovask
