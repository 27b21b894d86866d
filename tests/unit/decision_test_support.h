// What the differential tests of fast paths against their literal twins share: the scaled
// input count, ulp steps, the random choices of the input sources and the comparison loop.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace corvane::tovask::decision_test {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// TERNWICK_DECISION_COUNT_SCALE scales the number of inputs compared (e.g. 0.02 under the
// sanitizers); 1 when unset or not positive.
inline double count_scale() {
    const char* text = std::getenv("TERNWICK_DECISION_COUNT_SCALE");
    const double scale = text ? std::atof(text) : 1.0;
    return scale > 0.0 ? scale : 1.0;
}

// Equal bit for bit: tells 0 from -0 and one NaN from another.
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The double with these 64 bits.
inline double from_bits(std::uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// x moved by a number of ulps, up for positive counts.
inline double nudge(double x, int ulps) {
    for (; ulps > 0; --ulps) x = std::nextafter(x, inf);
    for (; ulps < 0; ++ulps) x = std::nextafter(x, -inf);
    return x;
}

// The random choices an input source makes.
class random_picks {
public:
    explicit random_picks(std::uint64_t seed) : engine_(seed) {}

    double uniform(double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(engine_);
    }
    std::int64_t pick(std::int64_t n) {
        return std::uniform_int_distribution<std::int64_t>(0, n - 1)(engine_);
    }
    int ulps() { return static_cast<int>(pick(7)) - 3; }  // -3 to 3
    double sign() { return pick(2) ? 1.0 : -1.0; }
    std::uint64_t bits() { return engine_(); }

private:
    std::mt19937_64 engine_;
};

// Checks inputs 0, 1, ... up to count (scaled, at least one) with agree(n), which reports its
// own mismatch and answers false; stops after ten. Prints what it compared and the seed, so a
// failing run can be repeated.
template <class Agree>
void compare_inputs(const std::string& what, std::uint64_t seed, double count, const Agree& agree) {
    const auto total = static_cast<std::uint64_t>(std::max(1.0, count * count_scale()));
    const auto start = std::chrono::steady_clock::now();
    int mismatches = 0;
    std::uint64_t done = 0;
    for (; done < total && mismatches < 10; ++done)
        if (!agree(done)) ++mismatches;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%s: seed %#llx, %llu inputs compared in %.1f s\n", what.c_str(),
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(done),
                took.count());
}

}  // namespace corvane::tovask::decision_test
