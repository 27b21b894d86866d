// dqpskdem through the loaded library: quadrant decisions, the reference carried from symbol
// to symbol and set by reset, the parameter protocol, ports and the default passes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

// Feeds one symbol (in-phase on input 0, quadrature on input 1); answers the symbol number.
double symbol_number(model_instance& m, double i, double q) {
    return single_value(feed_symbol(m, i, q));
}

struct symbol {
    double i, q;
};

// A run of symbols fed to one instance. Each decision compares a symbol with the one before it, so
// the order matters and an expected number holds only at its place in the sequence.
struct sequence_case {
    const char* what;
    bool reset_first;
    std::vector<symbol> symbols;
    std::vector<double> expected;  // one symbol number per symbol
};

TEST(dqpskdem, decides_each_sequence) {
    // These are the coordinates of the reset reference at π/4. Fed as a symbol they give a step of
    // exactly 0, which lies on an axis and is decided as 3. Inside the quadrants, steps between 0
    // and π/2 give 0, between π/2 and π give 1, between -π/2 and 0 give 2, and the rest give 3.
    const double c = std::cos(3.141592653589793 * 0.25), s = std::sin(3.141592653589793 * 0.25);
    const sequence_case cases[] = {
        // After reset the previous symbol has phase +π/4.
        {"(1,0): step -π/4", true, {{1, 0}}, {2}},
        {"(0,1): step +π/4", true, {{0, 1}}, {0}},
        {"(-1,0): step +3π/4", true, {{-1, 0}}, {1}},
        {"(0,-1): step -3π/4", true, {{0, -1}}, {3}},
        {"the reset phase itself: imaginary part exactly 0", true, {{c, s}}, {3}},
        {"zero step on the positive real axis", true, {{1, 0}, {1, 0}}, {2, 3}},
        {"step of exactly +π/2 lies on an axis", true, {{1, 0}, {0, 2}}, {2, 3}},
        {"step of exactly π lies on an axis", true, {{1, 0}, {-3, 0}}, {2, 3}},
        {"step of exactly -π/2 lies on an axis", true, {{1, 0}, {0, -1}}, {2, 3}},
        {"amplitudes play no part",
         true,
         {{1, 0}, {1, 1}, {-5, 0}, {1e-3, 1e-3}, {4, 0}},
         {2, 0, 1, 3, 2}},
        {"each quadrant from (1,0)",
         true,
         {{1, 0}, {1, 1}, {1, 0}, {-1, 1}, {1, 0}, {1, -1}, {1, 0}, {-1, -1}},
         {2, 0, 2, 1, 3, 2, 0, 3}},
        {"a zero symbol and the one after it", true, {{0, 0}, {1, 0}, {1, 1}}, {3, 3, 0}},
        {"NaN and the one after it", true, {{nan, 1}, {1, 0}, {1, 1}}, {3, 3, 0}},
        {"NaN quadrature", true, {{1, nan}, {1, 0}}, {3, 3}},
        {"an infinite symbol keeps its direction", true, {{inf, 0}}, {2}},
        {"before any reset the reference is the largest double", false, {{1, 0}}, {0}},
        {"before any reset, (-1,1)", false, {{-1, 1}}, {3}},
        {"before any reset, then as usual", false, {{1, 0}, {1, 1}}, {0, 0}},
    };
    for (const sequence_case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new instance for each case keeps the last symbol of one sequence from becoming the
        // reference of the next, and leaves the reference unset where reset_first is false.
        model_instance m(library(), "dqpskdem");
        if (k.reset_first) {
            ASSERT_EQ(m.reset(), 0);
        }
        // The loop indexes both vectors with n, so a difference in length must stop the test here.
        ASSERT_EQ(k.symbols.size(), k.expected.size());
        for (std::size_t n = 0; n < k.symbols.size(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(symbol_number(m, k.symbols[n].i, k.symbols[n].q), k.expected[n]);
        }
    }
}

// Reset brings back the +π/4 reference whatever came before; parameters never touch it.
TEST(dqpskdem, reset_restores_the_reference) {
    model_instance m(library(), "dqpskdem");
    m.reset();
    // (-1,-1) lies exactly π from the reset reference, so the step falls on an axis and gives 3.
    EXPECT_EQ(symbol_number(m, -1, -1), 3);
    EXPECT_EQ(m.set_parameter("RIN1", 50), 0);
    // From (-1,-1) to (0,-1) is a step of +π/4, hence 0. Against the reset reference it would be
    // -3π/4, hence 3.
    EXPECT_EQ(symbol_number(m, 0, -1), 0);  // still against (-1,-1)
    m.reset();
    EXPECT_EQ(symbol_number(m, -1, 0), 1);
    // Without this second reset the repeated (-1,0) would be a zero step and give 3 instead of 1.
    m.reset();
    EXPECT_EQ(symbol_number(m, -1, 0), 1);
}

TEST(dqpskdem, reads_the_real_part_of_a_complex_input) {
    model_instance m(library(), "dqpskdem");
    m.reset();
    m.inputs[0].kind = ternwick_sample_kind_complex;
    m.inputs[1].kind = ternwick_sample_kind_complex;
    m.inputs[0].complex = {0, 5};   // in-phase 0
    m.inputs[1].complex = {1, -7};  // quadrature 1
    m.process();
    ASSERT_EQ(m.written.size(), 1u);
    // The real parts form (0,1), a step of +π/4 from the reset reference. The imaginary parts,
    // (5,-7), would give 3.
    EXPECT_EQ(m.written[0].re, 0);
}

TEST(dqpskdem, answers_the_parameter_protocol) {
    // The resistance range includes 0 and the largest double but neither infinity nor NaN. Names
    // must match exactly, including case and trailing spaces.
    const parameter_case cases[] = {
        {"RIN1", 0, 0},       {"RIN1", -1, 2}, {"RIN1", nan, 2},  {"RIN1", inf, 2}, {"RIN2", 50, 0},
        {"RIN2", largest, 0}, {"ROUT", 0, 0},  {"ROUT", -0.5, 2}, {"RIN", 1, 1},    {"rin1", 1, 1},
        {"RIN3", 1, 1},       {"ROUT ", 1, 1}, {"", 1, 1},
    };
    expect_parameter_answers("dqpskdem", cases);
}

TEST(dqpskdem, describes_its_ranges) {
    const range_case cases[] = {
        {"RIN1", any_resistance},
        {"RIN2", any_resistance},
        {"ROUT", any_resistance},
        {"RIN", ""},
        {"rout", ""},
    };
    expect_range_texts("dqpskdem", cases);
}

// Time step and carrier go through the default passes over both inputs.
TEST(dqpskdem, keeps_the_default_passes) {
    model_instance m(library(), "dqpskdem");
    // Input 0 has no time step to offer, so the output must get 1e-6 from input 1.
    m.inputs[0].time_step = 0;
    m.inputs[1].time_step = 1e-6;
    m.inputs[0].carrier = 2e6;
    // Both passes must return the host's answer to their set call.
    m.set_answer = 5;
    EXPECT_EQ(m.propagate_time_step(), 5);
    EXPECT_EQ(m.outputs[0].time_step, 1e-6);
    EXPECT_EQ(m.propagate_carrier(), 5);
    EXPECT_EQ(m.outputs[0].carrier, 2e6);
}

}  // namespace
}  // namespace ternwick::test
