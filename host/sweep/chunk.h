// One chunk of a sweep: N symbols of one detector at one Es/N0, through the model library's
// boundary as a simulator drives it. Everything a chunk draws comes from its own generator,
// keyed by (sweep seed, parameter set, point, chunk index), so chunks can run anywhere, in
// any order, and give the same counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include <atomic>
#include <stdexcept>

#include "analog.h"
#include "chunk_host.h"
#include "constellation.h"
#include "library.h"
#include "random.h"

namespace ternwick::sweep {

// What the channel does besides the noise, and the analog sweeps' test signal and
// measurement; NaN where the sweep did not say (the default).
struct channel {
    static constexpr double unset = __builtin_nan("");
    double phase_offset = unset;      // radians, on every symbol
    double frequency_offset = unset;  // cycles per symbol, from the point's first symbol
    double modulation = unset;        // AM index (default 0.5) or FM peak deviation
    double tone = unset;              // the message tone
    double sample_rate = unset;       // Hz (default 1: tone and deviation in cycles per sample)
    double bandwidth = unset;         // of the post-detection low-pass filter, Hz; none: all
    double deemphasis = unset;        // fmdem's de-emphasis time constant, seconds; none: none

    // Every field by its name, in the order texts list them.
    struct field {
        const char* name;
        double channel::*member;
    };
    static constexpr field fields[] = {
        {"phase_offset", &channel::phase_offset}, {"frequency_offset", &channel::frequency_offset},
        {"modulation", &channel::modulation},     {"tone", &channel::tone},
        {"sample_rate", &channel::sample_rate},   {"bandwidth", &channel::bandwidth},
        {"deemphasis", &channel::deemphasis}};
    // The field of this name, or null.
    static const field* find(const std::string& name) {
        for (const field& f : fields)
            if (name == f.name) return &f;
        return nullptr;
    }
    // Whether the symbols are turned (a phase or frequency offset other than 0): the theory
    // holds only for a channel that does not turn them.
    bool turns() const;
};
inline double given_or(double value, double fallback) { return value == value ? value : fallback; }
inline bool channel::turns() const {
    return given_or(phase_offset, 0.0) != 0.0 || given_or(frequency_offset, 0.0) != 0.0;
}

// The generators this engine has; a sweep that names none takes the newest.
constexpr int newest_generator = 2;

struct chunk_request {
    std::string model;
    model_settings parameters;
    channel offsets;
    double esn0_db = 0.0;
    std::int64_t symbols = 0;       // in this chunk
    std::int64_t first_symbol = 0;  // index of its first symbol within the point
    std::uint64_t seed = 0, parameter_set = 0, point = 0, chunk_index = 0;
    bit_mapping mapping = bit_mapping::natural;
    // What draws the labels and the noise (random.h): 1, Marsaglia's polar method on one
    // xoshiro256** stream; 2, the ziggurat on streams of their own. A later generator gets the
    // next number; the number keys stored chunks, and each number draws as it did forever.
    int generator = newest_generator;
};

// Symbol models count errors; the analog demodulators (amdem, envelope, fmdem) count
// samples (in symbols) and the energy of the clean output and of the error around it.
struct chunk_counts {
    std::int64_t symbols = 0, symbol_errors = 0, bits = 0, bit_errors = 0;
    double signal = 0.0, noise = 0.0;
    // fmdem: the clicks among the counted samples (analog.h).
    std::int64_t clicks = 0;
    // The soft demappers: what each symbol's values lose, sum over its bits b of
    // log2(1 + e^(-s_b L_b)) (s_b +1 where the value's positive side is the bit sent), summed
    // over the symbols, and the sum of its squares.
    double loss = 0.0, loss_squares = 0.0;
    chunk_counts& operator+=(const chunk_counts& c) {
        symbols += c.symbols;
        symbol_errors += c.symbol_errors;
        bits += c.bits;
        bit_errors += c.bit_errors;
        signal += c.signal;
        noise += c.noise;
        clicks += c.clicks;
        loss += c.loss;
        loss_squares += c.loss_squares;
        return *this;
    }
};

// amdem, envelope and fmdem: output SNR against carrier-to-noise ratio.
bool is_analog(const std::string& model);
// Throws sweep_error when an analog sweep cannot run with these settings.
void check_analog(const std::string& model, const model_settings& parameters,
                  const channel& offsets);

// A chunk asked to stop before its end.
struct chunk_stopped : std::runtime_error {
    chunk_stopped() : std::runtime_error("the chunk was stopped") {}
};

// Runs the chunk on a fresh model object: parameters set, reset and the time-step and
// carrier passes, then one process call per symbol. Throws sweep_error for a model or
// parameter the sweep cannot run, host::host_error when the library misbehaves, and
// chunk_stopped when *stop is set (looked at every few hundred symbols).
chunk_counts run_chunk(const sweep_library& library, const chunk_request& request,
                       const std::atomic<bool>* stop = nullptr);

// A symbol chunk's own work, apart from the model, block by block: the labels, their points
// (turned by the offsets) and the noise drawn into the model's inputs; then the labels read
// back from what the model wrote, and the errors counted.
class symbol_work {
public:
    // Throws sweep_error for a model without labels or a parameter the mapping cannot follow.
    symbol_work(const std::string& model, const chunk_request& request);

    int values_per_symbol() const { return per_; }
    int bits() const { return scheme_->bits(); }
    const symbol_scheme& scheme() const { return *scheme_; }
    // The noise's E|w|^2 per complex symbol.
    double noise_power() const { return n0_; }
    // Symbols start .. start + m - 1 of the chunk, drawn in that order.
    void draw(std::int64_t start, int m, std::uint32_t* sent, chunk_input* inputs);
    // The errors of m symbols, from the labels read as the model wrote them (labels() where
    // none).
    void count_labels(const std::uint32_t* sent, const std::uint32_t* decided, int m,
                      chunk_counts& counts) const;
    // A soft demapper's values for m symbols, per values_per_symbol() each, and their counts
    // (-1: more than a symbol has): each value's bit by its sign, and what it loses,
    // log2(1 + e^(-s L)). A symbol whose count of values is not its bits' has every bit wrong
    // and tells nothing (a loss of 1 per bit), as a NaN value does for its bit.
    void count_soft(const std::uint32_t* sent, const double* values, const int* written, int m,
                    chunk_counts& counts) const;

private:
    void draw_polar(int m, std::uint32_t* sent);
    void draw_ziggurat(int m, std::uint32_t* sent);

    std::unique_ptr<symbol_scheme> scheme_;
    int generator_;
    chunk_random random_;                     // generator 1
    std::unique_ptr<generator2_streams> g2_;  // generator 2
    // A block's noise pairs in u and v (generator 1's polar method also needs s and the
    // scale f), and the labels' points.
    std::vector<double> u_, v_, s_, f_;
    std::vector<point2> points_;
    double n0_, sigma_, phase_offset_, frequency_offset_;
    std::int64_t first_symbol_;
    bool turned_;
    std::uint32_t labels_, bit_mask_;
    int per_;
};

// The chunk of an analog demodulator.
chunk_counts run_analog_chunk(const host::plugin_library& library, const std::string& model,
                              const chunk_request& request, const std::atomic<bool>* stop);

}  // namespace ternwick::sweep
