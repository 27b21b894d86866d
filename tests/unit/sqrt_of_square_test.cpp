// envelope's sqrt(a·a) for types 2 and 3 against the root as written, bit for bit: random bit
// patterns (every exponent, subnormals, infinities, NaN of any payload) and values a few ulps
// either side of where the square leaves the normal range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "decision_test_support.h"
#include "models/shared/sqrt_of_square.h"

namespace corvane::tovask {
namespace {

using decision_test::from_bits;
using decision_test::same_bits;

TEST(sqrt_of_square, matches_the_root_of_the_square) {
    const std::uint64_t seed = 0x5c0a7e00u;
    decision_test::random_picks random(seed);
    const double edges[] = {std::sqrt(std::numeric_limits<double>::min()),
                            std::sqrt(std::numeric_limits<double>::max()), 1.0, 0.0,
                            std::numeric_limits<double>::denorm_min()};
    decision_test::compare_inputs("sqrt(a*a)", seed, 1e7, [&](std::uint64_t) {
        double a;
        switch (random.pick(3)) {
            case 0:  // any double
                a = from_bits(random.bits());
                break;
            case 1:  // where the square stops being normal
                a = decision_test::nudge(edges[random.pick(5)],
                                         static_cast<int>(random.pick(9)) - 4) *
                    random.sign();
                break;
            default:  // a random mantissa at any exponent
                a = std::ldexp(random.uniform(0.5, 1.0),
                               static_cast<int>(random.pick(2100)) - 1075) *
                    random.sign();
                break;
        }
        const double fast = sqrt_of_square(a);
        const double plain = std::sqrt(pinned_mul(a, a));
        if (same_bits(fast, plain)) return true;
        ADD_FAILURE() << std::hexfloat << "a = " << a << ": " << fast << " instead of " << plain;
        return false;
    });
}

}  // namespace
}  // namespace corvane::tovask
