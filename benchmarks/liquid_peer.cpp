/*
 * Runs one liquid-dsp demodulator over an input prepared in advance, so that step() costs little
 * beyond the library call. The constructor creates the liquid object and fills input_, either with
 * the bench's FM signal or with noisy points from the modem itself. Each step() then takes the
 * next sample in a cycle and leaves its result in liquid_sink.
 */
#include "liquid_peer.h"

#include <cmath>
#include <random>

#include <liquid/liquid.h>

namespace ternwick::bench {

// Volatile, so the compiler must perform each store and the results count as used.
volatile unsigned liquid_sink = 0;

namespace {

std::vector<std::complex<float>> fm_input() {
    const std::vector<bench_frame> frames = make_signal({signal_shape::fm, 0});
    std::vector<std::complex<float>> input;
    for (const bench_frame& f : frames)
        input.emplace_back(static_cast<float>(f.port[0].re), static_cast<float>(f.port[0].im));
    return input;
}

// The modem's own points with noise of the same relative size as the model's signals.
std::vector<std::complex<float>> modem_input(modem q, int scheme) {
    // Seeded from the scheme alone, so a scheme gets the same sequence on each run.
    std::mt19937_64 random(7700u + static_cast<unsigned>(scheme));
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    const unsigned bits = modem_get_bps(q);
    const unsigned m = 1u << bits;
    std::uniform_int_distribution<unsigned> symbol(0, m - 1);
    const bool square = scheme >= LIQUID_MODEM_QAM4 && scheme <= LIQUID_MODEM_QAM256;
    // Half the spacing of neighbouring points: sin(pi/M) on the unit circle, and one level
    // step of a grid of unit mean energy.
    const float half_spacing = square ? std::sqrt(3.0f / (2.0f * static_cast<float>(m - 1)))
                                      : std::sin(3.14159265f / static_cast<float>(m));
    // For 16 points on a grid, half_spacing is sqrt(3/30) = 0.316 and sigma 0.047; for 8-PSK,
    // sin(pi/8) = 0.383 and 0.077.
    const float sigma = (square ? 0.15f : 0.2f) * half_spacing;
    std::vector<std::complex<float>> input(signal_length);
    for (std::complex<float>& x : input) {
        std::complex<float> y;
        modem_modulate(q, symbol(random), &y);
        x = y + std::complex<float>(sigma * gauss(random), sigma * gauss(random));
    }
    // Differential schemes carry phase from symbol to symbol, and this same object demodulates
    // later, so it must start afresh.
    modem_reset(q);
    return input;
}

}  // namespace

liquid_driver::liquid_driver(const liquid_case& c) : function_(c.function) {
    if (function_ == liquid_function::freqdem_demodulate) {
        object_ = freqdem_create(0.1f);
        input_ = fm_input();
    } else {
        modem q = modem_create(static_cast<modulation_scheme>(c.scheme));
        object_ = q;
        input_ = modem_input(q, c.scheme);
    }
}

liquid_driver::~liquid_driver() {
    // object_ is untyped; function_ tells which destroy call matches its creation.
    if (function_ == liquid_function::freqdem_demodulate)
        freqdem_destroy(static_cast<freqdem>(object_));
    else
        modem_destroy(static_cast<modem>(object_));
}

void liquid_driver::step() {
    // The mask replaces a modulo, which holds only while signal_length is a power of two.
    const std::complex<float> x = input_[cursor_++ & (signal_length - 1)];
    switch (function_) {
        case liquid_function::freqdem_demodulate: {
            float y;
            freqdem_demodulate(static_cast<freqdem>(object_), x, &y);
            liquid_sink = static_cast<unsigned>(y > 0.0f);
            break;
        }
        case liquid_function::modem_demodulate: {
            unsigned s;
            modem_demodulate(static_cast<modem>(object_), x, &s);
            liquid_sink = s;
            break;
        }
        case liquid_function::modem_demodulate_soft: {
            unsigned s;
            // One soft value per bit: 8 suffice for up to 256 points.
            unsigned char soft[8];
            modem_demodulate_soft(static_cast<modem>(object_), x, &s, soft);
            liquid_sink = s + soft[0];
            break;
        }
    }
}

}  // namespace ternwick::bench
