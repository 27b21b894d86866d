#include "models/llr/qam_llr.h"

#include <algorithm>

namespace corvane::tovask {

void axis_llr::configure(int levels, bool gray, int bits) {
    levels_ = levels;
    bits_ = bits;
    for (int k = 0; k < levels; ++k) {
        const auto n = static_cast<std::uint32_t>(k);
        labels_[static_cast<std::size_t>(k)] = gray ? gray_code(n) : n;
    }
    for (int j = 0; j < bits; ++j)
        for (int k = 0; k < levels; ++k) {
            int lo = k - 1, hi = k + 1;
            while (lo >= 0 && bit_of(lo, j) == bit_of(k, j)) --lo;
            while (hi < levels && bit_of(hi, j) == bit_of(k, j)) ++hi;
            // Where one side has none, the other side's.
            if (lo < 0) lo = hi;
            if (hi >= levels) hi = lo;
            below_[at(j, k)] = static_cast<std::int8_t>(lo);
            above_[at(j, k)] = static_cast<std::int8_t>(hi);
            side_sign_[at(j, k)] = bit_of(k, j) ? 1.0 : -1.0;
        }
}

// The level whose region (x + L) / 2 falls in, then one level down or up where the exact
// compare of 2x with the (integer) sum of two neighbouring levels says the rounding of that
// sum went the other way; ties go to the lower level.
int axis_llr::nearest_level(double x) const {
    int k = static_cast<int>(std::clamp((x + levels_) * 0.5, 0.0, levels_ - 1.0));
    if (k > 0 && !(2.0 * x > level(k - 1) + level(k)))
        --k;
    else if (k < levels_ - 1 && 2.0 * x > level(k) + level(k + 1))
        ++k;
    return k;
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

void axis_llr::exact_values(double x, const noise& w, int decided, double* out) const {
    // Terms whose exponent -excess / N0 lies below -skip_exponent are +0.
    const double skip = skip_exponent * w.n0;
    double sums[qam_llr::most_bits][2] = {};
    for (int k = 0; k < levels_; ++k) {
        const double t = excess(x, k, decided);
        if (t > skip) continue;
        const double e = std::exp(-w.over(t));
        for (int j = 0; j < bits_; ++j) sums[j][bit_of(k, j)] += e;
    }
    for (int j = 0; j < bits_; ++j) {
        const int mine = bit_of(decided, j);
        const int other = other_nearest(x, decided, j);
        const auto gap = [&] { return w.over(excess(x, other, decided)); };
        const auto sum_again = [&] {
            double sum = 0.0;
            for (int k = 0; k < levels_; ++k) {
                const double t = excess(x, k, other);
                if (bit_of(k, j) != mine && !(t > skip)) sum += std::exp(-w.over(t));
            }
            return sum;
        };
        out[j] = llr_of_sides(side_sign_[at(j, decided)], sums[j][mine], sums[j][1 - mine], gap,
                              sum_again);
    }
}

void axis_llr::values_literal(double x, const noise& w, int decided, bool max_log,
                              double* out) const {
    for (int j = 0; j < bits_; ++j) {
        const int mine = bit_of(decided, j);
        const int other = other_nearest_literal(x, decided, j);
        if (max_log) {
            const double v = not_below_zero(w.over(excess(x, other, decided)));
            out[j] = mine ? v : -v;
            continue;
        }
        double sums[2] = {0.0, 0.0};
        for (int k = 0; k < levels_; ++k)
            sums[bit_of(k, j)] += std::exp(-w.over(excess(x, k, decided)));
        const auto gap = [&] { return w.over(excess(x, other, decided)); };
        const auto sum_again = [&] {
            double sum = 0.0;
            for (int k = 0; k < levels_; ++k)
                if (bit_of(k, j) != mine) sum += std::exp(-w.over(excess(x, k, other)));
            return sum;
        };
        out[j] = llr_of_sides(mine ? 1.0 : -1.0, sums[mine], sums[1 - mine], gap, sum_again);
    }
}

void qam_llr::configure(std::int32_t m, bool gray) {
    const int bits = label_bits(m);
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
        double x;
        axis_llr::noise w;
    };
    const auto place = [&](double v) {
        const double w = std::fabs(v) >= huge_component ? scaled_noise(n0) : n0;
        return on_grid{std::fabs(v) >= huge_component ? (v * huge_scale) * to_grid : v * to_grid,
                       {w, 1.0 / w}};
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
        column_.values_literal(x.x, x.w, column, s.max_log, out);
        row_.values_literal(y.x, y.w, row, s.max_log, row_out);
    } else {
        column_.values(x.x, x.w, column, s.max_log, out);
        row_.values(y.x, y.w, row, s.max_log, row_out);
    }
    for (int k = 0; k < bits_; ++k) out[k] = finish_llr(out[k], s.negate);
}

}  // namespace corvane::tovask
