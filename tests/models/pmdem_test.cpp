// pmdem through the loaded library: the angle in degrees after turning back by "PHAS", the
// parameter protocol, ports, carrier pass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

// Checks pmdem's output against literal degrees or against pm_output, a second copy of the
// formula. The processing tests make a model_instance, store "SEN" and "PHAS" by name where
// needed, put a sample on input 0 and call process; expect_one_output then inspects what landed in
// written. The last two tests hand tables to shared helpers for the parameter answers and the
// range texts.
constexpr double pi = 3.141592653589793;
constexpr double half_pi = 1.5707963267948966;

// The output for input z with sin and cos of the phase taken per sample, in the model's order.
double pm_output(double sen, double phas, ternwick_complex_value z) {
    const double c = std::cos(phas), s = std::sin(phas);
    // Multiplies z by cos(phas) - j sin(phas): the first argument is the imaginary part of that
    // product, the second its real part. For z = (0,1) and phas = 0 this is atan2(1, 0), a quarter
    // turn.
    const double phi = std::atan2(c * z.im - s * z.re, s * z.im + c * z.re);
    // Results are compared bit for bit, so the order of these operations matters: regrouping them
    // could change the last bit.
    return ((phi * 180) / pi) * sen;
}

void expect_one_output(const model_instance& m, double expected, double tolerance = 0) {
    // Guards the written[0] accesses below. A mismatch leaves this helper, but not the test that
    // called it.
    ASSERT_EQ(m.written.size(), 1u);
    EXPECT_EQ(m.written[0].port, 0);
    EXPECT_TRUE(m.written[0].is_complex);
    const double got = m.written[0].re;
    // A NaN expectation accepts whichever NaN arrives, so it is settled before the numeric
    // comparisons.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(got)) << got;
    else if (tolerance > 0)
        EXPECT_NEAR(got, expected, tolerance);
    else
        EXPECT_TRUE(same_bits(got, expected)) << got << " vs " << expected;
    EXPECT_EQ(m.written[0].im, 0.0);
}

// A tolerance of 0 asks for the same bits; a positive one allows that absolute error in degrees.
struct pm_case {
    const char* what;
    double sen, phas;
    ternwick_complex_value in;
    double expected;
    double tolerance;
};

TEST(pmdem, processes_each_case) {
    // The pi/2 rows need a tolerance because cos(half_pi) comes out near 6e-17 instead of 0. The
    // "SEN" of 2e6 lies outside the described range and still scales the angle: 90 * 2e6 =
    // 180000000.
    const pm_case cases[] = {
        {"(1,1) is 45 degrees", 1, 0, {1, 1}, 45, 0},
        {"(0,1) is 90 degrees", 1, 0, {0, 1}, 90, 0},
        {"(0,-2) is -90 degrees", 1, 0, {0, -2}, -90, 0},
        {"(-1,0) is 180 degrees", 1, 0, {-1, 0}, 180, 0},
        {"(0,0) is 0", 1, 0, {0, 0}, 0, 0},
        {"amplitude plays no part", 1, 0, {-3e5, -3e5}, -135, 0},
        {"sensitivity -2", -2, 0, {0, 1}, -180, 0},
        {"phase pi/2 turns (0,1) to 0", 1, half_pi, {0, 1}, 0, 1e-12},
        {"phase pi/2 turns (1,0) to -90", 1, half_pi, {1, 0}, -90, 1e-12},
        {"phase 90 is taken as radians", 1, 90, {1, 0.5}, pm_output(1, 90, {1, 0.5}), 0},
        {"phase 180, stored out of range", 1, 180, {1, 0}, pm_output(1, 180, {1, 0}), 0},
        {"sensitivity out of range is used", 2e6, 0, {0, 1}, 180000000, 0},
        {"NaN input passes through", 1, 0, {nan, 1}, nan, 0},
        {"NaN phase passes through", 1, nan, {1, 0}, nan, 0},
    };
    for (const pm_case& c : cases) {
        SCOPED_TRACE(c.what);
        model_instance m(library(), "pmdem");
        m.set_parameter("SEN", c.sen);
        m.set_parameter("PHAS", c.phas);
        m.inputs[0].complex = c.in;
        ASSERT_EQ(m.process(), 0);
        expect_one_output(m, c.expected, c.tolerance);
    }
}

TEST(pmdem, a_real_input_is_0_or_180_degrees) {
    // With "SEN" at 3, a negative real sample gives 180 * 3 = 540 and a positive one 0 * 3 = 0.
    const struct { double x, expected; } cases[] = {{-2.5, 540}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        model_instance m(library(), "pmdem");
        m.set_parameter("SEN", 3);
        m.inputs[0].kind = ternwick_sample_kind_real;
        m.inputs[0].real = c.x;
        m.process();
        expect_one_output(m, c.expected);
    }
}

// One object driven through changing parameters: every output equals the formula with sin and
// cos taken per sample, so the cached values are never stale. No state between samples.
TEST(pmdem, follows_every_parameter_change_exactly) {
    // sen and phas are the values in force after the store, so the "RIN" row repeats the pair
    // before it.
    const struct {
        const char* name;
        double value;
        double sen, phas;
    } steps[] = {
        {"PHAS", 1.1, 1, 1.1},     {"SEN", -7.5, -7.5, 1.1}, {"PHAS", -179.5, -7.5, -179.5},
        {"RIN", 50, -7.5, -179.5}, {"PHAS", 0.3, -7.5, 0.3},
    };
    model_instance m(library(), "pmdem");
    const ternwick_complex_value z{0.8, -2.1};
    m.inputs[0].complex = z;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.name) + " = " + std::to_string(s.value));
        m.set_parameter(s.name, s.value);
        // The second pass runs with unchanged parameters and must give the same bits, which shows
        // that nothing carries over between samples.
        for (int repeat = 0; repeat < 2; ++repeat) {
            m.written.clear();
            m.process();
            expect_one_output(m, pm_output(s.sen, s.phas, z));
        }
    }
}

TEST(pmdem, answers_the_parameter_protocol) {
    // The nearest double above the upper limit, which proves that 1000000 itself is the last
    // accepted value.
    const double above_million = std::nextafter(1000000.0, inf);
    // The last number is the expected answer: 0 for a value in range, 2 for one outside it, 1 for
    // a name that is not a parameter, including wrong case or a trailing space.
    const parameter_case cases[] = {
        {"SEN", 1000000, 0},   {"SEN", above_million, 2},
        {"SEN", nan, 2},       {"PHAS", 90, 0},
        {"PHAS", 180, 2},      {"PHAS", -180, 0},
        {"PHAS", nan, 2},      {"RIN", 0, 2},
        {"RIN", 50, 0},        {"ROUT", 0, 2},
        {"ROUT", largest, 0},  {"ROUT", inf, 2},
        {"M_OLD_PHASE", 1, 1}, {"phas", 1, 1},
        {"SEN ", 1, 1},        {"", 1, 1},
    };
    expect_parameter_answers("pmdem", cases);
}

TEST(pmdem, describes_its_ranges) {
    const range_case cases[] = {
        {"SEN", "[-1000000,1000000]"}, {"PHAS", "[-180,180)"}, {"RIN", positive_resistance},
        {"ROUT", positive_resistance}, {"M_OLD_PHASE", ""},
    };
    expect_range_texts("pmdem", cases);
}

}  // namespace
}  // namespace ternwick::test
