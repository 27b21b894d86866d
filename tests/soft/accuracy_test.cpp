// Every soft demapper's values through the loaded library against the exact values computed
// another way (exact_llr.h, long double, every point visited), to 1e-12 of the value plus its
// sensitivity to the symbol (what a computation in double cannot help; see within_tolerance),
// on random symbols from -10 to 60 dB Es/N0 and on adversarial ones: the points themselves,
// boundaries a few ulps either side, the origin and the axes, far-out and huge symbols, tiny
// ones. Every order of each model's test range, both methods, both mappings and both scales;
// a SIGN of -1 must give each value negated, bit for bit. A table of the worst errors is
// printed. TERNWICK_DECISION_COUNT_SCALE scales the random symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "exact_llr.h"
#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

double count_scale() {
    const char* text = std::getenv("TERNWICK_DECISION_COUNT_SCALE");
    const double scale = text ? std::atof(text) : 1.0;
    return scale > 0.0 ? scale : 1.0;
}

constexpr long double tolerance = 1e-12L;

// Within 1e-12 of 1 + |exact| + its sensitivity |y| |grad|: relative wherever the value is
// larger than 1 and not dominated by the rounding of the symbol, and in a probability's own
// terms near 0 (an error of 1e-12 in an LLR moves P(b=1) by less than 3e-13). Values beyond
// the double range are the largest double.
bool within_tolerance(double got, const exact_value& e, long double& ratio) {
    if (std::fabs(e.value) > DBL_MAX) {
        ratio = 0;
        return got == std::copysign(DBL_MAX, static_cast<double>(e.value));
    }
    ratio = std::fabs(got - e.value) / (tolerance * (1.0L + std::fabs(e.value) + e.sensitivity));
    return std::isfinite(got) && ratio <= 1.0L;
}

struct setting {
    const char* model;
    int m;
    bool max_log, gray, unit_energy;
    std::string name() const {
        return std::string(model) + " M=" + std::to_string(m) + (max_log ? " max-log" : " exact") +
               (gray ? " Gray" : " twin") + (unit_energy ? " unit" : " grid");
    }
};

// The setting's objects (SIGN +1 and -1) and its constellation.
struct soft_objects {
    explicit soft_objects(const setting& s) : plus(library(), s.model), minus(library(), s.model) {
        for (model_instance* m : {&plus, &minus}) {
            m->set_parameter("M", s.m);
            m->set_parameter("METHOD", s.max_log ? 1 : 0);
            m->set_parameter("MAPPING", s.gray ? 1 : 0);
            m->set_parameter("UNIT", s.unit_energy ? 1 : 0);
            m->reset();
        }
        minus.set_parameter("SIGN", -1);
        const std::string name = s.model;
        bits = name == "edgellr" ? 3 : 0;
        if (name == "pskllr") {
            points = psk_reference(s.m, s.gray);
            while ((1 << bits) < s.m) ++bits;
        } else if (name == "qamllr") {
            points = qam_reference(s.m, s.gray, s.unit_energy, bits);
        } else {
            points = edge_reference(s.gray);
        }
        for (const reference_point& p : points) energy += (p.re * p.re + p.im * p.im);
        energy /= points.size();
    }
    model_instance plus, minus;
    std::vector<reference_point> points;
    int bits = 0;
    long double energy = 0;
};

struct worst_errors {
    long double ratio = 0;  // error / tolerance
    // Where the value is well conditioned (its sensitivity no larger than itself): the error
    // relative to the value where that is at least 1, the error itself where both are below 1.
    long double relative = 0;
    long double absolute = 0;
    std::size_t values = 0;
};

// The symbols: random ones at each Es/N0 (the N0 set with them), then adversarial ones at
// 20 dB.
struct symbol {
    double i, q, n0;
};

std::vector<symbol> symbols_for(const soft_objects& o, int m, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_int_distribution<std::size_t> point(0, o.points.size() - 1);
    std::vector<symbol> out;
    // A reference value costs a pass over every point: fewer random symbols for the large
    // constellations, and fewer points to build adversarial ones from.
    const double cost = static_cast<double>(o.points.size()) * o.bits;
    const int per_es_n0 =
        static_cast<int>(std::max(4.0, std::clamp(60000.0 / cost, 12.0, 150.0) * count_scale()));
    const std::size_t stride = std::max<std::size_t>(1, o.points.size() / (m >= 1024 ? 8 : 32));
    for (int db = -10; db <= 60; db += 10) {
        const double n0 = static_cast<double>(o.energy) / std::pow(10.0, db / 10.0);
        const double sigma = std::sqrt(n0 / 2.0);
        for (int k = 0; k < per_es_n0; ++k) {
            const reference_point& s = o.points[point(random)];
            out.push_back({static_cast<double>(s.re) + sigma * gauss(random),
                           static_cast<double>(s.im) + sigma * gauss(random), n0});
        }
    }
    const double n0 = static_cast<double>(o.energy) / 100.0;
    auto add = [&](double i, double q) { out.push_back({i, q, n0}); };
    for (std::size_t p = 0; p < o.points.size(); p += stride) {
        const reference_point& a = o.points[p];
        const reference_point& b = o.points[(p + 1) % o.points.size()];
        add(static_cast<double>(a.re), static_cast<double>(a.im));
        // The midpoint of two neighbours (on a boundary), a few ulps either side.
        const double mid_re = static_cast<double>((a.re + b.re) / 2);
        const double mid_im = static_cast<double>((a.im + b.im) / 2);
        for (int ulps = -2; ulps <= 2; ++ulps)
            add(mid_re + ulps * DBL_EPSILON * std::fabs(mid_re), mid_im);
        for (double far : {1e2, 1e5, 1e10, 1e30, 1e100, 1e200, 1e300})
            add(static_cast<double>(a.re) * far, static_cast<double>(a.im) * far);
    }
    const double huge = DBL_MAX;
    const double cases[][2] = {
        {0, 0},           {-0.0, 0},       {0, -0.0},     {1e-310, 0},  {0, -4.9e-324},
        {1e-300, 1e-300}, {huge, 0},       {-huge, huge}, {huge, huge}, {huge, 1e-300},
        {1e-300, -huge},  {3e307, -2e307}, {0.5, 1e300},  {-7.5, 0},    {1e6, 1e-6},
        {100, 100},       {-1e12, 3e12},   {2.0, -2.0},
    };
    for (const auto& c : cases) add(c[0], c[1]);
    return out;
}

// The values the object writes for one symbol.
std::vector<double> values_of(model_instance& m, double i, double q, int bits) {
    const std::vector<double> v = feed_symbol(m, i, q);
    EXPECT_EQ(v.size(), static_cast<std::size_t>(bits));
    return v;
}

worst_errors check_setting(const setting& s) {
    soft_objects o(s);
    worst_errors worst;
    const std::uint64_t seed = 0x11a00000u + static_cast<std::uint64_t>(s.m) * 16 + s.max_log * 8 +
                               s.gray * 4 + s.unit_energy * 2;
    // edgellr turns symbol n back by n·3π/8 (summed in double, as the model sums it); the
    // reference turns the symbol back by the same angle in long double.
    const double step = (3.141592653589793 * 3.0) * 0.125;
    double theta = 0.0;
    const bool rotating = std::string(s.model) == "edgellr";
    int failures = 0;
    for (const symbol& y : symbols_for(o, s.m, seed)) {
        for (model_instance* m : {&o.plus, &o.minus}) m->set_parameter("N0", y.n0);
        // edgellr gets the symbol turned forward by the angle it will turn it back by.
        double i = y.i, q = y.q;
        if (rotating) {
            i = std::cos(theta) * y.i - std::sin(theta) * y.q;
            q = std::sin(theta) * y.i + std::cos(theta) * y.q;
            // Turned forward, the largest symbols overflow: they are not symbols of this test.
            if (!std::isfinite(i) || !std::isfinite(q)) continue;
        }
        const std::vector<double> plus = values_of(o.plus, i, q, o.bits);
        const std::vector<double> minus = values_of(o.minus, i, q, o.bits);
        long double re = i, im = q;
        if (rotating) {
            const long double c = std::cos(static_cast<long double>(theta));
            const long double sn = std::sin(static_cast<long double>(theta));
            re = c * i + sn * q;
            im = c * q - sn * i;
            theta = theta + step;
        }
        const std::vector<exact_value> exact =
            exact_values(o.points, o.bits, re, im, y.n0, s.max_log);
        for (int k = 0;
             k < o.bits && k < static_cast<int>(plus.size()) && k < static_cast<int>(minus.size());
             ++k) {
            long double ratio = 0;
            const bool ok = within_tolerance(plus[k], exact[k], ratio);
            EXPECT_TRUE(same_bits(minus[k], -plus[k])) << s.name() << " SIGN -1, value " << k;
            EXPECT_FALSE(std::isnan(plus[k])) << s.name() << ", value " << k;
            if (!ok && ++failures <= 5)
                ADD_FAILURE() << s.name() << std::hexfloat << ": symbol (" << i << ", " << q
                              << "), N0 " << y.n0 << std::defaultfloat << ", value " << k << ": "
                              << plus[k] << ", exact " << static_cast<double>(exact[k].value)
                              << " (sensitivity " << static_cast<double>(exact[k].sensitivity)
                              << ")";
            worst.ratio = std::max(worst.ratio, ratio);
            const long double error = std::fabs(plus[k] - exact[k].value);
            const long double size = std::fabs(exact[k].value);
            if (size <= DBL_MAX && size >= 1 && exact[k].sensitivity <= size)
                worst.relative = std::max(worst.relative, error / size);
            if (size < 1 && exact[k].sensitivity < 1)
                worst.absolute = std::max(worst.absolute, error);
            ++worst.values;
        }
    }
    return worst;
}

// Orders: pskllr 2 to 128, qamllr 4 to 4096 (square, and the twin's 8 and 32), edgellr 8.
std::vector<setting> all_settings() {
    std::vector<setting> out;
    const std::pair<const char*, std::vector<int>> orders[] = {
        {"pskllr", {2, 4, 8, 16, 32, 64, 128}},
        {"qamllr", {4, 8, 16, 32, 64, 256, 1024, 4096}},
        {"edgellr", {8}},
    };
    for (const auto& [model, ms] : orders)
        for (int m : ms)
            for (bool max_log : {false, true})
                for (bool gray : {false, true})
                    for (bool unit : {false, true}) out.push_back({model, m, max_log, gray, unit});
    return out;
}

TEST(soft_values, match_the_exact_values_computed_another_way) {
    std::printf("%-36s %7s %12s %14s %14s\n", "setting", "values", "error / tol", "relative",
                "absolute");
    for (const setting& s : all_settings()) {
        SCOPED_TRACE(s.name());
        const worst_errors w = check_setting(s);
        std::printf("%-36s %7zu %12.2Lg %14.2Lg %14.2Lg\n", s.name().c_str(), w.values, w.ratio,
                    w.relative, w.absolute);
    }
}

}  // namespace
}  // namespace ternwick::test
