/*
 * Prepares the tables for points on a circle and turns a symbol into one log-likelihood ratio per
 * label bit. configure must run first, since the value methods read the points, labels and
 * neighbour tables it fills. exact_values takes the shortcuts and leaves SIGN and clamping to its
 * caller; values_plain scans every point and applies both itself, and values_literal puts a NaN
 * screen in front of it.
 */
#include "models/llr/circle_llr.h"

namespace corvane::tovask {

void circle_llr::configure(const std::vector<complex_value>& points,
                           const std::vector<std::uint32_t>& labels, int bits) {
    // The arrays have a fixed size, so the caller keeps to most_points points and most_bits bits,
    // with one label per point.
    size_ = static_cast<int>(points.size());
    bits_ = bits;
    for (int i = 0; i < size_; ++i) {
        re_[i] = points[i].re;
        im_[i] = points[i].im;
        labels_[i] = labels[i];
    }
    spacing_ = INFINITY;
    for (int i = 0; i < size_; ++i) {
        const int j = (i + 1) % size_;
        spacing_ = std::min(spacing_, std::hypot(re_[j] - re_[i], im_[j] - im_[i]));
    }
    // Needs the finished spacing_: eight even points lie about 0.765 apart, which gives a reach of
    // about 68.6.
    twin_reach_ = twin_reach();
    for (int k = 0; k < bits_; ++k)
        for (int i = 0; i < size_; ++i) {
            // Walk either way round the circle to the first point whose bit k differs.
            int down = i, up = i;
            // down and up equal to i mean "not found yet". With the Gray labels 0,1,3,2,6,7,5,4,
            // point 0 and bit 0 end at down 6 and up 1. A bit that all labels share leaves both at
            // i.
            for (int step = 1; step < size_; ++step) {
                if (down == i && bit_of((i - step + size_) % size_, k) != bit_of(i, k))
                    down = (i - step + size_) % size_;
                if (up == i && bit_of((i + step) % size_, k) != bit_of(i, k))
                    up = (i + step) % size_;
            }
            below_[k][i] = static_cast<std::uint8_t>(down);
            above_[k][i] = static_cast<std::uint8_t>(up);
            side_sign_[k][i] = bit_of(i, k) ? 1.0 : -1.0;
        }
}

namespace {

using projections = std::array<double, circle_llr::most_points>;

// The projections of every point, and the first of the largest.
template <class Projection>
int project(const Projection& projection, int size, projections& p) {
    p[0] = projection(0);
    int top = 0;
    for (int i = 1; i < size; ++i) {
        p[i] = projection(i);
        if (p[i] > p[top]) top = i;
    }
    return top;
}

}  // namespace

void circle_llr::exact_values(double a, double b, double factor, double n0, double* out) const {
    projections p;
    const int top = project([&](int i) { return projection(a, b, i); }, size_, p);
    const double own = p[top];
    // Terms with 2 d / N0 below -skip_exponent are +0.
    const double skip = -(skip_exponent * 0.5) * n0;
    double sums[most_bits][2] = {};
    for (int i = 0; i < size_; ++i) {
        const double d = p[i] - own;
        if (d < skip) continue;
        const double e = std::exp(over_noise(d, factor, 2.0, n0));
        for (int k = 0; k < bits_; ++k) sums[k][bit_of(i, k)] += e;
    }
    for (int k = 0; k < bits_; ++k) {
        const int mine = bit_of(top, k);
        // Projections fall off either way from the top point, so the other side's largest is at
        // one of its two tabled neighbours.
        const double largest = std::max(p[below_[k][top]], p[above_[k][top]]);
        const auto gap = [&] { return over_noise(own - largest, factor, 2.0, n0); };
        // Measured from the other side's own largest, the leading term is e^0 = 1, so this sum
        // cannot vanish as the one about the top point can.
        const auto sum_again = [&] {
            double sum = 0.0;
            for (int i = 0; i < size_; ++i) {
                const double d = p[i] - largest;
                if (bit_of(i, k) != mine && !(d < skip))
                    sum += std::exp(over_noise(d, factor, 2.0, n0));
            }
            return sum;
        };
        out[k] = llr_of_sides(side_sign_[k][top], sums[k][mine], sums[k][1 - mine], gap, sum_again);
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
    double n0 = s.n0, factor = s.two_over_n0;
    // Symbol and N0 shrink together, which leaves 2 p / N0 as it was; factor has to be recomputed
    // from the new n0.
    if (std::max(std::fabs(a), std::fabs(b)) >= huge_component) {
        a *= huge_scale;
        b *= huge_scale;
        n0 = scaled_noise(n0);
        factor = 2.0 / n0;
    }
    projections p;
    const int top = project([&](int i) { return projection(a, b, i); }, size_, p);
    // Max-log on the twin's point, unless the top one is ahead of it by more than the margin;
    // the exact sums about the top one.
    if (!s.max_log || p[top] - p[decided] > keep_margin(std::max(std::fabs(a), std::fabs(b))))
        decided = top;
    const double own = p[decided];
    for (int k = 0; k < bits_; ++k) {
        const int mine = bit_of(decided, k);
        // Found by a full scan, not from below_ and above_, so the result does not depend on those
        // tables.
        double largest = -INFINITY;
        for (int i = 0; i < size_; ++i)
            if (bit_of(i, k) != mine) largest = std::max(largest, p[i]);
        if (s.max_log) {
            // The decided point may trail by up to the margin, hence the floor at 0; -v then still
            // carries the bit as -0. For symbol (1, 0), N0 0.5 and the nearest other point at 45
            // degrees, v is 2 * 0.293 / 0.5, about 1.17.
            const double v = not_below_zero(over_noise(own - largest, factor, 2.0, n0));
            out[k] = finish_llr(mine ? v : -v, s.negate);
            continue;
        }
        // Here decided is the top point, so no exponent is above 0 and its own side sums to at
        // least 1.
        double sums[2] = {0.0, 0.0};
        for (int i = 0; i < size_; ++i)
            sums[bit_of(i, k)] += std::exp(over_noise(p[i] - own, factor, 2.0, n0));
        const auto gap = [&] { return over_noise(own - largest, factor, 2.0, n0); };
        const auto sum_again = [&] {
            double sum = 0.0;
            for (int i = 0; i < size_; ++i)
                if (bit_of(i, k) != mine)
                    sum += std::exp(over_noise(p[i] - largest, factor, 2.0, n0));
            return sum;
        };
        out[k] = finish_llr(
            llr_of_sides(mine ? 1.0 : -1.0, sums[mine], sums[1 - mine], gap, sum_again), s.negate);
    }
}

}  // namespace corvane::tovask
