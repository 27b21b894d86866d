// Output-SNR chunks of the analog demodulators: a tone-modulated carrier of unit amplitude in
// complex white noise at a given carrier-to-noise ratio (noise power over the whole sampled
// band), demodulated by the model; the error is what the output holds besides the output the
// model gives for the noise-free input.
//
//   amdem, envelope: s = 1 + m cos(2 pi f n), m the modulation index; clean output s.
//   fmdem (SEN = 1): s = exp(j b sin(2 pi f n)), b = deviation / f; clean output the phase
//   step over 2 pi, in cycles per sample.
#include <cmath>

#include "chunk.h"
#include "random.h"

namespace ternwick::sweep {

namespace {

constexpr double pi = 3.141592653589793;

double index_of(const channel& c) { return given_or(c.modulation, 0.5); }
double deviation_of(const channel& c) { return given_or(c.modulation, 0.05); }
double tone_of(const channel& c) { return given_or(c.tone, 0.01); }

}  // namespace

bool is_analog(const std::string& model) {
    return model == "amdem" || model == "envelope" || model == "fmdem";
}

void check_analog(const std::string& model, const model_settings& parameters, const channel& c) {
    for (const auto& p : parameters)
        if (p.first != "RIN" && p.first != "ROUT")
            throw sweep_error("a sweep of " + model + " cannot set \"" + p.first +
                              "\" (settable: RIN, ROUT; the channel: modulation, tone)");
    if (c.phase_offset == c.phase_offset || c.frequency_offset == c.frequency_offset)
        throw sweep_error("the offsets turn symbol models only, not " + model);
    const double f = tone_of(c);
    if (!(f > 0.0 && f < 0.5)) throw sweep_error("the tone must lie in (0, 0.5) cycles per sample");
    if (model == "fmdem") {
        const double d = deviation_of(c);
        // The clean phase step must stay inside one turn, or the model folds it.
        if (!(d > 0.0) || !(d / f * std::sin(pi * f) < 0.5))
            throw sweep_error(
                "the FM deviation must be above 0 and keep each phase step "
                "below half a turn");
    } else {
        const double m = index_of(c);
        if (!(m > 0.0 && m <= 1.0)) throw sweep_error("the AM modulation index must lie in (0, 1]");
    }
}

double analog_theory(const std::string& model, const channel& c, double cnr_db) {
    const double cnr = std::pow(10.0, cnr_db / 10.0);
    const double f = tone_of(c);
    if (model == "fmdem") {
        // Phase noise of variance 1/(2 CNR) through the phase difference, against the clean
        // output's power b^2 sin^2(pi f) / (2 pi^2).
        const double b = deviation_of(c) / f;
        return 2.0 * b * b * std::sin(pi * f) * std::sin(pi * f) * cnr;
    }
    const double m = index_of(c);
    return m * m * cnr;  // the in-phase noise, half the total, against m^2 / 2
}

chunk_counts run_analog_chunk(const host::plugin_library& library, const std::string& name,
                              const chunk_request& request, const std::atomic<bool>* stop) {
    check_analog(name, request.parameters, request.offsets);
    chunk_host model(library, name);
    model_settings parameters = request.parameters;
    if (name == "fmdem") parameters.emplace_back("SEN", 1.0);
    model.set_parameters(parameters);

    const bool fm = name == "fmdem";
    const double f = tone_of(request.offsets);
    const double depth = fm ? deviation_of(request.offsets) / f : index_of(request.offsets);
    const double sigma = std::sqrt(1.0 / std::pow(10.0, request.esn0_db / 10.0) / 2.0);
    chunk_random random({request.seed, request.parameter_set, request.point, request.chunk_index});
    const auto phase_at = [&](std::int64_t n) {
        return depth * std::sin(2.0 * pi * std::fmod(f * static_cast<double>(n), 1.0));
    };

    chunk_counts counts;
    // fmdem differences against the sample before: one sample ahead of the chunk, uncounted.
    double previous = phase_at(request.first_symbol - 1);
    for (std::int64_t n = fm ? -1 : 0; n < request.symbols; ++n) {
        if ((n & 255) == 0 && stop && stop->load(std::memory_order_relaxed)) throw chunk_stopped();
        const std::int64_t at = request.first_symbol + n;
        double re, im, clean;
        if (fm) {
            const double phase = phase_at(at);
            re = std::cos(phase);
            im = std::sin(phase);
            clean = (phase - previous) / (2.0 * pi);
            previous = phase;
        } else {
            re = 1.0 + depth * std::cos(2.0 * pi * std::fmod(f * static_cast<double>(at), 1.0));
            im = 0.0;
            clean = re;
        }
        double noise_re, noise_im;
        random.normal_pair(noise_re, noise_im);
        const chunk_input in{{{re + sigma * noise_re, im + sigma * noise_im}, {0.0, 0.0}}};
        double y;
        int written;
        model.run(&in, 1, fm ? n + 1 : n, &y, 1, &written);
        if (n < 0) continue;
        if (written == 0) y = NAN;  // the first value written, whatever follows
        const double message = fm ? clean : clean - 1.0;
        counts.signal += message * message;
        counts.noise += (y - clean) * (y - clean);
    }
    counts.symbols = request.symbols;
    return counts;
}

}  // namespace ternwick::sweep
