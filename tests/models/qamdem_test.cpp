// qamdem through the loaded library: grid decisions written as bits, what reset derives from
// "M", level counts set by name, processing before reset, the time-step pass, the parameter
// protocol and ports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

// Feeds one symbol (in-phase on input 0, quadrature on input 1); answers the bits written.
std::vector<double> bits_of(model_instance& m, double i, double q) { return feed_symbol(m, i, q); }

// The n lowest bits of a 32-bit pattern, least significant first.
std::vector<double> low_bits(std::uint32_t w, int n) {
    std::vector<double> bits;
    for (int k = 0; k < n; ++k, w >>= 1) bits.push_back((w & 1u) ? 1.0 : 0.0);
    return bits;
}

std::vector<double> joined(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct symbol_case {
    const char* what;
    double m;
    double i, q;
    std::vector<double> expected;
};

TEST(qamdem, writes_the_bits_of_each_decision) {
    // clang-format off
    const symbol_case cases[] = {
        {"4: column 1, row 0", 4, 0.9, -1.2, {1, 0}},
        {"4: column 0, row 1", 4, -1, 1, {0, 1}},
        {"4: the origin ties, first point", 4, 0, 0, {0, 0}},
        {"16: column 3, row 1", 16, 3, -1, {1, 1, 1, 0}},
        {"16: midway between rows 1 and 2 keeps row 1", 16, -3, 0, {0, 0, 1, 0}},
        {"8: column 3, row 3", 8, 3, 3, {1, 1, 1}},
        {"8: only bit 0 of the column", 8, 1, 3, {0, 1, 1}},
        {"2: right half", 2, 0.5, 7, {1}},
        {"2: left half", 2, -0.5, 0, {0}},
        {"2: on the axis", 2, 0, -3, {0}},
        {"1: nothing per symbol", 1, 3, 3, {}},
        {"256: column 15, row 0", 256, 15, -15, {1, 1, 1, 1, 0, 0, 0, 0}},
        {"256: so far out that rounding ties every point", 256, 1e20, 1e20, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"16: NaN decides the first point", 16, nan, 3, {0, 0, 0, 0}},
        {"16: infinite decides the first point", 16, 1, -inf, {0, 0, 0, 0}},
        {"16: distance past 1e30 decides the first point", 16, 3, 2e30, {0, 0, 0, 0}},
    };
    // clang-format on
    for (const symbol_case& c : cases) {
        SCOPED_TRACE(c.what);
        model_instance m(library(), "qamdem");
        m.set_parameter("M", c.m);
        ASSERT_EQ(m.reset(), 0);
        EXPECT_EQ(bits_of(m, c.i, c.q), c.expected);
    }
}

struct reset_case {
    double m;
    int bits;
    std::uint32_t levels;
};

// Each reset is read back through output_samples_per_input and through the corner symbol
// (far up and right), written with 32 bits: 16 of the column number, then 16 of the row.
TEST(qamdem, derives_bits_and_levels_at_reset) {
    // clang-format off
    const reset_case cases[] = {
        {-7, 0, 1},    {0.5, 0, 1},    {1, 0, 1},      {2, 1, 2},      {3, 2, 2},
        {4, 2, 2},     {5, 3, 4},      {8, 3, 4},      {9, 4, 4},      {16, 4, 4},
        {17, 5, 8},    {32, 5, 8},     {33, 6, 8},     {64, 6, 8},     {65, 7, 16},
        {128, 7, 16},  {129, 8, 16},   {256, 8, 16},   {1024, 10, 32}, {4096.9, 12, 64},
        {16777216, 24, 4096}, {16777217, 25, 8192}, {1073741825, 31, 65536},
        {2147483647, 31, 65536},
        // NaN, and 1e10 past the 32-bit range, truncate to -2147483648.
        {nan, 0, 1},   {1e10, 0, 1},
    };
    // clang-format on
    for (const reset_case& c : cases) {
        SCOPED_TRACE("M = " + std::to_string(c.m));
        model_instance m(library(), "qamdem");
        m.set_parameter("M", c.m);
        ASSERT_EQ(m.reset(), 0);
        EXPECT_EQ(m.output_samples_per_input(), c.bits);
        EXPECT_EQ(bits_of(m, 3e6, 3e6).size(), static_cast<std::size_t>(c.bits));
        EXPECT_EQ(m.set_parameter("M_NUM_BITS", 32), 0);
        EXPECT_EQ(m.output_samples_per_input(), 32);
        const std::vector<double> corner = low_bits(c.levels - 1, 16);
        EXPECT_EQ(bits_of(m, 3e6, 3e6), joined(corner, corner));
    }
}

TEST(qamdem, a_new_size_waits_for_reset) {
    model_instance m(library(), "qamdem");
    m.reset();
    EXPECT_EQ(m.set_parameter("M", 16), 0);
    EXPECT_EQ(m.output_samples_per_input(), 2);
    EXPECT_EQ(bits_of(m, 3, -1), (std::vector<double>{1, 0}));
    m.reset();
    EXPECT_EQ(bits_of(m, 3, -1), (std::vector<double>{1, 1, 1, 0}));
}

TEST(qamdem, writes_nothing_before_the_first_reset) {
    model_instance m(library(), "qamdem");
    EXPECT_EQ(m.output_samples_per_input(), 2147483647);
    EXPECT_TRUE(bits_of(m, 1, 1).empty());
    m.set_parameter("MI", 2);
    m.set_parameter("MQ", 2);
    m.set_parameter("M_NUM_BITS", 2);
    EXPECT_TRUE(bits_of(m, 1, 1).empty());
}

struct region_case {
    const char* what;
    double m;                 // reset with this
    double mi, mq, num_bits;  // then set by name
    double i, q;
    std::vector<double> expected;
};

// The search and the level lookup stay within the grid of the last reset; the level numbers
// come from the "MI"/"MQ" members as they stand.
TEST(qamdem, level_counts_set_by_name_stay_within_the_grid) {
    // clang-format off
    const region_case cases[] = {
        // 2 x 2 grid; u = ((6 ± 1) - 1) / 2, v = ((2147483647 ± 1) - 1) / 2.
        {"beyond the grid, upper corner", 4, 6, 2147483647, 4, 5, 5, {1, 1, 1, 1}},
        {"beyond the grid, lower corner", 4, 6, 2147483647, 4, -5, -5, {0, 1, 0, 1}},
        // 4 x 4 grid searched in its first two columns: column 1 (level -1), row 3.
        {"short of the grid", 16, 2, 4, 4, 3, 3, {0, 0, 1, 1}},
        // No column searched: the first point (-3, -3), u = -2 as a 32-bit pattern.
        {"no columns", 16, 0, 4, 4, 3, 3, {0, 1, 0, 0}},
        // NaN stores -2147483648: u = ((-2147483648 - 1) - 1) / 2 = -1073741825.
        {"NaN level count", 4, nan, 2, 64, 1, 1,
         joined(low_bits(static_cast<std::uint32_t>(-1073741825), 32), low_bits(0, 32))},
        // Past bit 31 every bit of a level number is 0.
        {"70 bits", 16, 4, 4, 70, 3, 1, joined(low_bits(3, 35), low_bits(2, 35))},
    };
    // clang-format on
    for (const region_case& c : cases) {
        SCOPED_TRACE(c.what);
        model_instance m(library(), "qamdem");
        m.set_parameter("M", c.m);
        m.reset();
        EXPECT_EQ(m.set_parameter("MI", c.mi), 0);
        EXPECT_EQ(m.set_parameter("MQ", c.mq), 0);
        EXPECT_EQ(m.set_parameter("M_NUM_BITS", c.num_bits), 0);
        EXPECT_EQ(bits_of(m, c.i, c.q), c.expected);
        EXPECT_EQ(static_cast<std::size_t>(m.output_samples_per_input()), c.expected.size());
    }
}

TEST(qamdem, reset_overwrites_counts_set_by_name) {
    model_instance m(library(), "qamdem");
    m.set_parameter("M", 16);
    m.set_parameter("MI", 1);
    m.set_parameter("M_NUM_BITS", 9);
    m.reset();
    EXPECT_EQ(m.output_samples_per_input(), 4);
    EXPECT_EQ(bits_of(m, 3, -1), (std::vector<double>{1, 1, 1, 0}));
}

struct sequence_step {
    const char* what;
    const char* name;  // set by name, or a reset when null
    double value;
    double i, q;
    std::vector<double> expected;
};

// One object through stores and resets: every symbol is written as the counts stand right
// then, whether they leave the grid's own form or come back to it.
TEST(qamdem, each_symbol_follows_the_counts_as_they_stand) {
    // clang-format off
    const sequence_step steps[] = {
        {"16 before the first reset", "M", 16, 3, 3, {}},
        {"reset", nullptr, 0, 3, 3, {1, 1, 1, 1}},
        {"MI 2: columns 0 and 1, u = ((2 - 1) - 1) / 2", "MI", 2, 3, 3, {0, 0, 1, 1}},
        {"MI 4 again", "MI", 4, 3, 3, {1, 1, 1, 1}},
        {"MQ 2: rows 0 and 1, v = 0", "MQ", 2, 3, 3, {1, 1, 0, 0}},
        {"MQ 4 again", "MQ", 4, -1, 3, {1, 0, 1, 1}},
        {"6 bits", "M_NUM_BITS", 6, 3, -1, {1, 1, 0, 1, 0, 0}},
        {"4 bits again", "M_NUM_BITS", 4, 3, -1, {1, 1, 1, 0}},
        {"64 waits for the reset", "M", 64, -3, 1, {0, 0, 0, 1}},
        {"MQ 3: row 2, v = ((3 + 1) - 1) / 2", "MQ", 3, 1, 3, {0, 1, 1, 0}},
        {"reset to 64", nullptr, 0, 3, 3, {1, 0, 1, 1, 0, 1}},
        {"MI 9: u = ((9 + 3) - 1) / 2", "MI", 9, 3, -7, {1, 0, 1, 0, 0, 0}},
        {"reset overwrites MI", nullptr, 0, 3, -7, {1, 0, 1, 0, 0, 0}},
        {"NaN bits: nothing written", "M_NUM_BITS", nan, 3, 3, {}},
        {"reset to 64 again", nullptr, 0, -7, 7, {0, 0, 0, 1, 1, 1}},
    };
    // clang-format on
    model_instance m(library(), "qamdem");
    for (const sequence_step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.name)
            m.set_parameter(step.name, step.value);
        else
            ASSERT_EQ(m.reset(), 0);
        EXPECT_EQ(bits_of(m, step.i, step.q), step.expected);
    }
}

// Every ideal point of a square order decides its own label: its column number in the low
// half of the bits, its row number in the high half. Large orders visit every stride-th
// column and row, and the last ones.
void expect_round_trip(int order, std::int64_t stride = 1) {
    SCOPED_TRACE("M = " + std::to_string(order));
    model_instance m(library(), "qamdem");
    m.set_parameter("M", order);
    m.reset();
    const int bits = m.output_samples_per_input();
    const int half = bits / 2;
    const std::int64_t levels = std::int64_t{1} << half;
    ASSERT_EQ(levels * levels, order);
    int wrong = 0;
    const auto next = [&](std::int64_t k) {
        return k + stride < levels || k == levels - 1 ? k + stride : levels - 1;
    };
    for (std::int64_t c = 0; c < levels && wrong < 5; c = next(c)) {
        for (std::int64_t r = 0; r < levels && wrong < 5; r = next(r)) {
            const double i = static_cast<double>(2 * c - levels + 1);
            const double q = static_cast<double>(2 * r - levels + 1);
            const std::uint32_t label = static_cast<std::uint32_t>(c | r << half);
            if (bits_of(m, i, q) != low_bits(label, bits)) {
                ++wrong;
                ADD_FAILURE() << "point (" << i << ", " << q << ") misses label " << label;
            }
        }
    }
}

TEST(qamdem, every_ideal_point_decides_its_own_label) {
    expect_round_trip(4);
    expect_round_trip(16);
    expect_round_trip(64);
    expect_round_trip(256);
    expect_round_trip(1024);
    expect_round_trip(4096);
    expect_round_trip(16384);
    expect_round_trip(65536);
    expect_round_trip(1 << 20, 7);
    expect_round_trip(1 << 24, 113);
    expect_round_trip(1 << 26, 509);
    expect_round_trip(1 << 30, 2039);
}

// Beyond 2^24 points too every symbol writes its bits, far ones included, and at once.
TEST(qamdem, the_largest_orders_decide_far_symbols) {
    model_instance m(library(), "qamdem");
    m.set_parameter("M", 2147483647);
    m.reset();
    ASSERT_EQ(m.output_samples_per_input(), 31);
    // 65536 levels per axis: 15 bits of the column, then 16 of the row.
    const auto label = [](std::uint32_t c, std::uint32_t r) {
        return joined(low_bits(c, 15), low_bits(r, 16));
    };
    EXPECT_EQ(bits_of(m, 65535.2, -65535.2), label(65535, 0));
    EXPECT_EQ(bits_of(m, 0.5, -0.5), label(32768, 32767));
    // Far below the grid the lowest levels round to the same distance: the first wins.
    EXPECT_EQ(bits_of(m, -1e20, -1e20), label(0, 0));
    // Far above it, in one column or another: every column is as near as the first.
    const std::vector<double> far_above = bits_of(m, 3.0, 1e20);
    ASSERT_EQ(far_above.size(), 31u);
    EXPECT_EQ(std::vector<double>(far_above.begin(), far_above.begin() + 15), low_bits(0, 15));
    EXPECT_EQ(bits_of(m, 1e300, 1e300), label(0, 0));  // every distance is infinite
    EXPECT_EQ(bits_of(m, nan, 0.0), label(0, 0));
}

struct time_step_case {
    const char* what;
    double m;
    bool reset;
    double input_step, expected;
};

TEST(qamdem, divides_the_time_step_by_the_bits_per_symbol) {
    // clang-format off
    const time_step_case cases[] = {
        {"16", 16, true, 1e-6, 1e-6 / 4.0},
        {"before reset", 16, false, 1e-6, 1e-6 / 2147483647.0},
        {"1: no bits", 1, true, 1e-6, inf},
        {"1: no bits, no step", 1, true, 0, nan},
        {"8", 8, true, 3e-6, 3e-6 / 3.0},
    };
    // clang-format on
    for (const time_step_case& c : cases) {
        SCOPED_TRACE(c.what);
        model_instance m(library(), "qamdem");
        m.set_parameter("M", c.m);
        if (c.reset) m.reset();
        m.inputs[0].time_step = c.input_step;
        m.inputs[1].time_step = 5.0;  // only input 0 counts
        const double set = time_step_pass(m, 3);
        EXPECT_TRUE(same_bits(set, c.expected) || (std::isnan(c.expected) && std::isnan(set)))
            << set;
    }
}

TEST(qamdem, answers_the_parameter_protocol) {
    // clang-format off
    const parameter_case cases[] = {
        {"M", 0, 2},           {"M", -1, 2},          {"M", 64, 0},
        {"M", 2147483647, 0},  {"M", 2147483648.0, 2}, {"M", nan, 2},
        {"MI", 5, 0},          {"MI", nan, 0},        {"MQ", 1e20, 0},
        {"M_NUM_BITS", -3, 0}, {"RIN1", -1, 2},       {"RIN2", largest, 0},
        {"ROUT", 0, 0},        {"ROUT", nan, 2},      {"mi", 5, 1},
        {"M_NUM_BITS ", 5, 1}, {"RIN", 5, 1},         {"NUM_BITS", 5, 1},
    };
    // clang-format on
    expect_parameter_answers("qamdem", cases);
}

TEST(qamdem, describes_its_ranges) {
    const range_case cases[] = {
        {"M", "(0,2147483647]"},
        {"RIN1", any_resistance},
        {"RIN2", any_resistance},
        {"ROUT", any_resistance},
        {"MI", ""},
        {"MQ", ""},
        {"M_NUM_BITS", ""},
        {"m", ""},
    };
    expect_range_texts("qamdem", cases);
}

}  // namespace
}  // namespace ternwick::test
