// C entry points over the reference host for scripting front ends (the Python package loads
// this library with ctypes). A front end hands over whole arrays; the per-sample loop is the
// stream_runner's, the same one behind "ternwick-host run".
//
// Every entry point catches whatever the host side throws and reports it as a result (null, a
// negative count, an error text); a null handle gives the neutral answer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "reference_host.h"
#include "stream_runner.h"

namespace {

using ternwick::host::model_instance;
using ternwick::host::plugin_library;
using ternwick::host::port_width;
using ternwick::host::stream_runner;
using ternwick::host::stream_settings;

struct bridge_model {
    bridge_model(const plugin_library& library, const std::string& name)
        : instance(library, name), runner(instance) {}
    model_instance instance;
    stream_runner runner;
    std::vector<double> row;  // one input row, kept between runs
};

void copy_text(const std::string& text, char* out, int size) {
    if (!out || size <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

void copy_error(char* out, int size) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        copy_text("out of memory", out, size);
    } catch (const std::exception& e) {
        copy_text(e.what(), out, size);
    } catch (...) {
        copy_text("unknown failure", out, size);
    }
}

bridge_model* model_of(void* handle) { return static_cast<bridge_model*>(handle); }

}  // namespace

#define TERNWICK_BRIDGE extern "C" __attribute__((visibility("default")))

TERNWICK_BRIDGE void* ternwick_host_open(const char* path, char* error, int error_size) {
    try {
        return new plugin_library(path ? path : "");
    } catch (...) {
        copy_error(error, error_size);
        return nullptr;
    }
}

TERNWICK_BRIDGE void ternwick_host_close(void* library) {
    delete static_cast<plugin_library*>(library);
}

TERNWICK_BRIDGE int ternwick_host_model_count(void* library) {
    return library ? static_cast<plugin_library*>(library)->model_count() : 0;
}

// Null for an index the library does not answer.
TERNWICK_BRIDGE const char* ternwick_host_model_name(void* library, int index) {
    return library ? static_cast<plugin_library*>(library)->model_name(index) : nullptr;
}

TERNWICK_BRIDGE void* ternwick_host_create(void* library, const char* name, char* error,
                                           int error_size) {
    if (!library || !name) {
        copy_text("no library or no model name", error, error_size);
        return nullptr;
    }
    try {
        return new bridge_model(*static_cast<plugin_library*>(library), name);
    } catch (...) {
        copy_error(error, error_size);
        return nullptr;
    }
}

TERNWICK_BRIDGE void ternwick_host_destroy(void* model) { delete model_of(model); }

// Ports as the runner took them at creation: output 0 asks about inputs, otherwise outputs.
TERNWICK_BRIDGE int ternwick_host_port_count(void* model, int output) {
    if (!model) return 0;
    const stream_runner& r = model_of(model)->runner;
    return output ? r.output_port_count() : r.input_port_count();
}

TERNWICK_BRIDGE int ternwick_host_port_kind(void* model, int output, int port) {
    if (port < 0 || port >= ternwick_host_port_count(model, output)) return -1;
    const stream_runner& r = model_of(model)->runner;
    return output ? r.output_kind(port) : r.input_kind(port);
}

// The model's answer (0, 1 or 2); -1 when the host side fails.
TERNWICK_BRIDGE int ternwick_host_set_parameter(void* model, const char* name, double value) {
    if (!model || !name) return -1;
    try {
        return model_of(model)->instance.set_parameter(name, value);
    } catch (...) {
        return -1;
    }
}

// Copies the range text (truncated to size - 1 bytes) and answers its full length, -1 on failure.
TERNWICK_BRIDGE int ternwick_host_describe_range(void* model, const char* name, char* text,
                                                 int size) {
    if (!model || !name) return -1;
    try {
        const std::string range = model_of(model)->instance.describe_range(name);
        copy_text(range, text, size);
        return static_cast<int>(std::min<std::size_t>(range.size(), INT32_MAX));
    } catch (...) {
        return -1;
    }
}

TERNWICK_BRIDGE int ternwick_host_samples_per_input(void* model) {
    return model ? model_of(model)->instance.output_samples_per_input() : 0;
}

// Input time step and carriers (the last carrier given serves the remaining ports), then reset
// and the time-step and carrier passes; the next sample is sample 0. Answers 0, -1 on failure.
TERNWICK_BRIDGE int ternwick_host_start(void* model, double time_step, const double* carriers,
                                        int carrier_count, char* error, int error_size) {
    if (!model) return -1;
    try {
        stream_settings settings;
        settings.time_step = time_step;
        if (carriers && carrier_count > 0)
            settings.carriers.assign(carriers, carriers + carrier_count);
        model_of(model)->runner.start(settings);
        return 0;
    } catch (...) {
        copy_error(error, error_size);
        return -1;
    }
}

// Runs count samples. inputs[p] holds count samples of input port p (count doubles for a real
// or fixed-point port, count re/im pairs for a complex one); outputs[p] receives per_input
// samples of output port p for every input sample, in the same layout, sample k's values at
// k * per_input. A sample that writes fewer values than per_input leaves NaN in the rest of
// its slot, more are dropped; either way it counts in *mismatched. Answers the number of
// samples run, -1 on failure (with the error text; the samples before it are in place).
TERNWICK_BRIDGE std::int64_t ternwick_host_run(void* model, std::int64_t count,
                                               const double* const* inputs, double* const* outputs,
                                               std::int64_t per_input, std::int64_t* mismatched,
                                               char* error, int error_size) {
    if (mismatched) *mismatched = 0;
    if (!model || count < 0 || per_input < 0 || (count > 0 && (!inputs || !outputs))) {
        copy_text("invalid run arguments", error, error_size);
        return -1;
    }
    bridge_model& m = *model_of(model);
    stream_runner& runner = m.runner;
    const int in_ports = runner.input_port_count();
    const int out_ports = runner.output_port_count();
    const double missing = std::numeric_limits<double>::quiet_NaN();
    std::int64_t k = 0, off_count = 0;
    try {
        m.row.resize(static_cast<std::size_t>(runner.input_width()));
        for (; k < count; ++k) {
            double* cell = m.row.data();
            for (int p = 0; p < in_ports; ++p) {
                const int width = port_width(runner.input_kind(p));
                const double* from = inputs[p] + k * width;
                for (int w = 0; w < width; ++w) *cell++ = from[w];
            }
            runner.step(m.row.data());
            bool off = false;
            for (int p = 0; p < out_ports; ++p) {
                const std::int64_t width = port_width(runner.output_kind(p));
                const std::vector<double>& written = runner.values(p);
                const std::int64_t slot = per_input * width;
                const std::int64_t have = static_cast<std::int64_t>(written.size());
                const std::int64_t kept = std::min(have, slot);
                double* to = outputs[p] + k * slot;
                std::copy(written.data(), written.data() + kept, to);
                std::fill(to + kept, to + slot, missing);
                off = off || have != slot;
            }
            if (off) ++off_count;
        }
        if (mismatched) *mismatched = off_count;
        return count;
    } catch (...) {
        copy_error(error, error_size);
        return -1;
    }
}
