// iqdem through the loaded library: two real outputs in port order, the parameter protocol,
// numbered output resistances, the carrier pass over both outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

constexpr double half_pi = 1.5707963267948966;

// p and phiq are used as radians in the expected values, although their ranges run from -180 to
// 180.
struct iq_case {
    const char* what;
    double s, p, phiq;
    ternwick_complex_value in;
    double i_expected, q_expected;
};

// Requires port 0 to be written before port 1, so written[port] is the sample of that port.
// same_bits also tells -0.0 from 0.0.
void expect_outputs(const model_instance& m, double i_expected, double q_expected) {
    ASSERT_EQ(m.written.size(), 2u);
    EXPECT_EQ(m.written[0].port, 0);
    EXPECT_EQ(m.written[1].port, 1);
    EXPECT_FALSE(m.written[0].is_complex);
    EXPECT_FALSE(m.written[1].is_complex);
    const double expected[] = {i_expected, q_expected};
    for (int port : {0, 1}) {
        SCOPED_TRACE(port);
        const double got = m.written[port].re;
        if (std::isnan(expected[port]))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_TRUE(same_bits(got, expected[port])) << got;
    }
}

TEST(iqdem, processes_each_case) {
    // The case with both angles writes 0.4 + -0.3 as a sum instead of using these values, because
    // in doubles the sum is not exactly 0.1.
    const double sin_01 = std::sin(0.1), cos_01 = std::cos(0.1);
    // clang-format off
    const iq_case cases[] = {
        {"construction values", 1, 0, 0, {3, -4}, 3, -4},
        {"P pi/2 turns (1,0) to quadrature", 1, half_pi, 0, {1, 0}, std::cos(half_pi), 1},
        {"P pi/2 turns (0,1) to -1 in phase", 1, half_pi, 0, {0, 1}, -1, std::cos(half_pi)},
        {"PHIQ 0.1 on (0,1)", 1, 0, 0.1, {0, 1}, -sin_01, cos_01},
        {"PHIQ 0.1 on (1,0)", 1, 0, 0.1, {1, 0}, 1, 0},
        {"P and PHIQ both", 2, 0.4, -0.3, {1.5, -0.5},
         (std::cos(0.4) * 1.5 - std::sin(0.4 + -0.3) * -0.5) * 2,
         (std::cos(0.4 + -0.3) * -0.5 + std::sin(0.4) * 1.5) * 2},
        {"S -1 inverts", -1, 0, 0, {3, -4}, -3, 4},
        {"S 0 gives 0", 0, 0, 0, {3, -4}, 0, -0.0},
        {"P 90 rotates by 90 radians", 1, 90, 0, {1, 0}, std::cos(90.0), std::sin(90.0)},
        {"P 180, stored out of range", 1, 180, 0, {1, 0}, std::cos(180.0), std::sin(180.0)},
        {"NaN passes through", 1, 0, 0, {nan, 1}, nan, nan},
    };
    // clang-format on
    for (const iq_case& c : cases) {
        SCOPED_TRACE(c.what);
        model_instance m(library(), "iqdem");
        m.set_parameter("S", c.s);
        m.set_parameter("P", c.p);
        m.set_parameter("PHIQ", c.phiq);
        m.inputs[0].complex = c.in;
        ASSERT_EQ(m.process(), 0);
        expect_outputs(m, c.i_expected, c.q_expected);
    }
}

TEST(iqdem, a_real_input_is_read_as_real) {
    model_instance m(library(), "iqdem");
    m.set_parameter("S", 3);
    m.set_parameter("P", 0.6);
    m.set_parameter("PHIQ", 0.2);
    m.inputs[0].kind = ternwick_sample_kind_real;
    m.inputs[0].real = -1.25;
    m.process();
    expect_outputs(m, std::cos(0.6) * -1.25 * 3, std::sin(0.6) * -1.25 * 3);
}

// One object driven through changing parameters: every output equals the formulas with sin
// and cos taken per sample, so the cached values are never stale.
TEST(iqdem, follows_every_parameter_change_exactly) {
    const struct {
        const char* name;
        double value;
        // The values in force after the step. The first row relies on a new model having S 1 and
        // PHIQ 0.
        double s, p, phiq;
    } steps[] = {
        {"P", 1.1, 1, 1.1, 0},
        {"PHIQ", 0.25, 1, 1.1, 0.25},
        {"S", -7.5, -7.5, 1.1, 0.25},
        {"P", -179.5, -7.5, -179.5, 0.25},
        {"PHIQ", -0.9, -7.5, -179.5, -0.9},
    };
    // One instance is kept with no reset between steps, so a new value must act on the very next
    // sample. Storing P has to renew the terms in P and those in P + PHIQ; storing PHIQ has to
    // renew the latter.
    model_instance m(library(), "iqdem");
    // Neither part is 0, so a stale sine or cosine in any of the four products would show.
    const ternwick_complex_value z{0.8, -2.1};
    m.inputs[0].complex = z;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.name) + " = " + std::to_string(s.value));
        m.set_parameter(s.name, s.value);
        m.written.clear();
        m.process();
        expect_outputs(m, (std::cos(s.p) * z.re - std::sin(s.p + s.phiq) * z.im) * s.s,
                       (std::cos(s.p + s.phiq) * z.im + std::sin(s.p) * z.re) * s.s);
    }
}

// A resistance of 0 is accepted here and only negative or infinite ones answer 2. The outputs are
// known as ROUT1 and ROUT2, so plain "ROUT" and "ROUT3" are unknown names.
TEST(iqdem, answers_the_parameter_protocol) {
    // clang-format off
    const parameter_case cases[] = {
        {"S", 1000000, 0},  {"S", -1000001, 2},   {"S", nan, 2},
        {"P", 90, 0},       {"P", 180, 2},        {"P", -180, 0},
        {"PHIQ", 180, 2},   {"PHIQ", -180.5, 2},  {"PHIQ", 0.1, 0},
        {"RIN", 0, 0},      {"RIN", -1, 2},       {"ROUT1", 0, 0},
        {"ROUT1", -1, 2},   {"ROUT2", largest, 0}, {"ROUT2", inf, 2},
        {"ROUT", 0, 1},     {"ROUT3", 0, 1},      {"p", 0, 1},
        {"S ", 0, 1},
    };
    // clang-format on
    expect_parameter_answers("iqdem", cases);
}

// The limits of P and PHIQ are half-open, in line with the protocol answers: -180 gives 0 and 180
// gives 2.
TEST(iqdem, describes_its_ranges) {
    const range_case cases[] = {
        {"S", "[-1000000,1000000]"},
        {"P", "[-180,180)"},
        {"PHIQ", "[-180,180)"},
        {"RIN", any_resistance},
        {"ROUT1", any_resistance},
        {"ROUT2", any_resistance},
        {"ROUT", ""},
    };
    expect_range_texts("iqdem", cases);
}

TEST(iqdem, numbers_its_output_resistances) {
    model_instance m(library(), "iqdem");
    m.set_parameter("ROUT1", 50);
    m.set_parameter("ROUT2", 75);
    m.set_parameter("RIN", 600);
    // Ports count from 0 and names from 1, so port 0 reads ROUT1 and port 1 reads ROUT2.
    EXPECT_EQ(m.output_port_resistance(0), 50);
    EXPECT_EQ(m.output_port_resistance(1), 75);
    EXPECT_EQ(m.output_port_resistance(2), 0.0);  // "ROUT3" is no key
    EXPECT_EQ(m.input_port_resistance(0), 600);
    EXPECT_EQ(m.input_port_resistance(1), 600);  // one key for every input
}

// Takes the place of the host's carrier callback. The two answers differ so that the result shows
// which port it came from.
int answer_by_port(int* port, double*) { return *port == 0 ? 3 : 9; }

TEST(iqdem, the_carrier_pass_answers_what_output_1_answers) {
    model_instance m(library(), "iqdem");
    // The cast only fits the function into the common callback type. The caller has to convert it
    // back to this exact signature, since calling it through another type is undefined in C++.
    m.install(ternwick_callback_set_output_carrier,
              reinterpret_cast<ternwick_host_callback_fn>(&answer_by_port));
    // An answer of 3 would mean that output 0's result was returned, and 12 that the two were
    // added.
    EXPECT_EQ(m.propagate_carrier(), 9);
}

// Both outputs get the input's time step unchanged, so the value can be compared exactly.
TEST(iqdem, the_time_step_reaches_both_outputs) {
    model_instance m(library(), "iqdem");
    m.inputs[0].time_step = 2e-6;
    m.propagate_time_step();
    EXPECT_EQ(m.outputs[0].time_step, 2e-6);
    EXPECT_EQ(m.outputs[1].time_step, 2e-6);
}

}  // namespace
}  // namespace ternwick::test
