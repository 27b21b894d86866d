// With max-log and the hard twin's labels, the sign bit of every soft value is the twin's bit
// for the same symbol (positive, or +0 on a boundary, for 1; negative or -0 for 0): pskllr
// against pskdem, qamllr against qamdem and edgellr against edgedem's hard bits, each twin
// loaded from the main library. Symbols: noisy points, boundaries a few ulps either side,
// midpoints, the origin and the axes with signed zeros, tiny and subnormal components, and
// symbols well outside the constellation; the count scales with
// TERNWICK_DECISION_COUNT_SCALE.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "main_library.h"
#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

constexpr double pi = 3.141592653589793;

int symbol_count(int base) {
    const char* text = std::getenv("TERNWICK_DECISION_COUNT_SCALE");
    const double scale = text && std::atof(text) > 0 ? std::atof(text) : 1.0;
    return std::max(50, static_cast<int>(base * scale));
}

// Symbols around points (given in the symbols' units) and the boundaries between them.
class symbol_source {
public:
    symbol_source(std::uint64_t seed, std::vector<std::array<double, 2>> points, double reach)
        : random_(seed), points_(std::move(points)), reach_(reach) {}

    // A symbol whose components are within the reach.
    std::array<double, 2> next(int n) {
        std::array<double, 2> y = any(n);
        for (double& c : y) c = std::clamp(c, -reach_, reach_);
        return y;
    }

private:
    std::array<double, 2> any(int n) {
        const auto& p = points_[pick(points_.size())];
        const auto& q = points_[pick(points_.size())];
        switch (n % 7) {
            case 0:  // a point with noise of any size up to the reach
            case 1: {
                const double s = reach_ * std::pow(10.0, uniform(-6.0, 0.0));
                return {p[0] + s * uniform(-1, 1), p[1] + s * uniform(-1, 1)};
            }
            case 2:  // the midpoint of two points, a few ulps either side
                return {nudge((p[0] + q[0]) * 0.5), nudge((p[1] + q[1]) * 0.5)};
            case 3: {  // on a line through the origin at a multiple of the points' angle step
                const double r = reach_ * uniform(0, 1);
                const double a = pick(64) * (pi / 32);
                return {nudge(r * std::cos(a)), nudge(r * std::sin(a))};
            }
            case 4:  // an axis, signed zeros
                return pick(2)
                           ? std::array<double, 2>{pick(2) ? 0.0 : -0.0, uniform(-reach_, reach_)}
                           : std::array<double, 2>{uniform(-reach_, reach_), pick(2) ? 0.0 : -0.0};
            case 5:  // tiny and subnormal
                return {std::ldexp(uniform(-1, 1), -static_cast<int>(pick(1070))),
                        std::ldexp(uniform(-1, 1), -static_cast<int>(pick(1070)))};
            default:  // anywhere within the reach
                return {uniform(-reach_, reach_), uniform(-reach_, reach_)};
        }
    }

    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }
    double uniform(double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(random_);
    }
    double nudge(double x) {
        for (int k = static_cast<int>(pick(7)) - 3; k != 0; k += k > 0 ? -1 : 1)
            x = std::nextafter(x, k > 0 ? INFINITY : -INFINITY);
        return x;
    }

    std::mt19937_64 random_;
    std::vector<std::array<double, 2>> points_;
    double reach_;
};

// Compares one symbol's soft values with the twin's bits; false, with a failure, when a sign
// bit differs.
bool signs_agree(const std::string& what, const std::vector<double>& soft,
                 const std::vector<double>& bits, double i, double q) {
    bool same = soft.size() == bits.size();
    for (std::size_t k = 0; same && k < soft.size(); ++k)
        same = std::signbit(soft[k]) == (bits[k] == 0.0);
    if (!same) {
        std::ostringstream v;
        v << what << std::hexfloat << ", symbol (" << i << ", " << q << "):" << std::defaultfloat;
        for (double x : soft) v << " " << x;
        v << " against the twin's";
        for (double x : bits) v << " " << x;
        ADD_FAILURE() << v.str();
    }
    return same;
}

TEST(twin_signs, pskllr_gives_pskdem_bits) {
    for (int m : {2, 3, 4, 5, 8, 16, 32, 64, 128}) {
        model_instance soft(library(), "pskllr"), twin(main_library(), "pskdem");
        for (model_instance* x : {&soft, &twin}) x->set_parameter("M", m);
        soft.set_parameter("METHOD", 1);
        soft.set_parameter("N0", 1e-3);
        int bits = 0;
        while ((1 << bits) < m) ++bits;
        std::vector<std::array<double, 2>> points;
        for (int i = 0; i < m; ++i) {
            const double a = m == 2 ? i * pi : ((i + 0.5) * (pi * 2.0)) / m;
            points.push_back({std::cos(a), std::sin(a)});
        }
        // Out to where the rule is stated to hold: 1 + |y| below 256 times the spacing.
        const double spacing = m == 2 ? 2.0 : 2.0 * std::sin(pi / m);
        symbol_source symbols(0x7e1150u + m, points, (256 * spacing - 1) / std::sqrt(2.0));
        int wrong = 0;
        for (int n = 0; n < symbol_count(20000) && wrong < 5; ++n) {
            const auto [i, q] = symbols.next(n);
            const auto index = static_cast<int>(single_value(feed_symbol(twin, i, q)));
            std::vector<double> expected;
            for (int k = 0; k < bits; ++k) expected.push_back((index >> k) & 1);
            if (!signs_agree("M " + std::to_string(m), feed_symbol(soft, i, q), expected, i, q))
                ++wrong;
        }
    }
}

TEST(twin_signs, qamllr_gives_qamdem_bits) {
    for (int m : {2, 4, 8, 16, 32, 64, 128, 256, 1024, 4096}) {
        model_instance soft(library(), "qamllr"), twin(main_library(), "qamdem");
        for (model_instance* x : {&soft, &twin}) x->set_parameter("M", m);
        twin.reset();
        soft.set_parameter("METHOD", 1);
        soft.set_parameter("N0", 1e-2);
        int levels = 2;
        while (levels * levels < m) levels *= 2;
        std::vector<std::array<double, 2>> points;
        for (int c = 0; c < levels; ++c)
            for (int r = 0; r < levels; ++r)
                points.push_back({2.0 * c - levels + 1, 2.0 * r - levels + 1});
        // Out to where the rule is stated to hold: |I| and |Q| within 16 sqrt(L) - L.
        symbol_source symbols(0x9a9150u + m, points, 16 * std::sqrt(levels) - levels);
        int wrong = 0;
        for (int n = 0; n < symbol_count(20000) && wrong < 5; ++n) {
            const auto [i, q] = symbols.next(n);
            if (!signs_agree("M " + std::to_string(m), feed_symbol(soft, i, q),
                             feed_symbol(twin, i, q), i, q))
                ++wrong;
        }
    }
}

// Both start their rotation at 0 with the step 3π/8 (edgedem after its reset) and turn each
// symbol back alike; with the step 0 the symbols' boundaries are the decision boundaries.
TEST(twin_signs, edgellr_gives_edgedem_bits) {
    for (bool rotating : {true, false}) {
        model_instance soft(library(), "edgellr"), twin(main_library(), "edgedem");
        twin.reset();
        if (!rotating)
            for (model_instance* x : {&soft, &twin}) x->set_parameter("M_DELTA", 0);
        soft.set_parameter("METHOD", 1);
        soft.set_parameter("N0", 1e-3);
        std::vector<std::array<double, 2>> points;
        for (int l = 0; l < 8; ++l) points.push_back({std::cos(l * pi / 4), std::sin(l * pi / 4)});
        // Out to where the rule is stated to hold: |y| below 194.
        symbol_source symbols(0xed9e51u + rotating, points, 194 / std::sqrt(2.0));
        int wrong = 0;
        for (int n = 0; n < symbol_count(20000) && wrong < 5; ++n) {
            const auto [i, q] = symbols.next(n);
            if (!signs_agree(
                    std::string(rotating ? "rotating" : "still") + ", symbol " + std::to_string(n),
                    feed_symbol(soft, i, q), feed_symbol(twin, i, q), i, q))
                ++wrong;
        }
    }
}

}  // namespace
}  // namespace ternwick::test
