// Generator 2's draws against the distributions they stand for: its labels uniform, its noise
// standard normal in every region of the ziggurat (the layers, the wedges, the tail).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "random.h"

namespace {

using ternwick::sweep::chunk_random;

// Pearson's statistic of counts against expected counts (those of at least 5 only), and its
// degrees of freedom.
struct pearson {
    double statistic = 0.0;
    int freedom = -1;
    void add(double observed, double expected) {
        if (expected < 5.0) return;
        statistic += (observed - expected) * (observed - expected) / expected;
        ++freedom;
    }
    // Far beyond chance: about six standard deviations of the statistic above its mean.
    bool plausible() const { return statistic < freedom + 6.0 * std::sqrt(2.0 * freedom); }
};

TEST(generator2, normal_values) {
    constexpr long draws = 20000000;
    constexpr int bins = 480;
    constexpr double edge = 6.0;  // bins of 0.025 across [-6, 6), and one beyond on each side
    chunk_random main({11, 2}), spare({11, 3});
    std::vector<long> counts(bins + 2);
    const double r = ternwick::sweep::ziggurat::r;
    std::vector<double> tail;  // |x| beyond r
    for (long n = 0; n < draws; ++n) {
        const double x = ternwick::sweep::ziggurat_normal(main, spare);
        if (std::fabs(x) > r) tail.push_back(std::fabs(x));
        const int bin = x < -edge   ? 0
                        : x >= edge ? bins + 1
                                    : 1 + static_cast<int>((x + edge) / (2.0 * edge) * bins);
        ++counts[static_cast<std::size_t>(bin)];
    }
    const auto below = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
    pearson p;
    for (int b = 0; b <= bins + 1; ++b) {
        const double low = b == 0 ? 0.0 : below(-edge + (b - 1) * (2.0 * edge / bins));
        const double high = b == bins + 1 ? 1.0 : below(-edge + b * (2.0 * edge / bins));
        p.add(static_cast<double>(counts[static_cast<std::size_t>(b)]), (high - low) * draws);
    }
    EXPECT_TRUE(p.plausible()) << "chi-square " << p.statistic << " on " << p.freedom;
    // The tail, drawn by a method of its own: its share (2.6e-4, about 5200 values here) and
    // its shape, in bins of equal probability under the normal tail beyond r.
    const double share = std::erfc(r / std::sqrt(2.0));
    EXPECT_NEAR(static_cast<double>(tail.size()), share * draws, 5.0 * std::sqrt(share * draws));
    constexpr int parts = 20;
    std::vector<long> in_part(parts);
    for (const double x : tail) {
        const double above = std::erfc(x / std::sqrt(2.0)) / share;  // uniform in (0, 1]
        ++in_part[static_cast<std::size_t>(std::min(parts - 1, static_cast<int>(above * parts)))];
    }
    pearson shape;
    for (long c : in_part)
        shape.add(static_cast<double>(c), static_cast<double>(tail.size()) / parts);
    EXPECT_TRUE(shape.plausible()) << "tail chi-square " << shape.statistic;
}

TEST(generator2, main_stream_gives_one_draw_per_value) {
    // Whatever the values need beyond their first try comes from the spare stream, so the
    // n-th value always starts from the n-th draw of main.
    chunk_random main({5}), spare({6}), copy({5});
    for (int n = 0; n < 100000; ++n) ternwick::sweep::ziggurat_normal(main, spare);
    for (int n = 0; n < 100000; ++n) copy.next();
    EXPECT_EQ(main.next(), copy.next());
}

TEST(generator2, labels_uniform) {
    // Sizes whose rejection threshold is large and small, and powers of two.
    for (const std::uint32_t m : {2u, 3u, 5u, 8u, 100u, 128u, 65536u}) {
        chunk_random stream({9, m});
        const long draws = 200 * static_cast<long>(m) < 400000 ? 400000 : 200 * m;
        std::vector<long> counts(m);
        for (long n = 0; n < draws; ++n) {
            const std::uint32_t label = ternwick::sweep::uniform_label(stream, m);
            ASSERT_LT(label, m);
            ++counts[label];
        }
        pearson p;
        for (long c : counts) p.add(static_cast<double>(c), static_cast<double>(draws) / m);
        EXPECT_TRUE(p.plausible()) << m << ": chi-square " << p.statistic;
    }
}

}  // namespace
