// logdet through the loaded library: processing, the ripple that reset derives from "E", the
// parameter protocol, ports, carrier pass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

// The detector written out plainly for a ripple given as a power ratio.
double plain_logdet(double sen, double pl, double ratio, ternwick_complex_value z) {
    // p is the squared magnitude. The ripple below takes the sine of p itself, in radians, while
    // the level uses its root.
    const double p = z.re * z.re + z.im * z.im;
    const double a = std::sqrt(p);
    double v = 0.0;
    // A zero input gives 0 without reaching the logarithm. NaN passes this test but fails a > r,
    // so it gives 0 as well.
    if (a != 0.0) {
        // The threshold: pl 0.01 gives r = 1, and an input of 10 then gives log10(10) * 20 = 20. A
        // negative pl makes r NaN, so the comparison fails and the output is 0. With pl 0, r is 0
        // and the logarithm is infinite, which sen 0 turns into NaN.
        const double r = std::sqrt(pl * 100.0);
        if (a > r)
            v = ((std::log10(ratio) * 10.0) * std::sin(p)) * sen + std::log10(a / r) * (sen * 20.0);
    }
    return v;
}

// 0 dB gives 1, whose logarithm is 0, so the ripple vanishes. 3 dB gives about 1.995.
double ratio_of_db(double e) { return std::pow(10.0, e / 10.0); }

// Runs one sample and returns its real part. It uses EXPECT because an ASSERT cannot be used in a
// function that returns a value.
double output_of(model_instance& m, ternwick_complex_value in) {
    m.written.clear();
    m.inputs[0].complex = in;
    EXPECT_EQ(m.process(), 0);
    EXPECT_EQ(m.written.size(), 1u);
    // Avoids indexing an empty vector. The size check above has already recorded the failure, so a
    // caller that expects NaN cannot hide it.
    if (m.written.empty()) return nan;
    EXPECT_EQ(m.written[0].port, 0);
    EXPECT_TRUE(m.written[0].is_complex);
    EXPECT_EQ(m.written[0].im, 0.0);
    return m.written[0].re;
}

struct logdet_case {
    const char* what;
    double sen, pl, e;
    ternwick_complex_value in;
    double expected;
};

// Each case sets SEN, PL and E, resets once and processes one sample.
TEST(logdet, processes_each_case) {
    const double three_db = plain_logdet(1, 0.01, ratio_of_db(3), {10, 0});
    const logdet_case cases[] = {
        {"20 dB above r = 1", 1, 0.01, 0, {10, 0}, 20},
        {"40 dB above r = 1", 1, 0.01, 0, {100, 0}, 40},
        {"the quadrature counts", 1, 0.01, 0, {0, -10}, 20},
        {"|(6,8)| is 10", 1, 0.01, 0, {6, 8}, 20},
        {"at r the output is 0", 1, 0.01, 0, {1, 0}, 0},
        {"below r the output is 0", 1, 0.01, 0, {0.5, 0}, 0},
        {"zero input", 1, 0.01, 0, {0, 0}, 0},
        {"NaN input", 1, 0.01, 0, {nan, 0}, 0},
        {"sensitivity scales", 2.5, 0.01, 0, {100, 0}, 100},
        {"ripple of 3 dB", 1, 0.01, 3, {10, 0}, three_db},
        {"E 201 is stored and used",
         1,
         0.01,
         201,
         {10, 0},
         plain_logdet(1, 0.01, ratio_of_db(201), {10, 0})},
        {"negative PL silences", 1, -5, 0, {10, 0}, 0},
        {"construction values, zero input", 0, 0, 0, {0, 0}, 0},
        {"construction values, nonzero input", 0, 0, 0, {1e-3, 0}, nan},
        {"PL 0 with positive sensitivity", 1, 0, 0, {1e-3, 0}, inf},
    };
    // Checks the written-out detector against a closed form: the input 10 has power 100, so the
    // result is 20 + 3 * sin(100), about 18.48. The tolerance covers the rounding in turning dB
    // into a ratio and back.
    EXPECT_NEAR(three_db, 20 + 3 * std::sin(100.0), 1e-13);
    for (const logdet_case& c : cases) {
        SCOPED_TRACE(c.what);
        model_instance m(library(), "logdet");
        m.set_parameter("SEN", c.sen);
        m.set_parameter("PL", c.pl);
        m.set_parameter("E", c.e);
        // Must follow the parameters, because E has no effect on the output until a reset.
        ASSERT_EQ(m.reset(), 0);
        const double got = output_of(m, c.in);
        // NaN needs its own test, while an expected infinity compares equal in the usual way.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_EQ(got, c.expected);
    }
}

// "E" always holds dB; reset derives the ratio from it, however often it runs.
TEST(logdet, reset_derives_the_ripple_from_decibels) {
    const ternwick_complex_value in{10, 0};
    const double zero_db = 20, three_db = plain_logdet(1, 0.01, ratio_of_db(3), in);

    model_instance m(library(), "logdet");
    m.set_parameter("SEN", 1);
    m.set_parameter("PL", 0.01);
    EXPECT_EQ(output_of(m, in), zero_db);  // before any reset: 0 dB, ratio 1
    m.set_parameter("E", 3);
    EXPECT_EQ(output_of(m, in), zero_db);  // E waits for the next reset
    m.reset();
    EXPECT_EQ(output_of(m, in), three_db);
    // If reset wrote the ratio 1.995 back into E, this call would read it as 1.995 dB and the
    // ratio would drop to about 1.58.
    m.reset();
    EXPECT_EQ(output_of(m, in), three_db);  // a second reset gives the same ratio
    m.set_parameter("E", 0);
    EXPECT_EQ(output_of(m, in), three_db);
    m.reset();
    EXPECT_EQ(output_of(m, in), zero_db);  // read as 0 dB, not as a ratio of 0
}

// One object driven through changing parameters: every output equals the plain detector, so
// the constants derived from SEN and PL are never stale.
TEST(logdet, follows_every_parameter_change_exactly) {
    const struct {
        const char* name;
        double value;
        // Only sen and pl are listed. The last step stores E 50 without a reset, so the ripple
        // must still be that of 7 dB.
        double sen, pl;
    } steps[] = {
        {"SEN", 3.5, 3.5, 0.01},   {"PL", 0.25, 3.5, 0.25}, {"SEN", 0.125, 0.125, 0.25},
        {"PL", 2e-5, 0.125, 2e-5}, {"E", 50, 0.125, 2e-5},
    };
    model_instance m(library(), "logdet");
    m.set_parameter("PL", 0.01);
    m.set_parameter("E", 7);
    m.reset();
    // The magnitude is about 4.70. PL 0.25 raises the threshold to 5, so those two steps expect 0,
    // and the SEN stored while the output is 0 first shows when PL drops to 2e-5.
    const ternwick_complex_value in{1.9, -4.3};
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.name) + " = " + std::to_string(s.value));
        m.set_parameter(s.name, s.value);
        EXPECT_TRUE(same_bits(output_of(m, in), plain_logdet(s.sen, s.pl, ratio_of_db(7), in)));
    }
}

// EC is stored before the reset and tried in and out of range, so neither the reset nor the
// processing may use it. E is 3 so that the ripple is present and a change in it would show.
TEST(logdet, ec_changes_no_output) {
    for (double ec : {0.0, 200.0, 201.0, nan}) {
        SCOPED_TRACE(ec);
        model_instance m(library(), "logdet");
        m.set_parameter("SEN", 1);
        m.set_parameter("PL", 0.01);
        m.set_parameter("E", 3);
        m.set_parameter("EC", ec);
        m.reset();
        EXPECT_EQ(output_of(m, {10, 0}), plain_logdet(1, 0.01, ratio_of_db(3), {10, 0}));
    }
}

// PL accepts NaN, infinity and negative values, while SEN must be finite and not negative. E and
// EC run from 0 to 200 with both ends allowed.
TEST(logdet, answers_the_parameter_protocol) {
    const parameter_case cases[] = {
        {"SEN", 0, 0},    {"SEN", -1, 2}, {"SEN", largest, 0}, {"SEN", inf, 2}, {"SEN", nan, 2},
        {"E", 200, 0},    {"E", 201, 2},  {"E", -0.5, 2},      {"E", nan, 2},   {"EC", 0, 0},
        {"EC", 200.5, 2}, {"EC", nan, 2}, {"PL", -5, 0},       {"PL", nan, 0},  {"PL", inf, 0},
        {"RIN", 0, 0},    {"RIN", -1, 2}, {"ROUT", 0, 0},      {"ROUT", -1, 2}, {"e", 1, 1},
        {"PL ", 1, 1},    {"ECX", 1, 1},  {"", 1, 1},
    };
    expect_parameter_answers("logdet", cases);
}

// SEN shares its text with the resistances. PL has no range and gives an empty text, just as the
// unknown name "e" does.
TEST(logdet, describes_its_ranges) {
    const range_case cases[] = {
        {"SEN", any_resistance},  {"E", "[0,200]"}, {"EC", "[0,200]"}, {"RIN", any_resistance},
        {"ROUT", any_resistance}, {"PL", ""},       {"e", ""},
    };
    expect_range_texts("logdet", cases);
}

// The sign is lost in squaring: -100 has magnitude 100, and log10(100) * 20 is 40. E is not set,
// so the ratio is 1 and no ripple is added.
TEST(logdet, a_real_input_is_read_as_real) {
    model_instance m(library(), "logdet");
    m.set_parameter("SEN", 1);
    m.set_parameter("PL", 0.01);
    m.reset();
    m.inputs[0].kind = ternwick_sample_kind_real;
    m.inputs[0].real = -100;
    m.process();
    EXPECT_EQ(m.written[0].re, 40);
}

}  // namespace
}  // namespace ternwick::test
