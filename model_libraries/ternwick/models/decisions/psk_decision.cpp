#include "models/decisions/psk_decision.h"

#include <algorithm>
#include <limits>
#include <new>

namespace corvane::tovask {

namespace {

constexpr double pi = 3.141592653589793;

// Why a narrow search is exact. With r = |z| and the symbol's angle within half a step of
// its sector's point, every point more than w points away from the sector is farther from z,
// in exact arithmetic, by at least 2 r gap(w) in squared distance. The computed distances
// carry relative errors of a few ulps, the points sit within ~2e-15 of their exact angles and
// the computed angle within a few ulps of the true one; all of that stays below
// 5e-14 (1 + r)^2. Asking for gap(w) >= gap_factor (1 + r)^2 / r, which makes that margin
// twenty times larger, leaves every point outside the window strictly farther after
// rounding, so it can neither win nor tie.
constexpr double gap_factor = 5e-13;
// Slack on the angles, far above the rounding of atan2, of the sector number and of the
// point angles.
constexpr double exact_angle_slack = 1e-12;
// The polynomial angle below errs by less than 1.9e-6 rad; it serves constellations whose
// half step is at least 1e-3 rad, where this slack costs nothing.
constexpr double rough_angle_slack = 1e-5;
constexpr double rough_angle_least_half_step = 1e-3;
// The base window is chosen to serve every |z| from 1/16 to 16 without further work.
constexpr double base_radius = 16.0;
constexpr std::int32_t sector_least_size = 12;
// Just above sqrt of the largest double, plus the 1 a point can bring.
constexpr double every_distance_infinite = 1.35e154;
double required_gap(double r) { return gap_factor * (1.0 + r) * (1.0 + r) / r; }

// atan2(q, i) to within 1.9e-6 rad for any finite (i, q) other than (0, 0): an odd polynomial
// for atan on [0, 1], folded out to the full circle.
double rough_angle(double i, double q) {
    const double ai = std::fabs(i), aq = std::fabs(q);
    const bool steep = aq > ai;
    const double t = steep ? ai / aq : aq / ai;
    const double s = t * t;
    double a = t * (0.9999744910525531 +
                    s * (-0.33256831574002205 +
                         s * (0.19323528796237507 +
                              s * (-0.11572943196279195 +
                                   s * (0.05195052295741791 + s * -0.011465806443022634)))));
    if (steep) a = pi * 0.5 - a;
    if (i < 0.0) a = pi - a;
    return q < 0.0 ? -a : a;
}

std::int64_t floor_to_int(double x) {
    const auto k = static_cast<std::int64_t>(x);
    return static_cast<double>(k) > x ? k - 1 : k;
}

}  // namespace

complex_value psk_point(std::int32_t m, std::int32_t i) {
    if (m == 2) return i == 0 ? complex_value{1.0, 0.0} : complex_value{-1.0, 0.0};
    const double a = ((i + 0.5) * (pi * 2.0)) / m;
    return {std::cos(a), std::sin(a)};
}

std::vector<complex_value> psk_literal_constellation(std::int32_t m) {
    std::vector<complex_value> points;
    for (std::int32_t i = 0; i < m; ++i) points.push_back(psk_point(m, i));
    return points;
}

std::int32_t psk_literal_decision(const std::vector<complex_value>& constellation, double i,
                                  double q) {
    const auto m = static_cast<std::int32_t>(constellation.size());
    return psk_search_all([&](std::int32_t k) { return constellation[k]; }, m, i, q);
}

void psk_decider::configure(std::int32_t m) {
    m_ = m > 0 ? m : 0;
    stored_ = false;
    points_.clear();
    base_window_ = -1;
    rr_low_ = 1.0;
    rr_high_ = 0.0;
    tangent_.clear();
    path_ = path::none;
    if (m_ == 0) return;
    if (m_ <= stored_limit) {
        try {
            points_ = psk_literal_constellation(m_);
            stored_ = true;
        } catch (const std::bad_alloc&) {
            points_.clear();  // the points are computed as they are looked at instead
        }
    }
    const std::int32_t octant = m_ / 8;
    if (stored_ && m_ >= 16 && m_ % 8 == 0 && (octant & (octant - 1)) == 0) {
        try {
            tangent_.assign(static_cast<std::size_t>(octant) + 1, 0.0);
            for (std::int32_t j = 1; j < octant; ++j)
                tangent_[static_cast<std::size_t>(j)] = std::tan(j * (pi * 2.0) / m_);
            tangent_[static_cast<std::size_t>(octant)] = 1.0;
        } catch (const std::bad_alloc&) {
            tangent_.clear();  // the window search decides alone
        }
        // Two neighbours' squared distances differ by 4 sin(pi/m) times the symbol's distance
        // from the boundary between them, which is at least 0.7 of the fold's margin; the
        // computed distances err by a few ulps of (1 + r)^2 <= 2 (1 + r^2). The guard asks
        // for several hundred times that.
        fold_guard_ = 1e-12 / std::sin(pi / m_);
    }
    path_ = m_ == 2             ? path::two
            : m_ == 4           ? path::four
            : m_ == 8           ? path::eight
            : !tangent_.empty() ? path::octant_fold
                                : path::search;
    index_scale_ = m_ / (pi * 2.0);
    half_step_ = pi / m_;
    rough_angle_ = half_step_ >= rough_angle_least_half_step;
    angle_slack_ = rough_angle_ ? rough_angle_slack : exact_angle_slack;
    // Up to a dozen points the whole search is cheaper than finding the angle.
    if (m_ < sector_least_size) return;
    base_window_ = window_for(base_radius * base_radius);
    if (base_window_ < 0) return;
    // |z| range the base window serves: gap_factor (r + 2 + 1/r) <= gap, both roots of
    // r + 1/r = s, narrowed a little for the rounding of |z|^2.
    const double s = window_gap(base_window_) * (1.0 - 1e-9) / gap_factor - 2.0;
    if (!(s > 2.0)) return;
    const double r_high = (s + std::sqrt(s * s - 4.0)) * 0.5;
    const double r_low = 1.0 / r_high;
    rr_low_ = r_low * r_low * (1.0 + 1e-6);
    rr_high_ = r_high * r_high * (1.0 - 1e-6);
}

// Exact lower bound of cos(a) - cos(b) for a candidate within half a step (plus slack) of the
// angle and a point at least w + 1/2 steps (less slack) away.
double psk_decider::window_gap(std::int64_t w) const {
    const double near_side = w * half_step_ - angle_slack_;
    if (!(near_side > 0.0)) return 0.0;
    return 2.0 * std::sin((w + 1) * half_step_) * std::sin(near_side);
}

// The narrowest window that is exact for a symbol with |z|^2 = rr, or -1 when no window
// short of half the circle is (|z| very small or very large, or rr not a positive normal
// number).
std::int64_t psk_decider::window_for(double rr) const {
    if (!(rr >= std::numeric_limits<double>::min() && rr <= std::numeric_limits<double>::max()))
        return -1;
    const double r = std::sqrt(rr);
    const double needed = required_gap(r) * (1.0 + 1e-9);
    if (!(needed < 2.0)) return -1;
    const double x = std::asin(std::sqrt(needed * 0.5));
    std::int64_t w = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(std::ceil((x + angle_slack_) / half_step_)));
    // Both sines of window_gap stay on the rising quarter, where the bound holds.
    for (;;) {
        if ((w + 1) * half_step_ >= pi * 0.5) return -1;
        if (window_gap(w) * (1.0 - 1e-9) >= needed) return w;
        ++w;
    }
}

std::int32_t psk_decider::search_all(double i, double q) const {
    if (stored_) return psk_search_all([this](std::int32_t k) { return points_[k]; }, m_, i, q);
    return psk_search_all([this](std::int32_t k) { return psk_point(m_, k); }, m_, i, q);
}

// The points sector - w .. sector + w (around the circle), visited in ascending index order
// with the same strict rule as the full search. Needs 2w + 1 < m.
std::int32_t psk_decider::search_window(std::int64_t sector, std::int64_t w, double i,
                                        double q) const {
    std::int32_t index = 0;
    double minimum = std::numeric_limits<double>::infinity();
    bool first = true;
    const auto scan = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t k = from; k <= to; ++k) {
            const auto kk = static_cast<std::int32_t>(k);
            const double d = psk_distance(point(kk), i, q);
            if (first || minimum > d) {
                minimum = d;
                index = kk;
                first = false;
            }
        }
    };
    const std::int64_t low = sector - w, high = sector + w;
    if (low < 0) {
        scan(0, high);
        scan(low + m_, m_ - 1);
    } else if (high >= m_) {
        scan(0, high - m_);
        scan(low, m_ - 1);
    } else {
        scan(low, high);
    }
    return index;
}

// Everything the quick decisions leave: no points, small constellations, symbols near a
// boundary, and the window search around the symbol's angle.
std::int32_t psk_decider::decide_by_search(double i, double q) const {
    if (m_ <= 0) return 0;
    if (m_ <= 8) return search_all(i, q);
    if (base_window_ < 0 || 2 * base_window_ + 1 >= m_) return search_all(i, q);
    // A NaN component makes every distance NaN, an infinite one every distance infinite:
    // nothing replaces point 0.
    if (!(std::isfinite(i) && std::isfinite(q))) return 0;
    // A component this far out squares to infinity against every point (all lie within 1 of
    // the origin): every distance is infinite and point 0 stands, for any size.
    if (std::fabs(i) > every_distance_infinite || std::fabs(q) > every_distance_infinite) return 0;
    const double rr = i * i + q * q;
    std::int64_t w = base_window_;
    if (!(rr >= rr_low_ && rr <= rr_high_)) {
        w = window_for(rr);
        if (w < 0 || 2 * w + 1 >= m_) {
            if (m_ <= exhaustive_limit) return search_all(i, q);
            w = widest_window;
        }
        // Beyond exhaustive_limit points a symbol this close to 0 (or this far out, short of
        // infinite distances) has its exact decision spread over more of the circle than can
        // be searched per symbol; it is decided among the widest window around its angle
        // instead: a defined answer that may differ from the full search's.
        if (m_ > exhaustive_limit) w = std::min(w, widest_window);
    }
    const double angle = rough_angle_ ? rough_angle(i, q) : std::atan2(q, i);
    std::int64_t sector = floor_to_int(angle * index_scale_);
    if (sector < 0) sector += m_;
    if (sector >= m_) sector -= m_;
    return search_window(sector, w, i, q);
}

}  // namespace corvane::tovask
