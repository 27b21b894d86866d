// The 8-PSK decisions of the EDGE detector on a symbol (x, y) already turned back by its
// rotation: the hard symbol number, whose bits 0 to 2 are the three output bits, and the three
// soft values (log-likelihood ratios, positive favouring 1).
#pragma once

#include <array>
#include <cfloat>
#include <cmath>

namespace corvane::tovask {

const double edge_root_two = std::sqrt(2.0);

// Point l, at l·π/4, carries the symbol number edge_point_numbers[l]; neighbouring points
// differ in one bit. edge_point_of_number is the inverse.
constexpr int edge_point_numbers[8] = {7, 3, 2, 0, 1, 5, 4, 6};
constexpr int edge_point_of_number[8] = {3, 4, 2, 1, 6, 5, 7, 0};

// The symbol (i, q) turned back by the rotation θ: (i + jq)·e^{-jθ}.
struct edge_turned {
    double x, y;
};
inline edge_turned edge_turn_back(double theta, double i, double q) {
    const double c = std::cos(theta), s = std::sin(theta);
    return {c * i + s * q, c * q - s * i};
}

// The rotation added per symbol from reset on: 3π/8.
constexpr double edge_start_step = (3.141592653589793 * 3.0) * 0.125;

// θ after one more symbol. Left to grow, θ's rounding error reaches a good part of π/8 after
// about 10^8 symbols and every decision goes wrong (and sine and cosine slow down). Up to
// 2^20 rad the sum is kept as it is; from there whole turns are taken off. remainder is exact
// and lands in [−π, π], where the following additions round finer than fmod's [0, 2π) would
// allow.
inline double edge_next_rotation(double theta, double step) {
    constexpr double two_pi = 2.0 * 3.141592653589793;  // the double nearest to 2π
    constexpr double reduction_limit = 1048576.0;       // 2^20
    theta = theta + step;
    if (std::fabs(theta) >= reduction_limit && std::isfinite(theta))
        theta = std::remainder(theta, two_pi);
    return theta;
}

// The boundaries of the hard table: the ratio y / x at ±π/8 and ±3π/8.
inline const double edge_t1 = std::tan(3.141592653589793 * 0.125);
inline const double edge_t3 = std::tan(edge_start_step);

// The table's symbol number 0 to 7 of (x, y). The boundaries are the ratio y / x at ±π/8 and
// ±3π/8; x == 0, and a NaN ratio, fall to the outer row: 2 above the real axis, else 4. The
// literal chain of tests, and the same numbers with the row found without a branch.
int edge_hard_symbol_literal(double x, double y);
inline int edge_hard_symbol(double x, double y) {
    // The row counts the boundaries -t3 < -t1 < t1 < t3 below the ratio: 0 and 4 are the
    // outer row, where the table answers 2 above the real axis and 4 otherwise. With x == 0 the
    // ratio is infinite or NaN, which counts 0 or 4 (NaN fails every compare): the outer row,
    // as the table's x == 0 column is. Looked up without a branch: noisy symbols would
    // mispredict one.
    const double h = y / x;
    const int row = (h > -edge_t3) + (h > -edge_t1) + (h > edge_t1) + (h > edge_t3);
    // [row][x > 0][y > 0]
    static constexpr int numbers[5][2][2] = {
        {{4, 2}, {4, 2}}, {{0, 0}, {6, 6}}, {{1, 1}, {7, 7}}, {{5, 5}, {3, 3}}, {{4, 2}, {4, 2}}};
    return numbers[row][x > 0.0][y > 0.0];
}

// Each soft value is ln(n / d): n sums e^p over the points whose bit is 1, d over those whose
// bit is 0, each sum built up from 0 in the order of these rows (point numbers l, at l·π/4).
constexpr int edge_soft_points[3][2][4] = {
    {{4, 1, 5, 0}, {2, 3, 6, 7}},  // bit 0: n, d
    {{2, 1, 7, 0}, {3, 4, 6, 5}},  // bit 1
    {{6, 5, 7, 0}, {3, 4, 2, 1}},  // bit 2
};

// The projections p_l of (x, y) on the eight points, in the forms the soft values use.
inline std::array<double, 8> edge_projections(double x, double y) {
    const double r = edge_root_two;
    return {x, (y + x) / r, y, (y - x) / r, -x, (-x - y) / r, -y, (x - y) / r};
}

// The formula as written: every value ln(n / d), whatever n, d and the quotient are. From
// projections of about 709 on, an exponential overflows and the value is ±inf or NaN; a
// quotient that underflows loses its digits and the value is finite but wrong.
std::array<double, 3> edge_soft_values_literal(double x, double y);

// The values of the bits whose quotient would lose its digits, for a finite (x, y): the same
// logarithm with the largest exponent taken out of each sum, as the difference of the two
// logarithms. finished[k] marks the values already known; the others are filled in.
void edge_finish_soft_values(double x, double y, std::array<double, 3>& values,
                             const std::array<bool, 3>& finished);

// A sum and its quotient keep every digit while all three are positive normal numbers.
inline bool edge_normal(double v) { return v >= DBL_MIN && v <= DBL_MAX; }
// 350 / sqrt 2, rounded down: no projection of a symbol within it reaches 350.
constexpr double edge_surely_normal = 247.0;

// The three soft values, bit 0 first, handed to write in order. Where both sums and their
// quotient are positive normal numbers the value is the formula's ln(n / d), bit for bit;
// elsewhere a finite (x, y) gets the stable form (edge_finish_soft_values), finite and within
// a few ulps of the exact ratio, and a NaN or infinite one the formula's NaN or infinity. A
// template so that the model's processing compiles it as one piece with its writes.
template <class Write>
void edge_write_soft_values(double x, double y, const Write& write) {
    const double r = edge_root_two;
    const double e0 = std::exp(x);
    const double e1 = std::exp((y + x) / r);
    const double e2 = std::exp(y);
    const double e3 = std::exp((y - x) / r);
    const double e4 = std::exp(-x);
    const double e5 = std::exp((-x - y) / r);
    const double e6 = std::exp(-y);
    const double e7 = std::exp((x - y) / r);
    // Points whose bit is 1 over points whose bit is 0, each sum built up from 0 in this order.
    const double n0 = 0.0 + e4 + e1 + e5 + e0, d0 = 0.0 + e2 + e3 + e6 + e7;
    const double n1 = 0.0 + e2 + e1 + e7 + e0, d1 = 0.0 + e3 + e4 + e6 + e5;
    const double n2 = 0.0 + e6 + e5 + e7 + e0, d2 = 0.0 + e3 + e4 + e2 + e1;
    const double q0 = n0 / d0, q1 = n1 / d1, q2 = n2 / d2;
    // While |x| and |y| are at most edge_surely_normal every projection is within 350 of 0,
    // every sum within [e^-350, 4 e^350] and every quotient within [e^-700 / 4, 4 e^700]: all
    // normal, so the test of each is needed only beyond.
    const bool near = std::fabs(x) <= edge_surely_normal && std::fabs(y) <= edge_surely_normal;
    // Counted, not chained with &&: every test is cheap, and no branch waits on each.
    const bool normal0 = near || (edge_normal(n0) + edge_normal(d0) + edge_normal(q0) == 3);
    const bool normal1 = near || (edge_normal(n1) + edge_normal(d1) + edge_normal(q1) == 3);
    const bool normal2 = near || (edge_normal(n2) + edge_normal(d2) + edge_normal(q2) == 3);
    if (__builtin_expect(normal0 + normal1 + normal2 == 3, 1)) {
        write(std::log(q0));
        write(std::log(q1));
        write(std::log(q2));
        return;
    }
    std::array<double, 3> values = {std::log(q0), std::log(q1), std::log(q2)};
    if (std::isfinite(x) && std::isfinite(y))
        edge_finish_soft_values(x, y, values, {normal0, normal1, normal2});
    for (double v : values) write(v);
}

}  // namespace corvane::tovask
