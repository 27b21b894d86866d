// The 8-PSK decisions of the EDGE detector on a symbol (x, y) already turned back by its
// rotation: the hard symbol number, whose bits 0 to 2 are the three output bits, and the three
// soft values (log-likelihood ratios, positive favouring 1).
#pragma once

#include <cmath>

namespace corvane::tovask {

const double edge_root_two = std::sqrt(2.0);

// The table's symbol number 0 to 7 of (x, y). The boundaries are the ratio y / x at ±π/8 and
// ±3π/8; x == 0, and a NaN ratio, fall to the outer row: 2 above the real axis, else 4. The
// literal chain of tests, and the same numbers with the row found without a branch.
int edge_hard_symbol_literal(double x, double y);
int edge_hard_symbol(double x, double y);

// The three soft values, bit 0 first, each handed to write as soon as it is known. A template
// so that the model's processing compiles it as one piece with its writes.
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
    write(std::log(n0 / d0));
    write(std::log(n1 / d1));
    write(std::log(n2 / d2));
}

}  // namespace corvane::tovask
