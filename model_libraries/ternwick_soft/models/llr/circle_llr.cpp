#include "models/llr/circle_llr.h"

namespace corvane::tovask {

void circle_llr::configure(const std::vector<complex_value>& points,
                           const std::vector<std::uint32_t>& labels, int bits) {
    size_ = static_cast<int>(points.size());
    bits_ = bits;
    re_.resize(points.size());
    im_.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        re_[i] = points[i].re;
        im_[i] = points[i].im;
    }
    labels_ = labels;
    spacing_ = INFINITY;
    for (int i = 0; i < size_; ++i) {
        const int j = (i + 1) % size_;
        spacing_ = std::min(spacing_, std::hypot(re_[j] - re_[i], im_[j] - im_[i]));
    }
    below_.assign(static_cast<std::size_t>(bits_ * size_), 0);
    above_.assign(static_cast<std::size_t>(bits_ * size_), 0);
    for (int k = 0; k < bits_; ++k)
        for (int i = 0; i < size_; ++i) {
            // Walk either way round the circle to the first point whose bit k differs.
            int down = i, up = i;
            for (int step = 1; step < size_; ++step) {
                if (down == i && bit_of((i - step + size_) % size_, k) != bit_of(i, k))
                    down = (i - step + size_) % size_;
                if (up == i && bit_of((i + step) % size_, k) != bit_of(i, k))
                    up = (i + step) % size_;
            }
            below_[static_cast<std::size_t>(k * size_ + i)] = static_cast<std::uint8_t>(down);
            above_[static_cast<std::size_t>(k * size_ + i)] = static_cast<std::uint8_t>(up);
        }
}

namespace {

// The first of the largest projections.
int first_largest(const std::array<double, circle_llr::most_points>& p, int size) {
    int top = 0;
    for (int i = 1; i < size; ++i)
        if (p[i] > p[top]) top = i;
    return top;
}

}  // namespace

void circle_llr::exact_values(double a, double b, double n0, double* out) const {
    std::array<double, most_points> p{};
    for (int i = 0; i < size_; ++i) p[i] = projection(a, b, i);
    const int top = first_largest(p, size_);
    const double own = p[top];
    // Terms with 2 d / N0 below -skip_exponent are +0.
    const double skip = -(skip_exponent * 0.5) * n0;
    double sums[most_bits][2] = {};
    for (int i = 0; i < size_; ++i) {
        const double d = p[i] - own;
        if (d < skip) continue;
        const double e = std::exp((2.0 * d) / n0);
        for (int k = 0; k < bits_; ++k) sums[k][bit_of(i, k)] += e;
    }
    for (int k = 0; k < bits_; ++k) {
        const int mine = bit_of(top, k);
        const double largest = std::max(p[below_[k * size_ + top]], p[above_[k * size_ + top]]);
        const auto gap = [&] { return (2.0 * (own - largest)) / n0; };
        const auto sum_again = [&] {
            double sum = 0.0;
            for (int i = 0; i < size_; ++i) {
                const double d = p[i] - largest;
                if (bit_of(i, k) != mine && !(d < skip)) sum += std::exp((2.0 * d) / n0);
            }
            return sum;
        };
        out[k] = llr_of_sides(mine == 1, sums[k][mine], sums[k][1 - mine], gap, sum_again);
    }
}

void circle_llr::values_literal(double a, double b, const llr_settings& s, int decided,
                                double* out) const {
    if (!std::isfinite(a) || !std::isfinite(b) || std::isnan(s.n0)) {
        std::fill(out, out + bits_, not_a_number);
        return;
    }
    values_plain(a, b, s, decided, out);
}

void circle_llr::values_plain(double a, double b, const llr_settings& s, int decided,
                              double* out) const {
    double n0 = s.n0;
    if (std::max(std::fabs(a), std::fabs(b)) >= huge_component) {
        a *= huge_scale;
        b *= huge_scale;
        n0 = scaled_noise(n0);
    }
    std::array<double, most_points> p{};
    for (int i = 0; i < size_; ++i) p[i] = projection(a, b, i);
    const int top = first_largest(p, size_);
    // Max-log on the twin's point, unless the top one is ahead of it by more than the margin;
    // the exact sums about the top one.
    if (!s.max_log || p[top] - p[decided] > keep_margin(std::max(std::fabs(a), std::fabs(b))))
        decided = top;
    const double own = p[decided];
    for (int k = 0; k < bits_; ++k) {
        const int mine = bit_of(decided, k);
        double largest = -INFINITY;
        for (int i = 0; i < size_; ++i)
            if (bit_of(i, k) != mine) largest = std::max(largest, p[i]);
        if (s.max_log) {
            const double v = not_below_zero((2.0 * (own - largest)) / n0);
            out[k] = finish_llr(mine ? v : -v, s.negate);
            continue;
        }
        double sums[2] = {0.0, 0.0};
        for (int i = 0; i < size_; ++i) sums[bit_of(i, k)] += std::exp((2.0 * (p[i] - own)) / n0);
        const auto gap = [&] { return (2.0 * (own - largest)) / n0; };
        const auto sum_again = [&] {
            double sum = 0.0;
            for (int i = 0; i < size_; ++i)
                if (bit_of(i, k) != mine) sum += std::exp((2.0 * (p[i] - largest)) / n0);
            return sum;
        };
        out[k] = finish_llr(llr_of_sides(mine == 1, sums[mine], sums[1 - mine], gap, sum_again),
                            s.negate);
    }
}

}  // namespace corvane::tovask
