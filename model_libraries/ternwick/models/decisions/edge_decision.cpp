#include "models/decisions/edge_decision.h"

#include <cmath>

namespace corvane::tovask {

namespace {

constexpr double pi = 3.141592653589793;

// Decision boundaries of the hard table: the ratio y / x at ±π/8 and ±3π/8.
const double t1 = std::tan(pi * 0.125);
const double t3 = std::tan((pi * 3.0) * 0.125);

// The x == 0 column and the outer row of the hard table: 2 above the real axis, else 4.
int upper_or_lower(double y) { return y > 0.0 ? 2 : 4; }

}  // namespace

int edge_hard_symbol_literal(double x, double y) {
    if (x == 0.0) return upper_or_lower(y);
    // A NaN ratio fails every row and ends in the outer one.
    const double h = y / x;
    if (-t1 < h && h <= t1) return x > 0.0 ? 7 : 1;
    if (t1 < h && h <= t3) return x > 0.0 ? 3 : 5;
    if (-t3 < h && h <= -t1) return x > 0.0 ? 6 : 0;
    return upper_or_lower(y);
}

int edge_hard_symbol(double x, double y) {
    // With x == 0 the ratio is infinite or NaN and fails every row, as the table's x == 0
    // column does; the rows are disjoint, so at most one test holds.
    const double h = y / x;
    const int row =
        ((-t1 < h) & (h <= t1)) + 2 * ((t1 < h) & (h <= t3)) + 3 * ((-t3 < h) & (h <= -t1));
    // Per row, left of the imaginary axis and right of it.
    static constexpr int numbers[4][2] = {{0, 0}, {1, 7}, {5, 3}, {0, 6}};
    return row != 0 ? numbers[row][x > 0.0] : upper_or_lower(y);
}

}  // namespace corvane::tovask
