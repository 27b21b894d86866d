// One chunk of a sweep: N symbols of one detector at one Es/N0, through the model library's
// boundary as a simulator drives it. Everything a chunk draws comes from its own generator,
// keyed by (sweep seed, parameter set, point, chunk index), so chunks can run anywhere, in
// any order, and give the same counts.
#pragma once

#include <cstdint>
#include <string>

#include "constellation.h"
#include "reference_host.h"

namespace ternwick::sweep {

// What the channel does besides the noise; NaN where the sweep did not say (the default).
struct channel {
    static constexpr double unset = __builtin_nan("");
    double phase_offset = unset;      // radians, on every symbol
    double frequency_offset = unset;  // cycles per symbol, from the point's first symbol
    double modulation = unset;        // AM index (default 0.5) or FM peak deviation (0.05)
    double tone = unset;              // the message tone, cycles per sample (default 0.01)
};
inline double given_or(double value, double fallback) { return value == value ? value : fallback; }

struct chunk_request {
    std::string model;
    parameter_list parameters;
    channel offsets;
    double esn0_db = 0.0;
    std::int64_t symbols = 0;       // in this chunk
    std::int64_t first_symbol = 0;  // index of its first symbol within the point
    std::uint64_t seed = 0, parameter_set = 0, point = 0, chunk_index = 0;
};

// Symbol models count errors; the analog demodulators (amdem, envelope, fmdem) count
// samples (in symbols) and the energy of the clean output and of the error around it.
struct chunk_counts {
    std::int64_t symbols = 0, symbol_errors = 0, bits = 0, bit_errors = 0;
    double signal = 0.0, noise = 0.0;
    chunk_counts& operator+=(const chunk_counts& c) {
        symbols += c.symbols;
        symbol_errors += c.symbol_errors;
        bits += c.bits;
        bit_errors += c.bit_errors;
        signal += c.signal;
        noise += c.noise;
        return *this;
    }
};

// amdem, envelope and fmdem: output SNR against carrier-to-noise ratio.
bool is_analog(const std::string& model);
// Throws sweep_error when an analog sweep cannot run with these settings.
void check_analog(const std::string& model, const parameter_list& parameters,
                  const channel& offsets);
// Output SNR above threshold (a power ratio) at this CNR in dB.
double analog_theory(const std::string& model, const channel& offsets, double cnr_db);

// The lower-case name of a model the library offers, or a sweep_error listing them.
std::string library_model(const host::plugin_library& library, const std::string& name);

// Runs the chunk on a fresh model object: parameters set, reset and the time-step and
// carrier passes, then one process call per symbol. Throws sweep_error for a model or
// parameter the sweep cannot run, host::host_error when the library misbehaves.
chunk_counts run_chunk(const host::plugin_library& library, const chunk_request& request);

// Parts of run_chunk: the parameters set, then reset and the time-step and carrier passes;
// and the chunk of an analog demodulator.
void set_parameters(host::model_instance& model, const parameter_list& parameters);
chunk_counts run_analog_chunk(const host::plugin_library& library, const std::string& model,
                              const chunk_request& request);

}  // namespace ternwick::sweep
