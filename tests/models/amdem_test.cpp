// amdem through the loaded library: processing, the parameter protocol, ports, carrier pass.
#include <gtest/gtest.h>

#include <cmath>

#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

// Each test builds its own amdem instance, sets parameters or an input sample, and checks the
// answers or the samples the host recorded as written. The expected outputs are SEN times the
// in-phase or quadrature part of the input after a rotation by PHAS in radians, with TYPE choosing
// the part: sensitivity -2 on (3,4) in phase gives -6. Setting a parameter answers 0 for a value
// in range, 2 for one outside it and 1 for an unknown name.
struct amdem_case {
    const char* what;
    double sen, phas, type;
    ternwick_complex_value in;
    double expected;
};

// TYPE is truncated before it is compared, so 2.9 acts as 2 and puts out the quadrature 7. NaN and
// 1e10 have no int value, yet they must still give the in-phase 5.
const amdem_case amdem_cases[] = {
    {"in-phase of (1,0)", 1, 0, 1, {1, 0}, 1},
    {"quadrature of (1,0)", 1, 0, 2, {1, 0}, 0},
    {"in-phase of (0,1)", 1, 0, 1, {0, 1}, 0},
    {"quadrature of (0,1)", 1, 0, 2, {0, 1}, 1},
    {"negative sensitivity", -2, 0, 1, {3, 4}, -6},
    {"phase pi/2 brings (0,1) in phase", 1, 1.5707963267948966, 1, {0, 1}, 1},
    {"type 3 works in phase", 1, 0, 3, {5, 7}, 5},
    {"type 2.9 truncates to quadrature", 1, 0, 2.9, {5, 7}, 7},
    {"type 1.5 works in phase", 1, 0, 1.5, {5, 7}, 5},
    {"NaN type works in phase", 1, 0, nan, {5, 7}, 5},
    {"type 1e10 works in phase", 1, 0, 1e10, {5, 7}, 5},
};

TEST(amdem, processes_each_case) {
    for (const amdem_case& c : amdem_cases) {
        SCOPED_TRACE(c.what);
        model_instance m(library(), "amdem");
        m.set_parameter("SEN", c.sen);
        m.set_parameter("PHAS", c.phas);
        m.set_parameter("TYPE", c.type);
        m.inputs[0].complex = c.in;
        ASSERT_EQ(m.process(), 0);
        ASSERT_EQ(m.written.size(), 1u);
        EXPECT_EQ(m.written[0].port, 0);
        EXPECT_TRUE(m.written[0].is_complex);
        EXPECT_EQ(m.written[0].re, c.expected);
        EXPECT_EQ(m.written[0].im, 0.0);
    }
}

TEST(amdem, phase_outside_its_range_is_stored_and_used_as_radians) {
    model_instance m(library(), "amdem");
    // The range is half-open: 180 is answered with 2 and -180 with 0. The 2 does not reject the
    // value, since the output below depends on it.
    EXPECT_EQ(m.set_parameter("PHAS", 180), 2);
    m.inputs[0].complex = {1, 0};
    m.process();
    EXPECT_EQ(m.written[0].re, std::cos(180.0));
    EXPECT_EQ(m.set_parameter("PHAS", -180), 0);
}

TEST(amdem, a_real_input_is_read_as_real) {
    model_instance m(library(), "amdem");
    m.inputs[0].kind = ternwick_sample_kind_real;
    m.inputs[0].real = 2.5;
    m.process();
    EXPECT_EQ(m.written[0].re, 2.5);
}

TEST(amdem, answers_the_parameter_protocol) {
    // The next double above the limit shows that 1000000 itself still belongs to the range.
    const double above_million = std::nextafter(1000000.0, inf);
    const parameter_case cases[] = {
        {"SEN", 1000000, 0},  {"SEN", above_million, 2},
        {"SEN", nan, 2},      {"PHAS", 180, 2},
        {"PHAS", -180, 0},    {"TYPE", 3, 2},
        {"TYPE", 1.5, 0},     {"RIN", 0, 2},
        {"RIN", 50, 0},       {"ROUT", 0, 2},
        {"ROUT", largest, 0}, {"sen", 1, 1},
        {"SEN ", 1, 1},       {"SENS", 1, 1},
        {"", 1, 1},
    };
    expect_parameter_answers("amdem", cases);
}

TEST(amdem, unknown_names_change_nothing) {
    model_instance m(library(), "amdem");
    m.set_parameter("sen", 100);
    m.inputs[0].complex = {3, 0};
    m.process();
    // Had "sen" reached SEN, the output would be 300.
    EXPECT_EQ(m.written[0].re, 3);
}

TEST(amdem, describes_its_ranges) {
    const range_case cases[] = {
        {"SEN", "[-1000000,1000000]"}, {"PHAS", "[-180,180)"},        {"TYPE", "[1,2]"},
        {"RIN", positive_resistance},  {"ROUT", positive_resistance}, {"phas", ""},
    };
    expect_range_texts("amdem", cases);
}

}  // namespace
}  // namespace ternwick::test
