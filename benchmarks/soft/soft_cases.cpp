/*
 * Builds the fixed list of soft demapper cases and, for one case, a repeatable noisy signal. An
 * entry of soft_cases goes to make_soft_signal, which takes the clean points from model_points and
 * draws symbol indices and noise on them. The same n0 sets the noise drawn and the N0 parameter,
 * so a demapper is told the level it really meets.
 */
#include "soft_cases.h"

#include <cmath>
#include <random>

#include <liquid/liquid.h>

namespace ternwick::bench {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double n0 = 0.1;  // 10 dB Es/N0 at unit average energy

// The model's own points at unit average energy, in index order.
std::vector<std::complex<double>> model_points(const soft_case& c) {
    std::vector<std::complex<double>> points;
    if (c.model == "qamllr") {
        int levels = 2;
        while (levels * levels < c.m) levels *= 2;
        // Odd-integer coordinates have mean energy 2(L² - 1)/3: four levels give 10, so the scale
        // is 1/√10, about 0.316.
        const double scale = 1.0 / std::sqrt(2.0 * (levels * levels - 1.0) / 3.0);
        for (int col = 0; col < levels; ++col)
            for (int row = 0; row < levels; ++row)
                points.emplace_back((2 * col - levels + 1) * scale, (2 * row - levels + 1) * scale);
    } else if (c.model == "pskllr") {
        // M 2 lies on the real axis; the half-step offset of the other orders would put its points
        // at ±j.
        for (int i = 0; i < c.m; ++i)
            points.push_back(c.m == 2 ? std::complex<double>(i == 0 ? 1.0 : -1.0, 0.0)
                                      : std::polar(1.0, ((i + 0.5) * (pi * 2.0)) / c.m));
    } else {
        for (int l = 0; l < 8; ++l) points.push_back(std::polar(1.0, l * (pi / 4.0)));
    }
    return points;
}

}  // namespace

std::string soft_case::name() const {
    return model + " M " + std::to_string(m) + (max_log ? " max-log" : " exact");
}

std::vector<std::pair<std::string, double>> soft_case::parameters() const {
    return {{"M", static_cast<double>(m)},
            {"N0", n0},
            {"METHOD", max_log ? 1.0 : 0.0},
            {"MAPPING", 1.0},
            {"UNIT", 1.0}};
}

const std::vector<soft_case>& soft_cases() {
    // Built on the first call and unchanged afterwards, so pointers to its elements stay valid;
    // the benchmark holds them until its runs end.
    static const std::vector<soft_case> cases = [] {
        std::vector<soft_case> out;
        const std::pair<int, int> psk[] = {{2, LIQUID_MODEM_BPSK},    {4, LIQUID_MODEM_QPSK},
                                           {8, LIQUID_MODEM_PSK8},    {16, LIQUID_MODEM_PSK16},
                                           {32, LIQUID_MODEM_PSK32},  {64, LIQUID_MODEM_PSK64},
                                           {128, LIQUID_MODEM_PSK128}};
        const std::pair<int, int> qam[] = {{4, LIQUID_MODEM_QAM4},
                                           {16, LIQUID_MODEM_QAM16},
                                           {64, LIQUID_MODEM_QAM64},
                                           {256, LIQUID_MODEM_QAM256}};
        for (bool max_log : {false, true}) {
            for (const auto& [m, scheme] : psk) {
                // Bits per symbol: M 8 gives 3, hence the floor shape r2_r3.
                int bits = 0;
                while ((1 << bits) < m) ++bits;
                out.push_back({"pskllr", m, max_log, "r2_r" + std::to_string(bits), scheme});
            }
            for (const auto& [m, scheme] : qam) {
                int bits = 0;
                while ((1 << bits) < m) ++bits;
                out.push_back({"qamllr", m, max_log, "r2_r" + std::to_string(bits), scheme});
            }
            out.push_back({"edgellr", 8, max_log, "c2_r3", LIQUID_MODEM_PSK8});
        }
        return out;
    }();
    return cases;
}

soft_signal make_soft_signal(const soft_case& c) {
    // The seed leaves out the method, so exact and max-log rows see the same signal, and repeated
    // calls for one case agree, as the bit-for-bit check of model against limit needs.
    std::mt19937_64 random(0x50f7u + static_cast<unsigned>(c.m) * 7u + (c.model == "qamllr"));
    // Half of n0 on each axis: a deviation of √0.05, about 0.224.
    std::normal_distribution<double> gauss(0.0, std::sqrt(n0 / 2.0));
    const std::vector<std::complex<double>> points = model_points(c);
    std::uniform_int_distribution<unsigned> index(0, static_cast<unsigned>(points.size()) - 1);
    modem liquid = c.liquid >= 0 ? modem_create(static_cast<modulation_scheme>(c.liquid)) : nullptr;
    soft_signal s;
    for (std::size_t n = 0; n < signal_length; ++n) {
        const unsigned k = index(random);
        const std::complex<double> w(gauss(random), gauss(random));
        // Noise goes on before the turn, so turning back leaves exactly points[k] + w, the noise
        // liquid's symbol also gets.
        std::complex<double> y = points[k] + w;
        // edgellr turns symbol n back by n·3π/8: it is sent turned forward.
        if (c.model == "edgellr") y *= std::polar(1.0, static_cast<double>(n) * (pi * 3.0 / 8.0));
        s.frames.push_back({{{y.real(), 0.0}, {y.imag(), 0.0}}});
        if (liquid) {
            std::complex<float> p;
            modem_modulate(liquid, k % (1u << modem_get_bps(liquid)), &p);
            s.liquid.push_back(p + std::complex<float>(static_cast<float>(w.real()),
                                                       static_cast<float>(w.imag())));
        }
    }
    if (liquid) modem_destroy(liquid);
    return s;
}

}  // namespace ternwick::bench
