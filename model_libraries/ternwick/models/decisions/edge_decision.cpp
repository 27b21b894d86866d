#include "models/decisions/edge_decision.h"

#include <algorithm>
#include <cmath>

namespace corvane::tovask {

namespace {

// The x == 0 column and the outer row of the hard table: 2 above the real axis, else 4.
int upper_or_lower(double y) { return y > 0.0 ? 2 : 4; }

}  // namespace

int edge_hard_symbol_literal(double x, double y) {
    if (x == 0.0) return upper_or_lower(y);
    // A NaN ratio fails every row and ends in the outer one.
    const double h = y / x;
    if (-edge_t1 < h && h <= edge_t1) return x > 0.0 ? 7 : 1;
    if (edge_t1 < h && h <= edge_t3) return x > 0.0 ? 3 : 5;
    if (-edge_t3 < h && h <= -edge_t1) return x > 0.0 ? 6 : 0;
    return upper_or_lower(y);
}

std::array<double, 3> edge_soft_values_literal(double x, double y) {
    const std::array<double, 8> p = edge_projections(x, y);
    std::array<double, 8> e;
    for (int l = 0; l < 8; ++l) e[l] = std::exp(p[l]);
    std::array<double, 3> values;
    for (int k = 0; k < 3; ++k) {
        double n = 0.0, d = 0.0;
        for (int j = 0; j < 4; ++j) {
            n += e[edge_soft_points[k][0][j]];
            d += e[edge_soft_points[k][1][j]];
        }
        values[k] = std::log(n / d);
    }
    return values;
}

namespace {

// ln of the sum of e^p over the four points, less the largest p, which the caller keeps:
// every term is at most 1 and the largest is 1, so the sum lies in [1, 4].
double log_of_scaled_sum(const std::array<double, 8>& p, const int (&points)[4], double largest) {
    double sum = 0.0;
    for (int l : points) sum += std::exp(p[l] - largest);
    return std::log(sum);
}

double largest_of(const std::array<double, 8>& p, const int (&points)[4]) {
    double m = p[points[0]];
    for (int l : points) m = std::max(m, p[l]);
    return m;
}

}  // namespace

void edge_finish_soft_values(double x, double y, std::array<double, 3>& values,
                             const std::array<bool, 3>& finished) {
    // Beyond 2^1022 a sum of x and y could overflow: the projections are taken of the halved
    // symbol (exact) and the difference of the largest ones doubled again. The other terms of
    // a sum are then 0 or ties, both the same at either scale.
    const double scale = std::max(std::fabs(x), std::fabs(y)) >= 0x1p1022 ? 0.5 : 1.0;
    const std::array<double, 8> p = edge_projections(x * scale, y * scale);
    for (int k = 0; k < 3; ++k) {
        if (finished[k]) continue;
        const int(&ones)[4] = edge_soft_points[k][0];
        const int(&zeros)[4] = edge_soft_points[k][1];
        const double m1 = largest_of(p, ones), m0 = largest_of(p, zeros);
        const double v =
            (m1 - m0) / scale + (log_of_scaled_sum(p, ones, m1) - log_of_scaled_sum(p, zeros, m0));
        // Only a doubled difference can pass the largest double; it is the nearest value.
        values[k] = std::fabs(v) > DBL_MAX ? std::copysign(DBL_MAX, v) : v;
    }
}

}  // namespace corvane::tovask
