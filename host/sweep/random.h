// The sweep's random numbers: xoshiro256** seeded through splitmix64 from the numbers that
// name a chunk, so a chunk draws the same labels and noise wherever and whenever it runs.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ternwick::sweep {

inline std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

class chunk_random {
public:
    // Every key enters the state: chunks that differ in any key draw unrelated streams.
    explicit chunk_random(std::initializer_list<std::uint64_t> keys) {
        std::uint64_t h = 0x7465726e7769636bull;  // "ternwick"
        for (std::uint64_t k : keys) {
            std::uint64_t m = h ^ k;
            h = splitmix64(m);
        }
        for (std::uint64_t& s : s_) s = splitmix64(h);
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    // Uniform in [0, n), n >= 1: the high word of a 64 x 64 bit product.
    std::uint32_t below(std::uint32_t n) {
        return static_cast<std::uint32_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
    }

    // Two independent standard normal values (Marsaglia's polar method).
    void normal_pair(double& a, double& b) {
        double u, v, s;
        polar_point(u, v, s);
        const double f = polar_scale(s);
        a = u * f;
        b = v * f;
    }

    // The polar method in its two halves, for a caller that scales many pairs at once: the
    // draws, a point (u, v) inside the unit circle with s = u^2 + v^2; then the pair is
    // (u f, v f) with f = polar_scale(s), which draws nothing.
    void polar_point(double& u, double& v, double& s) {
        do {
            u = uniform_signed();
            v = uniform_signed();
            s = u * u + v * v;
        } while (s >= 1.0 || s == 0.0);
    }
    static double polar_scale(double s) { return std::sqrt(-2.0 * std::log(s) / s); }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    // Uniform in (-1, 1) on a grid of 2^-52.
    double uniform_signed() {
        return static_cast<double>(static_cast<std::int64_t>(next() >> 11) - (1ll << 52)) * 0x1p-52;
    }
    std::uint64_t s_[4];
};

// polar_scale of s[0 .. n - 1] into f: the logarithms first, then the division and square
// root two at a time where the processor has them (both correctly rounded, as one at a time).
inline void polar_scales(const double* s, double* f, int n) {
    for (int i = 0; i < n; ++i) f[i] = -2.0 * std::log(s[i]);
    int i = 0;
#if defined(__SSE2__)
    for (; i + 1 < n; i += 2)
        _mm_storeu_pd(f + i, _mm_sqrt_pd(_mm_div_pd(_mm_loadu_pd(f + i), _mm_loadu_pd(s + i))));
#endif
    for (; i < n; ++i) f[i] = std::sqrt(f[i] / s[i]);
}

}  // namespace ternwick::sweep
