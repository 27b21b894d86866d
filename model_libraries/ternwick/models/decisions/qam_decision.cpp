#include "models/decisions/qam_decision.h"

#include <algorithm>

namespace corvane::tovask {

namespace {

constexpr double initial_minimum = 1e30;

// Why a few terms decide the whole grid. A distance is sqrt(B_r + A_c), with A_c the computed
// pow(level_c - i, 2) of its column and B_r that of its row. Subtraction, pow(., 2) of an
// absolute value, addition and sqrt are each monotone, so along an axis the term falls up to
// the last level at or below the component and rises after it, and a distance grows with each
// of its two terms. Hence:
// - the smallest distance is sqrt(B_min + A_min), each minimum found at the two levels around
//   its component;
// - a column holds a point of that distance exactly when sqrt(B_min + A_c) equals it; on the
//   falling side that holds from some column on, so the first such column is found by halving,
//   and otherwise it is the column just past the falling side;
// - within that column the first row is found the same way.
// That is the point the plain search keeps: the first in its order (columns, then rows) of
// the smallest distance, ties included, or (0, 0) when no distance is below 1e30.
class axis {
public:
    axis(double x, std::int64_t built, std::int64_t count) : x_(x), built_(built), count_(count) {
        // Last level at or below x, or -1: first from the arithmetic, then made exact by
        // comparing with the levels themselves.
        const double t = std::floor((x + (static_cast<double>(built) - 1.0)) * 0.5);
        std::int64_t k = !(t >= 0.0)                       ? -1
                         : t >= static_cast<double>(count) ? count - 1
                                                           : static_cast<std::int64_t>(t);
        while (k + 1 < count && qam_level(k + 1, built) <= x) ++k;
        while (k >= 0 && qam_level(k, built) > x) --k;
        falling_end_ = k;
    }

    double term(std::int64_t k) const { return std::pow(qam_level(k, built_) - x_, 2.0); }

    // The smallest term: at the last level of the falling side or the first after it.
    double least_term() const {
        const std::int64_t k = falling_end_;
        if (k < 0) return term(0);
        if (k + 1 >= count_) return term(k);
        return std::min(term(k), term(k + 1));
    }

    // The first level whose term passes `holds` (monotone along the falling side: false, then
    // true), given that the smallest term passes.
    template <class Holds>
    std::int64_t first_passing(const Holds& holds) const {
        const std::int64_t k = falling_end_;
        if (k < 0 || !holds(term(k))) return k + 1;
        if (k == 0 || !holds(term(k - 1))) return k;  // the usual case: no tie along the axis
        std::int64_t low = 0, high = k - 1;           // holds at high
        while (low < high) {
            const std::int64_t mid = low + (high - low) / 2;
            if (holds(term(mid)))
                high = mid;
            else
                low = mid + 1;
        }
        return low;
    }

private:
    double x_;
    std::int64_t built_, count_;
    std::int64_t falling_end_;
};

}  // namespace

qam_decision qam_literal_decision(std::int64_t built_columns, std::int64_t built_rows,
                                  std::int32_t mi, std::int32_t mq, double i, double q) {
    qam_decision decision{0, 0};
    double minimum = initial_minimum;
    const std::int64_t columns = std::min<std::int64_t>(mi, built_columns);
    const std::int64_t rows = std::min<std::int64_t>(mq, built_rows);
    for (std::int64_t c = 0; c < columns; ++c) {
        for (std::int64_t r = 0; r < rows; ++r) {
            const complex_value p{qam_level(c, built_columns), qam_level(r, built_rows)};
            const double d = qam_distance(p, i, q);
            if (minimum > d) {
                minimum = d;
                decision = {static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)};
            }
        }
    }
    return decision;
}

qam_decision qam_search(std::int64_t built_columns, std::int64_t built_rows, std::int64_t columns,
                        std::int64_t rows, double i, double q) {
    // A NaN component makes every distance NaN: nothing replaces (0, 0).
    if (std::isnan(i) || std::isnan(q)) return {0, 0};
    const axis across(i, built_columns, columns), down(q, built_rows, rows);
    const double least_b = down.least_term();
    const double least = std::sqrt(least_b + across.least_term());
    if (!(initial_minimum > least)) return {0, 0};
    const std::int64_t c =
        across.first_passing([&](double a) { return std::sqrt(least_b + a) == least; });
    const double a = across.term(c);
    const std::int64_t r = down.first_passing([&](double b) { return std::sqrt(b + a) == least; });
    return {static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)};
}

}  // namespace corvane::tovask
