// The analog demodulators' sweeps (amdem, envelope, fmdem): output SNR against the
// carrier-to-noise ratio, CNR being the carrier's power over the noise's in the whole sampled
// band. A tone-modulated carrier of unit amplitude in complex white noise:
//
//   amdem, envelope: s = 1 + m cos(2 pi f n / fs), m the modulation index; clean output s.
//   fmdem (SEN 1, time step 1/fs, so its output is in Hz): s = exp(j b sin(2 pi f n / fs)),
//   b = deviation / f; clean output the phase step over 2 pi, times fs.
//
// The error of a sample is the output minus the output the model gives for the noise-free
// input, both through the same post-detection filter when there is one: fmdem's de-emphasis
// (one pole, time constant tau) and a low-pass of the given bandwidth (eighth-order
// Butterworth, -3 dB at the bandwidth, by the bilinear transform).
#pragma once

#include <string>
#include <vector>

#include "constellation.h"

namespace ternwick::sweep {

struct channel;

// The test signal and the measurement of a set, in per-sample units.
struct analog_signal {
    bool fm = false;
    double sample_rate = 1.0;  // Hz
    double tone = 0.01;        // cycles per sample
    double depth = 0.5;        // the AM index m, or fmdem's b = deviation / tone
    // The post-detection filter: de-emphasis pole (0: none), then the low-pass's sections
    // (none: the whole band), each b0 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2.
    double deemphasis_pole = 0.0;
    struct section {
        double b0, b1, b2, a1, a2;
    };
    std::vector<section> low_pass;
    // Samples run before the first counted one: the filter's memory (and fmdem's previous
    // sample), so every counted sample leaves it in its steady state.
    int warm_up = 0;
    // The clean output's tone amplitude before the filter (AM: m; fmdem: Hz).
    double amplitude() const;
};

// Throws sweep_error naming the setting that cannot be swept.
analog_signal analog_signal_of(const std::string& model, const channel& settings);

// The post-detection filter's impulse response, until its memory ends ({1} without one).
std::vector<double> impulse_response(const analog_signal& signal);

// fmdem's clicks: a counted sample whose phase step the noise wrapped by a whole turn (the
// model's step differs by a turn from the clean step plus the step of the noise's phase), a
// run of such steps in consecutive samples counting as its net number of turns (a step turned
// back by the next is no click: the two cancel in the filter). Clicks are rare above
// threshold, and each adds about click_energy to the chunk's error energy: fs^2 sum g[k]
// g[k+1] for the filter g (a turn through the filter, less its share of the noise phase it
// interrupts), 0 without a filter, where a click costs no more than any other sample.
bool counts_clicks(const std::string& model);
double click_energy(const analog_signal& signal);

// A post-detection filter running over a stream.
class post_filter {
public:
    explicit post_filter(const analog_signal& signal);
    double step(double x);

private:
    const std::vector<analog_signal::section>* sections_;
    double pole_, state_ = 0.0;
    std::vector<double> memory_;  // two per section (transposed direct form II)
};

// Output SNR (power ratios) at a CNR in dB: above threshold (small noise, the straight line of
// the textbook), and with the threshold region: the mean and covariances of the error computed
// from the exact distribution of the noise's phase (fmdem: a click is a phase step wrapped by a
// turn, Rice's click model made exact for sampled white noise) or envelope (the Rice
// distribution's moments), through the same filter.
struct analog_snr {
    double above, threshold;
};
analog_snr analog_theory(const std::string& model, const channel& settings, double cnr_db);

}  // namespace ternwick::sweep
