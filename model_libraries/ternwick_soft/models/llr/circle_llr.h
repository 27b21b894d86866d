// Soft values of a constellation on the unit circle (M-PSK, EDGE's 8-PSK). For points s_i on
// the unit circle, -|y - s_i|^2 / N0 is 2 p_i / N0 up to a term every point shares, p_i the
// projection of the symbol (a, b) on s_i, so the value of bit k is
//   exact:    ln sum_{bit k of label i = 1} e^{2 p_i / N0} - ln sum_{bit k = 0} e^{2 p_i / N0}
//   max-log:  (2 / N0) (max_{bit k = 1} p_i - max_{bit k = 0} p_i)
// The exact sums are of e^{2 (p_i - p_top) / N0}, p_top the first largest projection, so none
// overflows; a side whose sum is no longer a normal number is summed again about its own largest
// term, and its logarithm is then the difference of the two largest projections plus the
// logarithm of the new sum. The max-log value is taken on the hard twin's point: its side's
// value never below 0, so that its sign bit is the twin's bit, -0 for 0 (a symbol on a
// boundary). Where another point's projection exceeds the twin's by more than the twin's own
// rounding explains (keep_margin: far-out symbols whose distances the twin can no longer tell
// apart), the first largest projection takes the twin's place.
//
// The plain computation visits every point; the fast one (values) takes the other side's
// largest projection from the two points of that side next to the top one and leaves out the
// terms whose exponential is +0, which changes no bit: a differential test holds the two
// together.
#pragma once

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "models/llr/llr_common.h"
#include "host_io/host_callback_table.h"

namespace corvane::tovask {

class circle_llr {
public:
    static constexpr int most_points = 128;
    static constexpr int most_bits = 7;
    // From here on (and below its inverse) a symbol is taken as the plain computation takes
    // it: beyond, the twin's squared distances overflow (it is not asked); below, projections
    // lose digits to subnormal rounding and the shortcuts would not see the same largest ones.
    static constexpr double ordinary_limit = 0x1p500;

    // Points counterclockwise (index order), the label of each, and the bits per symbol.
    void configure(const std::vector<complex_value>& points,
                   const std::vector<std::uint32_t>& labels, int bits);
    int bits() const { return bits_; }

    // The values of the symbol (a, b) into out[0 .. bits), SIGN applied and clamped. decide(a,
    // b) is the hard twin's point, asked only for max-log values.
    template <class Decide>
    void values(double a, double b, const llr_settings& s, const Decide& decide,
                double* out) const {
        // Both components below ordinary_limit and one at least its inverse: NaN and
        // infinities fail, and so does an N0 outside its range or so small that 2 / N0
        // overflows (the fast paths multiply by it).
        const double fa = std::fabs(a), fb = std::fabs(b);
        const bool ordinary = (fa < ordinary_limit) & (fb < ordinary_limit) &
                              ((fa >= 1.0 / ordinary_limit) | (fb >= 1.0 / ordinary_limit)) &
                              (s.two_over_n0 <= DBL_MAX);
        if (!ordinary) return values_unusual(a, b, s, decide, out);
        const double largest = std::max(fa, fb);
        const int decided = s.max_log ? decide(a, b) : 0;
        if (s.max_log && largest > twin_reach_ && !twin_kept_nearby(a, b, decided, largest)) {
            values_plain(a, b, s, decided, out);
            return;
        }
        if (!s.max_log) {
            exact_values(a, b, s.two_over_n0, s.n0, out);
            for (int k = 0; k < bits_; ++k) out[k] = finish_llr(out[k], s.negate);
            return;
        }
        // The bit count known to the loops, so that they unroll.
        switch (bits_) {
            case 1:
                return max_log_values<1>(a, b, decided, s, out);
            case 2:
                return max_log_values<2>(a, b, decided, s, out);
            case 3:
                return max_log_values<3>(a, b, decided, s, out);
            case 4:
                return max_log_values<4>(a, b, decided, s, out);
            case 5:
                return max_log_values<5>(a, b, decided, s, out);
            case 6:
                return max_log_values<6>(a, b, decided, s, out);
            default:
                return max_log_values<7>(a, b, decided, s, out);
        }
    }

    // NaN values for a NaN or infinite component or N0; the plain computation for huge, tiny
    // and zero symbols.
    template <class Decide>
    [[gnu::cold]] void values_unusual(double a, double b, const llr_settings& s,
                                      const Decide& decide, double* out) const {
        if (!std::isfinite(a) || !std::isfinite(b) || std::isnan(s.n0)) {
            std::fill(out, out + bits_, not_a_number);
            return;
        }
        const bool asks = s.max_log && std::max(std::fabs(a), std::fabs(b)) < ordinary_limit;
        values_plain(a, b, s, asks ? decide(a, b) : 0, out);
    }

    // The same values, every point visited and every exponential taken: the literal twin.
    // decided is the twin's point for (a, b).
    void values_literal(double a, double b, const llr_settings& s, int decided, double* out) const;

private:
    double projection(double a, double b, int i) const { return a * re_[i] + b * im_[i]; }
    int bit_of(int i, int k) const { return static_cast<int>((labels_[i] >> k) & 1u); }
    int before(int i) const { return i == 0 ? size_ - 1 : i - 1; }
    int after(int i) const { return i == size_ - 1 ? 0 : i + 1; }

    // How far the twin's point may fall behind the largest projection and still be taken: its
    // distances err by a few ulps of 1 + |y|, which moves its decision by up to 4 ulps of
    // (1 + |y|)^2 in projection, within this margin while 1 + |y| is below 256 times the
    // spacing of neighbouring points. What it leaves in a max-log value (clamped to 0 on the
    // decided side) is below 1e-12 of (1 + |y|) times the value's gradient.
    double keep_margin(double largest) const { return 0x1p-42 * (1.0 + largest) * spacing_; }
    // The twin's point stays within the margin while 1 + |y| is below 256 times the spacing;
    // for components below half that, its neighbours need not be looked at.
    double twin_reach() const { return (128.0 * spacing_ - 1.0) / std::sqrt(2.0); }
    // Projections fall off either way from the largest, so the twin's point is within the
    // margin of it when it is within the margin of both its neighbours.
    bool twin_kept_nearby(double a, double b, int decided, double largest) const {
        const double next =
            std::max(projection(a, b, before(decided)), projection(a, b, after(decided)));
        return !(next - projection(a, b, decided) > keep_margin(largest));
    }
    // The other side's largest projection for bit k, from its two points next to point i.
    double other_largest(double a, double b, int i, int k) const {
        return std::max(projection(a, b, below_[k][i]), projection(a, b, above_[k][i]));
    }

    // Projections times 2 / N0 (finite on this path); SIGN applied and clamped.
    template <int Bits>
    void max_log_values(double a, double b, int decided, const llr_settings& s, double* out) const {
        const double own = projection(a, b, decided);
        for (int k = 0; k < Bits; ++k) {
            const double v =
                not_below_zero((own - other_largest(a, b, decided, k)) * s.two_over_n0);
            out[k] = finish_llr(v * side_sign_[k][decided], s.negate);
        }
    }

    void exact_values(double a, double b, double factor, double n0, double* out) const;
    // Every point visited, for a finite symbol and N0; SIGN applied and clamped.
    void values_plain(double a, double b, const llr_settings& s, int decided, double* out) const;

    int size_ = 0;
    int bits_ = 0;
    double spacing_ = 0.0;     // the distance of neighbouring points
    double twin_reach_ = 0.0;  // twin_reach()
    std::array<double, most_points> re_{}, im_{};
    std::array<std::uint32_t, most_points> labels_{};
    // [k][i]: the nearest point of the other side for bit k clockwise from point i, and
    // counterclockwise.
    std::array<std::array<std::uint8_t, most_points>, most_bits> below_{}, above_{};
    // [k][i]: 1 where bit k of point i is 1, else -1: the sign of a value on its side, taken
    // by a product rather than a branch on the symbol's bits.
    std::array<std::array<double, most_points>, most_bits> side_sign_{};
};

}  // namespace corvane::tovask
