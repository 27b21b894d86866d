// The QAM decision on a grid of odd-integer levels known from its size alone: point (c, r) of a
// grid of L_c x L_r levels is (2c - L_c + 1, 2r - L_r + 1). The plain search visits every point;
// the decision gives the same answer from a bounded number of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugin/host_io/host_callback_table.h"

namespace corvane::tovask {

struct qam_decision {
    std::int32_t column;
    std::int32_t row;
};

// Level k of an axis of `built` levels.
inline double qam_level(std::int64_t k, std::int64_t built) {
    return static_cast<double>(2 * k - built + 1);
}

// The one distance every decision compares.
inline double qam_distance(const complex_value& p, double i, double q) {
    return std::sqrt(std::pow(p.im - q, 2.0) + std::pow(p.re - i, 2.0));
}

// The plain search: columns below mi, within each the rows below mq, but never beyond the
// grid; the minimum starts at 1e30 and a point replaces the decision (0, 0) only when the
// minimum is strictly greater than its distance. Its time grows with the grid: for tests.
qam_decision qam_literal_decision(std::int64_t built_columns, std::int64_t built_rows,
                                  std::int32_t mi, std::int32_t mq, double i, double q);

namespace qam_clear {
// Why a symbol clear of every midpoint needs no distance at all. On an axis whose nearest
// level is at least margin nearer than the next one, every other point is at least
// 4 × margin farther in squared distance than the point of the two nearest levels. With both
// components and every level within 4096, squared distances stay below 1.4e8 and their
// computed values err by less than 1e-7, and the square roots of values that far apart still
// differ after rounding: that point has the strictly smallest computed distance, so the
// search picks it whatever its order.
constexpr double limit = 4096.0;
constexpr double margin = 1e-6;
constexpr std::int64_t largest_built = 4096;

// The nearest of the first `count` levels of an axis of `built` levels to x, or -1 when x lies
// within margin of a midpoint between two of them.
inline std::int64_t level(double x, std::int64_t built, std::int64_t count) {
    const double e = x + (static_cast<double>(built) - 1.0);  // levels at e = 0, 2, 4, ...
    // Rounding to the nearest level by truncating a positive value: a rounding slip can only
    // happen a hair from a midpoint, which the margin test below turns away.
    std::int64_t k = static_cast<std::int64_t>(e * 0.5 + 8192.5) - 8192;
    k = k < 0 ? 0 : k > count - 1 ? count - 1 : k;
    const double at = static_cast<double>(2 * k);
    // Both sides tested without a branch: outer levels are as common as inner ones.
    const bool below_clear = (k == 0) | (e - (at - 1.0) >= margin);
    const bool above_clear = (k == count - 1) | ((at + 1.0) - e >= margin);
    return below_clear & above_clear ? k : -1;
}
}  // namespace qam_clear

// The decision on a grid of built_columns x built_rows levels searched over its first
// columns x rows, when the symbol is clear of every midpoint: true and the
// decision, or false when a search is needed.
inline bool qam_clear_decision(std::int64_t built_columns, std::int64_t built_rows,
                               std::int64_t columns, std::int64_t rows, double i, double q,
                               qam_decision& decision) {
    if (!((std::fabs(i) <= qam_clear::limit) & (std::fabs(q) <= qam_clear::limit))) return false;
    if (built_columns > qam_clear::largest_built || built_rows > qam_clear::largest_built)
        return false;
    const std::int64_t c = qam_clear::level(i, built_columns, columns);
    const std::int64_t r = qam_clear::level(q, built_rows, rows);
    if ((c | r) < 0) return false;
    decision = {static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)};
    return true;
}

// The plain search's decision in bounded time for every grid: with L levels on the longer
// axis, at most 2 log2(L) + 9 terms (pow) and 2 log2(L) + 5 square roots per symbol, 41 and 37
// for the 65536 levels of "M" = 2^31 - 1; none for a symbol clear of every midpoint.
// The symbol clear of every midpoint is decided inline, without a call; the others by a search
// of the first columns x rows levels (both above 0), out of line.
qam_decision qam_search(std::int64_t built_columns, std::int64_t built_rows, std::int64_t columns,
                        std::int64_t rows, double i, double q);
inline qam_decision qam_decide(std::int64_t built_columns, std::int64_t built_rows, std::int32_t mi,
                               std::int32_t mq, double i, double q) {
    const std::int64_t columns = std::min<std::int64_t>(mi, built_columns);
    const std::int64_t rows = std::min<std::int64_t>(mq, built_rows);
    if (columns <= 0 || rows <= 0) return {0, 0};
    qam_decision clear;
    if (qam_clear_decision(built_columns, built_rows, columns, rows, i, q, clear)) return clear;
    return qam_search(built_columns, built_rows, columns, rows, i, q);
}

// The n values of a decided symbol, 0.0 or 1.0, in output order: bits of the column number u,
// least significant first, from the first value on, and bits of the row number v from value
// n / 2 on (with n = 1 the one value is bit 0 of u). Past bit 31 every bit is 0.
template <class Write>
void qam_write_bits_literal(std::uint32_t u, std::uint32_t v, std::int32_t n, const Write& write) {
    std::uint32_t w = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        if (k == 0)
            w = u;
        else if (k == n / 2)
            w = v;
        write(static_cast<double>(w & 1u));
        w >>= 1;
    }
}

// The same values, one loop per level number: no test of k per value.
template <class Write>
void qam_write_bits(std::uint32_t u, std::uint32_t v, std::int32_t n, const Write& write) {
    const std::int32_t column_bits = n / 2 > 0 ? n / 2 : n;
    const auto write_level = [&](std::uint32_t w, std::int32_t count) {
        for (std::int32_t k = 0; k < count; ++k, w >>= 1)
            write(static_cast<double>(w & 1u));  // 0.0 or 1.0, no branch
    };
    write_level(u, column_bits);
    write_level(v, n - column_bits);
}

}  // namespace corvane::tovask
