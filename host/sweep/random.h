// The sweep's random numbers: xoshiro256** seeded through splitmix64 from the numbers that
// name a chunk, so a chunk draws the same labels and noise wherever and whenever it runs.
// Generator 1 draws each symbol's label and then its noise pair by Marsaglia's polar method
// from one stream; generator 2 draws the labels (Lemire's method) and the in-phase and
// quadrature noise (a ziggurat) from streams of their own.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "ziggurat_tables.h"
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

// Generator 2's labels: uniform in [0, n) for n >= 1, exactly (Lemire's method: the high word
// of a 64 x 64 bit product, drawn again in the rare case that would bias it).
inline std::uint32_t uniform_label(chunk_random& stream, std::uint32_t n) {
    unsigned __int128 m = static_cast<unsigned __int128>(stream.next()) * n;
    if (static_cast<std::uint64_t>(m) < n) {
        const std::uint64_t threshold = (0 - std::uint64_t{n}) % n;
        while (static_cast<std::uint64_t>(m) < threshold)
            m = static_cast<unsigned __int128>(stream.next()) * n;
    }
    return static_cast<std::uint32_t>(m >> 64);
}

namespace ziggurat_detail {
// What lies outside the rectangle under the layer above (r the draw, x its value): in the base
// layer a value of the tail beyond ziggurat::r (Marsaglia's method); elsewhere the value
// itself when it lies under exp(-x^2 / 2), its height drawn across the layer's wedge; else a
// try anew. Every draw here comes from the spare stream.
__attribute__((noinline)) inline double beyond_inner(chunk_random& spare, std::uint64_t r,
                                                     unsigned layer, double x) {
    // [0, 1) and (0, 1] on a grid of 2^-53.
    const auto uniform = [&] { return static_cast<double>(spare.next() >> 11) * 0x1p-53; };
    const auto open_uniform = [&] {
        return static_cast<double>((spare.next() >> 11) + 1) * 0x1p-53;
    };
    for (;;) {
        const bool negative = (r & 0x100) != 0;
        if (layer == 0) {
            double a, b;
            do {
                a = -std::log(open_uniform()) / ziggurat::r;
                b = -std::log(open_uniform());
            } while (b + b < a * a);
            x = ziggurat::r + a;
            return negative ? -x : x;
        }
        const double y = ziggurat::height[layer] +
                         uniform() * (ziggurat::height[layer + 1] - ziggurat::height[layer]);
        if (y < std::exp(-0.5 * x * x)) return negative ? -x : x;
        r = spare.next();
        layer = static_cast<unsigned>(r & 0xff);
        const std::uint64_t j = r >> 11;
        x = static_cast<double>(static_cast<std::int64_t>(j)) * ziggurat::width[layer];
        if (j < ziggurat::inner[layer]) return r & 0x100 ? -x : x;
    }
}
}  // namespace ziggurat_detail

// Generator 2's noise: a standard normal value by the ziggurat of 256 layers under
// exp(-x^2 / 2) (Marsaglia and Tsang). Its first try is one draw of main: bits 0-7 choose the
// layer, bit 8 the sign, bits 11-63 the place j in the layer; in all but 1.5 cases in 100
// it lies under the layer above and is the value. Any further draw comes from spare, so that
// main gives exactly one draw per value.
inline double ziggurat_normal(chunk_random& main, chunk_random& spare) {
    const std::uint64_t r = main.next();
    const unsigned layer = static_cast<unsigned>(r & 0xff);
    const std::uint64_t j = r >> 11;
    const double x = static_cast<double>(static_cast<std::int64_t>(j)) * ziggurat::width[layer];
    if (__builtin_expect(j < ziggurat::inner[layer], 1)) {
        // The sign bit set from bit 8 without a branch: it is random, a branch would
        // mispredict every other value.
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        bits ^= (r & 0x100) << 55;
        double signed_x;
        std::memcpy(&signed_x, &bits, sizeof bits);
        return signed_x;
    }
    return ziggurat_detail::beyond_inner(spare, r, layer, x);
}

// A chunk's streams under generator 2, each keyed by the chunk's keys and its own number: the
// labels; the in-phase part of the noise and its spare; the quadrature part and its spare.
// Symbol n takes the n-th label and the n-th value of each part.
struct generator2_streams {
    chunk_random labels, in_phase, in_phase_spare, quadrature, quadrature_spare;
    generator2_streams(std::uint64_t seed, std::uint64_t set, std::uint64_t point,
                       std::uint64_t chunk)
        : labels({seed, set, point, chunk, 2, 0}),
          in_phase({seed, set, point, chunk, 2, 1}),
          in_phase_spare({seed, set, point, chunk, 2, 2}),
          quadrature({seed, set, point, chunk, 2, 3}),
          quadrature_spare({seed, set, point, chunk, 2, 4}) {}
};

}  // namespace ternwick::sweep
