// edgedem's soft values against the formula as written: bit for bit wherever both sums of a
// quotient and the quotient are positive normal numbers, and elsewhere finite and within a few
// ulps of the exact ratio (computed in long double), on symbols from -10 to 60 dB Es/N0 scaled
// as the model's page says (input × 2 sqrt(Es/N0)) and on the edges of the normal range. The
// count can be scaled with TERNWICK_DECISION_COUNT_SCALE.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "decision_test_support.h"
#include "models/decisions/edge_decision.h"

namespace corvane::tovask {
namespace {

constexpr double pi = 3.141592653589793;
using decision_test::inf;
using decision_test::nan;
using decision_test::nudge;
using decision_test::same_bits;
using three = std::array<double, 3>;

static_assert(LDBL_MANT_DIG >= 64, "the exact ratio needs a wider significand than double");

three mended(double x, double y) {
    three v{};
    int k = 0;
    edge_write_soft_values(x, y,
                           [&](double value) { v[static_cast<std::size_t>(k++) % 3] = value; });
    EXPECT_EQ(k, 3);
    return v;
}

// Whether the formula's own sums and quotient of each bit are positive normal numbers.
std::array<bool, 3> normal_quotients(double x, double y) {
    const std::array<double, 8> p = edge_projections(x, y);
    std::array<double, 8> e;
    for (int l = 0; l < 8; ++l) e[l] = std::exp(p[l]);
    std::array<bool, 3> normal;
    for (int k = 0; k < 3; ++k) {
        double n = 0.0, d = 0.0;
        for (int j = 0; j < 4; ++j) {
            n += e[edge_soft_points[k][0][j]];
            d += e[edge_soft_points[k][1][j]];
        }
        normal[k] = edge_normal(n) && edge_normal(d) && edge_normal(n / d);
    }
    return normal;
}

// ln(sum e^p over the ones / sum e^p over the zeros) of the projections in long double, taken
// of the symbol as the model takes it: halved beyond 2^1022, the difference doubled again.
long double exact_value(double x, double y, int k) {
    const bool halve = std::max(std::fabs(x), std::fabs(y)) >= 0x1p1022;
    const std::array<double, 8> p = edge_projections(halve ? x * 0.5 : x, halve ? y * 0.5 : y);
    long double m[2], s[2] = {0.0L, 0.0L};
    for (int side = 0; side < 2; ++side) {
        m[side] = -INFINITY;
        for (int l : edge_soft_points[k][side]) m[side] = std::max<long double>(m[side], p[l]);
        // A term below e^-50 of the largest changes no digit of a long double sum of at most 4.
        for (int l : edge_soft_points[k][side])
            if (p[l] - m[side] > -50.0L) s[side] += std::exp(p[l] - m[side]);
    }
    return (m[0] - m[1]) * (halve ? 2.0L : 1.0L) + (std::log(s[0]) - std::log(s[1]));
}

constexpr int few_ulps = 2;

// Within few_ulps ulps of max(|exact|, 1), or at the largest double where the exact value lies
// beyond it.
bool close_to_exact(double v, long double exact) {
    if (std::fabs(exact) > DBL_MAX) return v == std::copysign(DBL_MAX, static_cast<double>(exact));
    const long double unit = std::max(1.0L, std::fabs(exact)) * DBL_EPSILON;
    return std::isfinite(v) && std::fabs(v - exact) <= few_ulps * unit;
}

// One symbol: false, with a failure, when a value breaks the rule of its region.
bool agrees(double x, double y) {
    const three got = mended(x, y), plain = edge_soft_values_literal(x, y);
    const bool finite = std::isfinite(x) && std::isfinite(y);
    const std::array<bool, 3> normal = normal_quotients(x, y);
    for (int k = 0; k < 3; ++k) {
        const bool ok = !finite ? std::isnan(got[k]) == std::isnan(plain[k]) &&
                                      (std::isnan(got[k]) || same_bits(got[k], plain[k]))
                        : normal[k] ? same_bits(got[k], plain[k])
                                    : close_to_exact(got[k], exact_value(x, y, k));
        if (!ok) {
            ADD_FAILURE() << std::hexfloat << "(" << x << ", " << y << ") value " << k << ": "
                          << std::defaultfloat << got[k] << ", formula " << plain[k] << ", exact "
                          << static_cast<double>(exact_value(x, y, k));
            return false;
        }
    }
    return true;
}

// A received 8-PSK symbol at es_n0 (a ratio), unit noise, scaled by 2 sqrt(Es/N0).
struct page_symbols {
    explicit page_symbols(std::uint64_t seed) : random(seed) {}
    std::array<double, 2> next(double es_n0) {
        const double amplitude = std::sqrt(es_n0), a = point(random) * (pi / 4.0);
        return {(amplitude * std::cos(a) + noise(random)) * 2.0 * amplitude,
                (amplitude * std::sin(a) + noise(random)) * 2.0 * amplitude};
    }
    std::mt19937_64 random;
    std::normal_distribution<double> noise{0.0, std::sqrt(0.5)};
    std::uniform_int_distribution<int> point{0, 7};
};

TEST(edge_soft_values, keep_the_formula_where_it_holds_and_mend_it_elsewhere) {
    const std::uint64_t seed = 0xed9e50f7u;
    page_symbols symbols(seed);
    decision_test::random_picks pick(seed + 1);
    decision_test::compare_inputs("edgedem soft values", seed, 1e7, [&](std::uint64_t n) {
        if (n % 8 != 7) {
            const auto [x, y] = symbols.next(std::pow(10.0, pick.uniform(-1.0, 6.0)));
            return agrees(x, y);
        }
        // The edges of the normal range: a projection near ln(DBL_MAX) or where a quotient
        // reaches DBL_MIN or DBL_MAX, a few ulps either side, in every direction; and the
        // largest and smallest inputs.
        const double edges[] = {std::log(DBL_MAX),
                                -std::log(DBL_MIN),
                                745.1332191019412,
                                std::log(DBL_MAX) * edge_root_two,
                                1e300,
                                DBL_MAX,
                                0x1p1022,
                                DBL_MIN};
        const double radius = nudge(edges[pick.pick(8)] * pick.uniform(0.5, 2.0), pick.ulps());
        const double a = pick.pick(2) ? pick.uniform(-pi, pi) : pick.pick(16) * (pi / 8.0);
        return agrees(nudge(radius * std::cos(a), pick.ulps()),
                      nudge(radius * std::sin(a), pick.ulps()));
    });
}

struct special_case {
    const char* what;
    double x, y;
};

TEST(edge_soft_values, are_finite_for_every_finite_symbol_and_nan_for_nan) {
    // clang-format off
    const special_case cases[] = {
        {"far out on point 0", 800, 0},         {"far out on point 4", -800, 0},
        {"overflow on both sides", 800, 800},   {"on a boundary far out", 1e6, 1e6 * std::tan(pi / 8)},
        {"largest double", DBL_MAX, 0},         {"largest on both", DBL_MAX, -DBL_MAX},
        {"largest, same sign", -DBL_MAX, -DBL_MAX}, {"2^1022 exactly", 0x1p1022, 0x1p1022},
        {"tiny", 1e-310, -4.9e-324},            {"zero", 0, 0},
        {"NaN", nan, 1},                        {"infinite", inf, 0},
    };
    // clang-format on
    for (const special_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(agrees(c.x, c.y));
        const three v = mended(c.x, c.y);
        for (double value : v)
            EXPECT_EQ(std::isfinite(value), std::isfinite(c.x) && std::isfinite(c.y));
    }
    // Far out on point 0 (number 7: every bit 1) the values are the differences of the
    // projections: 800 - 800/sqrt 2 for bits 0 and 1, and 800 for bit 2.
    const three v = mended(800, 0);
    EXPECT_NEAR(v[0], 800 - 800 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(v[1], 800, 1e-12);
    EXPECT_NEAR(v[2], 800 - 800 / std::sqrt(2.0), 1e-12);
}

// The figures of the model's page scaling, before (the formula) and after: infinite, NaN and
// wrong finite values (more than few_ulps ulps of max(|exact|, 1) off) of 600 000 per point.
TEST(edge_soft_values, at_high_es_n0_no_value_is_infinite_nan_or_wrong) {
    const double points_db[] = {25, 27, 30, 60};
    for (double db : points_db) {
        page_symbols symbols(0xf1a0u + static_cast<std::uint64_t>(db));
        int counts[2][3] = {};  // [formula, mended][inf, NaN, wrong]
        const int n = static_cast<int>(std::max(1.0, 200000 * decision_test::count_scale()));
        for (int s = 0; s < n; ++s) {
            const auto [x, y] = symbols.next(std::pow(10.0, db / 10.0));
            const three values[2] = {edge_soft_values_literal(x, y), mended(x, y)};
            for (int which = 0; which < 2; ++which)
                for (int k = 0; k < 3; ++k) {
                    const double v = values[which][k];
                    const int kind = std::isinf(v)                             ? 0
                                     : std::isnan(v)                           ? 1
                                     : close_to_exact(v, exact_value(x, y, k)) ? -1
                                                                               : 2;
                    if (kind >= 0) ++counts[which][kind];
                }
        }
        std::printf("%g dB, %d values: formula %d inf, %d NaN, %d wrong; mended %d, %d, %d\n", db,
                    3 * n, counts[0][0], counts[0][1], counts[0][2], counts[1][0], counts[1][1],
                    counts[1][2]);
        for (int kind = 0; kind < 3; ++kind) EXPECT_EQ(counts[1][kind], 0) << db << " dB";
    }
}

}  // namespace
}  // namespace corvane::tovask
