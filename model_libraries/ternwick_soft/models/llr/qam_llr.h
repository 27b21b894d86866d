// Soft values of qamdem's square grid: L levels a_k = 2k - L + 1 per axis, point (c, r) labelled
// by its column's bits (the low n/2, least significant first) and its row's bits, each axis's
// level number taken as it is or as its Gray code. Every bit belongs to one axis and every
// point is equally likely, so the other axis's sums cancel and the value of a bit of the
// column is exact on the in-phase coordinate x alone:
//   exact:    ln sum_{bit = 1} e^{-(x - a_k)^2 / N0} - ln sum_{bit = 0} e^{-(x - a_k)^2 / N0}
//   max-log:  (min_{bit = 0} (x - a_k)^2 - min_{bit = 1} (x - a_k)^2) / N0
// in grid units (for UNIT 1 the symbol is scaled up to the grid and N0 with it). Each term is
// taken relative to a level d, as (x - a_k)^2 - (x - a_d)^2 = (a_d - a_k)(2x - a_k - a_d),
// which keeps its digits however far out x lies. The exact sums are taken about the nearest
// level; a side whose sum is no longer a normal number is summed again about its own nearest
// level. The max-log value is taken on the level the hard twin decides: its side's value never
// below 0, so that its sign bit is the twin's bit, -0 for 0. The twin decides in two
// dimensions; where its level lies outside x's own by more than its rounding explains (the
// other component so large that its distances no longer tell the levels apart, or the symbol
// beyond its distance limit) the axis takes its own nearest level.
//
// The plain computation visits every level; the fast one takes the other side's nearest level
// from the two next to the decided one and leaves out the terms whose exponential is +0,
// which changes no bit: a differential test holds the two together.
#pragma once

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "models/decisions/qam_decision.h"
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
    // The twin's level for x, unless x lies outside its region by more than 2^-40 (L + |x|);
    // then the nearest level. The twin's distances d err by an ulp or so, which moves its
    // decision by up to an ulp of d^2 in x: within the margin while |I| and |Q| are within
    // 16 sqrt(L) - L.
    int kept_or_nearest(double x, int decided) const;

    // The values, without SIGN, of the coordinate x with noise n0 (grid units; factor 1 / n0
    // for over_noise), the decided level given, into out[0 .. bits).
    struct noise {
        double n0, factor;
        double over(double t) const { return over_noise(t, factor, 1.0, n0); }
    };
    void values(double x, const noise& w, int decided, bool max_log, double* out) const {
        if (max_log)
            max_log_values(x, w, decided, false, out);
        else
            exact_values(x, w, decided, out);
    }
    void values_literal(double x, const noise& w, int decided, bool max_log, double* out) const;
    // Bits > 0: that many bits (known to the loop, which unrolls); 0: the axis's own count.
    // Each value is finished (clamped, negated for SIGN -1) as it is made: a separate pass
    // would load values just stored, which stalls.
    template <int Bits = 0>
    void max_log_values(double x, const noise& w, int decided, bool negate, double* out) const {
        const int bits = Bits > 0 ? Bits : bits_;
        for (int j = 0; j < bits; ++j) {
            const double v =
                not_below_zero(w.over(excess(x, other_nearest(x, decided, j), decided)));
            out[j] = finish_llr(v * side_sign_[at(j, decided)], negate);
        }
    }

private:
    double level(int k) const { return static_cast<double>(2 * k - levels_ + 1); }
    int bit_of(int k, int j) const { return static_cast<int>((labels_[k] >> j) & 1u); }
    // (x - a_k)^2 - (x - a_ref)^2 in the form that keeps its digits.
    double excess(double x, int k, int ref) const {
        return (level(ref) - level(k)) * (2.0 * x - (level(k) + level(ref)));
    }
    void exact_values(double x, const noise& w, int decided, double* out) const;
    // The nearest level of x among those whose bit j differs from level k's: the plain scan
    // of them all, and the choice between the two next to k.
    int other_nearest_literal(double x, int k, int j) const;
    int other_nearest(double x, int k, int j) const {
        const int lo = below_[at(j, k)], hi = above_[at(j, k)];
        // Counted, not branched on: the symbol decides it.
        return lo + (hi - lo) * static_cast<int>(2.0 * x > level(lo) + level(hi));
    }

    int levels_ = 0;
    int bits_ = 0;
    static constexpr int most_axis_bits = 6;
    // Tables by bit j and level k.
    static constexpr std::size_t at(int j, int k) {
        return static_cast<std::size_t>(j * most_levels + k);
    }
    std::array<std::uint32_t, most_levels> labels_{};
    // [j * levels + k]: the nearest level below k whose bit j differs, and above; where one
    // side has none, the other side's (so that the choice needs no test for it).
    std::array<std::int8_t, most_axis_bits * most_levels> below_{}, above_{};
    // [j * levels + k]: 1 where bit j of level k is 1, else -1: the sign of a value on its
    // side, taken by a product rather than a branch on the symbol's bits.
    std::array<double, most_axis_bits * most_levels> side_sign_{};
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
    // clamped. Max-log values of a symbol the twin decides without a search (clear of every
    // midpoint) inline; everything else out of line.
    void values(double i, double q, const llr_settings& s, double* out) const {
        // The clear decision fails NaN and infinite components.
        if (s.max_log && !std::isnan(s.n0)) {
            const double x = s.unit_energy ? i * unit_scale_ : i;
            const double y = s.unit_energy ? q * unit_scale_ : q;
            qam_decision d;
            if (qam_clear_decision(levels_, levels_, levels_, levels_, x, y, d)) {
                const double n0 = s.unit_energy ? s.n0 * energy_ : s.n0;
                const axis_llr::noise w{n0, 1.0 / n0};
                max_log_values(x, y, w, d, s.negate, out);
                return;
            }
        }
        compute(i, q, s, out, false);
    }
    void values_literal(double i, double q, const llr_settings& s, double* out) const {
        compute(i, q, s, out, true);
    }

private:
    void compute(double i, double q, const llr_settings& s, double* out, bool literal) const;
    // Square orders with their bit counts known to the loops, the others counted.
    void max_log_values(double x, double y, const axis_llr::noise& w, const qam_decision& d,
                        bool negate, double* out) const {
        switch (column_.bits() == row_.bits() ? column_.bits() : 0) {
            case 1:
                return both<1>(x, y, w, d, negate, out);
            case 2:
                return both<2>(x, y, w, d, negate, out);
            case 3:
                return both<3>(x, y, w, d, negate, out);
            case 4:
                return both<4>(x, y, w, d, negate, out);
            default:
                return both<0>(x, y, w, d, negate, out);
        }
    }
    template <int Bits>
    void both(double x, double y, const axis_llr::noise& w, const qam_decision& d, bool negate,
              double* out) const {
        column_.max_log_values<Bits>(x, w, d.column, negate, out);
        row_.max_log_values<Bits>(y, w, d.row, negate, out + column_.bits());
    }

    int bits_ = 0;
    int levels_ = 0;
    double energy_ = 0.0;
    double unit_scale_ = 1.0;  // sqrt(energy): a unit-energy symbol in grid units
    axis_llr column_, row_;
};

}  // namespace corvane::tovask
