// C entry points of the sweep for scripting front ends: one chunk, the check of a model and
// its parameters, the closed-form rates. A front end schedules chunks wherever it likes and
// passes only numbers; each process loads the model library once, on its first chunk.
//
// Answers: 0 done; 1 the arguments cannot be swept (the text says why); -1 any other failure.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "chunk.h"
#include "sweep.h"
#include "theory.h"

namespace {

using namespace ternwick;

void copy_text(const std::string& text, char* out, int size) {
    if (!out || size <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

int failed(char* error, int size) {
    try {
        throw;
    } catch (const sweep::sweep_error& e) {
        copy_text(e.what(), error, size);
        return 1;
    } catch (const std::exception& e) {
        copy_text(e.what(), error, size);
    } catch (...) {
        copy_text("unknown failure", error, size);
    }
    return -1;
}

// Libraries stay loaded for the life of the process: workers run many chunks.
const host::plugin_library& library_at(const char* path) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<host::plugin_library>> loaded;
    std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<host::plugin_library>& slot = loaded[path ? path : ""];
    if (!slot) slot = std::make_unique<host::plugin_library>(path ? path : "");
    return *slot;
}

sweep::parameter_list parameters_of(const char* const* names, const double* values, int count) {
    sweep::parameter_list list;
    for (int i = 0; i < count; ++i) {
        if (!names || !values || !names[i]) throw sweep::sweep_error("a parameter has no name");
        list.emplace_back(names[i], values[i]);
    }
    return list;
}

sweep::channel channel_of(const double* c) {
    sweep::channel ch;
    if (c) ch = {c[0], c[1], c[2], c[3]};
    return ch;
}

}  // namespace

#define TERNWICK_SWEEP_API extern "C" __attribute__((visibility("default")))

// Runs one chunk. channel: phase offset, frequency offset, modulation, tone (NaN: not set).
// counts receives symbols, symbol errors, bits, bit errors; energies the analog models'
// signal and noise energy.
TERNWICK_SWEEP_API int ternwick_bridge_sweep_chunk(const char* library_path, const char* model,
                                                   const char* const* names, const double* values,
                                                   int count, const double* channel, double esn0_db,
                                                   std::int64_t symbols, std::int64_t first_symbol,
                                                   std::uint64_t seed, std::uint64_t parameter_set,
                                                   std::uint64_t point, std::uint64_t chunk_index,
                                                   std::int64_t* counts, double* energies,
                                                   char* error, int error_size) {
    try {
        if (!model || !counts || !energies || !channel)
            throw sweep::sweep_error("no model, channel or place for the counts");
        sweep::chunk_request request;
        request.model = model;
        request.parameters = parameters_of(names, values, count);
        request.offsets = channel_of(channel);
        request.esn0_db = esn0_db;
        request.symbols = symbols;
        request.first_symbol = first_symbol;
        request.seed = seed;
        request.parameter_set = parameter_set;
        request.point = point;
        request.chunk_index = chunk_index;
        const sweep::chunk_counts c = sweep::run_chunk(library_at(library_path), request);
        counts[0] = c.symbols;
        counts[1] = c.symbol_errors;
        counts[2] = c.bits;
        counts[3] = c.bit_errors;
        energies[0] = c.signal;
        energies[1] = c.noise;
        return 0;
    } catch (...) {
        return failed(error, error_size);
    }
}

// The library's name of the model (written to name_out) and the bits per symbol (0 for an
// analog model), or why the model, parameters and channel cannot be swept.
TERNWICK_SWEEP_API int ternwick_bridge_sweep_check(const char* library_path, const char* model,
                                                   const char* const* names, const double* values,
                                                   int count, const double* channel, int* bits,
                                                   char* name_out, int name_size, char* error,
                                                   int error_size) {
    try {
        if (!model) throw sweep::sweep_error("no model");
        sweep::sweep_request request;
        request.model = sweep::library_model(library_at(library_path), model);
        request.sets.push_back({parameters_of(names, values, count), channel_of(channel)});
        request.esn0_db = {0.0};
        sweep::check_request(request);
        const std::string& name = request.model;
        if (bits) *bits = sweep::symbol_bits(request, 0);
        copy_text(name, name_out, name_size);
        return 0;
    } catch (...) {
        return failed(error, error_size);
    }
}

// Closed-form SER and BER with no offsets; NaN where there is none.
TERNWICK_SWEEP_API int ternwick_bridge_sweep_theory(const char* model, const char* const* names,
                                                    const double* values, int count, double esn0_db,
                                                    double* ser, double* ber) {
    try {
        const sweep::error_rates t =
            sweep::theory(model ? model : "", parameters_of(names, values, count), esn0_db);
        if (ser) *ser = t.ser;
        if (ber) *ber = t.ber;
        return 0;
    } catch (...) {
        return -1;
    }
}

// Output SNR above threshold of an analog model (a power ratio) at a CNR in dB.
TERNWICK_SWEEP_API int ternwick_bridge_sweep_analog_theory(const char* model, const double* channel,
                                                           double cnr_db, double* snr) {
    try {
        if (snr) *snr = sweep::analog_theory(model ? model : "", channel_of(channel), cnr_db);
        return 0;
    } catch (...) {
        return -1;
    }
}

// The model library's version number (0x40000 for 4.0.0), or -1 with the error text.
TERNWICK_SWEEP_API int ternwick_bridge_sweep_library_version(const char* library_path, char* error,
                                                             int error_size) {
    try {
        return library_at(library_path).version();
    } catch (...) {
        failed(error, error_size);
        return -1;
    }
}
