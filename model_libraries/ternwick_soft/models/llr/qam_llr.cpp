#include "models/llr/qam_llr.h"

#include "models/decisions/qam_decision.h"

namespace corvane::tovask {

void axis_llr::configure(int levels, bool gray, int bits) {
    levels_ = levels;
    bits_ = bits;
    labels_.resize(static_cast<std::size_t>(levels));
    for (int k = 0; k < levels; ++k) {
        const auto n = static_cast<std::uint32_t>(k);
        labels_[static_cast<std::size_t>(k)] = gray ? gray_code(n) : n;
    }
    below_.assign(static_cast<std::size_t>(bits * levels), -1);
    above_.assign(static_cast<std::size_t>(bits * levels), -1);
    for (int j = 0; j < bits; ++j)
        for (int k = 0; k < levels; ++k) {
            const std::size_t at = static_cast<std::size_t>(j * levels + k);
            for (int lo = k - 1; lo >= 0 && below_[at] < 0; --lo)
                if (bit_of(lo, j) != bit_of(k, j)) below_[at] = static_cast<std::int8_t>(lo);
            for (int hi = k + 1; hi < levels && above_[at] < 0; ++hi)
                if (bit_of(hi, j) != bit_of(k, j)) above_[at] = static_cast<std::int8_t>(hi);
        }
}

// Up the levels while x lies beyond the midpoint to the next: the comparison of 2x with the
// (integer) sum of two levels is exact, whatever x.
int axis_llr::nearest_level(double x) const {
    int best = 0;
    for (int k = 1; k < levels_; ++k)
        if (2.0 * x > level(best) + level(k)) best = k;
    return best;
}

int axis_llr::kept_or_nearest(double x, int decided) const {
    const double margin = 0x1p-40 * (levels_ + std::fabs(x));
    const bool inside_below =
        decided == 0 || 2.0 * x >= level(decided - 1) + level(decided) - margin;
    const bool inside_above =
        decided == levels_ - 1 || 2.0 * x <= level(decided) + level(decided + 1) + margin;
    return inside_below && inside_above ? decided : nearest_level(x);
}

int axis_llr::other_nearest_literal(double x, int k, int j) const {
    int best = -1;
    for (int c = 0; c < levels_; ++c) {
        if (bit_of(c, j) == bit_of(k, j)) continue;
        if (best < 0 || 2.0 * x > level(best) + level(c)) best = c;
    }
    return best;
}

void axis_llr::values(double x, double n0, int decided, bool max_log, double* out) const {
    if (max_log) {
        for (int j = 0; j < bits_; ++j) {
            const double v = not_below_zero(excess(x, other_nearest(x, decided, j), decided) / n0);
            out[j] = bit_of(decided, j) ? v : -v;
        }
        return;
    }
    // Terms whose exponent -excess / N0 lies below -skip_exponent are +0.
    const double skip = skip_exponent * n0;
    double sums[qam_llr::most_bits][2] = {};
    for (int k = 0; k < levels_; ++k) {
        const double t = excess(x, k, decided);
        if (t > skip) continue;
        const double e = std::exp(-(t / n0));
        for (int j = 0; j < bits_; ++j) sums[j][bit_of(k, j)] += e;
    }
    for (int j = 0; j < bits_; ++j) {
        const int mine = bit_of(decided, j);
        const int other = other_nearest(x, decided, j);
        const auto gap = [&] { return excess(x, other, decided) / n0; };
        const auto sum_again = [&] {
            double sum = 0.0;
            for (int k = 0; k < levels_; ++k) {
                const double t = excess(x, k, other);
                if (bit_of(k, j) != mine && !(t > skip)) sum += std::exp(-(t / n0));
            }
            return sum;
        };
        out[j] = llr_of_sides(mine == 1, sums[j][mine], sums[j][1 - mine], gap, sum_again);
    }
}

void axis_llr::values_literal(double x, double n0, int decided, bool max_log, double* out) const {
    for (int j = 0; j < bits_; ++j) {
        const int mine = bit_of(decided, j);
        const int other = other_nearest_literal(x, decided, j);
        if (max_log) {
            const double v = not_below_zero(excess(x, other, decided) / n0);
            out[j] = mine ? v : -v;
            continue;
        }
        double sums[2] = {0.0, 0.0};
        for (int k = 0; k < levels_; ++k)
            sums[bit_of(k, j)] += std::exp(-(excess(x, k, decided) / n0));
        const auto gap = [&] { return excess(x, other, decided) / n0; };
        const auto sum_again = [&] {
            double sum = 0.0;
            for (int k = 0; k < levels_; ++k)
                if (bit_of(k, j) != mine) sum += std::exp(-(excess(x, k, other) / n0));
            return sum;
        };
        out[j] = llr_of_sides(mine == 1, sums[mine], sums[1 - mine], gap, sum_again);
    }
}

void qam_llr::configure(std::int32_t m, bool gray) {
    int bits = 0;
    while ((std::int64_t{1} << bits) < m) ++bits;
    int levels = 2;
    while (static_cast<std::int64_t>(levels) * levels < m) levels *= 2;
    bits_ = bits;
    levels_ = levels;
    energy_ = 2.0 * (static_cast<double>(levels) * levels - 1.0) / 3.0;
    unit_scale_ = std::sqrt(energy_);
    // As qamdem writes them: n / 2 column bits (all n when that is 0), then the row's.
    const int column_bits = bits / 2 > 0 ? bits / 2 : bits;
    column_.configure(levels, gray, column_bits);
    row_.configure(levels, gray, bits - column_bits);
}

void qam_llr::compute(double i, double q, const llr_settings& s, double* out, bool literal) const {
    if (!std::isfinite(i) || !std::isfinite(q) || std::isnan(s.n0)) {
        std::fill(out, out + bits_, not_a_number);
        return;
    }
    const double n0 = s.unit_energy ? s.n0 * energy_ : s.n0;
    const double to_grid = s.unit_energy ? unit_scale_ : 1.0;
    // A coordinate on the grid and its noise there.
    struct on_grid {
        double x, n0;
    };
    const auto place = [&](double v) {
        return std::fabs(v) >= huge_component
                   ? on_grid{(v * huge_scale) * to_grid, scaled_noise(n0)}
                   : on_grid{v * to_grid, n0};
    };
    const on_grid x = place(i), y = place(q);
    // Max-log on the twin's point (each axis's own nearest level where the twin's lies outside
    // it by more than its rounding, or beyond its distance limit); the exact sums about the
    // nearest levels.
    int column, row;
    if (s.max_log && std::fabs(x.x) <= decided_limit && std::fabs(y.x) <= decided_limit) {
        const qam_decision d = qam_decide(levels_, levels_, levels_, levels_, x.x, y.x);
        column = column_.kept_or_nearest(x.x, d.column);
        row = row_.kept_or_nearest(y.x, d.row);
    } else {
        column = column_.nearest_level(x.x);
        row = row_.nearest_level(y.x);
    }
    double* row_out = out + column_.bits();
    if (literal) {
        column_.values_literal(x.x, x.n0, column, s.max_log, out);
        row_.values_literal(y.x, y.n0, row, s.max_log, row_out);
    } else {
        column_.values(x.x, x.n0, column, s.max_log, out);
        row_.values(y.x, y.n0, row, s.max_log, row_out);
    }
    for (int k = 0; k < bits_; ++k) out[k] = finish_llr(out[k], s.negate);
}

}  // namespace corvane::tovask
