// The PSK decision that searches only around the symbol's angle against the plain search of
// every point, decision for decision, on random and adversarial symbols. The count can be
// scaled with TERNWICK_DECISION_COUNT_SCALE (e.g. 0.02 under the sanitizers).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "decision_test_support.h"
#include "models/decisions/psk_decision.h"

namespace corvane::tovask {
namespace {

constexpr double pi = 3.141592653589793;
using decision_test::inf;
using decision_test::nan;
using decision_test::nudge;

// Symbols of every kind that can trip a narrowed search.
class symbol_source : private decision_test::random_picks {
public:
    symbol_source(std::uint64_t seed, const std::vector<ternwick_complex_value>& points)
        : random_picks(seed), points_(points) {}

    ternwick_complex_value next(std::uint64_t n) {
        const auto m = static_cast<std::int64_t>(points_.size());
        switch (n % 11) {
            case 0:  // anywhere near the circle
                return polar(uniform(0.0, 2.0), angle());
            case 1:  // magnitudes from 1e-300 to 1e300
                return polar(std::pow(10.0, uniform(-300.0, 300.0)), angle());
            case 2:  // a box around the circle
                return {uniform(-1.5, 1.5), uniform(-1.5, 1.5)};
            case 3: {  // on a sector boundary, a few ulps either side
                const double r = std::pow(10.0, uniform(-6.0, 6.0));
                const double a = static_cast<double>(pick(m)) * ((pi * 2.0) / m);
                const ternwick_complex_value z = polar(r, a);
                return {nudge(z.re, ulps()), nudge(z.im, ulps())};
            }
            case 4: {  // the midpoint of two neighbouring points, scaled by a power of two
                const std::int64_t k = pick(m);
                const ternwick_complex_value& a = points_[k];
                const ternwick_complex_value& b = points_[(k + 1) % m];
                const double s = std::ldexp(1.0, static_cast<int>(pick(41)) - 20);
                return {nudge((a.re + b.re) * 0.5 * s, ulps()),
                        nudge((a.im + b.im) * 0.5 * s, ulps())};
            }
            case 5:  // on an axis, signed zeros included
                return pick(2) ? ternwick_complex_value{signed_zero(), uniform(-3.0, 3.0)}
                               : ternwick_complex_value{uniform(-3.0, 3.0), signed_zero()};
            case 6: {  // subnormal and tiny
                const double t = std::numeric_limits<double>::denorm_min();
                return {t * static_cast<double>(pick(2000) - 1000),
                        pick(2) ? t * static_cast<double>(pick(2000) - 1000)
                                : std::ldexp(uniform(-1.0, 1.0), -static_cast<int>(pick(1070)))};
            }
            case 7: {  // NaN and infinities in either component
                const double specials[] = {nan, -nan, inf, -inf};
                const double other = pick(3) ? uniform(-2.0, 2.0) : specials[pick(4)];
                const double special = specials[pick(4)];
                return pick(2) ? ternwick_complex_value{special, other}
                               : ternwick_complex_value{other, special};
            }
            case 8: {  // a point itself, or scaled, or one huge and one tiny component
                const ternwick_complex_value& p = points_[pick(m)];
                if (pick(2)) {
                    const double s = std::ldexp(1.0, static_cast<int>(pick(2100)) - 1050);
                    return {p.re * s, p.im * s};
                }
                return {std::pow(10.0, uniform(-300.0, 300.0)) * sign(),
                        std::pow(10.0, uniform(-300.0, 300.0)) * sign()};
            }
            case 10: {  // off a boundary by about the distance below which signs do not decide
                const std::int64_t k = pick(m);
                const ternwick_complex_value& a = points_[k];
                const ternwick_complex_value& b = points_[(k + 1) % m];
                const double r = std::pow(10.0, uniform(-3.0, 3.0));
                const double along = std::atan2(a.im + b.im, a.re + b.re);
                const double off = sign() * 1e-13 * (1.0 + 2.0 * r) * (1.0 + 2.0 * r) *
                                   std::pow(10.0, uniform(-1.0, 1.0));
                return {r * std::cos(along) - off * std::sin(along),
                        r * std::sin(along) + off * std::cos(along)};
            }
            default:  // near the unit circle
                return polar(1.0 + uniform(-1e-3, 1e-3), angle());
        }
    }

private:
    double angle() { return uniform(-pi, pi); }
    double signed_zero() { return pick(2) ? 0.0 : -0.0; }
    static ternwick_complex_value polar(double r, double a) {
        return {r * std::cos(a), r * std::sin(a)};
    }

    const std::vector<ternwick_complex_value>& points_;
};

struct psk_setting {
    std::int32_t m;
    double decisions;  // before scaling
};

void PrintTo(const psk_setting& setting, std::ostream* out) { *out << "M = " << setting.m; }

class psk_decision : public ::testing::TestWithParam<psk_setting> {};

TEST_P(psk_decision, matches_the_search_of_every_point) {
    const psk_setting setting = GetParam();
    const std::uint64_t seed = 0x5eed0000u + static_cast<std::uint64_t>(setting.m);
    psk_decider decider;
    decider.configure(setting.m);
    const std::vector<ternwick_complex_value> points = psk_literal_constellation(setting.m);
    symbol_source symbols(seed, points);
    decision_test::compare_inputs(
        "pskdem M = " + std::to_string(setting.m), seed, setting.decisions, [&](std::uint64_t n) {
            const ternwick_complex_value z = symbols.next(n);
            const std::int32_t fast = decider.decide(z.re, z.im);
            const std::int32_t plain = psk_literal_decision(points, z.re, z.im);
            if (fast == plain) return true;
            ADD_FAILURE() << "M = " << setting.m << std::hexfloat << ", symbol (" << z.re << ", "
                          << z.im << "): " << fast << " instead of " << plain;
            return false;
        });
}

// The plain search of 100000 points per symbol bounds what the largest setting can compare.
INSTANTIATE_TEST_SUITE_P(sizes, psk_decision,
                         ::testing::Values(psk_setting{2, 1e7}, psk_setting{3, 1e7},
                                           psk_setting{4, 1e7}, psk_setting{8, 1e7},
                                           psk_setting{16, 1e7}, psk_setting{128, 1e7},
                                           psk_setting{100000, 1e4}),
                         [](const ::testing::TestParamInfo<psk_setting>& info) {
                             return "M" + std::to_string(info.param.m);
                         });

}  // namespace
}  // namespace corvane::tovask
