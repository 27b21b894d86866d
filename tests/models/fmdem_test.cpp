// fmdem through the loaded library: phase rules, the single fold, the previous phase across
// samples and reset, the parameter protocol, ports, carrier pass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

constexpr double pi = 3.141592653589793;
// About 4e-15 more than 2 * pi, so a step of exactly pi folds to slightly below -pi. Outputs are
// compared with same_bits, so replacing this by 2 * pi would change expected values.
constexpr double two_pi = 6.28318530717959;
constexpr double half_pi = 1.5707963267948966;

// The output for a phase step, in the order the model evaluates it.
double fm_output(double sen, double step, double dt) { return ((sen / two_pi) * step) / dt; }

void expect_one_output(const model_instance& m, double expected) {
    // An ASSERT in a helper leaves only the helper, and the calling test runs on. It also requires
    // the helper to return void.
    ASSERT_EQ(m.written.size(), 1u);
    EXPECT_EQ(m.written[0].port, 0);
    EXPECT_TRUE(m.written[0].is_complex);
    // NaN is tested by kind, since two NaNs can differ in their bits.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(m.written[0].re)) << m.written[0].re;
    else
        EXPECT_TRUE(same_bits(m.written[0].re, expected)) << m.written[0].re << " vs " << expected;
    EXPECT_EQ(m.written[0].im, 0.0);
}

// old_phase is written through the M_OLD_PHASE parameter, so a case with a single sample can start
// from any previous phase.
struct fm_case {
    const char* what;
    double sen, old_phase;
    ternwick_complex_value in;
    double dt;
    double expected;
};

// Three rules are pinned here. An input with im = 0 or a tiny magnitude has phase 0, so (-1,0)
// does not give pi. A step whose size reaches pi is folded. The fold happens once: from old phase
// 10 to phase 0 the step is -10, which becomes about -3.717 and stays beyond -pi.
TEST(fmdem, processes_each_case) {
    // Taken back through atan2, because the rounded sine and cosine need not return exactly 0.1.
    const double phase_01 = std::atan2(std::sin(0.1), std::cos(0.1));
    // The angle pi/4 of an input whose squared magnitude is 2e-20. The case with 2e-22 gets phase
    // 0 instead, so the model's cutoff lies between the two.
    const double quarter = std::atan2(1e-10, 1e-10);
    // clang-format off
    const fm_case cases[] = {
        {"(1,0) after phase 0", two_pi, 0, {1, 0}, 1, 0},
        {"phase 0.1 after phase 0", two_pi, 0, {std::cos(0.1), std::sin(0.1)}, 1,
         fm_output(two_pi, phase_01, 1)},
        {"negative real axis has phase 0", 1, 0.5, {-1, 0}, 1, fm_output(1, -0.5, 1)},
        {"(0,-1) has phase -pi/2", 1, 0, {0, -1}, 1, fm_output(1, -half_pi, 1)},
        {"squared magnitude 2e-22 has phase 0", 1, 0.5, {1e-11, 1e-11}, 1,
         fm_output(1, -0.5, 1)},
        {"squared magnitude 2e-20 has its angle", 1, 0, {1e-10, 1e-10}, 1,
         fm_output(1, quarter, 1)},
        {"zero input has phase 0", 1, 0.25, {0, 0}, 1, fm_output(1, -0.25, 1)},
        {"step just under pi is kept", 1, -1.5, {0, 1}, 1, fm_output(1, half_pi + 1.5, 1)},
        {"step of exactly pi is folded", 1, -half_pi, {0, 1}, 1, fm_output(1, pi - two_pi, 1)},
        {"step of exactly -pi is folded", 1, half_pi, {0, -1}, 1,
         fm_output(1, -pi + two_pi, 1)},
        {"a step of -10 is folded once only", 1, 10, {1, 0}, 1, fm_output(1, -10 + two_pi, 1)},
        {"a step of 10 is folded once only", 1, -10, {1, 0}, 1, fm_output(1, 10 - two_pi, 1)},
        {"time step scales", 3, 0, {0, 1}, 0.25, fm_output(3, half_pi, 0.25)},
        {"SEN 0 gives 0", 0, 0, {0, 1}, 1, 0},
        {"time step 0 gives infinity", 1, 0, {0, 1}, 0, inf},
        {"NaN input passes through", 1, 0, {nan, 1}, 1, nan},
        {"SEN out of range is used", 2e6, 0, {0, 1}, 1, fm_output(2e6, half_pi, 1)},
    };
    // clang-format on
    for (const fm_case& c : cases) {
        SCOPED_TRACE(c.what);
        model_instance m(library(), "fmdem");
        m.set_parameter("SEN", c.sen);
        // This answer is checked because the case depends on the stored phase. The answer for SEN
        // is not, since the case with 2e6 is out of range and still has to be used.
        EXPECT_EQ(m.set_parameter("M_OLD_PHASE", c.old_phase), 0);
        m.inputs[0].complex = c.in;
        // The step is divided by this time: SEN 3 and a step of pi/2 give 0.75, and a time step of
        // 0.25 makes that 3. A time step of 0 gives infinity instead of an error.
        m.inputs[0].time_step = c.dt;
        ASSERT_EQ(m.process(), 0);
        expect_one_output(m, c.expected);
    }
}

// The previous phase is the unfolded phase of the last sample: 3 -> -3 folds to a small
// positive step, and the repeated -3 then gives no step at all.
TEST(fmdem, differences_each_sample_against_the_last_phase) {
    // The steps are 3, then -6 folded to about 0.283, then 0, then 5 folded to about -1.283, and
    // last -2.
    const double phases[] = {3.0, -3.0, -3.0, 2.0, 0.0};
    model_instance m(library(), "fmdem");
    m.set_parameter("SEN", two_pi);
    // Needed so that the model starts from phase 0 like previous below. Without a reset the first
    // sample is differenced against the largest double.
    ASSERT_EQ(m.reset(), 0);
    double previous = 0.0;
    for (double p : phases) {
        SCOPED_TRACE(p);
        const ternwick_complex_value z{std::cos(p), std::sin(p)};
        // Repeats the model's rule that a zero imaginary part means phase 0. The magnitude cutoff
        // can be left out because these inputs have length 1.
        const double phi = z.im == 0.0 ? 0.0 : std::atan2(z.im, z.re);
        double step = phi - previous;
        if (std::fabs(step) >= pi) step = step > 0 ? step - two_pi : step + two_pi;
        // Keeps the sample's phase, not the folded step or a running sum, so an error in one step
        // does not carry on to later ones.
        previous = phi;
        m.inputs[0].complex = z;
        m.written.clear();
        m.process();
        expect_one_output(m, fm_output(two_pi, step, 1));
    }
}

TEST(fmdem, a_rotating_input_after_reset_gives_its_frequency) {
    model_instance m(library(), "fmdem");
    // With SEN equal to two_pi the gain is 1, so the output is the phase step in radians per unit
    // of time.
    m.set_parameter("SEN", two_pi);
    m.reset();
    // The phase ends at 0.7, so no step needs folding. Sample 0 follows the reset phase and gives
    // exactly 0; later steps are differences of rounded phases and get a tolerance.
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        m.inputs[0].complex = {std::cos(0.1 * n), std::sin(0.1 * n)};
        m.written.clear();
        m.process();
        ASSERT_EQ(m.written.size(), 1u);
        if (n == 0)
            EXPECT_EQ(m.written[0].re, 0.0);
        else
            EXPECT_NEAR(m.written[0].re, 0.1, 1e-12);
    }
}

// half_pi and two_pi are lost in rounding beside the largest double, so the step is minus the
// largest double. SEN 1 keeps the product finite, while SEN 1000000 overflows it to -infinity.
TEST(fmdem, the_first_sample_before_reset_is_differenced_against_the_largest_double) {
    const struct {
        double sen, dt, expected;
    } cases[] = {
        {1, 1, fm_output(1, (half_pi - largest) + two_pi, 1)},
        {-1, 0.5, fm_output(-1, (half_pi - largest) + two_pi, 0.5)},
        {1000000, 1, -inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sen);
        model_instance m(library(), "fmdem");
        m.set_parameter("SEN", c.sen);
        m.inputs[0].complex = {0, 1};
        m.inputs[0].time_step = c.dt;
        m.process();
        expect_one_output(m, c.expected);
        // The step is negative, so the output has the opposite sign to SEN.
        EXPECT_EQ(std::signbit(m.written[0].re), c.sen > 0);
        // The sample's own phase is what is kept, so the same input again gives no step.
        m.written.clear();
        m.process();
        // The zero goes through fm_output to get the right sign: SEN -1 turns a step of 0.0 into
        // -0.0, which same_bits tells from 0.0.
        expect_one_output(m, fm_output(c.sen, 0.0, c.dt));
    }
}

// If the stored 1.0 survived the reset, the step would be about 0.571 and the output 0.091. From
// phase 0 the step is pi/2 and the output is 0.25.
TEST(fmdem, reset_brings_the_previous_phase_back_to_0) {
    model_instance m(library(), "fmdem");
    m.set_parameter("SEN", 1);
    m.set_parameter("M_OLD_PHASE", 1.0);
    EXPECT_EQ(m.reset(), 0);
    m.inputs[0].complex = {0, 1};
    m.process();
    expect_one_output(m, fm_output(1, half_pi, 1));
}

// A negative real value also has phase 0, not pi, so going from 2.5 to -4 makes no step.
TEST(fmdem, a_real_input_has_phase_0) {
    model_instance m(library(), "fmdem");
    m.set_parameter("SEN", 1);
    // Without this the first sample would give a huge value instead of 0.
    m.reset();
    m.inputs[0].kind = ternwick_sample_kind_real;
    for (double x : {2.5, -4.0, 0.0}) {
        SCOPED_TRACE(x);
        m.inputs[0].real = x;
        m.written.clear();
        m.process();
        expect_one_output(m, 0.0);
    }
}

// The time step is that of input 0, read once the phase has been taken.
TEST(fmdem, reads_the_input_time_step_after_the_sample) {
    model_instance m(library(), "fmdem");
    // Has to be set before process, since the calls made there are what the test compares.
    m.log_calls = true;
    m.process();
    const std::uint32_t expected[] = {
        ternwick_callback_get_input_kind, ternwick_callback_read_input_complex,
        ternwick_callback_get_input_time_step, ternwick_callback_write_output_complex};
    // Stops on a different count, so the loop cannot index past the end of expected.
    ASSERT_EQ(m.calls.size(), std::size(expected));
    for (std::size_t i = 0; i < m.calls.size(); ++i) {
        EXPECT_EQ(m.calls[i].id, expected[i]);
        EXPECT_EQ(m.calls[i].port, 0);
    }
}

// Each PHAS value, the out-of-range 180 included, leaves the output at 0.25. It is set after the
// reset, so the reset cannot hide an effect.
TEST(fmdem, phas_is_stored_only) {
    for (double phas : {-180.0, 90.0, 180.0}) {
        SCOPED_TRACE(phas);
        model_instance m(library(), "fmdem");
        m.set_parameter("SEN", 1);
        m.reset();
        m.set_parameter("PHAS", phas);
        m.inputs[0].complex = {0, 1};
        m.process();
        expect_one_output(m, fm_output(1, half_pi, 1));
    }
}

// M_OLD_PHASE has no range and accepts NaN, while PHAS refuses it with 2. RIN and ROUT must be
// above 0 here.
TEST(fmdem, answers_the_parameter_protocol) {
    const double above_million = std::nextafter(1000000.0, inf);
    // clang-format off
    const parameter_case cases[] = {
        {"SEN", 1000000, 0},      {"SEN", -1000000, 0},   {"SEN", above_million, 2},
        {"SEN", nan, 2},          {"PHAS", 180, 2},       {"PHAS", -180, 0},
        {"PHAS", nan, 2},         {"RIN", 0, 2},          {"RIN", 50, 0},
        {"ROUT", 0, 2},           {"ROUT", largest, 0},   {"ROUT", inf, 2},
        {"M_OLD_PHASE", nan, 0},  {"M_OLD_PHASE", -1e300, 0}, {"m_old_phase", 1, 1},
        {"sen", 1, 1},            {"SEN ", 1, 1},         {"", 1, 1},
    };
    // clang-format on
    expect_parameter_answers("fmdem", cases);
}

TEST(fmdem, describes_its_ranges) {
    // Both M_OLD_PHASE, which has no range, and the unknown name "sen" give an empty text, so the
    // text alone does not tell whether a name exists.
    const range_case cases[] = {
        {"SEN", "[-1000000,1000000]"}, {"PHAS", "[-180,180)"}, {"RIN", positive_resistance},
        {"ROUT", positive_resistance}, {"M_OLD_PHASE", ""},    {"sen", ""},
    };
    expect_range_texts("fmdem", cases);
}

}  // namespace
}  // namespace ternwick::test
