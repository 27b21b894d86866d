// The sweep's peers on one job: symbols drawn, noise added, decided and counted in a C loop,
// nothing else. "liquid" is liquid-dsp's modem as its users write the loop (modem_gen_rand_sym,
// modem_modulate, cawgn, modem_demodulate, liquid_count_ones); "limit" is the fastest plain
// loop: xoshiro256+, a ziggurat of 128 layers of its own, a branch-free decision and count. No
// code of the library or of the sweep.
//
//   ternwick-sweep-peers liquid|limit psk8|qam16|qam256|edge SYMBOLS ESN0_DB
// prints: seconds symbols symbol_errors bit_errors
#include <liquid/liquid.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct xoshiro256plus {
    std::uint64_t s[4];
    explicit xoshiro256plus(std::uint64_t seed) {
        for (std::uint64_t& x : s) {
            seed += 0x9e3779b97f4a7c15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            x = z ^ (z >> 31);
        }
    }
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t next() {
        const std::uint64_t result = s[0] + s[3], t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }
};

// Marsaglia and Tsang's ziggurat of 128 layers, its tables computed at start.
struct ziggurat128 {
    double w[128], f[128];
    std::uint64_t k[128];
    ziggurat128() {
        const double r = 3.442619855899, v = 9.91256303526217e-3, m = 9007199254740992.0;
        double d = r, t = d, q = v / std::exp(-0.5 * d * d);
        k[0] = static_cast<std::uint64_t>(d / q * m);
        k[1] = 0;
        w[0] = q / m;
        w[127] = d / m;
        f[0] = 1.0;
        f[127] = std::exp(-0.5 * d * d);
        for (int i = 126; i >= 1; --i) {
            d = std::sqrt(-2.0 * std::log(v / d + std::exp(-0.5 * d * d)));
            k[i + 1] = static_cast<std::uint64_t>(d / t * m);
            t = d;
            f[i] = std::exp(-0.5 * d * d);
            w[i] = d / m;
        }
    }
    double next(xoshiro256plus& g) const {
        for (;;) {
            const std::uint64_t u = g.next();
            const unsigned i = static_cast<unsigned>(u >> 4) & 127;  // above xoshiro+'s weak bits
            const std::uint64_t j = u >> 11;
            const double x = static_cast<double>(static_cast<std::int64_t>(j)) * w[i];
            std::uint64_t bits;
            if (__builtin_expect(j < k[i], 1)) {
                std::memcpy(&bits, &x, 8);
                bits ^= (u & 8) << 60;
                double y;
                std::memcpy(&y, &bits, 8);
                return y;
            }
            const double s = (u & 8) ? -1.0 : 1.0;
            if (i == 0) {
                double a, b;
                do {
                    a = -std::log(static_cast<double>((g.next() >> 11) + 1) * 0x1p-53) /
                        3.442619855899;
                    b = -std::log(static_cast<double>((g.next() >> 11) + 1) * 0x1p-53);
                } while (b + b < a * a);
                return s * (3.442619855899 + a);
            }
            if (f[i] + static_cast<double>(g.next() >> 11) * 0x1p-53 * (f[i - 1] - f[i]) <
                std::exp(-0.5 * x * x))
                return s * x;
        }
    }
};

inline unsigned ones(std::uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return (((v + (v >> 4)) & 0x0f0f0f0fu) * 0x01010101u) >> 24;
}

struct totals {
    long long symbols = 0, symbol_errors = 0, bit_errors = 0;
};

// 8-PSK with points at (l + 1/2) pi/4: the sector by three sign tests; EDGE the same after
// taking off its turn of n 3 pi / 8 (a table of 16).
totals limit_psk8(long long n, double esn0_db, bool edge) {
    xoshiro256plus g(1);
    const ziggurat128 z;
    const double sigma = std::sqrt(1.0 / std::pow(10.0, esn0_db / 10.0) / 2.0);
    double px[8], py[8], tc[16], ts[16];
    for (int l = 0; l < 8; ++l)
        px[l] = std::cos((l + 0.5) * M_PI / 4), py[l] = std::sin((l + 0.5) * M_PI / 4);
    for (int t = 0; t < 16; ++t) tc[t] = std::cos(t * M_PI / 8), ts[t] = std::sin(t * M_PI / 8);
    totals c;
    for (long long s = 0; s < n; ++s) {
        const unsigned label = static_cast<unsigned>(g.next() >> 61);
        double x = px[label], y = py[label];
        const unsigned turn = static_cast<unsigned>(s * 3) & 15;
        if (edge) {
            const double a = x * tc[turn] - y * ts[turn], b = x * ts[turn] + y * tc[turn];
            x = a, y = b;
        }
        x += sigma * z.next(g);
        y += sigma * z.next(g);
        if (edge) {
            const double a = x * tc[turn] + y * ts[turn], b = y * tc[turn] - x * ts[turn];
            x = a, y = b;
        }
        // Half turns, quarter turns and the octant as masks on the bits: no branch.
        std::uint64_t bx, by;
        std::memcpy(&bx, &x, 8);
        std::memcpy(&by, &y, 8);
        const std::uint64_t lower = by >> 63;
        bx ^= lower << 63, by ^= lower << 63;  // turned by a half turn when below the axis
        const std::uint64_t left = bx >> 63, keep = left - 1;
        const std::uint64_t bx2 = (bx & keep) | (by & ~keep);
        const std::uint64_t by2 = (by & keep) | ((bx ^ (1ull << 63)) & ~keep);
        double x2, y2;
        std::memcpy(&x2, &bx2, 8);
        std::memcpy(&y2, &by2, 8);
        const unsigned decided = static_cast<unsigned>(4 * lower + 2 * left) + (y2 > x2);
        c.symbol_errors += decided != label;
        c.bit_errors += ones(decided ^ label);
    }
    c.symbols = n;
    return c;
}

totals limit_qam(long long n, double esn0_db, int m) {
    xoshiro256plus g(1);
    const ziggurat128 z;
    const int side = static_cast<int>(std::lround(std::sqrt(m))), half = __builtin_ctz(side);
    const double sigma = std::sqrt(2.0 * (m - 1) / 3.0 / std::pow(10.0, esn0_db / 10.0) / 2.0);
    totals c;
    for (long long s = 0; s < n; ++s) {
        const unsigned label = static_cast<unsigned>(g.next() >> (64 - 2 * half));
        const int col = static_cast<int>(label & (side - 1)), row = static_cast<int>(label >> half);
        const double x = 2.0 * col - side + 1 + sigma * z.next(g);
        const double y = 2.0 * row - side + 1 + sigma * z.next(g);
        const auto level = [&](double v) {
            const double l = std::floor((v + side) * 0.5);
            return static_cast<unsigned>(l < 0.0 ? 0.0 : l > side - 1 ? side - 1 : l);
        };
        const unsigned decided = level(x) | level(y) << half;
        c.symbol_errors += decided != label;
        c.bit_errors += ones(decided ^ label);
    }
    c.symbols = n;
    return c;
}

totals liquid(long long n, double esn0_db, modulation_scheme scheme) {
    modem q = modem_create(scheme);
    // liquid-dsp's modems have unit mean energy: N0 = 1 / (Es/N0), and cawgn adds complex
    // noise of deviation nstd (nstd / sqrt 2 on each axis).
    const float nstd = std::sqrt(1.0f / std::pow(10.0f, static_cast<float>(esn0_db) / 10.0f));
    totals c;
    for (long long s = 0; s < n; ++s) {
        const unsigned sym = modem_gen_rand_sym(q);
        liquid_float_complex x;
        modem_modulate(q, sym, &x);
        cawgn(&x, nstd);
        unsigned decided;
        modem_demodulate(q, x, &decided);
        c.symbol_errors += decided != sym;
        c.bit_errors += liquid_count_ones(decided ^ sym);
    }
    modem_destroy(q);
    c.symbols = n;
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s liquid|limit psk8|qam16|qam256|edge SYMBOLS ESN0_DB\n",
                     argv[0]);
        return 2;
    }
    const std::string peer = argv[1], job = argv[2];
    const long long n = std::atoll(argv[3]);
    const double esn0 = std::atof(argv[4]);
    const auto start = std::chrono::steady_clock::now();
    totals c;
    if (peer == "limit" && (job == "psk8" || job == "edge"))
        c = limit_psk8(n, esn0, job == "edge");
    else if (peer == "limit" && (job == "qam16" || job == "qam256"))
        c = limit_qam(n, esn0, job == "qam16" ? 16 : 256);
    else if (peer == "liquid" && job == "psk8")
        c = liquid(n, esn0, LIQUID_MODEM_PSK8);
    else if (peer == "liquid" && (job == "qam16" || job == "qam256"))
        c = liquid(n, esn0, job == "qam16" ? LIQUID_MODEM_QAM16 : LIQUID_MODEM_QAM256);
    else {
        std::fprintf(stderr, "%s: no %s of %s\n", argv[0], peer.c_str(), job.c_str());
        return 2;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %lld %lld %lld\n", seconds, c.symbols, c.symbol_errors, c.bit_errors);
    return 0;
}
