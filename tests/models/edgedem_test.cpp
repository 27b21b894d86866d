// edgedem through the loaded library: the hard-decision regions and their boundaries, soft
// values, the rotation from symbol to symbol and its reduction by whole turns, the decision
// mode, the time-step pass, the parameter protocol and ports.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

constexpr double pi = 3.141592653589793;
const double step = (pi * 3.0) * 0.125;  // the rotation after reset
const double t1 = std::tan(pi * 0.125);
const double t3 = std::tan((pi * 3.0) * 0.125);
constexpr double two_20 = 1048576.0;

// Symbol number of the constellation point at angle l·π/4.
constexpr int number_at[8] = {7, 3, 2, 0, 1, 5, 4, 6};

using three_values = std::array<double, 3>;

// Feeds one symbol: in-phase on input 0, quadrature on input 1. Both ports carry complex
// samples whose imaginary parts the model must ignore, so they get values that would show.
three_values outputs_of(model_instance& m, double i, double q) {
    const std::vector<double> written = feed_symbol(m, i, q, 99.0, -99.0);
    EXPECT_EQ(written.size(), 3u);
    three_values v{nan, nan, nan};
    for (std::size_t k = 0; k < 3 && k < written.size(); ++k) v[k] = written[k];
    return v;
}

three_values bits_of(int number) {
    return {double(number & 1), double((number >> 1) & 1), double((number >> 2) & 1)};
}

// The soft values written out plainly for a symbol turned back by theta.
three_values plain_soft(double theta, double i, double q) {
    const double x = std::cos(theta) * i + std::sin(theta) * q;
    const double y = std::cos(theta) * q - std::sin(theta) * i;
    const double r = std::sqrt(2.0);
    const double p[8] = {x, (y + x) / r, y, (y - x) / r, -x, (-x - y) / r, -y, (x - y) / r};
    double e[8];
    for (int l = 0; l < 8; ++l) e[l] = std::exp(p[l]);
    double n0 = 0.0, d0 = 0.0, n1 = 0.0, d1 = 0.0, n2 = 0.0, d2 = 0.0;
    n0 += e[4];
    n0 += e[1];
    n0 += e[5];
    n0 += e[0];
    d0 += e[2];
    d0 += e[3];
    d0 += e[6];
    d0 += e[7];
    n1 += e[2];
    n1 += e[1];
    n1 += e[7];
    n1 += e[0];
    d1 += e[3];
    d1 += e[4];
    d1 += e[6];
    d1 += e[5];
    n2 += e[6];
    n2 += e[5];
    n2 += e[7];
    n2 += e[0];
    d2 += e[3];
    d2 += e[4];
    d2 += e[2];
    d2 += e[1];
    return {std::log(n0 / d0), std::log(n1 / d1), std::log(n2 / d2)};
}

// Bit for bit; any NaN matches any NaN (its sign bit is not part of the result).
void expect_same(const three_values& got, const three_values& expected) {
    for (int k = 0; k < 3; ++k) {
        const bool ok =
            std::isnan(expected[k]) ? std::isnan(got[k]) : same_bits(got[k], expected[k]);
        EXPECT_TRUE(ok) << "value " << k << ": " << got[k] << " expected " << expected[k];
    }
}

struct hard_case {
    const char* what;
    double i, q;
    int number;
};

// First symbol after reset (θ = 0), so y / x is q / i exactly.
TEST(edgedem, decides_each_region_and_boundary) {
    // clang-format off
    const hard_case cases[] = {
        {"(1,0)", 1, 0, 7},
        {"(0,1)", 0, 1, 2},
        {"(-1,0): ratio -0", -1, 0, 1},
        {"(0,-1)", 0, -1, 4},
        {"(0,0)", 0, 0, 4},
        {"(-0,5): x == 0, y > 0", -0.0, 5, 2},
        {"ratio exactly t1", 1, t1, 7},
        {"just above t1", 1, std::nextafter(t1, inf), 3},
        {"ratio exactly t3", 1, t3, 3},
        {"just above t3", 1, std::nextafter(t3, inf), 2},
        {"ratio exactly -t1", 1, -t1, 6},
        {"just above -t1", 1, std::nextafter(-t1, 0.0), 7},
        {"ratio exactly -t3", 1, -t3, 4},
        {"just above -t3", 1, std::nextafter(-t3, 0.0), 6},
        {"x < 0, ratio exactly t1", -1, -t1, 1},
        {"x < 0, ratio exactly t3", -1, -t3, 5},
        {"x < 0, ratio exactly -t1", -1, t1, 0},
        {"x < 0, ratio exactly -t3, y > 0", -1, t3, 2},
        {"x < 0, ratio just above -t3", -1, std::nextafter(t3, 0.0), 0},
        {"NaN in-phase", nan, 0, 4},
        {"NaN quadrature", 0, nan, 4},
        {"NaN quadrature, upper half otherwise", 1, nan, 4},
        {"infinite in-phase", inf, 0, 4},
        {"infinite quadrature: x NaN, y > 0", 0, inf, 2},
    };
    // clang-format on
    for (const hard_case& c : cases) {
        SCOPED_TRACE(c.what);
        model_instance m(library(), "edgedem");
        ASSERT_EQ(m.reset(), 0);
        expect_same(outputs_of(m, c.i, c.q), bits_of(c.number));
    }
    for (int l = 0; l < 8; ++l) {
        SCOPED_TRACE("constellation point " + std::to_string(l));
        model_instance m(library(), "edgedem");
        m.reset();
        const double a = l * (pi * 0.25);
        expect_same(outputs_of(m, 2 * std::cos(a), 2 * std::sin(a)), bits_of(number_at[l]));
    }
}

struct soft_case {
    const char* what;
    double i, q;
    three_values expected;  // NaN entries: only the plain formula is checked
};

// Far out, where the plain formula's exponentials overflow, each value is the difference of
// the largest projections on the two sides: 800 on an axis, 800/sqrt 2 on a diagonal.
const double far = 800.0, diagonal = far / std::sqrt(2.0);

TEST(edgedem, gives_soft_values) {
    // clang-format off
    const soft_case cases[] = {
        {"zero symbol: every exponential is 1", 0, 0, {0, 0, 0}},
        {"far out on point 0 (7)", far, 0, {far - diagonal, far, far - diagonal}},
        {"far out on point 4 (1)", -far, 0, {far - diagonal, -far, diagonal - far}},
        {"overflow on both sides", far, far, {2 * diagonal - far, 2 * diagonal, far - 2 * diagonal}},
        {"NaN in", nan, 1, {nan, nan, nan}},
        {"(3,0)", 3, 0, {nan, nan, nan}},
        {"(0.3,-1.7)", 0.3, -1.7, {nan, nan, nan}},
    };
    // clang-format on
    for (const soft_case& c : cases) {
        SCOPED_TRACE(c.what);
        model_instance m(library(), "edgedem");
        m.set_parameter("DECISION", 1);
        m.reset();
        const three_values got = outputs_of(m, c.i, c.q);
        // The plain formula's own values where it has finite ones (or NaN for NaN in).
        const three_values plain = plain_soft(0.0, c.i, c.q);
        if (std::isfinite(plain[0] + plain[1] + plain[2]) || std::isnan(c.i))
            expect_same(got, plain);
        for (int k = 0; k < 3; ++k) {
            if (!std::isnan(c.expected[k])) {
                EXPECT_NEAR(got[k], c.expected[k], 1e-12 * far) << k;
            }
        }
    }
    // On each point the sign of every value tells its bit: positive favours 1.
    for (int l = 0; l < 8; ++l) {
        SCOPED_TRACE("constellation point " + std::to_string(l));
        model_instance m(library(), "edgedem");
        m.set_parameter("DECISION", 1);
        m.reset();
        const double a = l * (pi * 0.25);
        const three_values got = outputs_of(m, 3 * std::cos(a), 3 * std::sin(a));
        const three_values bits = bits_of(number_at[l]);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k] > 0, bits[k] == 1) << k << ": " << got[k];
    }
}

struct mode_case {
    double decision;
    int answer;
    bool soft;
};

TEST(edgedem, truncates_the_decision_mode) {
    // clang-format off
    const mode_case cases[] = {
        {0, 0, false},    {0.999, 0, false}, {1, 0, true},     {1.5, 2, true},
        {1.999, 2, true}, {2, 2, false},     {-0.5, 2, false}, {nan, 2, false},
    };
    // clang-format on
    for (const mode_case& c : cases) {
        SCOPED_TRACE("DECISION " + std::to_string(c.decision));
        model_instance m(library(), "edgedem");
        EXPECT_EQ(m.set_parameter("DECISION", c.decision), c.answer);
        m.reset();
        expect_same(outputs_of(m, 3, 0.5), c.soft ? plain_soft(0.0, 3, 0.5) : bits_of(7));
    }
}

// Ideal symbols e^{j(n·3π/8 + l·π/4)}: n·3π/8 is counted in steps of π/8 modulo a turn, so
// the sent phase is exact while the model accumulates its own.
TEST(edgedem, turns_each_symbol_back_by_three_eighths_of_pi_more) {
    model_instance m(library(), "edgedem");
    m.reset();
    for (int n = 0; n < 64; ++n) {
        SCOPED_TRACE(n);
        const int l = (5 * n + n / 8) % 8;
        const double a = ((3 * n + 2 * l) % 16) * (pi * 0.125);
        expect_same(outputs_of(m, std::cos(a), std::sin(a)), bits_of(number_at[l]));
    }
}

TEST(edgedem, m_delta_zero_stops_the_rotation) {
    model_instance m(library(), "edgedem");
    m.reset();
    EXPECT_EQ(m.set_parameter("M_DELTA", 0), 0);
    EXPECT_EQ(m.set_parameter("M_PHASE_OFFSET", pi * 0.5), 0);
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        expect_same(outputs_of(m, 0, 1), bits_of(7));  // turned back onto point 0
        expect_same(outputs_of(m, 1, 0), bits_of(4));  // and onto point 6
    }
}

struct rotation_case {
    const char* what;
    double theta, delta;  // NaN: left as reset sets them
    int symbols;
};

// Soft values show every bit of the rotation. Below 2^20 rad in magnitude θ is the plain sum
// of its steps; once an update reaches 2^20, whole turns (the double nearest 2π) come off.
TEST(edgedem, accumulates_the_rotation_literally_and_reduces_it_from_2_20) {
    // clang-format off
    const rotation_case cases[] = {
        {"from reset", nan, nan, 3000},
        {"up to the limit", two_20 - 1, 0.75, 5},
        {"down to the limit", -(two_20 - 1), -0.75, 5},
        {"steps beyond the limit at once", 0, 1e9, 3},
        {"largest offset, no step", largest, 0, 3},
        {"largest offset and step", largest, largest, 3},
    };
    // clang-format on
    const double i = 0.8, q = -0.35;
    for (const rotation_case& c : cases) {
        SCOPED_TRACE(c.what);
        model_instance m(library(), "edgedem");
        m.set_parameter("DECISION", 1);
        m.reset();
        if (!std::isnan(c.theta)) m.set_parameter("M_PHASE_OFFSET", c.theta);
        if (!std::isnan(c.delta)) m.set_parameter("M_DELTA", c.delta);
        double theta = std::isnan(c.theta) ? 0.0 : c.theta;
        const double delta = std::isnan(c.delta) ? step : c.delta;
        for (int n = 0; n < c.symbols; ++n) {
            SCOPED_TRACE(n);
            expect_same(outputs_of(m, i, q), plain_soft(theta, i, q));
            theta = theta + delta;
            if (std::fabs(theta) >= two_20 && std::isfinite(theta))
                theta = std::remainder(theta, 2.0 * pi);
        }
    }
}

// Far out, the spacing of doubles makes an unreduced sum of steps drift from the true phase;
// the reduced rotation keeps every decision right long after that drift passes π/8.
TEST(edgedem, decides_ideal_symbols_long_after_an_unreduced_sum_would_drift) {
    const double start = 1099511627776.0;  // 2^40
    const int symbols = 16 * 400;

    // How the literal accumulation would drift from start + n·step.
    double unreduced = start, drift = 0.0;
    for (int n = 1; n <= symbols; ++n) {
        unreduced = unreduced + step;
        drift = (unreduced - start) - n * step;  // both differences exact at this size
    }
    EXPECT_GT(std::fabs(drift), pi * 0.125);

    model_instance m(library(), "edgedem");
    m.reset();
    m.set_parameter("M_PHASE_OFFSET", start);
    const double c0 = std::cos(start), s0 = std::sin(start);
    int wrong = 0;
    for (int n = 0; n < symbols; ++n) {
        const int l = (3 * n + n / 16) % 8;
        const double a = ((3 * n + 2 * l) % 16) * (pi * 0.125);
        const double i = c0 * std::cos(a) - s0 * std::sin(a);
        const double q = s0 * std::cos(a) + c0 * std::sin(a);
        const three_values got = outputs_of(m, i, q);
        if (got != bits_of(number_at[l])) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// Before any reset θ and its step are the largest double: the first symbol is turned back by
// that angle, then θ is infinite and every component NaN.
TEST(edgedem, before_reset_the_rotation_turns_infinite) {
    model_instance hard(library(), "edgedem");
    model_instance soft(library(), "edgedem");
    soft.set_parameter("DECISION", 1);
    expect_same(outputs_of(soft, 1, 0), plain_soft(largest, 1, 0));
    outputs_of(hard, 1, 0);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        expect_same(outputs_of(soft, 1, 0), {nan, nan, nan});
        expect_same(outputs_of(hard, 1, 0), bits_of(4));
    }
    hard.reset();
    expect_same(outputs_of(hard, 1, 0), bits_of(7));
}

struct time_step_case {
    double in0, in1;
    double expected;
};

TEST(edgedem, puts_out_three_samples_per_symbol) {
    // clang-format off
    const time_step_case cases[] = {
        {3e-6, 7.0, 1e-6}, {0.0, 2e-6, 0.0}, {1.5, 0.0, 0.5}, {nan, 1.0, nan},
    };
    // clang-format on
    for (const time_step_case& c : cases) {
        SCOPED_TRACE(c.in0);
        model_instance m(library(), "edgedem");
        EXPECT_EQ(m.output_samples_per_input(), 3);
        m.inputs[0].time_step = c.in0;
        m.inputs[1].time_step = c.in1;
        m.inputs[0].valid = false;  // not consulted
        EXPECT_TRUE(same_bits(time_step_pass(m, 9), c.expected));
        EXPECT_TRUE(same_bits(m.outputs[0].time_step, c.expected)) << m.outputs[0].time_step;
    }
}

TEST(edgedem, answers_the_parameter_protocol) {
    // clang-format off
    const parameter_case cases[] = {
        {"DECISION", 0, 0},         {"DECISION", 1, 0},
        {"DECISION", -1e-300, 2},   {"DECISION", 1.5, 2},
        {"DECISION", nan, 2},       {"M_DELTA", -1e300, 0},
        {"M_DELTA", nan, 0},        {"M_PHASE_OFFSET", inf, 0},
        {"M_PHASE_OFFSET", nan, 0}, {"RIN1", 0, 0},
        {"RIN1", -1, 2},            {"RIN2", largest, 0},
        {"RIN2", inf, 2},           {"ROUT", 0, 0},
        {"ROUT", nan, 2},           {"decision", 1, 1},
        {"M_PHASE", 1, 1},          {"RIN", 1, 1},
        {"ROUT1", 1, 1},            {"", 1, 1},
    };
    // clang-format on
    expect_parameter_answers("edgedem", cases);
}

TEST(edgedem, describes_its_ranges) {
    const range_case cases[] = {
        {"DECISION", "[0,1]"},
        {"RIN1", any_resistance},
        {"RIN2", any_resistance},
        {"ROUT", any_resistance},
        {"M_DELTA", ""},
        {"M_PHASE_OFFSET", ""},
        {"RIN", ""},
        {"decision", ""},
    };
    expect_range_texts("edgedem", cases);
}

}  // namespace
}  // namespace ternwick::test
