// The capacity's quadrature in process: the Gauss-Hermite rule integrates the moments of
// e^(-t^2) exactly, and the circle's and the grid's computations agree where their
// constellations are one (QPSK). The values against an independent integration are held in
// test_soft.py, through the tool.
#include <gtest/gtest.h>

#include <cmath>

#include "capacity.h"

namespace {

using ternwick::sweep::bicm_capacity;

TEST(gauss_hermite, integrates_moments_exactly) {
    for (const int n : {20, 128, 256}) {
        const ternwick::sweep::hermite_rule& rule = ternwick::sweep::gauss_hermite(n);
        ASSERT_EQ(rule.nodes.size(), static_cast<std::size_t>(n));
        for (int i = 0; i + 1 < n; ++i) ASSERT_LT(rule.nodes[i], rule.nodes[i + 1]) << n;
        // The integral of t^2k e^(-t^2) is Gamma(k + 1/2).
        for (int k = 0; k <= 12; ++k) {
            double sum = 0.0;
            for (int i = 0; i < n; ++i) sum += rule.weights[i] * std::pow(rule.nodes[i], 2 * k);
            EXPECT_NEAR(sum / std::tgamma(k + 0.5), 1.0, 1e-13) << "n " << n << " k " << k;
        }
    }
}

TEST(bicm_capacity, circle_and_grid_agree_and_reach_their_limits) {
    // Gray QPSK is the 4-QAM grid at unit energy, its two bits one per axis.
    for (const double esn0 : {-5.0, 3.0, 10.0})
        EXPECT_NEAR(bicm_capacity("pskllr", {{"M", 4}, {"MAPPING", 1}}, esn0),
                    bicm_capacity("qamllr", {{"M", 4}, {"UNIT", 1}}, esn0), 1e-9)
            << esn0;
    EXPECT_NEAR(bicm_capacity("qamllr", {{"M", 256}}, 45.0), 8.0, 1e-9);
    EXPECT_NEAR(bicm_capacity("pskllr", {{"M", 32}, {"MAPPING", 1}}, 40.0), 5.0, 1e-9);
    EXPECT_LT(bicm_capacity("edgellr", {}, -30.0), 0.01);
    EXPECT_TRUE(std::isnan(bicm_capacity("qamdem", {{"M", 16}}, 10.0)));
}

}  // namespace
