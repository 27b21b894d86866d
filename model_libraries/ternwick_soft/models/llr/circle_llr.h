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
#include "plugin/host_io/host_callback_table.h"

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
        if (!std::isfinite(a) || !std::isfinite(b) || std::isnan(s.n0)) {
            std::fill(out, out + bits_, not_a_number);
            return;
        }
        const double largest = std::max(std::fabs(a), std::fabs(b));
        const bool ordinary = largest >= 1.0 / ordinary_limit && largest < ordinary_limit;
        const int decided = s.max_log && largest < ordinary_limit ? decide(a, b) : 0;
        if (!ordinary || (s.max_log && !twin_kept_nearby(a, b, decided, largest))) {
            values_plain(a, b, s, decided, out);
            return;
        }
        if (s.max_log)
            max_log_values(a, b, decided, s.n0, out);
        else
            exact_values(a, b, s.n0, out);
        for (int k = 0; k < bits_; ++k) out[k] = finish_llr(out[k], s.negate);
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
    // squared distances err by about 3e-16 |y|^2, within this up to |y| of about 340 times the
    // spacing of neighbouring points. What it leaves in a max-log value (clamped to 0 on the
    // decided side) is below 1e-12 of (1 + |y|) times the value's gradient.
    double keep_margin(double largest) const { return 0x1p-42 * (1.0 + largest) * spacing_; }
    // Projections fall off either way from the largest, so the twin's point is within the
    // margin of it when it is within the margin of both its neighbours.
    bool twin_kept_nearby(double a, double b, int decided, double largest) const {
        const double next =
            std::max(projection(a, b, before(decided)), projection(a, b, after(decided)));
        return !(next - projection(a, b, decided) > keep_margin(largest));
    }
    // The other side's largest projection for bit k, from its two points next to point i.
    double other_largest(double a, double b, int i, int k) const {
        const int at = k * size_ + i;
        return std::max(projection(a, b, below_[at]), projection(a, b, above_[at]));
    }

    void max_log_values(double a, double b, int decided, double n0, double* out) const {
        const double own = projection(a, b, decided);
        for (int k = 0; k < bits_; ++k) {
            const double v = not_below_zero((2.0 * (own - other_largest(a, b, decided, k))) / n0);
            out[k] = bit_of(decided, k) ? v : -v;
        }
    }

    void exact_values(double a, double b, double n0, double* out) const;
    // Every point visited, for a finite symbol and N0; SIGN applied and clamped.
    void values_plain(double a, double b, const llr_settings& s, int decided, double* out) const;

    int size_ = 0;
    int bits_ = 0;
    double spacing_ = 0.0;  // the distance of neighbouring points
    std::vector<double> re_, im_;
    std::vector<std::uint32_t> labels_;
    // [k * size + i]: the nearest point of the other side for bit k clockwise from point i,
    // and counterclockwise.
    std::vector<std::uint8_t> below_, above_;
};

}  // namespace corvane::tovask
