// envelope through the loaded library: processing, the parameter protocol, ports, carrier pass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

constexpr double half_pi = 1.5707963267948966;

// The detector written out plainly, sin and cos taken per sample.
double plain_envelope(double sen, double phas, int type, ternwick_complex_value z) {
    // Turning z by -phas gives a, the part in phase with the reference, and b, the part in
    // quadrature. For phas = pi/2 and z = (0,1), a is 1 and b is about 6e-17.
    const double a = std::cos(phas) * z.re + std::sin(phas) * z.im;
    const double b = std::cos(phas) * z.im - std::sin(phas) * z.re;
    // Types 2 and 3 keep one part without its sign, so a = -3 gives 3. Any other type gives the
    // full length, which does not depend on phas apart from rounding.
    const double magnitude = type == 2   ? std::sqrt(a * a)
                             : type == 3 ? std::sqrt(b * b)
                                         : std::sqrt(b * b + a * a);
    // The sensitivity is applied after the root, so its sign survives: (3,4) with sen -2 gives
    // -10.
    return magnitude * sen;
}

// type is a double here, unlike in plain_envelope, because some cases pass fractions and NaN to
// the model.
struct envelope_case {
    const char* what;
    double sen, phas, type;
    ternwick_complex_value in;
    double expected;
};

// The cases also fix what happens to values that the protocol answers with 2. PHAS 180 and TYPE
// 4.5 are stored and used for the output, so an out-of-range answer does not mean that the old
// value was kept.
TEST(envelope, processes_each_case) {
    // clang-format off
    const envelope_case cases[] = {
        {"magnitude of (3,4)", 1, 0, 1, {3, 4}, 5},
        {"magnitude of (-3,-4)", 1, 0, 1, {-3, -4}, 5},
        {"in-phase magnitude", 1, 0, 2, {-3, 4}, 3},
        {"quadrature magnitude", 1, 0, 3, {-3, 4}, 4},
        {"type 2.9 truncates to in-phase", 1, 0, 2.9, {-3, 4}, 3},
        {"type 0 measures the signal", 1, 0, 0, {-3, 4}, 5},
        {"type 4.5 measures the signal", 1, 0, 4.5, {-3, 4}, 5},
        {"NaN type measures the signal", 1, 0, nan, {-3, 4}, 5},
        {"phase pi/2 brings (0,1) in phase", 1, half_pi, 2, {0, 1}, 1},
        {"phase pi/2 leaves about 0 of (1,0) in phase", 1, half_pi, 2, {1, 0},
         std::sqrt(std::cos(half_pi) * std::cos(half_pi))},
        {"negative sensitivity", -2, 0, 1, {3, 4}, -10},
        {"zero sensitivity", 0, 0, 1, {3, 4}, 0},
        {"phase of 180 radians, stored out of range", 1, 180, 2, {3, 4},
         plain_envelope(1, 180, 2, {3, 4})},
    };
    // clang-format on
    for (const envelope_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new instance for each case keeps one case's parameters out of the next.
        model_instance m(library(), "envelope");
        m.set_parameter("SEN", c.sen);
        m.set_parameter("PHAS", c.phas);
        m.set_parameter("TYPE", c.type);
        m.inputs[0].complex = c.in;
        ASSERT_EQ(m.process(), 0);
        // This has to be an ASSERT, because the lines below index written[0].
        ASSERT_EQ(m.written.size(), 1u);
        EXPECT_EQ(m.written[0].port, 0);
        EXPECT_TRUE(m.written[0].is_complex);
        EXPECT_EQ(m.written[0].re, c.expected);
        EXPECT_EQ(m.written[0].im, 0.0);
    }
}

// With a real input the quadrature part is 0: types 1 and 2 give |-2| * 2.5 = 5, and type 3 gives
// 0. PHAS is not set, so the 0 also needs the model to start at phase 0.
TEST(envelope, a_real_input_is_read_as_real) {
    const struct {
        double type;
        double expected;
    } cases[] = {{1, 5}, {2, 5}, {3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        model_instance m(library(), "envelope");
        m.set_parameter("SEN", 2.5);
        m.set_parameter("TYPE", c.type);
        m.inputs[0].kind = ternwick_sample_kind_real;
        m.inputs[0].real = -2;
        m.process();
        EXPECT_EQ(m.written[0].re, c.expected);
    }
}

// One object driven through changing parameters: every output equals the plain detector, so
// the cached phase and type are never stale.
TEST(envelope, follows_every_parameter_change_exactly) {
    // Each step stores one parameter; sen, phas and type are the values in force after it.
    const struct {
        const char* name;
        double value;
        double sen, phas;
        // Holds the truncated type, so the step that stores 3.99 expects 3. The first row also
        // relies on a new model having SEN 1 and TYPE 1.
        int type;
    } steps[] = {
        {"PHAS", 0.7, 1, 0.7, 1},       {"TYPE", 2, 1, 0.7, 2},
        {"PHAS", -2.3, 1, -2.3, 2},     {"TYPE", 3.99, 1, -2.3, 3},
        {"SEN", -13.5, -13.5, -2.3, 3}, {"PHAS", 179.9, -13.5, 179.9, 3},
        {"TYPE", 1, -13.5, 179.9, 1},   {"PHAS", nan, -13.5, nan, 1},
    };
    // Created outside the loop so that values derived from earlier steps are still in place when
    // the next parameter changes.
    model_instance m(library(), "envelope");
    const ternwick_complex_value in{0.3, -1.7};
    m.inputs[0].complex = in;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.name) + " = " + std::to_string(s.value));
        m.set_parameter(s.name, s.value);
        m.written.clear();
        m.process();
        // EXPECT_EQ would fail on the last step, where PHAS is NaN and so are both outputs,
        // because NaN never equals itself.
        EXPECT_TRUE(same_bits(m.written[0].re, plain_envelope(s.sen, s.phas, s.type, in)));
    }
}

// The third value is the expected answer: 0 for a value in range, 2 for one out of range or NaN, 1
// for an unknown name. TYPE 3.5 answers 2 even though processing would truncate it to 3.
TEST(envelope, answers_the_parameter_protocol) {
    // The next double above the limit, so no value between the limit and the test value goes
    // unchecked.
    const double above_million = std::nextafter(1000000.0, inf);
    // clang-format off
    const parameter_case cases[] = {
        {"SEN", -1000000, 0}, {"SEN", above_million, 2}, {"SEN", nan, 2},
        {"PHAS", 180, 2},     {"PHAS", -180, 0},         {"PHAS", nan, 2},
        {"TYPE", 3, 0},       {"TYPE", 3.5, 2},          {"TYPE", 1, 0},
        {"TYPE", 0, 2},       {"RIN", 0, 2},             {"RIN", largest, 0},
        {"ROUT", 0, 2},       {"ROUT", largest, 0},      {"ROUT", inf, 2},
        {"type", 2, 1},       {"TYPE ", 2, 1},           {"TYPES", 2, 1},
        {"", 1, 1},
    };
    // clang-format on
    expect_parameter_answers("envelope", cases);
}

// Had "sen" been taken for SEN the output would be 500, and "type" taken for TYPE would give 3.
// The 5 shows that both kept their starting values.
TEST(envelope, unknown_names_change_nothing) {
    model_instance m(library(), "envelope");
    m.set_parameter("sen", 100);
    m.set_parameter("type", 2);
    m.inputs[0].complex = {3, 4};
    m.process();
    EXPECT_EQ(m.written[0].re, 5);
}

// The round bracket in the PHAS text matches the protocol, where 180 answers 2. An unknown name
// such as "type" gives an empty text.
TEST(envelope, describes_its_ranges) {
    const range_case cases[] = {
        {"SEN", "[-1000000,1000000]"}, {"PHAS", "[-180,180)"},        {"TYPE", "[1,3]"},
        {"RIN", positive_resistance},  {"ROUT", positive_resistance}, {"type", ""},
    };
    expect_range_texts("envelope", cases);
}

}  // namespace
}  // namespace ternwick::test
