// The soft engines' fast paths against their literal twins, value for value and bit for bit,
// on random and adversarial symbols and noise levels: every PSK order that matters (and two
// that are not powers of two), EDGE's 8-PSK with its twin's decision, every QAM grid up to
// 4096 points, both methods, both mappings, both scales. TERNWICK_DECISION_COUNT_SCALE scales
// the count.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "decision_test_support.h"
#include "models/decisions/edge_decision.h"
#include "models/decisions/psk_decision.h"
#include "models/llr/circle_llr.h"
#include "models/llr/qam_llr.h"

namespace corvane::tovask {
namespace {

using decision_test::inf;
using decision_test::nan;
using decision_test::nudge;
using decision_test::same_bits;
constexpr double pi = 3.141592653589793;

struct symbol_and_noise {
    double a, b, n0;
};

// Symbols of every kind that can trip a shortcut, around a constellation of the given points
// (in the engine's own units), with noise levels from far below to far above the spacing.
class symbol_source : private decision_test::random_picks {
public:
    symbol_source(std::uint64_t seed, std::vector<complex_value> points)
        : random_picks(seed), points_(std::move(points)) {}

    symbol_and_noise next(std::uint64_t n) {
        const complex_value z = symbol(n);
        return {z.re, z.im, noise(n)};
    }

private:
    complex_value symbol(std::uint64_t n) {
        const auto m = static_cast<std::int64_t>(points_.size());
        const complex_value& p = points_[pick(m)];
        const complex_value& q = points_[pick(m)];
        switch (n % 9) {
            case 0:  // a point with noise of any size
            case 1: {
                const double s = std::pow(10.0, uniform(-4.0, 1.0));
                return {p.re + s * uniform(-1.0, 1.0), p.im + s * uniform(-1.0, 1.0)};
            }
            case 2:  // between two points, a few ulps off their midpoint
                return {nudge((p.re + q.re) * 0.5, ulps()), nudge((p.im + q.im) * 0.5, ulps())};
            case 3:  // a point itself, scaled by a power of two from tiny to huge
            {
                const double s = std::ldexp(1.0, static_cast<int>(pick(2100)) - 1050);
                return {p.re * s, p.im * s};
            }
            case 4:  // any magnitude, any direction
            {
                const double r = std::pow(10.0, uniform(-320.0, 308.0));
                const double a = uniform(-pi, pi);
                return {r * std::cos(a), r * std::sin(a)};
            }
            case 5:  // on an axis, signed zeros, subnormals
                return pick(2) ? complex_value{pick(2) ? 0.0 : -0.0, uniform(-3.0, 3.0)}
                               : complex_value{std::ldexp(uniform(-1.0, 1.0), -1030),
                                               pick(2) ? 0.0 : -0.0};
            case 6: {  // the largest doubles, NaN and infinities
                const double specials[] = {DBL_MAX,  -DBL_MAX, nan,      inf,    -inf,
                                           0x1p1000, 0x1p500,  0x1p-500, 0x1p90, 4.9e-324};
                return {specials[pick(10)] * sign(), pick(2) ? specials[pick(10)] : p.im};
            }
            default:  // near the constellation, outside it by up to a few spacings
                return {p.re * uniform(0.0, 3.0) + uniform(-0.1, 0.1),
                        p.im * uniform(0.0, 3.0) + uniform(-0.1, 0.1)};
        }
    }

    double noise(std::uint64_t n) {
        if (n % 13 == 12) {
            const double specials[] = {4.9e-324, DBL_MIN, 1e-300, 1e300, DBL_MAX, 1.0};
            return specials[pick(6)];
        }
        return std::pow(10.0, uniform(-9.0, 4.0));
    }

    std::vector<complex_value> points_;
};

bool same_values(const double* fast, const double* plain, int bits, const std::string& what,
                 const symbol_and_noise& y) {
    for (int k = 0; k < bits; ++k)
        if (!same_bits(fast[k], plain[k])) {
            ADD_FAILURE() << what << std::hexfloat << ", symbol (" << y.a << ", " << y.b << "), N0 "
                          << y.n0 << ": value " << k << " is " << fast[k] << " instead of "
                          << plain[k];
            return false;
        }
    return true;
}

llr_settings settings_of(bool max_log, bool unit_energy, double n0) {
    return llr_settings_of(max_log, 1.0, 0.0, unit_energy, n0);
}

struct circle_case {
    int m;  // 0: EDGE's 8-PSK
    bool max_log, gray;
    double count;
};

std::string name_of(const circle_case& c) {
    return (c.m == 0 ? std::string("EDGE") : "PSK M = " + std::to_string(c.m)) +
           (c.max_log ? ", max-log" : ", exact") + (c.gray ? ", Gray" : ", twin");
}

TEST(soft_engines, circle_fast_path_matches_its_literal_twin) {
    std::vector<circle_case> cases;
    for (int m : {0, 2, 3, 4, 5, 8, 16, 32, 64, 128})
        for (bool max_log : {false, true})
            for (bool gray : {false, true})
                cases.push_back({m, max_log, gray, (m >= 64 && !max_log ? 2e4 : 1e5)});
    for (const circle_case& c : cases) {
        const int m = c.m == 0 ? 8 : c.m;
        std::vector<complex_value> points;
        std::vector<std::uint32_t> labels;
        for (int i = 0; i < m; ++i) {
            const double h = std::sqrt(0.5);
            const complex_value edge[8] = {{1, 0},  {h, h},   {0, 1},  {-h, h},
                                           {-1, 0}, {-h, -h}, {0, -1}, {h, -h}};
            points.push_back(c.m == 0 ? edge[i] : psk_point(m, i));
            const auto n = static_cast<std::uint32_t>(i);
            labels.push_back(c.gray     ? gray_code(n)
                             : c.m == 0 ? static_cast<std::uint32_t>(edge_point_numbers[i])
                                        : n);
        }
        int bits = 0;
        while ((1 << bits) < m) ++bits;
        circle_llr engine;
        engine.configure(points, labels, bits);
        psk_decider decider;
        decider.configure(m);
        const auto decide = [&](double a, double b) {
            return c.m == 0 ? edge_point_of_number[edge_hard_symbol(a, b)] : decider.decide(a, b);
        };
        const std::uint64_t seed =
            0xc1c1e000u + static_cast<std::uint64_t>(c.m) * 4 + c.max_log * 2 + c.gray;
        symbol_source symbols(seed, points);
        decision_test::compare_inputs(name_of(c), seed, c.count, [&](std::uint64_t n) {
            const symbol_and_noise y = symbols.next(n);
            const llr_settings s = settings_of(c.max_log, false, y.n0);
            double fast[circle_llr::most_bits], plain[circle_llr::most_bits];
            engine.values(y.a, y.b, s, decide, fast);
            engine.values_literal(y.a, y.b, s, decide(y.a, y.b), plain);
            return same_values(fast, plain, bits, name_of(c), y);
        });
    }
}

TEST(soft_engines, qam_fast_path_matches_its_literal_twin) {
    for (int m : {2, 4, 8, 16, 32, 64, 128, 256, 1024, 4096})
        for (bool max_log : {false, true})
            for (bool gray : {false, true})
                for (bool unit : {false, true}) {
                    qam_llr engine;
                    engine.configure(m, gray);
                    const std::string what =
                        "QAM M = " + std::to_string(m) + (max_log ? ", max-log" : ", exact") +
                        (gray ? ", Gray" : ", twin") + (unit ? ", unit energy" : ", grid");
                    // The grid's corners and levels, in the units the symbols come in.
                    std::vector<complex_value> points;
                    const double to_input = unit ? 1.0 / std::sqrt(engine.energy()) : 1.0;
                    for (int k = 0; k < engine.levels(); ++k) {
                        const double a = (2 * k - engine.levels() + 1) * to_input;
                        points.push_back({a, a});
                        points.push_back({a, -a});
                    }
                    const std::uint64_t seed = 0x9a9a0000u + static_cast<std::uint64_t>(m) * 8 +
                                               max_log * 4 + gray * 2 + unit;
                    symbol_source symbols(seed, points);
                    decision_test::compare_inputs(
                        what, seed, m >= 1024 && !max_log ? 1e4 : 3e4, [&](std::uint64_t n) {
                            const symbol_and_noise y = symbols.next(n);
                            const llr_settings s = settings_of(max_log, unit, y.n0);
                            double fast[qam_llr::most_bits], plain[qam_llr::most_bits];
                            engine.values(y.a, y.b, s, fast);
                            engine.values_literal(y.a, y.b, s, plain);
                            return same_values(fast, plain, engine.bits(), what, y);
                        });
                }
}

// The nearest level of an axis, ties to the lower, against the scan of every level.
TEST(soft_engines, axis_nearest_level_matches_the_scan_of_every_level) {
    for (int levels : {2, 4, 8, 16, 32, 64}) {
        axis_llr axis;
        axis.configure(levels, false, 1);
        decision_test::random_picks pick(0xa115u + static_cast<std::uint64_t>(levels));
        decision_test::compare_inputs(
            "nearest of " + std::to_string(levels) + " levels", 0xa115u, 2e5, [&](std::uint64_t n) {
                // Midpoints (whole numbers) a few ulps either side, or anywhere.
                const double x =
                    n % 2 ? nudge(static_cast<double>(pick.pick(2 * levels + 3) - levels - 1),
                                  pick.ulps())
                          : pick.uniform(-2.0 * levels, 2.0 * levels);
                int best = 0;
                for (int k = 1; k < levels; ++k)
                    if (2.0 * x > (2 * best - levels + 1) + (2 * k - levels + 1)) best = k;
                if (axis.nearest_level(x) == best) return true;
                ADD_FAILURE() << levels << " levels" << std::hexfloat << ", x " << x << ": "
                              << axis.nearest_level(x) << " instead of " << best;
                return false;
            });
    }
}

}  // namespace
}  // namespace corvane::tovask
