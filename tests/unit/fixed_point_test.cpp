// Quantisation of fixed-point inputs to their declared format.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host_io/signal_sample.h"

namespace corvane::tovask {
namespace {

// Checks how quantise_fixed_point turns a real value into a code, how apply_overflow brings an
// out-of-range value back, and how samples of different kinds convert. The table pins the order of
// the steps: the value is scaled by two to the fraction length, its unrounded size decides
// overflow, and a value found out of range is not rounded afterwards. The later tests take cases
// that EXPECT_DOUBLE_EQ cannot tell, such as NaN and the sign of zero.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct quantise_case {
    int word_length, fraction_length;
    double value;
    // Plain ints, so that rows can pass modes outside the listed ones, such as rounding 9 and sign
    // 7; with sign 7 both 5 and -5 saturate to 0.
    int overflow, rounding, sign;
    // A double because a wrapped value keeps its fraction: 7.95 with 4 fraction bits scales to
    // 127.2, which is above 127, so it wraps to 127.2 - 256 = -128.8.
    double code;
};

// signed = 0, unsigned = 1; floor = 0, half up = 1, toward zero = 2; wrap = 0, saturate = 1.
const quantise_case quantise_cases[] = {
    {8, 0, 3.7, 0, 0, 0, 3},       {8, 0, 3.7, 0, 1, 0, 4},       {8, 0, 3.7, 0, 2, 0, 3},
    {8, 0, -3.7, 0, 0, 0, -4},     {8, 0, -3.7, 0, 1, 0, -4},     {8, 0, -3.7, 0, 2, 0, -3},
    {8, 0, 2.5, 0, 1, 0, 3},       {8, 0, -2.5, 0, 1, 0, -2},     {8, 0, 127, 1, 0, 0, 127},
    {8, 0, 200, 0, 0, 0, -56},     {8, 0, 200, 1, 0, 0, 127},     {8, 0, 200, 2, 0, 0, 0},
    {8, 0, -200, 0, 0, 0, 56},     {8, 0, -200, 1, 0, 0, -128},   {8, 0, -129, 0, 0, 0, 127},
    {8, 4, 1.03, 0, 0, 0, 16},     {8, 4, 1.03, 0, 1, 0, 16},     {8, 4, 7.9375, 0, 0, 0, 127},
    {8, 4, 7.95, 0, 0, 0, -128.8}, {8, 4, 7.95, 1, 0, 0, 127},    {8, 4, -8, 0, 0, 0, -128},
    {8, 0, -1, 0, 0, 1, 255},      {8, 0, -1, 1, 0, 1, 0},        {8, 0, 300, 0, 0, 1, 44},
    {8, 0, 255, 0, 0, 1, 255},     {8, 0, 0, 0, 0, 7, 0},         {8, 0, 5, 1, 0, 7, 0},
    {8, 0, -5, 1, 0, 7, 0},        {16, 0, 70000, 0, 0, 0, 4464}, {8, 0, 1000.25, 0, 0, 0, -23.75},
    {8, 0, 1e6, 0, 0, 0, 64},      {8, 0, -1e6, 0, 0, 0, -64},    {32, 0, 5e9, 0, 0, 0, 705032704},
    {8, 0, 3.7, 0, 9, 0, 3},  // unknown rounding mode rounds down
};

TEST(quantise_fixed_point, follows_the_format_table) {
    for (const quantise_case& c : quantise_cases) {
        SCOPED_TRACE(::testing::Message() << "W=" << c.word_length << " F=" << c.fraction_length
                                          << " v=" << c.value << " overflow=" << c.overflow
                                          << " rounding=" << c.rounding << " sign=" << c.sign);
        const fixed_point_sample s = quantise_fixed_point(c.word_length, c.fraction_length, c.value,
                                                          c.overflow, c.rounding, c.sign);
        // Allows a few units in the last place, since 7.95 has no exact binary form and -128.8 is
        // reached by arithmetic on it.
        EXPECT_DOUBLE_EQ(s.code, c.code);
        EXPECT_EQ(s.word_length, c.word_length);
        EXPECT_EQ(s.fraction_length, c.fraction_length);
        EXPECT_EQ(s.overflow_mode, c.overflow);
        EXPECT_EQ(s.rounding_mode, c.rounding);
        EXPECT_EQ(s.sign_mode, c.sign);
    }
}

TEST(quantise_fixed_point, toward_zero_of_zero_is_negative_zero) {
    const fixed_point_sample s = quantise_fixed_point(8, 0, 0.0, 0, 2, 0);
    EXPECT_EQ(s.code, 0.0);
    // The comparison above holds for either zero, so only the sign bit tells -0.0 from 0.0.
    EXPECT_TRUE(std::signbit(s.code));
}

TEST(quantise_fixed_point, wraps_a_non_integer_below_the_lower_limit) {
    // 127.5 is above the limit of 127, so one period of 256 comes off: 127.5 - 256 = -128.5.
    EXPECT_EQ(apply_overflow(8, 127.5, 0, 0), -128.5);
}

TEST(quantise_fixed_point, nan_is_rounded_not_overflowed) {
    EXPECT_TRUE(std::isnan(quantise_fixed_point(8, 0, nan, 0, 0, 0).code));
    EXPECT_TRUE(std::isnan(quantise_fixed_point(8, 0, nan, 1, 1, 0).code));
}

TEST(apply_overflow, infinite_and_nan_values_are_defined) {
    // Wrapping has no residue for them: NaN. Saturation and zeroing still apply.
    EXPECT_TRUE(std::isnan(apply_overflow(8, inf, 0, 0)));
    EXPECT_TRUE(std::isnan(apply_overflow(8, -inf, 0, 0)));
    EXPECT_TRUE(std::isnan(apply_overflow(8, nan, 0, 0)));
    EXPECT_EQ(apply_overflow(8, inf, 1, 0), 127);
    EXPECT_EQ(apply_overflow(8, -inf, 1, 0), -128);
    EXPECT_EQ(apply_overflow(8, inf, 2, 0), 0);
    EXPECT_TRUE(std::isnan(quantise_fixed_point(8, 0, inf, 0, 0, 0).code));
}

TEST(apply_overflow, wraps_huge_values_in_one_step_into_range) {
    for (double s : {1e15, -1e15, 123456789.75, 9.007199254740993e15}) {
        SCOPED_TRACE(s);
        // The result lies above -129 rather than from -128 on, because fractions between 127 and
        // 128 wrap to just under -128. 123456789.75 leaves 21.75 after 482253 periods of 256.
        const double r = apply_overflow(8, s, 0, 0);
        EXPECT_LE(r, 127);
        EXPECT_GT(r, -129);
    }
    // Wide or degenerate word lengths terminate with a defined value.
    EXPECT_EQ(apply_overflow(2000000000, 1e300, 0, 0), 0.0);  // within an unbounded format
    EXPECT_EQ(apply_overflow(-2000000000, 0.5, 0, 0), 0.0);
    // Scaling 3.0 by two to the 2147483647 overflows to infinity, for which wrapping gives NaN.
    EXPECT_TRUE(std::isnan(quantise_fixed_point(-5, 2147483647, 3.0, 0, 0, 0).code));
}

TEST(signal_sample, conversions_by_kind) {
    const signal_sample real = signal_sample::make_real(2.5);
    const signal_sample cplx = signal_sample::make_complex({3, 4});
    const signal_sample fixed =
        signal_sample::make_fixed(quantise_fixed_point(8, 4, 1.03, 0, 0, 0));
    EXPECT_EQ(sample_to_complex(real).re, 2.5);
    EXPECT_EQ(sample_to_complex(real).im, 0.0);
    EXPECT_EQ(sample_to_complex(cplx).im, 4.0);
    // A fixed-point sample converts to complex zero, yet its real part reads 1.0: 1.03 * 16 =
    // 16.48 rounds down to code 16, and 16 / 16 = 1.
    EXPECT_EQ(sample_to_complex(fixed).re, 0.0);
    EXPECT_EQ(sample_to_complex(fixed).im, 0.0);
    EXPECT_EQ(sample_real_part(real), 2.5);
    EXPECT_EQ(sample_real_part(cplx), 3.0);
    // A fixed-point sample's real value is the quantised input its code stands for.
    EXPECT_EQ(sample_real_part(fixed), 1.0);
}

}  // namespace
}  // namespace corvane::tovask
