// The PSK decision: the plain search over every point of the constellation, and the narrowed
// search that gives the same decision from the few points around the symbol's angle.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "plugin/host_io/host_callback_table.h"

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
    std::int32_t decide(double i, double q) const;

private:
    complex_value point(std::int32_t k) const {
        return stored_ ? points_[static_cast<std::size_t>(k)] : psk_point(m_, k);
    }
    std::int32_t search_all(double i, double q) const;
    std::int32_t decide_by_signs(double i, double q) const;
    std::int32_t decide_by_octant_fold(double i, double q) const;
    std::int32_t search_window(std::int64_t sector, std::int64_t w, double i, double q) const;
    double window_gap(std::int64_t w) const;
    std::int64_t window_for(double rr) const;

    std::int32_t m_ = 0;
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
