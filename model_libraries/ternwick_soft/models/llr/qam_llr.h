// Soft values of qamdem's square grid: L levels a_k = 2k - L + 1 per axis, point (c, r) labelled
// by its column's bits (the low n/2, least significant first) and its row's bits, each axis's
// level number taken as it is or as its Gray code. Every bit belongs to one axis and every
// point is equally likely, so the other axis's sums cancel and the value of a bit of the
// column is exact on the in-phase coordinate x alone:
//   exact:    ln sum_{bit = 1} e^{-(x - a_k)^2 / N0} - ln sum_{bit = 0} e^{-(x - a_k)^2 / N0}
//   max-log:  (min_{bit = 0} (x - a_k)^2 - min_{bit = 1} (x - a_k)^2) / N0
// in grid units (for UNIT 1 the symbol is scaled up to the grid and N0 with it). Each term is
// taken relative to the level the hard twin decides, as (x - a_k)^2 - (x - a_d)^2 =
// (a_d - a_k)(2x - a_k - a_d), which keeps its digits however far out x lies. The exact sums
// are taken about the nearest level a_d; a side whose sum is no longer a normal number is
// summed again about its own nearest level. The max-log value is taken on the level the hard
// twin decides: its side's value never below 0, so that its sign bit is the twin's bit, -0 for
// 0. The twin decides in two dimensions; where its level lies outside x's own by more than its
// rounding explains (the other component so large that its distances no longer tell the levels
// apart, or the symbol beyond its distance limit) the axis takes its own nearest level.
//
// The plain computation visits every level; the fast one takes the other side's nearest level
// from the two next to the decided one and leaves out the terms whose exponential is +0,
// which changes no bit: a differential test holds the two together.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "models/llr/llr_common.h"

namespace corvane::tovask {

// The bits one axis carries.
class axis_llr {
public:
    static constexpr int most_levels = 64;

    // levels L (a power of two), Gray or plain level numbers, the number of low bits of the
    // level number this axis gives.
    void configure(int levels, bool gray, int bits);
    int bits() const { return bits_; }

    // The nearest level of x, ties to the lower: the decision where the twin gives none.
    int nearest_level(double x) const;
    // The twin's level for x, unless x lies outside its region by more than 2^-40 (L + |x|),
    // about 4000 times the rounding of the twin's distances when the other component is no
    // larger than about 100 sqrt(L); then the nearest level.
    int kept_or_nearest(double x, int decided) const;

    // Unsigned, unclamped values of the coordinate x and noise n0 (grid units), the decided
    // level given, into out[0 .. bits).
    void values(double x, double n0, int decided, bool max_log, double* out) const;
    void values_literal(double x, double n0, int decided, bool max_log, double* out) const;

private:
    double level(int k) const { return static_cast<double>(2 * k - levels_ + 1); }
    int bit_of(int k, int j) const { return static_cast<int>((labels_[k] >> j) & 1u); }
    // (x - a_k)^2 - (x - a_ref)^2 in the form that keeps its digits.
    double excess(double x, int k, int ref) const {
        return (level(ref) - level(k)) * (2.0 * x - (level(k) + level(ref)));
    }
    // The nearest level of x among those whose bit j differs from level k's: the plain scan
    // of them all, and the choice between the two next to k.
    int other_nearest_literal(double x, int k, int j) const;
    int other_nearest(double x, int k, int j) const {
        const int lo = below_[j * levels_ + k], hi = above_[j * levels_ + k];
        if (lo < 0) return hi;
        if (hi < 0) return lo;
        return 2.0 * x > level(lo) + level(hi) ? hi : lo;
    }

    int levels_ = 0;
    int bits_ = 0;
    std::vector<std::uint32_t> labels_;
    // [j * levels + k]: the nearest level below k whose bit j differs, and above; -1 for none.
    std::vector<std::int8_t> below_, above_;
};

// Both axes, the twin's decision and the rules of the symbols the formula cannot take as they
// are (not finite, far out).
class qam_llr {
public:
    static constexpr int most_bits = 12;
    // Within this on both axes (grid units) the twin's distances stay below its 1e30 and the
    // twin decides; beyond, each axis takes its own nearest level (the twin would decide
    // column 0, row 0).
    static constexpr double decided_limit = 0x1p90;

    // The order m (2 to 4096) as qamdem sizes its grid: bits n = ceil(log2 m), L levels, the
    // smallest power of two with L^2 >= m.
    void configure(std::int32_t m, bool gray);
    int bits() const { return bits_; }
    int levels() const { return levels_; }
    // The grid's average energy, 2 (L^2 - 1) / 3.
    double energy() const { return energy_; }

    // The values of (I, Q) into out[0 .. bits): column bits, then row bits; SIGN applied and
    // clamped.
    void values(double i, double q, const llr_settings& s, double* out) const {
        compute(i, q, s, out, false);
    }
    void values_literal(double i, double q, const llr_settings& s, double* out) const {
        compute(i, q, s, out, true);
    }

private:
    void compute(double i, double q, const llr_settings& s, double* out, bool literal) const;

    int bits_ = 0;
    int levels_ = 0;
    double energy_ = 0.0;
    double unit_scale_ = 1.0;  // sqrt(energy): a unit-energy symbol in grid units
    axis_llr column_, row_;
};

}  // namespace corvane::tovask
