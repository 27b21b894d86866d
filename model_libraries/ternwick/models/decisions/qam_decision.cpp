#include "models/decisions/qam_decision.h"

#include <algorithm>

namespace corvane::tovask {

namespace {

constexpr double initial_minimum = 1e30;

// Why two levels per axis are enough. Levels are 2 apart, and a symbol lies within (or just
// outside) the bracket of its two nearest levels on each axis, so every other point is at
// least 4 farther in squared distance than the best of the four bracket points. With both
// components and every level below 2^24 + 4096 in size, squared distances stay below 6e14 and
// their computed values err by less than 0.7 in total, and the square roots of values 3 or
// more apart still differ after rounding: no other point can tie or win.
constexpr double narrow_limit = 16777216.0;  // 2^24
// From here on every distance to a grid of at most largest_level_count levels is 1e30 or
// more, so nothing replaces the first decision.
constexpr double far_limit = 2e30;
// Farther out the computed squared distances err by up to 2^-49 of the largest of them (16
// ulps, over the 14 that the subtractions, squares, sum and square root can lose). Each axis
// then keeps every level that could come within that of the nearest one.
constexpr double squared_distance_error = 1.7763568394002505e-15;  // 2^-49

std::int64_t region_size(std::int32_t wanted, std::size_t built) {
    return std::min<std::int64_t>(wanted, static_cast<std::int64_t>(built));
}

// The lower of the two levels around x on an axis of `built` levels (level k at
// 2k - built + 1), kept within the first `count` of them so that the pair fits.
std::int64_t lower_bracket_level(double x, std::size_t built, std::int64_t count) {
    if (count < 2) return 0;
    const double t = (x + (static_cast<double>(built) - 1.0)) * 0.5;
    const double highest = static_cast<double>(count - 2);
    // Truncation is the floor here: t is positive where it is not clamped.
    return t <= 0.0 ? 0 : t >= highest ? count - 2 : static_cast<std::int64_t>(t);
}

struct level_span {
    std::int64_t first, last;
};

// The levels of an axis that can hold the decision when squared distances err by up to
// `error`. Level b is nearest to x, at distance a. A level n steps from b is at least 2n - a
// from x, or a + 2n when x lies beyond the outermost level b, so it is at least 4n(n - a),
// respectively 4n(n + a), farther in squared distance; levels for which that exceeds the
// error are left out.
level_span candidate_levels(double x, std::size_t built, std::int64_t count, double error) {
    if (count < 2) return {0, 0};
    const double offset = static_cast<double>(built) - 1.0;
    const double t = (x + offset) * 0.5;
    const std::int64_t b = t <= 0.0 ? 0
                           : t >= static_cast<double>(count - 1)
                               ? count - 1
                               : static_cast<std::int64_t>(t + 0.5);
    const double level = 2.0 * static_cast<double>(b) - offset;
    const double a = std::fabs(x - level);
    const bool beyond = (b == 0 && x < level) || (b == count - 1 && x > level);
    const double a_bound = beyond ? a * (1.0 - 1e-12) : a * (1.0 + 1e-12) + 1e-300;
    const auto gain = [&](double n) { return 4.0 * n * (beyond ? n + a_bound : n - a_bound); };
    const double root = beyond ? (std::sqrt(a_bound * a_bound + error) - a_bound) * 0.5
                               : (std::sqrt(a_bound * a_bound + error) + a_bound) * 0.5;
    double n = std::max(2.0, std::floor(root));
    while (n < static_cast<double>(count) && !(gain(n) > error)) n += 1.0;
    if (n >= static_cast<double>(count)) return {0, count - 1};
    const auto reach = static_cast<std::int64_t>(n) - 1;
    return {std::max<std::int64_t>(0, b - reach), std::min(count - 1, b + reach)};
}

// The full search's order and strict rule, over a rectangle of the grid.
qam_decision search_rectangle(const qam_columns& grid, level_span columns, level_span rows,
                              double i, double q) {
    qam_decision decision{0, 0};
    double minimum = initial_minimum;
    for (std::int64_t c = columns.first; c <= columns.last; ++c) {
        for (std::int64_t r = rows.first; r <= rows.last; ++r) {
            const double d = qam_distance(grid[c][r], i, q);
            if (minimum > d) {
                minimum = d;
                decision = {static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)};
            }
        }
    }
    return decision;
}

}  // namespace

void qam_build_grid(qam_columns& grid, std::int32_t mi, std::int32_t mq) {
    grid.resize(static_cast<std::size_t>(std::max(mi, 0)));
    for (auto& column : grid) column.resize(static_cast<std::size_t>(std::max(mq, 0)));
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(grid.size()); ++i)
        for (std::int64_t j = 0; j < static_cast<std::int64_t>(grid[i].size()); ++j)
            grid[i][j] = {static_cast<double>(2 * i - mi + 1), static_cast<double>(2 * j - mq + 1)};
}

qam_decision qam_literal_decision(const qam_columns& grid, std::int32_t mi, std::int32_t mq,
                                  double i, double q) {
    qam_decision decision{0, 0};
    double minimum = initial_minimum;
    const std::int64_t columns = region_size(mi, grid.size());
    for (std::int64_t c = 0; c < columns; ++c) {
        const std::vector<complex_value>& column = grid[c];
        const std::int64_t rows = region_size(mq, column.size());
        for (std::int64_t r = 0; r < rows; ++r) {
            const double d = qam_distance(column[r], i, q);
            if (minimum > d) {
                minimum = d;
                decision = {static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)};
            }
        }
    }
    return decision;
}

qam_decision qam_fast_decision(const qam_columns& grid, std::int32_t mi, std::int32_t mq, double i,
                               double q) {
    const std::int64_t columns = region_size(mi, grid.size());
    const std::int64_t rows = columns > 0 ? region_size(mq, grid[0].size()) : 0;
    if (columns <= 0 || rows <= 0) return {0, 0};
    qam_decision clear;
    if (qam_clear_decision(static_cast<std::int64_t>(grid.size()),
                           static_cast<std::int64_t>(grid[0].size()), columns, rows, i, q, clear))
        return clear;
    // Two levels per axis are all there are.
    if (columns <= 2 && rows <= 2) return qam_literal_decision(grid, mi, mq, i, q);
    const bool small_grid =
        grid.size() <= qam_largest_level_count && grid[0].size() <= qam_largest_level_count;
    if (!small_grid) return qam_literal_decision(grid, mi, mq, i, q);
    // NaN gives NaN distances, infinities and far symbols distances of 1e30 or more.
    if (!(std::fabs(i) < far_limit && std::fabs(q) < far_limit)) return {0, 0};
    if (std::fabs(i) <= narrow_limit && std::fabs(q) <= narrow_limit) {
        const std::int64_t c0 = lower_bracket_level(i, grid.size(), columns);
        const std::int64_t r0 = lower_bracket_level(q, grid[0].size(), rows);
        return search_rectangle(grid, {c0, std::min(c0 + 1, columns - 1)},
                                {r0, std::min(r0 + 1, rows - 1)}, i, q);
    }
    const double reach_i = std::fabs(i) + static_cast<double>(grid.size());
    const double reach_q = std::fabs(q) + static_cast<double>(grid[0].size());
    const double error =
        squared_distance_error * (reach_i * reach_i + reach_q * reach_q) * (1.0 + 1e-12);
    return search_rectangle(grid, candidate_levels(i, grid.size(), columns, error),
                            candidate_levels(q, grid[0].size(), rows, error), i, q);
}

qam_decided qam_decide(const qam_columns& grid, std::int64_t built_columns, std::int64_t built_rows,
                       std::int32_t mi, std::int32_t mq, double i, double q) {
    qam_decision d;
    const std::int64_t columns = std::min<std::int64_t>(mi, built_columns);
    const std::int64_t rows = std::min<std::int64_t>(mq, built_rows);
    if (columns > 0 && rows > 0 &&
        qam_clear_decision(built_columns, built_rows, columns, rows, i, q, d)) {
        // The point the grid holds there, without reading it.
        return {d,
                {static_cast<double>(2 * static_cast<std::int64_t>(d.column) - built_columns + 1),
                 static_cast<double>(2 * static_cast<std::int64_t>(d.row) - built_rows + 1)}};
    }
    d = qam_fast_decision(grid, mi, mq, i, q);
    return {d, grid[d.column][d.row]};
}

}  // namespace corvane::tovask
