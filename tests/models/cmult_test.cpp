// cmult through the loaded library: carrier derivation and its pending flag, conjugation,
// passband conversion, type 3's second reading, the parameter protocol, ports, passes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

// Drives cmult one sample at a time and checks both what it writes and the carrier it holds. A
// test sets the input carriers and samples plus the output carrier and time step the host will
// report, calls process, then reads the written sample and the logged callbacks. The carrier
// member is visible only through propagate_carrier, which also overwrites the host's output
// carrier, so tests that go on processing set that carrier again. The member is derived at the
// first sample after construction or reset, which makes the order of samples, settings and resets
// matter.
constexpr double two_pi = 6.28318530717959;

// Passband conversion of y at sample n, with theta formed in the model's order.
ternwick_complex_value passband(ternwick_complex_value y, double f, double dt, int n) {
    // Floating-point multiplication is not associative, so another grouping could change the last
    // bits of theta and fail the bitwise comparison in the case table.
    const double theta = ((f * two_pi) * dt) * static_cast<double>(n);
    // This is the real part of y turned by theta. The imaginary part is 0 because a passband
    // sample is real.
    return {std::cos(theta) * y.re - std::sin(theta) * y.im, 0.0};
}

// A negative port counts the calls on every port.
std::size_t count_calls(const model_instance& m, std::uint32_t id, int port = -1) {
    std::size_t count = 0;
    for (const host::callback_call& c : m.calls)
        if (c.id == id && (port < 0 || c.port == port)) ++count;
    return count;
}

// The carrier member as propagate_carrier reports it.
double reported_carrier(model_instance& m) {
    // The model hands its member to the host, which stores it as the carrier of output 0. Whatever
    // output carrier a test had set there is lost.
    m.propagate_carrier();
    return m.outputs[0].carrier;
}

// One sample and its expected result. For inputs (1,2) and (3,4) the plain product is (-5,10);
// conjugating input 0 gives (11,-2), conjugating input 1 gives (11,2). Type 3 adds the product of
// the real parts, 3, to reach (-2,10). When writes is false, out is not looked at.
struct cmult_case {
    const char* what;
    double type;
    double c0, c1;  // input carriers
    ternwick_complex_value in0, in1;
    double f, dt;  // output carrier and time step as the host reports them
    int n;
    bool writes;
    ternwick_complex_value out;
    double carrier;     // the member after the sample
    bool sets_carrier;  // passband conversion declared the output carrier 0
};

// With dt 1e-3 half the sampling rate is 500, so this carrier keeps the output complex.
const double far = 1e6;  // an output carrier well above half the sampling rate of dt 1e-3

// clang-format off
const cmult_case cmult_cases[] = {
    {"sum, complex product", 1, 1000, 200, {1, 2}, {3, 4}, far, 1e-3, 0, true, {-5, 10}, 1200,
     false},
    {"sum, f 0 drops the imaginary part", 1, 1000, 200, {1, 2}, {3, 4}, 0, 1e-3, 0, true,
     {-5, 0}, 1200, false},
    {"f 1e-13 counts as 0", 1, 1000, 200, {1, 2}, {3, 4}, 1e-13, 1e-3, 0, true, {-5, 0}, 1200,
     false},
    {"difference conjugates input 0", 2, 200, 1000, {1, 2}, {3, 4}, far, 1e-3, 0, true,
     {11, -2}, 800, false},
    {"difference conjugates input 1", 2, 1000, 200, {1, 2}, {3, 4}, far, 1e-3, 0, true,
     {11, 2}, 800, false},
    {"difference of equal carriers", 2, 500, 500, {1, 2}, {3, 4}, 0, 1e-3, 0, true, {11, 0}, 0,
     false},
    {"no carriers: both inputs real", 1, 0, 0, {1, 2}, {3, 4}, 0, 1e-3, 0, true, {3, 0}, 0,
     false},
    {"no carriers, difference type", 2, 0, 0, {1, 2}, {3, 4}, far, 1e-3, 0, true, {3, 0}, 0,
     false},
    {"carriers 1e-13 and 0 count as none", 1, 1e-13, 0, {1, 2}, {3, 4}, 0, 1e-3, 0, true,
     {3, 0}, 0, false},
    {"carriers 1e-11 and 0 do not", 1, 1e-11, 0, {1, 2}, {3, 4}, 0, 1e-3, 0, true, {-5, 0},
     1e-11, false},
    {"NaN carriers count as none", 1, nan, nan, {1, 2}, {3, 4}, 0, 1e-3, 0, true, {3, 0}, 0,
     false},
    {"larger carrier, no carriers", 3, 0, 0, {1, 2}, {3, 4}, 0, 1, 0, true, {6, 0}, 0, true},
    {"larger carrier of two", 3, 200, 1000, {1, 2}, {3, 4}, far, 1e-3, 0, true, {-2, 10}, 1000,
     false},
    {"type 2.9 truncates to difference", 2.9, 1000, 200, {1, 2}, {3, 4}, far, 1e-3, 0, true,
     {11, 2}, 800, false},
    {"type 1.5 truncates to sum", 1.5, 1000, 200, {1, 2}, {3, 4}, far, 1e-3, 0, true, {-5, 10},
     1200, false},
    {"passband at n 3", 1, 1000, 200, {1, 2}, {3, 4}, 10, 0.01, 3, true,
     passband({-5, 10}, 10, 0.01, 3), 1200, true},
    {"passband of larger carrier at n 7", 3, 1000, 200, {1, 2}, {3, 4}, 10, 0.01, 7, true,
     passband({-2, 10}, 10, 0.01, 7), 1000, true},
    {"f at half the sampling rate stays complex", 1, 1000, 200, {1, 2}, {3, 4}, 50, 0.01, 3,
     true, {-5, 10}, 1200, false},
    {"time step 0 converts every finite f", 1, 1000, 200, {1, 2}, {3, 4}, far, 0, 2, true,
     {-5, 0}, 1200, true},
    {"type 0 writes nothing", 0, 1000, 200, {1, 2}, {3, 4}, far, 1e-3, 0, false, {}, largest,
     false},
    {"type 4 writes nothing", 4, 1000, 200, {1, 2}, {3, 4}, far, 1e-3, 0, false, {}, largest,
     false},
    {"NaN type writes nothing", nan, 1000, 200, {1, 2}, {3, 4}, far, 1e-3, 0, false, {},
     largest, false},
    {"type 0 with no carriers: the member becomes 0", 0, 0, 0, {1, 2}, {3, 4}, far, 1e-3, 0,
     false, {}, 0, false},
};
// clang-format on

TEST(cmult, processes_each_case) {
    for (const cmult_case& c : cmult_cases) {
        SCOPED_TRACE(c.what);
        model_instance m(library(), "cmult");
        // The answer is not checked, because several cases use a type outside [1,2] that is stored
        // and acted on all the same.
        m.set_parameter("TYPE", c.type);
        m.inputs[0].carrier = c.c0;
        m.inputs[1].carrier = c.c1;
        m.inputs[0].complex = c.in0;
        m.inputs[1].complex = c.in1;
        // This is the carrier the host reports for the output, which decides between complex, real
        // and passband output. It is separate from the member the model derives from the input
        // carriers.
        m.outputs[0].carrier = c.f;
        m.outputs[0].time_step = c.dt;
        m.sample_index = c.n;
        m.log_calls = true;
        ASSERT_EQ(m.process(), 0);
        EXPECT_EQ(count_calls(m, ternwick_callback_set_output_carrier), c.sets_carrier ? 1u : 0u);
        if (c.writes) {
            ASSERT_EQ(m.written.size(), 1u);
            EXPECT_EQ(m.written[0].port, 0);
            EXPECT_TRUE(m.written[0].is_complex);
            EXPECT_TRUE(same_bits(m.written[0].re, c.out.re)) << m.written[0].re;
            EXPECT_TRUE(same_bits(m.written[0].im, c.out.im)) << m.written[0].im;
            // The conversion declares the carrier just before the write.
            if (c.sets_carrier) {
                // The next lines index the second-last call, which must exist; the last one is the
                // write itself.
                ASSERT_GE(m.calls.size(), 2u);
                EXPECT_EQ(m.calls[m.calls.size() - 2].id, ternwick_callback_set_output_carrier);
                EXPECT_EQ(m.calls[m.calls.size() - 2].value, 0.0);
            }
        } else {
            EXPECT_TRUE(m.written.empty());
        }
        m.calls.clear();
        // Read only after the written sample has been checked. An expected value of largest means
        // the sample left the member as construction set it.
        const double carrier = reported_carrier(m);
        EXPECT_TRUE(same_bits(carrier, c.carrier)) << carrier;
    }
}

TEST(cmult, theta_is_formed_in_the_written_order) {
    model_instance m(library(), "cmult");
    // One nonzero input carrier is enough for the imaginary parts to be used. The output carrier
    // 10 lies below half the sampling rate, 50, so the product (-5,10) is converted to passband.
    m.inputs[0].carrier = 1000;
    m.inputs[0].complex = {1, 2};
    m.inputs[1].complex = {3, 4};
    m.outputs[0].carrier = 10;
    m.outputs[0].time_step = 0.01;
    m.sample_index = 3;
    m.process();
    ASSERT_EQ(m.written.size(), 1u);
    // Theta is a literal here rather than a call to passband, so a wrong grouping in that helper
    // could not hide the same mistake in the model. It is 10 times two_pi times 0.01 times 3.
    const double theta = 1.8849555921538768;
    EXPECT_EQ(m.written[0].re, std::cos(theta) * -5 - std::sin(theta) * 10);
}

// Reads, in order: both carriers, both inputs, output carrier, time step and sample index;
// type 3 then reads both inputs once more.
TEST(cmult, type_3_reads_both_inputs_twice) {
    for (double type : {1.0, 3.0}) {
        SCOPED_TRACE(type);
        model_instance m(library(), "cmult");
        m.set_parameter("TYPE", type);
        m.log_calls = true;
        m.process();
        const std::size_t reads = type == 3 ? 2u : 1u;
        for (int port : {0, 1}) {
            SCOPED_TRACE(port);
            EXPECT_EQ(count_calls(m, ternwick_callback_read_input_complex, port), reads);
            // The sample kind is asked again with each reading, while the carriers are asked once
            // per sample whatever the type.
            EXPECT_EQ(count_calls(m, ternwick_callback_get_input_kind, port), reads);
            EXPECT_EQ(count_calls(m, ternwick_callback_get_input_carrier, port), 1u);
        }
        EXPECT_EQ(count_calls(m, ternwick_callback_get_output_carrier, 0), 1u);
        EXPECT_EQ(count_calls(m, ternwick_callback_get_output_time_step, 0), 1u);
        EXPECT_EQ(count_calls(m, ternwick_callback_get_sample_index, 0), 1u);
        ASSERT_FALSE(m.calls.empty());
        EXPECT_EQ(m.calls.back().id, ternwick_callback_write_output_complex);
    }
}

// A host whose inputs change between the two readings of one sample.
int reading = 0;
ternwick_complex_value changing_read(int*, int*) {
    static const ternwick_complex_value values[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    // The port arguments are ignored, so the values follow the order of reads alone: the first
    // pair gives inputs 0 and 1 as (1,2) and (3,4), the second pair gives (5,6) and (7,8).
    return values[reading++ % 4];
}

TEST(cmult, type_3_adds_the_real_product_of_the_second_reading) {
    model_instance m(library(), "cmult");
    m.set_parameter("TYPE", 3);
    m.install(ternwick_callback_read_input_complex,
              reinterpret_cast<ternwick_host_callback_fn>(&changing_read));
    m.inputs[0].carrier = 1000;
    m.outputs[0].carrier = far;
    m.outputs[0].time_step = 1e-3;
    // The counter is shared by the whole process, so it starts again here to make the first
    // reading (1,2).
    reading = 0;
    m.process();
    ASSERT_EQ(m.written.size(), 1u);
    // (1,2)(3,4) + (5,0)(7,0)
    EXPECT_EQ(m.written[0].re, -5 + 35);
    EXPECT_EQ(m.written[0].im, 10);
}

TEST(cmult, a_real_input_is_read_as_real) {
    model_instance m(library(), "cmult");
    // Without a carrier both inputs would be taken as real and the 6 below would be 0. With one,
    // the product is 3 times (1,2).
    m.inputs[0].carrier = 1000;
    m.inputs[1].kind = ternwick_sample_kind_real;
    m.inputs[1].real = 3;
    m.inputs[0].complex = {1, 2};
    m.outputs[0].carrier = far;
    m.outputs[0].time_step = 1e-3;
    m.process();
    ASSERT_EQ(m.written.size(), 1u);
    EXPECT_EQ(m.written[0].re, 3);
    EXPECT_EQ(m.written[0].im, 6);
}

// The carrier is derived once, at the first sample after construction or reset; "M_FC" set in
// between stands until then. Conjugation follows each sample's own carriers.
TEST(cmult, derives_the_carrier_once_until_reset) {
    model_instance m(library(), "cmult");
    // Before any sample or setting the member is the largest double.
    EXPECT_EQ(reported_carrier(m), largest);
    EXPECT_EQ(m.set_parameter("M_FC", -5), 0);
    EXPECT_EQ(reported_carrier(m), -5);

    m.inputs[0].complex = {1, 2};
    m.inputs[1].complex = {3, 4};
    m.outputs[0].time_step = 1e-3;
    // The report above left -5 as the host's output carrier, so it is set again before the sample.
    m.outputs[0].carrier = far;
    m.process();  // both carriers 0: the member becomes 0, inputs taken as real
    EXPECT_EQ(reported_carrier(m), 0.0);
    EXPECT_EQ(m.written.back().re, 3);

    m.inputs[0].carrier = 1000;
    m.inputs[1].carrier = 200;
    // The last report put 0 here, and an output carrier of 0 drops the imaginary part, so the
    // check for 10 would fail.
    m.outputs[0].carrier = far;
    m.process();  // carrier no longer pending; imaginary parts are used now
    EXPECT_EQ(reported_carrier(m), 0.0);
    EXPECT_EQ(m.written.back().re, -5);
    EXPECT_EQ(m.written.back().im, 10);

    // Nothing is pending any more, so this 7 survives the next sample although the input carriers
    // sum to 1200.
    m.set_parameter("M_FC", 7);
    m.outputs[0].carrier = far;
    m.process();
    EXPECT_EQ(reported_carrier(m), 7);

    EXPECT_EQ(m.reset(), 0);
    // Reset marks the carrier as pending but leaves the member alone. Only the next sample
    // replaces 7 with 1000 + 200.
    EXPECT_EQ(reported_carrier(m), 7);
    m.outputs[0].carrier = far;
    m.process();
    EXPECT_EQ(reported_carrier(m), 1200);
}

TEST(cmult, an_unknown_type_clears_the_pending_carrier) {
    model_instance m(library(), "cmult");
    EXPECT_EQ(m.set_parameter("TYPE", 0), 2);
    m.inputs[0].carrier = 1000;
    m.inputs[1].carrier = 200;
    // The unknown type writes nothing, yet this sample uses up the pending derivation.
    m.process();
    EXPECT_TRUE(m.written.empty());
    m.set_parameter("TYPE", 1);
    m.outputs[0].time_step = 1e-3;
    m.process();
    EXPECT_EQ(m.written.size(), 1u);
    // The second sample has a valid type and does write, but it no longer derives 1200, so the
    // member still holds its initial value.
    EXPECT_EQ(reported_carrier(m), largest);
}

// TYPE 3 is answered with 2 although the model processes it. M_FC has no range, so even NaN is
// answered with 0.
TEST(cmult, answers_the_parameter_protocol) {
    // clang-format off
    const parameter_case cases[] = {
        {"TYPE", 1, 0},      {"TYPE", 2, 0},         {"TYPE", 3, 2},      {"TYPE", 0, 2},
        {"TYPE", nan, 2},    {"RIN1", 0, 0},         {"RIN1", -1, 2},     {"RIN1", largest, 0},
        {"RIN2", inf, 2},    {"RIN2", 50, 0},        {"ROUT", 0, 0},      {"ROUT", nan, 2},
        {"M_FC", -5, 0},     {"M_FC", nan, 0},       {"RIN", 50, 1},      {"RIN3", 50, 1},
        {"type", 1, 1},      {"TYPE ", 1, 1},        {"m_fc", 1, 1},      {"", 1, 1},
    };
    // clang-format on
    expect_parameter_answers("cmult", cases);
}

TEST(cmult, describes_its_ranges) {
    // An empty text stands both for a known parameter without a range, M_FC, and for an unknown
    // name, RIN.
    const range_case cases[] = {
        {"TYPE", "[1,2]"},
        {"RIN1", any_resistance},
        {"RIN2", any_resistance},
        {"ROUT", any_resistance},
        {"M_FC", ""},
        {"RIN", ""},
    };
    expect_range_texts("cmult", cases);
}

TEST(cmult, propagates_the_carrier_member_and_the_time_step) {
    model_instance m(library(), "cmult");
    m.set_parameter("M_FC", 1234.5);
    m.log_calls = true;
    // The host gives this answer to the model's set calls, and each pass must return it unchanged.
    m.set_answer = 7;
    // This input carrier must not show up: the pass makes a single call and sends the member,
    // 1234.5.
    m.inputs[0].carrier = 1e6;
    EXPECT_EQ(m.propagate_carrier(), 7);
    ASSERT_EQ(m.calls.size(), 1u);
    EXPECT_EQ(m.calls[0].id, ternwick_callback_set_output_carrier);
    EXPECT_EQ(m.calls[0].port, 0);
    EXPECT_EQ(m.calls[0].value, 1234.5);

    m.calls.clear();
    // A time step of 0 on input 0 must not reach the output, which takes 1e-6 from input 1.
    m.inputs[0].time_step = 0;
    m.inputs[1].time_step = 1e-6;
    EXPECT_EQ(m.propagate_time_step(), 7);
    EXPECT_EQ(m.outputs[0].time_step, 1e-6);
}

}  // namespace
}  // namespace ternwick::test
