// The PSK decision: the plain search over every point of the constellation, and the narrowed
// search that gives the same decision from the few points around the symbol's angle.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "host_io/host_callback_table.h"

namespace corvane::tovask {

// Point i of the m-point constellation: (1, 0) and (-1, 0) for m = 2, otherwise the unit
// vector at ((i + 0.5) * (pi * 2)) / m.
complex_value psk_point(std::int32_t m, std::int32_t i);

// The one distance every decision compares.
inline double psk_distance(const complex_value& p, double i, double q) {
    return std::sqrt(std::pow(p.re - i, 2.0) + std::pow(p.im - q, 2.0));
}

// Every point in index order; a point replaces the decision only when the minimum so far is
// strictly greater than its distance, so ties keep the lower index and a NaN distance never
// wins (a NaN first distance leaves 0). No points decide 0.
template <class PointAt>
std::int32_t psk_search_all(const PointAt& point_at, std::int32_t m, double i, double q) {
    std::int32_t index = 0;
    double minimum = 0.0;
    for (std::int32_t k = 0; k < m; ++k) {
        const double d = psk_distance(point_at(k), i, q);
        if (k == 0) {
            minimum = d;
        } else if (minimum > d) {
            minimum = d;
            index = k;
        }
    }
    return index;
}

// The plain detector: build all points, search them all.
std::vector<complex_value> psk_literal_constellation(std::int32_t m);
std::int32_t psk_literal_decision(const std::vector<complex_value>& constellation, double i,
                                  double q);

// The same decisions as the plain detector for the constellation it was configured with, but
// searching only the few points around the symbol's angle wherever rounding cannot let any
// other point tie or win, and everything otherwise.
class psk_decider {
public:
    // Points kept in memory; larger constellations compute the points they look at.
    static constexpr std::int32_t stored_limit = 4096;
    // Largest constellation searched exhaustively where the angle cannot narrow the search.
    static constexpr std::int32_t exhaustive_limit = 131072;
    // Above exhaustive_limit such symbols are decided among this many points either side of
    // the angle's sector.
    static constexpr std::int64_t widest_window = 2048;

    // Allocates; done whenever the size changes, never per symbol. Sizes below 1 (NaN and
    // out-of-range values arrive as -2147483648) give no points.
    void configure(std::int32_t m);
    std::int32_t size() const { return m_; }

    // The decision path is chosen when the size is configured; the quick decisions are inline
    // and hand anything near a boundary to the searches, out of line.
    std::int32_t decide(double i, double q) const {
        std::int32_t d;
        switch (path_) {
            case path::two:
                d = decide_two(i, q);
                break;
            case path::four:
                d = decide_four(i, q);
                break;
            case path::eight:
                d = decide_eight(i, q);
                break;
            case path::octant_fold:
                d = decide_by_octant_fold(i, q);
                break;
            default:
                return decide_by_search(i, q);
        }
        return d >= 0 ? d : decide_by_search(i, q);
    }

private:
    enum class path : std::uint8_t { none, two, four, eight, octant_fold, search };

    complex_value point(std::int32_t k) const {
        return stored_ ? points_[static_cast<std::size_t>(k)] : psk_point(m_, k);
    }
    [[gnu::noinline]] std::int32_t decide_by_search(double i, double q) const;
    std::int32_t search_all(double i, double q) const;
    std::int32_t search_window(std::int64_t sector, std::int64_t w, double i, double q) const;
    double window_gap(std::int64_t w) const;
    std::int64_t window_for(double rr) const;

    // Why signs decide 2, 4 and 8 points. A symbol at distance b from the nearest decision
    // boundary (an axis, or for 8 points a diagonal) is nearer to its own point than to any
    // other by at least 0.76 b in exact squared distance. The computed squared distances err
    // by less than 1e-15 s^2 each, s = 1 + |i| + |q| (the points' own rounding included), so
    // from b >= sign_margin s^2 on, 38 times that, the own point has the strictly smallest
    // computed distance and the full search picks it, whatever its order. Closer symbols, NaN,
    // infinite and huge ones (s^2 overflows) answer -1, for the full search.
    static constexpr double sign_margin = 1e-13;
    static double sign_margin_of(double ai, double aq) {
        const double s = (1.0 + ai) + aq;
        return sign_margin * (s * s);
    }
    static std::int32_t decide_two(double i, double q) {
        const double ai = std::fabs(i);
        return ai > sign_margin_of(ai, std::fabs(q)) ? static_cast<std::int32_t>(i < 0.0) : -1;
    }
    // Quadrant 0 to 3 counterclockwise from (+, +).
    static std::int32_t quadrant_of(double i, double q) {
        const bool below = q < 0.0;
        return 2 * static_cast<std::int32_t>(below) + static_cast<std::int32_t>((i < 0.0) != below);
    }
    static std::int32_t decide_four(double i, double q) {
        const double ai = std::fabs(i), aq = std::fabs(q);
        const double margin = sign_margin_of(ai, aq);
        return ai > margin && aq > margin ? quadrant_of(i, q) : -1;
    }
    static std::int32_t decide_eight(double i, double q) {
        const double ai = std::fabs(i), aq = std::fabs(q);
        const double margin = sign_margin_of(ai, aq);
        if (!(ai > margin && aq > margin && std::fabs(ai - aq) > margin)) return -1;
        const std::int32_t quadrant = quadrant_of(i, q);
        // Counterclockwise within the quadrant: in odd quadrants the steeper half comes first.
        // |i| and |q| differ here, so one compare serves both without a branch.
        const bool second = (aq > ai) != ((quadrant & 1) != 0);
        return 2 * quadrant + static_cast<std::int32_t>(second);
    }

    // x with its low bits flipped when flip holds: the mirror image of sector x among n.
    static std::int32_t reflect(bool flip, std::int32_t n, std::int32_t x) {
        return x ^ ((n - 1) & -static_cast<std::int32_t>(flip));
    }
    // Folds the symbol into the first octant (|i|, |q| ordered), finds its sector there by
    // bisecting the boundary tangents and mirrors it back. A symbol clear of every boundary by
    // the guard has its own point as the strictly nearest computed distance, so the full
    // search picks it too; anything else (near a boundary or an axis, NaN, |z|^2 overflowing)
    // answers -1.
    std::int32_t decide_by_octant_fold(double i, double q) const {
        const double ai = std::fabs(i), aq = std::fabs(q);
        const bool steep = aq > ai;
        const double a = std::max(ai, aq), b = std::min(ai, aq);
        const std::int32_t octant = m_ / 8;
        const double* tangent = tangent_.data();
        std::int32_t j = 0;
        for (std::int32_t s = octant / 2; s > 0; s /= 2) j += b > a * tangent[j + s] ? s : 0;
        const double margin = std::min(b - a * tangent[j], a * tangent[j + 1] - b);
        // A clear margin also means i and q are neither 0 nor NaN, so their sign bits are
        // their signs.
        if (!(margin > fold_guard_ * (1.0 + (i * i + q * q)))) return -1;
        const std::int32_t sector = reflect(steep, 2 * octant, j);
        return reflect(std::signbit(q), m_, reflect(std::signbit(i), m_ / 2, sector));
    }

    std::int32_t m_ = 0;
    path path_ = path::none;
    bool stored_ = false;
    std::vector<complex_value> points_;
    double index_scale_ = 0.0;  // m / (2 pi): angle to sector number
    double half_step_ = 0.0;    // pi / m
    bool rough_angle_ = false;  // the sector from a polynomial angle rather than atan2
    double angle_slack_ = 0.0;  // how far the sector's angle may be off
    std::int64_t base_window_ = 0;
    double rr_low_ = 1.0, rr_high_ = 0.0;  // |z|^2 range the base window covers
    // Sizes 16, 32, .. stored_limit: the boundaries inside the first octant, tan(j 2pi/m) for
    // j = 0 .. m/8 (empty otherwise), and the clearance a symbol needs from them.
    std::vector<double> tangent_;
    double fold_guard_ = 0.0;
};

}  // namespace corvane::tovask
