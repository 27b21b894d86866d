// The branch-free quadrant and sector decisions (dqpskdem's quadrant, edgedem's hard table)
// against their literal chains of tests, on random and adversarial inputs: boundaries a few
// ulps either side, signed zeros, subnormals, infinities and NaN. The count can be scaled with
// TERNWICK_DECISION_COUNT_SCALE (e.g. 0.02 under the sanitizers).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "decision_test_support.h"
#include "models/decisions/dqpsk_decision.h"
#include "models/decisions/edge_decision.h"

namespace corvane::tovask {
namespace {

using decision_test::inf;
using decision_test::nan;
using decision_test::nudge;

constexpr double pi = 3.141592653589793;

// Pairs (x, y) of every kind that can trip a decision by signs and ratios.
class pair_source : private decision_test::random_picks {
public:
    explicit pair_source(std::uint64_t seed) : random_picks(seed) {}

    void next(double& x, double& y) {
        x = component();
        switch (pick(4)) {
            case 0: {  // on a ratio boundary (0, ±π/8, ±3π/8, π/2), a few ulps either side
                const double slopes[] = {0.0, std::tan(pi * 0.125), std::tan((pi * 3.0) * 0.125)};
                const double h = sign() * slopes[pick(3)];
                y = pick(8) ? nudge(h * x, ulps()) : nudge(x, ulps());
                break;
            }
            default:
                y = component();
        }
        if (pick(2)) std::swap(x, y);
    }

private:
    double component() {
        switch (pick(6)) {
            case 0:
                return uniform(-2.0, 2.0);
            case 1:  // magnitudes from 1e-300 to 1e300
                return sign() * std::pow(10.0, uniform(-300.0, 300.0));
            case 2:  // signed zeros
                return pick(2) ? 0.0 : -0.0;
            case 3: {  // subnormal
                const double t = std::numeric_limits<double>::denorm_min();
                return t * static_cast<double>(pick(2001) - 1000);
            }
            case 4: {
                const double specials[] = {nan, -nan, inf, -inf, 1e308, -1e308};
                return specials[pick(6)];
            }
            default:
                return sign() * std::ldexp(uniform(0.5, 1.0), static_cast<int>(pick(80)) - 40);
        }
    }
};

template <class Same>
void compare_on_pairs(const char* what, std::uint64_t seed, const Same& same) {
    pair_source pairs(seed);
    decision_test::compare_inputs(what, seed, 1e7, [&](std::uint64_t) {
        double x, y;
        pairs.next(x, y);
        if (same(x, y)) return true;
        ADD_FAILURE() << what << std::hexfloat << ": (" << x << ", " << y << ")";
        return false;
    });
}

TEST(table_decision, dqpsk_quadrant_matches_the_chain_of_tests) {
    compare_on_pairs("dqpskdem quadrant", 0xd9a50001u, [](double w_re, double w_im) {
        return dqpsk_symbol(w_re, w_im) == dqpsk_symbol_literal(w_re, w_im);
    });
}

TEST(table_decision, edge_hard_table_matches_the_chain_of_tests) {
    compare_on_pairs("edgedem hard table", 0xed9e0001u, [](double x, double y) {
        return edge_hard_symbol(x, y) == edge_hard_symbol_literal(x, y);
    });
}

}  // namespace
}  // namespace corvane::tovask
