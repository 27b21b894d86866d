// The QAM decision from a few levels around the symbol against the plain search of the whole
// grid, decision for decision, and the values a symbol writes against those of the plain
// search's point turned into level numbers, on random and adversarial symbols (far ones
// included), for grids up to the 65536 levels per axis of the largest "M", also with the
// searched region cut short of the grid or reaching past it and with bit counts other than a
// reset's. The count can be scaled with TERNWICK_DECISION_COUNT_SCALE (e.g. 0.02 under the
// sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "decision_test_support.h"
#include "framework/parameter_table.h"
#include "models/decisions/qam_decision.h"

namespace corvane::tovask {
namespace {

using decision_test::inf;
using decision_test::nan;
using decision_test::nudge;

// One component of a symbol, of every kind that can trip a narrowed search.
class component_source : private decision_test::random_picks {
public:
    component_source(std::uint64_t seed, std::int32_t levels)
        : random_picks(seed), levels_(levels) {}

    double next() {
        const double edge = levels_ + 1.0;
        switch (pick(12)) {
            case 0:
            case 1:  // in and around the grid
                return uniform(-edge, edge);
            case 2:  // magnitudes from 1e-300 to 1e300
                return sign() * std::pow(10.0, uniform(-300.0, 300.0));
            case 3:  // midway between two levels (even), or beyond the outer ones
                return nudge(2.0 * static_cast<double>(pick(levels_ + 3) - (levels_ + 2) / 2),
                             ulps());
            case 4:  // on a level (odd)
                return nudge(2.0 * static_cast<double>(pick(levels_ + 1)) - levels_, ulps());
            case 5: {  // subnormal and tiny, signed zeros
                const double t = std::numeric_limits<double>::denorm_min();
                return pick(2)
                           ? t * static_cast<double>(pick(2001) - 1000)
                           : sign() * std::ldexp(uniform(0.0, 1.0), -static_cast<int>(pick(1070)));
            }
            case 6: {  // NaN and infinities
                const double specials[] = {nan, -nan, inf, -inf};
                return specials[pick(4)];
            }
            case 7:  // around 2^24, where squared distances pass 2^53
                return sign() * nudge(16777216.0 + static_cast<double>(pick(9)) - 4.0, ulps());
            case 8:  // where distances reach 1e30, and where every distance is past it
                return sign() *
                       nudge(pick(2) ? 1e30 + static_cast<double>(pick(8192)) : 2e30, ulps());
            case 9:  // a hair from a midpoint, where deciding without distances hands over
                return nudge(2.0 * static_cast<double>(pick(levels_ + 3) - (levels_ + 2) / 2) +
                                 sign() * (pick(2) ? 1e-6 : 2e-6),
                             ulps());
            case 10:  // where deciding without distances stops, 4096
                return sign() * nudge(4096.0 + static_cast<double>(pick(5)) - 2.0, ulps());
            default:  // far out but finite
                return sign() * std::pow(10.0, uniform(7.0, 29.0));
        }
    }

private:
    std::int32_t levels_;
};

struct qam_setting {
    const char* what;
    std::int32_t levels;  // per axis of the grid
    std::int32_t mi, mq;  // the searched region
    std::int32_t bits;    // values per symbol
    double count;         // symbols compared; the plain search of a large region is slow
};

// Whether the symbol is decided without a search, by the definition: both components within
// the limit on a grid within the largest one, and each at least margin from every midpoint
// between two of the levels searched on its axis.
bool clear_by_definition(const qam_setting& setting, double i, double q) {
    if (setting.levels > qam_clear::largest_built) return false;
    const auto clear = [&](double x, std::int32_t count) {
        if (!(std::fabs(x) <= qam_clear::limit)) return false;
        const double e = x + (static_cast<double>(setting.levels) - 1.0);  // level k at 2k
        for (std::int64_t k = 1; k < std::min(count, setting.levels); ++k)
            if (!(std::fabs(e - static_cast<double>(2 * k - 1)) >= qam_clear::margin)) return false;
        return true;
    };
    return clear(i, setting.mi) && clear(q, setting.mq);
}

// The values the plain search's decision writes: its point's coordinates turned into level
// numbers with the counts as they stand, bit for bit by the switching loop.
std::vector<double> plain_values(const qam_setting& setting, const qam_decision& plain) {
    std::vector<double> values;
    const std::uint32_t u = static_cast<std::uint32_t>(
        truncate_to_int32(((setting.mi + qam_level(plain.column, setting.levels)) - 1.0) * 0.5));
    const std::uint32_t v = static_cast<std::uint32_t>(
        truncate_to_int32(((setting.mq + qam_level(plain.row, setting.levels)) - 1.0) * 0.5));
    qam_write_bits_literal(u, v, setting.bits, [&](double b) { values.push_back(b); });
    return values;
}

void PrintTo(const qam_setting& setting, std::ostream* out) { *out << setting.what; }

class qam_decision_test : public ::testing::TestWithParam<qam_setting> {};

TEST_P(qam_decision_test, matches_the_search_of_the_whole_grid) {
    const qam_setting setting = GetParam();
    const std::uint64_t seed = 0x9a40000u + static_cast<std::uint64_t>(setting.levels) * 977u +
                               static_cast<std::uint64_t>(setting.mi & 0xffff) * 31u +
                               static_cast<std::uint64_t>(setting.mq & 0xffff) +
                               static_cast<std::uint64_t>(setting.bits & 0xff) * 7919u;
    const std::int32_t usual_bits =
        qam_usual_bits(setting.levels, setting.mi, setting.mq, setting.bits);
    std::printf("qamdem %s: %s form\n", setting.what, usual_bits > 0 ? "usual" : "general");
    component_source components(seed, setting.levels);
    std::vector<double> values;
    decision_test::compare_inputs(
        std::string("qamdem ") + setting.what, seed, setting.count, [&](std::uint64_t) {
            const double i = components.next(), q = components.next();
            const qam_decision fast =
                qam_decide(setting.levels, setting.levels, setting.mi, setting.mq, i, q);
            const qam_decision plain =
                qam_literal_decision(setting.levels, setting.levels, setting.mi, setting.mq, i, q);
            qam_decision clear;
            const bool decided_clear =
                setting.mi > 0 && setting.mq > 0 &&
                qam_clear_decision(setting.levels, setting.levels,
                                   std::min(setting.mi, setting.levels),
                                   std::min(setting.mq, setting.levels), i, q, clear);
            values.clear();
            qam_write_symbol(setting.levels, setting.mi, setting.mq, setting.bits, usual_bits, i, q,
                             [&](double b) { values.push_back(b); });
            const bool same_decision = fast.column == plain.column && fast.row == plain.row;
            const bool same_clearance = decided_clear == (setting.mi > 0 && setting.mq > 0 &&
                                                          clear_by_definition(setting, i, q));
            const bool same_values = values == plain_values(setting, plain);
            if (same_decision && same_clearance && same_values) return true;
            ADD_FAILURE() << setting.what << std::hexfloat << ", symbol (" << i << ", " << q
                          << "): (" << fast.column << ", " << fast.row << ") instead of ("
                          << plain.column << ", " << plain.row << ")"
                          << (same_clearance ? "" : ", clearance differs from its definition")
                          << (same_values ? "" : ", values differ");
            return false;
        });
}

constexpr std::int32_t unset = 2147483647;

constexpr double full = 1e7;

// The usual form is every row whose counts are the grid's own and whose bits are twice log2 of
// it, as a reset leaves them; the other rows are what "MI", "MQ" or "M_NUM_BITS" set by name
// after a reset leave, or a reset of a size that is not a square.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    grids, qam_decision_test,
    ::testing::Values(
        qam_setting{"M2_and_M4", 2, 2, 2, 2, full},
        qam_setting{"M8_and_M16", 4, 4, 4, 4, full},
        qam_setting{"M64", 8, 8, 8, 6, full},
        qam_setting{"M256", 16, 16, 16, 8, full},
        qam_setting{"M1024", 32, 32, 32, 10, full},
        qam_setting{"M2", 2, 2, 2, 1, full},
        qam_setting{"M8", 4, 4, 4, 3, full},
        qam_setting{"M16_with_6_bits", 4, 4, 4, 6, full},
        qam_setting{"M64_with_2_bits", 8, 8, 8, 2, full},
        qam_setting{"M16_region_3x4", 4, 3, 4, 4, full},
        qam_setting{"M256_region_5x3", 16, 5, 3, 8, full},
        qam_setting{"M256_region_16x1", 16, 16, 1, 8, full},
        qam_setting{"M16_region_unset", 4, unset, unset, 4, full},
        qam_setting{"M64_region_empty", 8, 0, 8, 6, full},
        qam_setting{"M2p24_region_4x4", 4096, 4, 4, 24, 3e6},
        qam_setting{"M2p31_region_3x5", 65536, 3, 5, 31, 3e6},
        qam_setting{"M65536", 256, 256, 256, 16, 3000},
        qam_setting{"M2p22", 2048, 2048, 2048, 22, 30},
        qam_setting{"M2p24", 4096, 4096, 4096, 24, 6},
        qam_setting{"M2p26", 8192, 8192, 8192, 26, 3},
        qam_setting{"M2p31_all_columns", 65536, 65536, 1, 31, 3000},
        qam_setting{"M2p31_all_rows", 65536, 1, 65536, 31, 3000}),
    [](const ::testing::TestParamInfo<qam_setting>& info) { return info.param.what; });
// clang-format on

// The values written per symbol, one loop per level number, against the loop that switches
// from the column to the row at value n / 2: every bit count from -3 to 70 (past 32 bits the
// levels run out of bits), random and extreme level numbers.
TEST(qam_bits, match_the_switching_loop) {
    const std::uint64_t seed = 0xb175u;
    decision_test::random_picks random(seed);
    const std::uint32_t extremes[] = {0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0xaaaaaaaau};
    std::vector<double> fast, plain;
    decision_test::compare_inputs("qamdem bits", seed, 1e7, [&](std::uint64_t) {
        const std::uint64_t r = random.bits();
        const std::uint32_t u = (r & 1) ? extremes[(r >> 1) % 6] : static_cast<std::uint32_t>(r);
        const std::uint32_t v =
            (r & 2) ? extremes[(r >> 8) % 6] : static_cast<std::uint32_t>(r >> 32);
        const auto n = static_cast<std::int32_t>((r >> 16) % 74) - 3;
        fast.clear();
        plain.clear();
        qam_write_bits(u, v, n, [&](double b) { fast.push_back(b); });
        qam_write_bits_literal(u, v, n, [&](double b) { plain.push_back(b); });
        if (fast == plain) return true;
        ADD_FAILURE() << "u " << u << ", v " << v << ", n " << n;
        return false;
    });
}

}  // namespace
}  // namespace corvane::tovask
