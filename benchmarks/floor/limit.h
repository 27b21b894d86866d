// What every limit object of the floor library shares: parameters taken by name, the set-up
// that follows each change, and the process function chosen at set-up; and the arithmetic
// several limits do alike.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "plugin_object.h"

namespace ternwick::bench {

constexpr double pi = 3.141592653589793;

// Toward zero; NaN and values outside the 32-bit range give the most negative int.
inline std::int32_t truncate_to_int32(double v) {
    return v > -2147483649.0 && v < 2147483648.0 ? static_cast<std::int32_t>(v)
                                                 : std::numeric_limits<std::int32_t>::min();
}

// n - 1 - x when flip is set, for a power of two n and 0 <= x < n: the index seen from the
// other end, without a branch.
inline std::int32_t reflect(bool flip, std::int32_t n, std::int32_t x) {
    return x ^ ((n - 1) & -static_cast<std::int32_t>(flip));
}

// pskdem's point k of m: (1, 0) and (-1, 0) for m = 2, otherwise at ((k + 0.5)·2π) / m.
inline ternwick_complex_value psk_point(std::int32_t m, std::int32_t k) {
    const double a = ((k + 0.5) * (pi * 2.0)) / m;
    return m == 2 ? ternwick_complex_value{k == 0 ? 1.0 : -1.0, 0.0}
                  : ternwick_complex_value{std::cos(a), std::sin(a)};
}

// pskdem's quick decision for 2, 4 and 8·2^k points: by the signs, or the symbol folded into
// the first octant and its sector found among the boundaries' tangents there. Two neighbours'
// squared distances differ by 4 sin(pi/m) r |sin(angle to the boundary)|; the computed ones err
// by a few ulps of (1 + r)^2 <= 2 (1 + r^2). The guard asks for a hundred times that: a symbol
// nearer a boundary is not clear, and is left to the full search.
class psk_sectors {
public:
    void configure(std::int32_t m) {
        m_ = m;
        guard_ = 1e-12 / std::sin(pi / m);
        const std::int32_t octant = m / 8;
        folds_ = m == 2 || m == 4 || (m % 8 == 0 && (octant & (octant - 1)) == 0);
        // Boundaries inside the first octant: tan(j 2pi/m), between the axis (0) and the
        // diagonal (1).
        tangent_.assign(static_cast<std::size_t>(std::max(octant, 1)) + 1, 0.0);
        for (std::int32_t j = 1; j < octant; ++j) tangent_[j] = std::tan(j * (pi * 2.0) / m);
        tangent_[std::max(octant, 1)] = 1.0;
    }
    // Whether the quick decision covers m points.
    bool folds() const { return folds_; }
    // A clear margin also means i and q are not 0 (on an axis, or within 0 of one) and not
    // NaN, so their sign bits are their signs.
    bool clear(double margin, double i, double q) const {
        return margin > guard_ * (1.0 + (i * i + q * q));
    }
    // The point of (i, q) for 8·2^k points, and its margin to the sector's boundaries.
    std::int32_t fold(double i, double q, double& margin) const {
        const double ai = std::fabs(i), aq = std::fabs(q);
        const double a = std::max(ai, aq), b = std::min(ai, aq);
        const std::int32_t octant = m_ / 8;
        std::int32_t j = 0;
        for (std::int32_t s = octant / 2; s > 0; s /= 2) j += b > a * tangent_[j + s] ? s : 0;
        margin = std::min(b - a * tangent_[j], a * tangent_[j + 1] - b);
        const std::int32_t sector = reflect(aq > ai, 2 * octant, j);
        return reflect(std::signbit(q), m_, reflect(std::signbit(i), m_ / 2, sector));
    }

private:
    std::int32_t m_ = 2;
    double guard_ = 0.0;
    bool folds_ = false;
    std::vector<double> tangent_;
};

// edgedem's rotation: each symbol turned back by θ, then θ advanced by the step, whole turns
// taken off beyond 2^20 rad; and the row of its hard table, y / x among -t3 < -t1 < t1 < t3 (0,
// NaN included, and 4 outside; x = 0 gives an infinite or NaN ratio and an outer row).
struct edge_rotation {
    static constexpr double start_step = (pi * 3.0) * 0.125;
    double theta;
    double step;
    double t1 = std::tan(pi * 0.125);
    double t3 = std::tan(start_step);

    void restart() {
        theta = 0.0;
        step = start_step;
    }
    // (i + jq)·e^{-jθ} as (x, y).
    void turn_back(double i, double q, double& x, double& y) const {
        const double c = std::cos(theta), s = std::sin(theta);
        x = c * i + s * q;
        y = c * q - s * i;
    }
    void advance() {
        theta = theta + step;
        if (std::fabs(theta) >= 1048576.0 && std::isfinite(theta))
            theta = std::remainder(theta, 2.0 * pi);
    }
    unsigned row(double x, double y) const {
        const double h = y / x;
        return unsigned{h > -t3} + unsigned{h > -t1} + unsigned{h > t1} + unsigned{h > t3};
    }
};

// A limit takes any parameter by name; the benchmark host sets every parameter of the model
// it stands for to its construction value (from the library's description) before the case's
// own, so a limit states no construction value of its own, and reads NaN for a name unset.
class limit : public plugin_object {
public:
    int set_parameter(const char* name, double value) override {
        parameters_[name] = value;
        configure();
        return ternwick_set_parameter_accepted;
    }
    void reset() override {
        restart();
        configure();
    }

protected:
    explicit limit(port_shape ports) : plugin_object(ports) {}

    double parameter(const char* name) const {
        const auto it = parameters_.find(name);
        return it == parameters_.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
    }

    // Constants and the process function from the parameters; after every change.
    virtual void configure() = 0;
    // Running state to its start values.
    virtual void restart() {}

    // The process function that runs Step on a limit of class L.
    template <class L, void (L::*Step)()>
    static int step(plugin_object& o) noexcept {
        (static_cast<L&>(o).*Step)();
        return 0;
    }

private:
    std::map<std::string, double> parameters_;
};

// A new object of limit class L; null when it cannot be made.
template <class L>
plugin_object* make_limit_object() noexcept {
    try {
        return new L();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace ternwick::bench
