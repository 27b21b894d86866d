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

struct channel {
    double phase_offset = 0.0;      // radians, on every symbol
    double frequency_offset = 0.0;  // cycles per symbol, from the point's first symbol
};

struct chunk_spec {
    std::string model;
    parameter_list parameters;
    channel offsets;
    double esn0_db = 0.0;
    std::int64_t symbols = 0;       // in this chunk
    std::int64_t first_symbol = 0;  // index of its first symbol within the point
    std::uint64_t seed = 0, parameter_set = 0, point = 0, chunk_index = 0;
};

struct chunk_counts {
    std::int64_t symbols = 0, symbol_errors = 0, bits = 0, bit_errors = 0;
    chunk_counts& operator+=(const chunk_counts& c) {
        symbols += c.symbols;
        symbol_errors += c.symbol_errors;
        bits += c.bits;
        bit_errors += c.bit_errors;
        return *this;
    }
};

// The lower-case name of a model the library offers, or a sweep_error listing them.
std::string library_model(const host::plugin_library& library, const std::string& name);

// Runs the chunk on a fresh model object: parameters set, reset and the time-step and
// carrier passes, then one process call per symbol. Throws sweep_error for a model or
// parameter the sweep cannot run, host::host_error when the library misbehaves.
chunk_counts run_chunk(const host::plugin_library& library, const chunk_spec& spec);

}  // namespace ternwick::sweep
