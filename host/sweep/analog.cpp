/*
 * Measures the output SNR of the analog demodulators by simulation, one chunk of samples at a
 * time. analog_signal_of turns channel settings into per-sample units, throws sweep_error on
 * unusable ones and sizes the warm-up from the filter's impulse response. run_analog_chunk then
 * synthesises the tone-modulated carrier, adds noise, runs the model sample by sample and sums the
 * powers of message and error after identical filters. For fmdem it also counts clicks, whose cost
 * in error energy click_energy gives.
 */
#include "analog.h"

#include <cmath>

#include "chunk.h"
#include "formatted.h"
#include "random.h"

namespace ternwick::sweep {

namespace {

constexpr double pi = 3.141592653589793;

}  // namespace

bool is_analog(const std::string& model) {
    return model == "amdem" || model == "envelope" || model == "fmdem";
}

bool counts_clicks(const std::string& model) { return model == "fmdem"; }

double analog_signal::amplitude() const {
    // The step of b sin(theta) between samples peaks at 2 b sin(pi f) radians; over 2 pi that
    // leaves the factor 1/pi. At fs 1, tone 0.01 and deviation 0.05, depth is 5 and the amplitude
    // 0.04999, just under the deviation.
    return fm ? sample_rate / pi * depth * std::sin(pi * tone) : depth;
}

analog_signal analog_signal_of(const std::string& model, const channel& c) {
    analog_signal a;
    a.fm = model == "fmdem";
    a.sample_rate = given_or(c.sample_rate, 1.0);
    const double fs = a.sample_rate;
    // Negating the whole condition makes NaN fail as well; the range checks below are built the
    // same way.
    if (!(fs > 0.0 && std::isfinite(fs)))
        throw sweep_error("the sample_rate must be a number of Hz above 0");
    const double tone = given_or(c.tone, 0.01 * fs);
    a.tone = tone / fs;
    if (!(a.tone > 0.0 && a.tone < 0.5))
        throw sweep_error("the tone must lie between 0 and half the sample rate (" +
                          formatted("%g", fs / 2.0) + " Hz)");
    if (a.fm) {
        const double deviation = given_or(c.modulation, 0.05 * fs);
        a.depth = deviation / tone;
        // The clean phase step must stay inside half a turn, or the model folds it.
        if (!(deviation > 0.0) || !(a.depth * std::sin(pi * a.tone) < 0.5))
            throw sweep_error(
                "the FM deviation must be above 0 and keep each phase step below half a turn");
    } else {
        a.depth = given_or(c.modulation, 0.5);
        if (!(a.depth > 0.0 && a.depth <= 1.0))
            throw sweep_error("the AM modulation index must lie in (0, 1]");
    }
    // NaN stands for a setting not given: it alone compares unequal to itself.
    if (c.deemphasis == c.deemphasis) {
        if (!a.fm) throw sweep_error("deemphasis is fmdem's, not " + model + "'s");
        if (!(c.deemphasis > 0.0 && std::isfinite(c.deemphasis)))
            throw sweep_error("the deemphasis time constant must be a number of seconds above 0");
        // The pole is the decay over one sample. At fs 48000 and 50 microseconds, fs tau is 2.4
        // and the pole exp(-1/2.4) = 0.659.
        a.deemphasis_pole = std::exp(-1.0 / (fs * c.deemphasis));
        if (fs * c.deemphasis > 20000.0)
            throw sweep_error("the deemphasis time constant is over 20000 samples");
    }
    if (c.bandwidth == c.bandwidth) {
        const double w = c.bandwidth / fs;  // cycles per sample
        if (!(w > a.tone && w < 0.5))
            throw sweep_error("the bandwidth must lie above the tone (" + formatted("%g", tone) +
                              " Hz) and below half the sample rate (" + formatted("%g", fs / 2.0) +
                              " Hz)");
        // The analog prototype's pole pairs at angles pi (2k + 1) / 16 off the imaginary axis,
        // its edge prewarped, each pair a section.
        const int order = 8;
        const double edge = std::tan(pi * w);
        // Each section has gain 1 at DC and 1 / (2 s) at the edge; the four values of 2 s multiply
        // to sqrt(2), which puts the cascade at -3 dB there.
        for (int k = 0; k < order / 2; ++k) {
            const double s = std::sin(pi * (2.0 * k + 1.0) / (2.0 * order));
            const double a0 = 1.0 + 2.0 * s * edge + edge * edge;
            const double g = edge * edge / a0;
            a.low_pass.push_back({g, 2.0 * g, g, (2.0 * edge * edge - 2.0) / a0,
                                  (1.0 - 2.0 * s * edge + edge * edge) / a0});
        }
    }
    if (a.deemphasis_pole != 0.0 || !a.low_pass.empty()) {
        // The filter's memory: its impulse response until a thousand samples add less than
        // 2^-106 of its energy.
        post_filter filter(a);
        double energy = 0.0, recent = 0.0;
        int length = 0;
        for (; length < 1000000; ++length) {
            const double g = filter.step(length == 0 ? 1.0 : 0.0);
            energy += g * g;
            recent += g * g;
            if (length % 1000 == 999) {
                // Tested once per thousand samples, so a filtered signal warms up for at least
                // 999. A de-emphasis constant at the 20000-sample cap decays by exp(-0.1) in
                // energy per block and ends near sample 713000, inside the loop's limit.
                if (recent < energy * 0x1p-106) break;
                recent = 0.0;
            }
        }
        if (length >= 1000000) throw sweep_error("the post-detection filter's memory is too long");
        a.warm_up = std::max(a.warm_up, length);
    }
    return a;
}

// Keeps a pointer to the signal's sections, so the signal must outlive the filter and its low_pass
// must not change meanwhile.
post_filter::post_filter(const analog_signal& s)
    : sections_(&s.low_pass), pole_(s.deemphasis_pole), memory_(2 * s.low_pass.size(), 0.0) {}

double post_filter::step(double x) {
    // The factor 1 - pole gives unit gain at DC, so de-emphasis leaves slow messages at their
    // level.
    if (pole_ != 0.0) x = state_ = pole_ * state_ + (1.0 - pole_) * x;
    double* m = memory_.data();
    for (const analog_signal::section& q : *sections_) {
        const double y = q.b0 * x + m[0];
        // The order matters: m[0] takes the old m[1] before the next line overwrites it.
        m[0] = q.b1 * x - q.a1 * y + m[1];
        m[1] = q.b2 * x - q.a2 * y;
        x = y;
        m += 2;
    }
    return x;
}

std::vector<double> impulse_response(const analog_signal& a) {
    post_filter filter(a);
    std::vector<double> g;
    // Gives warm_up + 1 values, hence exactly one without a filter; the theory recognises the
    // unfiltered case by that size.
    for (int n = 0; n <= a.warm_up; ++n) g.push_back(filter.step(n == 0 ? 1.0 : 0.0));
    return g;
}

double click_energy(const analog_signal& a) {
    if (!a.fm) return 0.0;
    const std::vector<double> g = impulse_response(a);
    double neighbours = 0.0;
    // For a lone pole p the sum is p (1 - p) / (1 + p): with p = 0.5 a click costs fs^2 / 6.
    for (std::size_t k = 0; k + 1 < g.size(); ++k) neighbours += g[k] * g[k + 1];
    return a.sample_rate * a.sample_rate * neighbours;
}

void check_analog(const std::string& model, const model_settings& parameters, const channel& c) {
    for (const auto& p : parameters)
        if (p.first != "RIN" && p.first != "ROUT")
            throw sweep_error("a sweep of " + model + " cannot set \"" + p.first +
                              "\" (settable: RIN, ROUT; the signal: modulation, tone, "
                              "sample_rate, bandwidth" +
                              (model == "fmdem" ? ", deemphasis)" : ")"));
    if (c.phase_offset == c.phase_offset || c.frequency_offset == c.frequency_offset)
        throw sweep_error("the offsets turn symbol models only, not " + model);
    // Called for its exceptions; the result is dropped.
    analog_signal_of(model, c);
}

chunk_counts run_analog_chunk(const host::plugin_library& library, const std::string& name,
                              const chunk_request& request, const std::atomic<bool>* stop) {
    check_analog(name, request.parameters, request.offsets);
    const analog_signal a = analog_signal_of(name, request.offsets);
    chunk_host model(library, name);
    model_settings parameters = request.parameters;
    // Cannot clash with a caller's SEN, which check_analog has already refused.
    if (a.fm) parameters.emplace_back("SEN", 1.0);
    model.set_input_time_step(1.0 / a.sample_rate);
    model.set_parameters(parameters);

    const bool filtered = a.deemphasis_pole != 0.0 || !a.low_pass.empty();
    post_filter error_filter(a), message_filter(a);
    // The noise power 1/CNR is split evenly between two components: at 10 dB it is 0.1, so sigma
    // is sqrt(0.05) = 0.224.
    const double sigma = std::sqrt(1.0 / std::pow(10.0, request.esn0_db / 10.0) / 2.0);
    chunk_random random({request.seed, request.parameter_set, request.point, request.chunk_index});
    generator2_streams g2(request.seed, request.parameter_set, request.point, request.chunk_index);
    const auto phase_at = [&](std::int64_t n) {
        // Whole turns are removed before scaling by 2 pi, so the sine's argument stays small at
        // large sample indices.
        return a.depth * std::sin(2.0 * pi * std::fmod(a.tone * static_cast<double>(n), 1.0));
    };

    chunk_counts counts;
    // fmdem differences against the sample before: one sample more ahead of the chunk.
    const std::int64_t first = -static_cast<std::int64_t>(a.warm_up) - (a.fm ? 1 : 0);
    double previous = phase_at(request.first_symbol + first - 1);
    // The clicks: the noise's phase against the clean carrier's, and the turns of the run of
    // wrapped steps going on.
    double noise_phase = 0.0;
    std::int64_t run = 0;
    for (std::int64_t n = first; n < request.symbols; ++n) {
        if ((n & 255) == 0 && stop && stop->load(std::memory_order_relaxed)) throw chunk_stopped();
        const std::int64_t at = request.first_symbol + n;
        double re, im, clean;
        if (a.fm) {
            const double phase = phase_at(at);
            re = std::cos(phase);
            im = std::sin(phase);
            clean = (phase - previous) / (2.0 * pi) * a.sample_rate;
            previous = phase;
        } else {
            re = 1.0 +
                 a.depth * std::cos(2.0 * pi * std::fmod(a.tone * static_cast<double>(at), 1.0));
            im = 0.0;
            clean = re;
        }
        double noise_re, noise_im;
        if (request.generator == 1) {
            random.normal_pair(noise_re, noise_im);
        } else {
            noise_re = ziggurat_normal(g2.in_phase, g2.in_phase_spare);
            noise_im = ziggurat_normal(g2.quadrature, g2.quadrature_spare);
        }
        const chunk_input in{{{re + sigma * noise_re, im + sigma * noise_im}, {0.0, 0.0}}};
        double y;
        int written;
        model.run(&in, 1, n - first, &y, 1, &written);
        // NaN keeps a missing output from passing as a value. Once in the error filter it stays in
        // its memory, so even a gap during warm-up makes counts.noise NaN.
        if (written == 0) y = NAN;  // the first value written, whatever follows
        if (a.fm) {
            const double in_re = in.port[0].re, in_im = in.port[0].im;
            // The angle of the noisy input times the conjugate of the clean carrier, which is the
            // noise's phase alone.
            const double psi = std::atan2(in_im * re - in_re * im, in_re * re + in_im * im);
            // Turns between the step the model took and the clean step plus the noise's.
            const double turns =
                ((clean / a.sample_rate) + (psi - noise_phase) / (2.0 * pi)) - y / a.sample_rate;
            noise_phase = psi;
            // A clean step of 0.1 turns plus a noise step of 0.45 makes 0.55; a model answering
            // -0.45 gives turns = 1. The first sample is skipped because noise_phase holds no real
            // phase yet, and lround needs a finite value.
            const std::int64_t wrapped = n > first && std::isfinite(turns)
                                             ? static_cast<std::int64_t>(std::lround(turns))
                                             : 0;
            if (n >= 0) {
                run += wrapped;
                // A run closes at the first unwrapped step or at the chunk's end: +1, -1, 0 adds
                // no click, +1, +1, 0 adds two.
                if (wrapped == 0 || n + 1 == request.symbols) {
                    counts.clicks += run < 0 ? -run : run;
                    run = 0;
                }
            }
        }
        // AM's constant carrier level is removed so that the signal power is the tone's alone.
        double message = a.fm ? clean : clean - 1.0;
        double error = y - clean;
        if (filtered) {
            error = error_filter.step(error);
            message = message_filter.step(message);
        }
        // Must follow the filter steps: warm-up samples have to pass through both filters without
        // being counted.
        if (n < 0) continue;
        counts.signal += message * message;
        counts.noise += error * error;
    }
    counts.symbols = request.symbols;
    return counts;
}

}  // namespace ternwick::sweep
