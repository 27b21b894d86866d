// Bound kinds, bound pairs, range text and the number text behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <boost/make_shared.hpp>

#include "framework/bounds.h"
#include "framework/parameter_table.h"
#include "framework/system_model_base.h"

namespace corvane {
namespace {

// Pins the exact behaviour of bounds from the bottom up: how a double becomes text, how single
// bounds accept values and print themselves, and how two bounds form a pair. The later tests use
// such pairs as rows of a table looked up by name, next to checks of integer truncation,
// resistance keys and approximate comparison. Each test builds its own objects, so they can run in
// any order. Most inputs sit on a limit or one double away from it, where a changed comparison or
// rounding shows first.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double largest = std::numeric_limits<double>::max();
constexpr double smallest_subnormal = std::numeric_limits<double>::denorm_min();

// The texts match 17 significant digits with trailing zeros dropped, enough to read the same
// double back. That is why 0.1 shows its rounding error. The exponent form starts at 1e17, while
// 12345678901234567 stays in plain digits but ends in 8, because doubles of that size are 2 apart.
TEST(number_text, writes_doubles_as_lexical_cast_does) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {-1000000.0, "-1000000"},
        {180.0, "180"},
        {0.1, "0.10000000000000001"},
        {0.001, "0.001"},
        {largest, "1.7976931348623157e+308"},
        {smallest_subnormal, "4.9406564584124654e-324"},
        {1e-5, "1.0000000000000001e-05"},
        {1e17, "1e+17"},
        {12345678901234567.0, "12345678901234568"},
        {nan, "nan"},
        {-nan, "-nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(number_text(c.value), c.text);
    }
}

TEST(bounds, accept_and_describe) {
    const lower_bound_greater_than open_lower(0.0);
    const lower_bound_greater_than_equal_to closed_lower(0.0);
    const upper_bound_less_than open_upper(180.0);
    const upper_bound_less_than_equal_to closed_upper(largest);

    EXPECT_FALSE(open_lower.accepts(0.0));
    // The smallest subnormal is the first double above 0, so an open bound must let it through;
    // 179.99999999999997 below is likewise the last double before 180.
    EXPECT_TRUE(open_lower.accepts(smallest_subnormal));
    EXPECT_TRUE(closed_lower.accepts(0.0));
    // Minus zero compares equal to 0, so a closed bound at 0 takes it even though the two print
    // differently.
    EXPECT_TRUE(closed_lower.accepts(-0.0));
    EXPECT_FALSE(open_upper.accepts(180.0));
    EXPECT_TRUE(open_upper.accepts(179.99999999999997));
    EXPECT_FALSE(closed_upper.accepts(inf));
    EXPECT_TRUE(closed_upper.accepts(largest));
    // Every ordering comparison with NaN is false, so accepts has to ask whether the value is
    // inside; a negated "is outside" test would let NaN through. The list type is spelled out
    // because the four pointers have different types.
    for (const bound_base* b : std::initializer_list<const bound_base*>{&open_lower, &closed_lower,
                                                                        &open_upper, &closed_upper})
        EXPECT_FALSE(b->accepts(nan));

    EXPECT_EQ(open_lower.describe(), "(0");
    EXPECT_EQ(closed_lower.describe(), "[0");
    EXPECT_EQ(open_upper.describe(), "180)");
    EXPECT_EQ(closed_upper.describe(), "1.7976931348623157e+308]");
    EXPECT_EQ(lower_bound_greater_than(-0.0).describe(), "(-0");
    EXPECT_EQ(lower_bound_greater_than_equal_to(-inf).describe(), "[-inf");
    EXPECT_EQ(upper_bound_less_than_equal_to(nan).describe(), "nan]");

    const bound_base base;
    EXPECT_EQ(base.describe(), "");
    EXPECT_FALSE(base.accepts(0.0));
}

TEST(make_bound_pair, builds_from_brackets_or_gives_an_empty_pair) {
    EXPECT_EQ(range_text(make_bound_pair('[', -180, ')', 180)), "[-180,180)");
    EXPECT_EQ(range_text(make_bound_pair('(', 0, ']', largest)), "(0,1.7976931348623157e+308]");
    EXPECT_EQ(range_text(make_bound_pair('[', 1, ']', 2)), "[1,2]");
    // The same pair made from its two bounds directly.
    const bound_pair direct{boost::make_shared<lower_bound_greater_than_equal_to>(-180),
                            boost::make_shared<upper_bound_less_than>(180)};
    EXPECT_EQ(range_text(direct), range_text(make_bound_pair('[', -180, ')', 180)));

    // One unknown bracket empties both sides, even when the other is valid, as ']' is in the first
    // case. The last case shows that a bracket counts only on its own side.
    for (const auto& brackets : {std::pair<char, char>{'<', ']'}, {'[', '>'}, {')', '('}}) {
        const bound_pair pair = make_bound_pair(brackets.first, 0, brackets.second, 1);
        EXPECT_TRUE(pair.empty());
        EXPECT_FALSE(pair.lower);
        EXPECT_FALSE(pair.upper);
    }
}

TEST(bound_pair, asks_the_lower_bound_first_and_shares_its_bounds) {
    const bound_pair pair = make_bound_pair('(', 0, ']', 2);
    EXPECT_FALSE(pair.accepts(0));
    EXPECT_TRUE(pair.accepts(2));
    // This is the next double above 2, so the closed end has no tolerance.
    EXPECT_FALSE(pair.accepts(2.0000000000000004));
    const bound_pair copy = pair;
    EXPECT_EQ(copy.lower.get(), pair.lower.get());
    // The two owners are pair and copy; a copy that cloned its bounds would leave the count at 1.
    EXPECT_EQ(pair.lower.use_count(), 2);
}

}  // namespace

namespace tovask {
namespace {

// Converting a double to an integer type that cannot hold its truncated value is undefined in C++,
// so NaN and out-of-range inputs must be caught before the cast. They give the lowest 32-bit
// value. The fraction goes first: 2147483647.9 still fits, while 2147483648.0 does not.
TEST(parameter_protocol, truncates_to_32_bits_without_undefined_behaviour) {
    const struct {
        double value;
        std::int32_t expected;
    } cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {2147483647.9, 2147483647},
        {2147483648.0, -2147483647 - 1},
        {-2147483648.9, -2147483647 - 1},
        {-2147483649.0, -2147483647 - 1},
        {1e10, -2147483647 - 1},
        {nan, -2147483647 - 1},
        {inf, -2147483647 - 1},
        {-inf, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(truncate_to_int32(c.value), c.expected);
    }
}

TEST(parameter_protocol, forms_resistance_keys_for_any_port_index) {
    EXPECT_EQ(resistance_key("RIN", resistance_key_rule::single, 5), "RIN");
    EXPECT_EQ(resistance_key("RIN", resistance_key_rule::numbered, 0), "RIN1");
    EXPECT_EQ(resistance_key("ROUT", resistance_key_rule::numbered, 1), "ROUT2");
    // The number is the index plus one, and the sum must be formed in more than 32 bits:
    // 2147483647 + 1 overflows a 32-bit int.
    EXPECT_EQ(resistance_key("RIN", resistance_key_rule::numbered, 2147483647), "RIN2147483648");
    EXPECT_EQ(resistance_key("RIN", resistance_key_rule::numbered, -2147483647 - 1),
              "RIN-2147483647");
    const port_resistance_table table{{"RIN1", 50.0}};
    EXPECT_EQ(look_up_resistance(table, "RIN1"), 50.0);
    // A key without an entry reads as 0.0, the same as a stored zero would.
    EXPECT_EQ(look_up_resistance(table, "RIN3"), 0.0);
}

TEST(parameter_protocol, checks_after_the_name_match) {
    parameter_bounds_table table;
    add_bounds_row(table, "M", make_bound_pair('[', 2, ']', 128));
    add_bounds_row(table, "M", make_bound_pair('[', 2, ']', 64));  // replaces
    EXPECT_EQ(table.size(), 1u);
    // 100 lies inside the first row's [2,128] but outside [2,64], so the 2 proves that the second
    // row took effect.
    EXPECT_EQ(check_against_bounds(table, "M", 100, 0), 2);
    EXPECT_EQ(check_against_bounds(table, "M", 64, 0), 0);
    EXPECT_EQ(check_against_bounds(table, "M", nan, 0), 2);
    // Without a row there is nothing to check against, so even NaN gives 0.
    EXPECT_EQ(check_against_bounds(table, "X", nan, 0), 0);
    EXPECT_EQ(check_against_bounds(table, "M", 10, 1), 1);  // a rowed but unknown name
    EXPECT_EQ(describe_range_in(table, "M"), "[2,64]");
    EXPECT_EQ(describe_range_in(table, "X"), "");
}

// The accepted difference grows with the operands: 2e-12 is too much next to 0, yet 1e-11 passes
// next to 1. NaN counts as equal to 5, so a true result does not show that both operands are
// numbers.
TEST(system_model_base, approx_equal_and_decibels) {
    const struct {
        double a, b;
        bool equal;
    } cases[] = {
        {0, 1e-12, true},      {0, 2e-12, false}, {1, 1 + 1e-11, true},
        {1, 1 + 2e-10, false}, {1e-20, 0, true},  {nan, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " ~ " << c.b);
        EXPECT_EQ(system_model_base::approx_equal(c.a, c.b), c.equal);
    }
    EXPECT_EQ(system_model_base::db_to_power_ratio(0), 1.0);
    EXPECT_EQ(system_model_base::db_to_power_ratio(10), 10.0);
    // The ratio is 10^(dB/10), here 10^-0.3; the expected value is rounded to six digits, hence
    // the tolerance.
    EXPECT_NEAR(system_model_base::db_to_power_ratio(-3), 0.501187, 1e-6);
}

}  // namespace
}  // namespace tovask
}  // namespace corvane
