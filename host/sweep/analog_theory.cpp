// The analog sweeps' theory. Every figure is the time average, over the message tone, of what
// the chunk measures: the filtered clean message's power over the filtered error's.
//
// The error of a sample is e[n] = mu(x[n]) + eps[n]: mu its mean given the clean signal x[n]
// at that sample, eps zero-mean with variance R0 and, for fmdem, covariance R1 with its
// neighbour (the noise of successive samples is independent, so nothing further). Through a
// filter g the error's power is then, averaged over the tone,
//   sum_h |M_h|^2 |G(h f)|^2 + R0 sum g[k]^2 + 2 R1 sum g[k] g[k+1],
// M_h the tone's harmonics of mu, R0 and R1 averaged over the tone.
//
// fmdem: with carrier and noise r = exp(j phi) (1 + w), w complex normal of variance 1/CNR,
// the noise's phase psi = arg(1 + w) has the density (Pawula, Rice and Roberts, "Distribution
// of the phase angle between two vectors perturbed by Gaussian noise", IEEE Trans. Commun.
// 30(8), 1982)
//   p(psi) = (exp(-rho) + sqrt(pi rho) cos psi exp(-rho sin^2 psi) (1 + erf(sqrt(rho) cos psi)))
//            / (2 pi),   rho = CNR,
// and the model's phase step is wrap(d + psi[n] - psi[n-1]), d the clean step: a wrap by a
// whole turn is a click (S. O. Rice, "Noise in FM receivers", 1963). With the Fourier
// coefficients c_k = E cos(k psi) and wrap(y) = sum_k a_k sin(k y), a_k = 2 (-1)^(k+1) / k,
//   E wrap(d + psi1 - psi0)   = sum_k a_k c_k^2 sin(k d),
//   E wrap(...)^2             = pi^2 / 3 + sum_k 4 (-1)^k c_k^2 cos(k d) / k^2,
//   E wrap(d + psi1 - psi0) wrap(d + psi2 - psi1)
//     = sum_k,l a_k a_l c_k c_l (c_(k+l) cos((k - l) d) - c_|k-l| cos((k + l) d)) / 2.
// envelope: |x + w| is Rice-distributed; its mean is sigma sqrt(pi/2) L_1/2(-x^2 / (2 sigma^2))
// and its mean square x^2 + 2 sigma^2, sigma^2 = 1 / (2 CNR) per component.
#include <boost/math/special_functions/bessel.hpp>
#include <cmath>
#include <complex>
#include <vector>

#include "analog.h"
#include "chunk.h"

namespace ternwick::sweep {

namespace {

constexpr double pi = 3.141592653589793;
// Points of the tone's period at which the error's statistics are taken.
constexpr int tone_points = 128;

struct filter_figures {
    double energy = 1.0, neighbours = 0.0;  // sum g^2, sum g[k] g[k+1]
    std::vector<double> g;
    double gain2(double f) const {  // |G(f)|^2, f in cycles per sample
        std::complex<double> sum = 0.0;
        for (std::size_t k = 0; k < g.size(); ++k)
            sum += g[k] * std::polar(1.0, -2.0 * pi * f * static_cast<double>(k));
        return std::norm(sum);
    }
};

filter_figures figures_of(const analog_signal& a) {
    filter_figures f;
    f.g = impulse_response(a);
    f.energy = f.neighbours = 0.0;
    for (std::size_t k = 0; k < f.g.size(); ++k) {
        f.energy += f.g[k] * f.g[k];
        if (k + 1 < f.g.size()) f.neighbours += f.g[k] * f.g[k + 1];
    }
    return f;
}

// e^-z I_n(z), without the overflow of I_n for large z.
double scaled_bessel(int n, double z) {
    if (z < 600.0) return std::exp(-z) * boost::math::cyl_bessel_i(n, z);
    const double mu = 4.0 * n * n;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 8; ++k) {
        term *= -(mu - (2.0 * k - 1.0) * (2.0 * k - 1.0)) / (k * 8.0 * z);
        sum += term;
    }
    return sum / std::sqrt(2.0 * pi * z);
}

// The power of the mean error's path through the filter: its harmonics over the tone, each
// at its frequency. mean[i] is the mean at tone phase 2 pi i / tone_points.
double mean_power(const std::vector<double>& mean, const analog_signal& a,
                  const filter_figures& f) {
    double power = 0.0;
    const int highest = std::min(tone_points / 2 - 1, static_cast<int>(0.5 / a.tone));
    for (int h = 0; h <= highest; ++h) {
        std::complex<double> m = 0.0;
        for (int i = 0; i < tone_points; ++i)
            m += mean[static_cast<std::size_t>(i)] *
                 std::polar(1.0, -2.0 * pi * h * i / tone_points);
        m /= static_cast<double>(tone_points);
        const double gain = f.g.size() == 1 ? 1.0 : f.gain2(h * a.tone);
        power += (h == 0 ? 1.0 : 2.0) * std::norm(m) * gain;
    }
    return power;
}

// fmdem's error, in radians per sample, squared and averaged: the exact figure and the one
// of small noise (the phase normal, of variance 1 / (2 rho)).
analog_snr fm_theory(const analog_signal& a, const filter_figures& f, double rho) {
    const double signal =
        0.5 * a.amplitude() * a.amplitude() * (f.g.size() == 1 ? 1.0 : f.gain2(a.tone));
    const double to_hz = a.sample_rate / (2.0 * pi);
    const double small = (f.energy - f.neighbours) / rho * to_hz * to_hz;
    analog_snr snr{signal / small, signal / small};
    // Without a filter, the phase noise's variance 1/(2 rho) through the phase difference
    // against the clean output's power b^2 sin^2(pi f) / (2 pi^2), as written since the start.
    if (f.g.size() == 1)
        snr.above = 2.0 * a.depth * a.depth * std::sin(pi * a.tone) * std::sin(pi * a.tone) * rho;
    // Past 33 dB the threshold's share is below 1e-6 of the noise.
    if (rho > 2000.0) return snr;

    // c_k by the trapezoid rule on the circle, exact to rounding for this smooth density.
    const int terms = static_cast<int>(std::ceil(13.0 * std::sqrt(rho))) + 16;
    int points = 1024;
    while (points < 16 * terms) points *= 2;
    const double sr = std::sqrt(rho);
    std::vector<double> density(static_cast<std::size_t>(points)), angle(density.size());
    for (int j = 0; j < points; ++j) {
        const double psi = -pi + 2.0 * pi * j / points;
        const double c = std::cos(psi), s = std::sin(psi);
        density[static_cast<std::size_t>(j)] =
            (std::exp(-rho) +
             std::sqrt(pi * rho) * c * std::exp(-rho * s * s) * (1.0 + std::erf(sr * c))) /
            (2.0 * pi);
        angle[static_cast<std::size_t>(j)] = psi;
    }
    std::vector<double> ck(static_cast<std::size_t>(2 * terms + 1));
    for (int k = 0; k <= 2 * terms; ++k) {
        double sum = 0.0;
        for (int j = 0; j < points; ++j)
            sum += density[static_cast<std::size_t>(j)] *
                   std::cos(k * angle[static_cast<std::size_t>(j)]);
        ck[static_cast<std::size_t>(k)] = sum * (2.0 * pi / points);
    }
    const auto c = [&](int k) { return ck[static_cast<std::size_t>(k < 0 ? -k : k)]; };
    const auto ak = [](int k) { return (k % 2 ? 2.0 : -2.0) / k; };

    std::vector<double> mean(tone_points), cosines(static_cast<std::size_t>(2 * terms + 1));
    double r0 = 0.0, r1 = 0.0;
    for (int i = 0; i < tone_points; ++i) {
        // The clean step at this phase of the tone: 2 b sin(pi f) cos(theta).
        const double d =
            2.0 * a.depth * std::sin(pi * a.tone) * std::cos(2.0 * pi * i / tone_points);
        for (int j = 0; j <= 2 * terms; ++j) cosines[static_cast<std::size_t>(j)] = std::cos(j * d);
        const auto cos_of = [&](int j) {
            return cosines[static_cast<std::size_t>(j < 0 ? -j : j)];
        };
        double m1 = 0.0, m2 = pi * pi / 3.0, cross = 0.0;
        for (int k = 1; k <= terms; ++k) {
            m1 += ak(k) * c(k) * c(k) * std::sin(k * d);
            m2 += 4.0 * (k % 2 ? -1.0 : 1.0) * c(k) * c(k) * cos_of(k) / (double(k) * k);
            const double outer = ak(k) * c(k);
            double inner = 0.0;
            for (int l = 1; l <= terms; ++l)
                inner += ak(l) * c(l) * (c(k + l) * cos_of(k - l) - c(k - l) * cos_of(k + l));
            cross += outer * inner / 2.0;
        }
        const double mu = m1 - d;
        mean[static_cast<std::size_t>(i)] = mu;
        r0 += (m2 - 2.0 * d * m1 + d * d) - mu * mu;
        r1 += (cross - 2.0 * d * m1 + d * d) - mu * mu;
    }
    r0 /= tone_points;
    r1 /= tone_points;
    const double noise =
        (mean_power(mean, a, f) + r0 * f.energy + 2.0 * r1 * f.neighbours) * to_hz * to_hz;
    snr.threshold = signal / noise;
    return snr;
}

analog_snr am_theory(bool envelope, const analog_signal& a, const filter_figures& f, double rho) {
    const double signal = 0.5 * a.depth * a.depth * (f.g.size() == 1 ? 1.0 : f.gain2(a.tone));
    const double sigma2 = 0.5 / rho;  // per component
    analog_snr snr{signal / (sigma2 * f.energy), signal / (sigma2 * f.energy)};
    // Without a filter: the in-phase noise, half the total, against m^2 / 2, as written since
    // the start.
    if (f.g.size() == 1) snr.above = a.depth * a.depth * rho;
    if (!envelope) return snr;
    std::vector<double> mean(tone_points);
    double variance = 0.0;
    for (int i = 0; i < tone_points; ++i) {
        const double x = 1.0 + a.depth * std::cos(2.0 * pi * i / tone_points);
        const double z = x * x / (4.0 * sigma2);  // the Laguerre function's Bessel argument
        const double k = 2.0 * z;
        const double rice_mean = std::sqrt(sigma2) * std::sqrt(pi / 2.0) *
                                 ((1.0 + k) * scaled_bessel(0, z) + k * scaled_bessel(1, z));
        mean[static_cast<std::size_t>(i)] = rice_mean - x;
        variance += x * x + 2.0 * sigma2 - rice_mean * rice_mean;
    }
    variance /= tone_points;
    snr.threshold = signal / (mean_power(mean, a, f) + variance * f.energy);
    return snr;
}

}  // namespace

analog_snr analog_theory(const std::string& model, const channel& settings, double cnr_db) {
    const analog_signal a = analog_signal_of(model, settings);
    const filter_figures f = figures_of(a);
    const double rho = std::pow(10.0, cnr_db / 10.0);
    return a.fm ? fm_theory(a, f, rho) : am_theory(model == "envelope", a, f, rho);
}

}  // namespace ternwick::sweep
