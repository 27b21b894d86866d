// pskdem through the loaded library: nearest-point decisions for the usual and unusual sizes,
// ties, NaN, the sizes that leave no points, huge sizes, the parameter protocol and ports.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

// Checks that pskdem answers the index of the constellation point nearest to a symbol. The tests
// send symbols through decide, which turns one in-phase and quadrature pair into one index, while
// point supplies ideal points for the sizes where literals would be impractical. The size is
// stored by name as "M" and can change between symbols on one object. Sizes outside the accepted
// range are tested too, because the model stores and uses them despite answering 2.
constexpr double pi = 3.141592653589793;

// Feeds one symbol (in-phase on input 0, quadrature on input 1); answers the decided index.
double decide(model_instance& m, double i, double q) { return single_value(feed_symbol(m, i, q)); }

// Point k of an m-point constellation, as the detector builds it.
ternwick_complex_value point(double m, double k) {
    // Points sit half a step off the real axis: for m = 4, point 0 is at 0.5 * 2pi / 4 = pi/4, and
    // for m = 3, point 1 is at 1.5 * 2pi / 3 = pi.
    const double a = ((k + 0.5) * (pi * 2.0)) / m;
    return {std::cos(a), std::sin(a)};
}

// Compared for equality in the decision test, so it must stay a value that no row uses as a real
// size.
constexpr double keep = -1e300;  // leave "M" at its construction value

struct decision_case {
    const char* what;
    double m;
    double i, q;
    double expected;
};

TEST(pskdem, decides_each_symbol) {
    // Point 64 of 129 lies at 64.5 * 2pi / 129 = pi, on the negative real axis. The last point of
    // 2147483647 lies half a step short of a full turn.
    const ternwick_complex_value p64 = point(129, 64), big = point(2e9, 123456789),
                                 last = point(2147483647, 2147483646);
    // The symbols sit close to decision boundaries. With 8 points each sector spans pi/4: (0.1, 1)
    // has an angle near 1.47, and 1.47 / (pi/4) is about 1.87, so it belongs to sector 1, while
    // (-0.1, 1) falls in sector 2. Ties, NaN and sizes without points all expect index 0.
    const decision_case cases[] = {
        {"construction: right half", keep, 0.3, -5, 0},
        {"construction: left half", keep, -0.1, 7, 1},
        {"construction: origin ties, lower index", keep, 0, 0, 0},
        {"construction: imaginary axis ties", keep, 0, 1, 0},
        {"2.7 truncates to the antipodal pair", 2.7, -0.1, 7, 1},
        {"3: point 0 at pi/3", 3, 0.5, 0.8, 0},
        {"3: point 1 at pi", 3, -1, 0.1, 1},
        {"3: point 2 at 5pi/3", 3, 0.5, -0.8, 2},
        {"4: first quadrant", 4, 1, 1, 0},
        {"4: second quadrant", 4, -1, 1, 1},
        {"4: third quadrant", 4, -1, -1, 2},
        {"4: fourth quadrant", 4, 1, -1, 3},
        {"8: just above the real axis", 8, 1, 0.1, 0},
        {"8: just below the real axis", 8, 1, -0.1, 7},
        {"8: right of the imaginary axis", 8, 0.1, 1, 1},
        {"8: left of the imaginary axis", 8, -0.1, 1, 2},
        {"16: amplitude plays no part", 16, -300, -1e-3, 8},
        {"129: decided among 129 points", 129, p64.re, p64.im, 64},
        {"1: the single point", 1, 1, 0, 0},
        {"1.9: the single point", 1.9, -1, 0, 0},
        {"NaN in-phase", 8, nan, 1, 0},
        {"NaN quadrature", 8, -1, nan, 0},
        {"infinite: every distance infinite", 8, -inf, 0.5, 0},
        {"0.5: no points", 0.5, -1, 0, 0},
        {"-0.5 truncates to 0: no points", -0.5, -1, 0, 0},
        {"negative: no points", -3, -1, 0, 0},
        {"NaN size: no points", nan, -1, 0, 0},
        {"beyond 32 bits: no points", 1e10, -1, 0, 0},
        {"2e9 points: a point itself", 2e9, big.re, big.im, 123456789},
        {"2147483647 points: the last one", 2147483647, last.re, last.im, 2147483646},
        {"2147483647 points: NaN", 2147483647, nan, 0, 0},
    };
    for (const decision_case& c : cases) {
        SCOPED_TRACE(c.what);
        model_instance m(library(), "pskdem");
        // The answer of set_parameter is not checked here, since many rows use sizes for which it
        // is 2.
        if (c.m != keep) m.set_parameter("M", c.m);
        EXPECT_EQ(decide(m, c.i, c.q), c.expected);
    }
}

// A size that leaves the search of the whole circle to rounding still answers at once with
// an index of the constellation.
TEST(pskdem, huge_sizes_answer_a_defined_index) {
    // With 2e9 points, neighbours are only about 3e-9 radians apart, so rounding can make several
    // distances equal. The exact index is therefore left open and just its form is checked.
    const double symbols[][2] = {{0, 0},       {1e-300, 1e-300}, {1e300, -1e300},
                                 {1e-9, 2e-9}, {5e8, 1},         {-0.7, 0.7}};
    for (double m_value : {2e9, 2147483647.0}) {
        model_instance m(library(), "pskdem");
        m.set_parameter("M", m_value);
        for (const auto& s : symbols) {
            SCOPED_TRACE(std::to_string(m_value) + " points, symbol " + std::to_string(s[0]));
            const double index = decide(m, s[0], s[1]);
            // Holds for whole numbers only; a NaN index would fail here as well, because NaN never
            // equals itself.
            EXPECT_EQ(index, std::floor(index));
            EXPECT_GE(index, 0);
            EXPECT_LT(index, m_value);
        }
        // So far out that every distance is infinite: point 0 stands, as in the full search.
        const double far[][2] = {{1e300, -1e300}, {-2e154, 0.5}, {3, 1.4e154}};
        // Squaring any of these large coordinates overflows a double: 1.4e154 squared is about
        // 1.96e308, above the largest finite value of about 1.80e308.
        for (const auto& s : far) EXPECT_EQ(decide(m, s[0], s[1]), 0);
    }
}

TEST(pskdem, a_new_size_takes_effect_at_the_next_symbol) {
    model_instance m(library(), "pskdem");
    EXPECT_EQ(decide(m, -1, 0.3), 1);
    // Answer 2 reports a value out of range, yet the size is stored: the next symbol is decided
    // among one point and gives 0.
    EXPECT_EQ(m.set_parameter("M", 1), 2);
    EXPECT_EQ(decide(m, -1, 0.3), 0);
    EXPECT_EQ(m.set_parameter("M", 4), 0);
    // With four points, (-1, 0.3) lies in the second quadrant and gives 1; its mirror image (-1,
    // -0.3) lies in the third and gives 2.
    EXPECT_EQ(decide(m, -1, 0.3), 1);
    EXPECT_EQ(decide(m, -1, -0.3), 2);
    m.set_parameter("RIN1", 5);  // other parameters leave the constellation alone
    EXPECT_EQ(decide(m, -1, -0.3), 2);
}

TEST(pskdem, reads_both_inputs_even_without_points) {
    model_instance m(library(), "pskdem");
    // Size 0 leaves nothing to search, so the decision alone would not need the inputs; the call
    // log shows that both are still read.
    m.set_parameter("M", 0);
    m.inputs[0].kind = ternwick_sample_kind_complex;
    m.inputs[0].complex = {-1, 50};  // the real part is the in-phase value
    m.inputs[1].set(0);
    m.log_calls = true;
    EXPECT_EQ(m.process(), 0);
    int inputs_read[2] = {0, 0};
    // Ids up to ternwick_callback_read_input_fixed count as reads. The port test keeps the index
    // within the two counters.
    for (const host::callback_call& call : m.calls)
        if (call.id <= ternwick_callback_read_input_fixed && call.port >= 0 && call.port < 2)
            ++inputs_read[call.port];
    EXPECT_EQ(inputs_read[0], 1);
    EXPECT_EQ(inputs_read[1], 1);
    ASSERT_EQ(m.written.size(), 1u);
    EXPECT_EQ(m.written[0].re, 0);

    // The same inputs now decide 1, so the 0 before came from the missing points and not from the
    // symbol.
    m.set_parameter("M", 2);
    // Outputs accumulate in written, so without this written[0] would still be the earlier 0.
    m.written.clear();
    m.process();
    EXPECT_EQ(m.written[0].re, 1);
}

TEST(pskdem, answers_the_parameter_protocol) {
    // Both ends of the range are probed: 2 and 128 are accepted, 1.999 and 129 are answered with
    // 2. Near misses such as "RIN" and "MI" must count as unknown names.
    const parameter_case cases[] = {
        {"M", 2, 0},    {"M", 128, 0},    {"M", 129, 2},   {"M", 1, 2},          {"M", 1.999, 2},
        {"M", nan, 2},  {"RIN1", 0, 0},   {"RIN1", -1, 2}, {"RIN2", largest, 0}, {"RIN2", inf, 2},
        {"ROUT", 0, 0}, {"ROUT", nan, 2}, {"m", 4, 1},     {"M ", 4, 1},         {"RIN", 4, 1},
        {"RIN3", 4, 1}, {"MI", 4, 1},
    };
    expect_parameter_answers("pskdem", cases);
}

// Every ideal point of an order decides its own index.
void expect_round_trip(int order) {
    SCOPED_TRACE("M = " + std::to_string(order));
    model_instance m(library(), "pskdem");
    m.set_parameter("M", order);
    int wrong = 0;
    // Stops after five wrong points, so that a broken order does not flood the log.
    for (int k = 0; k < order && wrong < 5; ++k) {
        // Order 2 has its points on the real axis, at 1 and -1. The general formula would put them
        // at pi/2 and 3pi/2, on the boundary between the two decisions.
        const ternwick_complex_value p =
            order == 2 ? ternwick_complex_value{k ? -1.0 : 1.0, 0.0} : point(order, k);
        const double decided = decide(m, p.re, p.im);
        if (decided != k) {
            ++wrong;
            ADD_FAILURE() << "point " << k << " decided " << decided;
        }
    }
}

TEST(pskdem, every_ideal_point_decides_its_own_index) {
    expect_round_trip(2);
    expect_round_trip(4);
    expect_round_trip(8);
    expect_round_trip(16);
    expect_round_trip(32);
    expect_round_trip(64);
    expect_round_trip(128);
    // From here on the orders exceed the accepted maximum of 128, but the model still decides
    // among that many points.
    expect_round_trip(256);
    expect_round_trip(1024);
    expect_round_trip(4096);
    expect_round_trip(65536);
    expect_round_trip(262144);
}

TEST(pskdem, describes_its_ranges) {
    const range_case cases[] = {
        {"M", "[2,128]"},
        {"RIN1", any_resistance},
        {"RIN2", any_resistance},
        {"ROUT", any_resistance},
        {"m", ""},
    };
    expect_range_texts("pskdem", cases);
}

}  // namespace
}  // namespace ternwick::test
