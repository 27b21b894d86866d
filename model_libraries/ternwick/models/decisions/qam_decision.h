// The QAM decision on a grid of odd-integer levels known from its size alone: point (c, r) of a
// grid of L_c x L_r levels is (2c - L_c + 1, 2r - L_r + 1). The plain search visits every point;
// the decision gives the same answer from a bounded number of them.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "framework/parameter_table.h"
#include "host_io/host_callback_table.h"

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
// Why a symbol clear of every midpoint needs no distance at all. On an axis where x is at
// least margin from the midpoint between its nearest level and the next, every other point is
// at least 4 × margin farther in squared distance than the point of the two nearest levels.
// With both components and every level within 4096, squared distances stay below 1.4e8 and
// their computed values err by less than 1e-7, and the square roots of values that far apart
// still differ after rounding: that point has the strictly smallest computed distance, so the
// search picks it whatever its order.
constexpr double limit = 4096.0;
constexpr double margin = 1e-6;
constexpr std::int64_t largest_built = 4096;
// Added and taken away again, rounds any |h| below 2^51 to the nearest whole number (in
// double arithmetic: nothing kept wider between the two steps).
constexpr double rounding_shift = 6755399441055744.0;  // 2^52 + 2^51
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double at every step");

// An axis of `built` levels searched over its first `count`: x + shift puts level k at 2k,
// and last is the number of the last level searched.
struct axis {
    double shift;
    double last;
};
inline axis axis_of(std::int64_t built, std::int64_t count) {
    return {static_cast<double>(built) - 1.0, static_cast<double>(count - 1)};
}

// x in level numbers (level k at k), taken no further out than the levels searched: the
// nearest level and x's offset from it. x is clear of every midpoint by margin exactly when
// 0.5 - offset >= margin / 2: halving is exact, and an offset that close to 0.5 is the exact
// difference of two values less than twice apart. Only a hair from a midpoint can the
// rounding go either way, and that test turns it away.
struct axis_level {
    double level;
    double offset;
};
inline axis_level nearest_level(double x, const axis& a) {
    const double e = x + a.shift;
    // (e + |e|) / 4 is the larger of 0 and e / 2, exactly and without a branch.
    const double h = std::min((e + std::fabs(e)) * 0.25, a.last);
    const double k = (h + rounding_shift) - rounding_shift;
    return {k, std::fabs(h - k)};
}
}  // namespace qam_clear

// The decision when the symbol is clear of every midpoint of the columns across and the rows
// down, on a grid neither of whose axes is past largest_built: true and the decision, or
// false when a search is needed.
inline bool qam_clear_decision_on(const qam_clear::axis& across, const qam_clear::axis& down,
                                  double i, double q, qam_decision& decision) {
    if (!((std::fabs(i) <= qam_clear::limit) & (std::fabs(q) <= qam_clear::limit))) return false;
    const qam_clear::axis_level c = qam_clear::nearest_level(i, across);
    const qam_clear::axis_level r = qam_clear::nearest_level(q, down);
    if (!(0.5 - std::max(c.offset, r.offset) >= qam_clear::margin * 0.5)) return false;
    decision = {static_cast<std::int32_t>(c.level), static_cast<std::int32_t>(r.level)};
    return true;
}

// The decision on a grid of built_columns x built_rows levels searched over its first
// columns x rows, when the symbol is clear of every midpoint: true and the decision, or false
// when a search is needed.
inline bool qam_clear_decision(std::int64_t built_columns, std::int64_t built_rows,
                               std::int64_t columns, std::int64_t rows, double i, double q,
                               qam_decision& decision) {
    if (built_columns > qam_clear::largest_built || built_rows > qam_clear::largest_built)
        return false;
    return qam_clear_decision_on(qam_clear::axis_of(built_columns, columns),
                                 qam_clear::axis_of(built_rows, rows), i, q, decision);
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

// The number of the level at coordinate `level` on an axis of `count` levels, as a 32-bit
// pattern: ((count + level) - 1) / 2, truncated.
inline std::uint32_t qam_level_number(std::int32_t count, double level) {
    return static_cast<std::uint32_t>(truncate_to_int32(((count + level) - 1.0) * 0.5));
}

// The usual form: both level counts are the grid's own L, as reset sets them, L is at most
// largest_built, and the symbol has 2 log2 L bits. Then the number of level k,
// ((L + (2k - L + 1)) - 1) / 2, is k exactly (small integers, exact in doubles): the decided
// column and row are the level numbers, and the bits are column | row << log2 L.
// The bit count of the usual form, or 0 when the form does not hold.
inline std::int32_t qam_usual_bits(std::int64_t levels, std::int32_t mi, std::int32_t mq,
                                   std::int32_t bits) {
    if (levels < 2 || levels > qam_clear::largest_built || mi != levels || mq != levels) return 0;
    std::int32_t half = 0;
    while ((std::int64_t{1} << half) < levels) ++half;
    return (std::int64_t{1} << half) == levels && bits == 2 * half ? bits : 0;
}

// The values of a symbol in the usual form with Bits values, or usual_bits when Bits is 0.
template <std::int32_t Bits, class Write>
void qam_write_usual(std::int64_t levels, std::int32_t usual_bits, double i, double q,
                     const Write& write) {
    const std::int32_t bits = Bits > 0 ? Bits : usual_bits;
    const qam_clear::axis whole = qam_clear::axis_of(levels, levels);
    qam_decision d;
    if (!qam_clear_decision_on(whole, whole, i, q, d))
        d = qam_search(levels, levels, levels, levels, i, q);
    std::uint32_t w = static_cast<std::uint32_t>(d.column) | static_cast<std::uint32_t>(d.row)
                                                                 << (bits / 2);
    for (std::int32_t k = 0; k < bits; ++k, w >>= 1) write(static_cast<double>(w & 1u));
}

// The values of a symbol decided on a grid of `levels` per axis (0 before the first reset:
// nothing) with the level counts mi, mq and the bit count as they stand; usual_bits is
// qam_usual_bits of them. Outside the usual form the decided point's coordinates are turned
// into level numbers with the counts as they stand.
template <class Write>
void qam_write_symbol(std::int64_t levels, std::int32_t mi, std::int32_t mq, std::int32_t bits,
                      std::int32_t usual_bits, double i, double q, const Write& write) {
    // The bit counts of the usual sizes are known here, so their loops unroll.
    switch (usual_bits) {
        case 2:
            return qam_write_usual<2>(levels, usual_bits, i, q, write);
        case 4:
            return qam_write_usual<4>(levels, usual_bits, i, q, write);
        case 6:
            return qam_write_usual<6>(levels, usual_bits, i, q, write);
        case 8:
            return qam_write_usual<8>(levels, usual_bits, i, q, write);
        case 0:
            break;
        default:
            return qam_write_usual<0>(levels, usual_bits, i, q, write);
    }
    if (levels == 0) return;
    const qam_decision d = qam_decide(levels, levels, mi, mq, i, q);
    const std::uint32_t u = qam_level_number(mi, qam_level(d.column, levels));
    const std::uint32_t v = qam_level_number(mq, qam_level(d.row, levels));
    qam_write_bits(u, v, bits, write);
}

}  // namespace corvane::tovask
