// C entry points over the reference host for the Python package, which loads this library with
// ctypes. A front end hands over whole arrays; the per-sample loop is the stream_runner's, the
// same one behind "ternwick-host run". Their contracts are in ternwick_bridge.h.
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
#include "bridge_internal.h"
#include "stream_runner.h"
#include "ternwick_bridge.h"

namespace {

using ternwick::bridge::clear;
using ternwick::bridge::copy_answer;
using ternwick::bridge::fail;
using ternwick::bridge::record_failure;
using ternwick::host::model_instance;
using ternwick::host::plugin_library;
using ternwick::host::port_width;
using ternwick::host::stream_runner;

using shared_library = std::shared_ptr<const plugin_library>;

// One model with its own share of the library, so the library handle may be closed while models
// made from it live on. Members are built in the order declared: the instance needs the library,
// and the runner needs the instance.
struct bridge_model {
    bridge_model(shared_library lib, const std::string& name)
        : library(std::move(lib)), instance(*library, name), runner(instance) {}
    shared_library library;  // declared first: destroyed after the model object
    model_instance instance;
    stream_runner runner;
    std::vector<double> row;  // one input row, kept between runs
};

bridge_model* model_of(void* handle) { return static_cast<bridge_model*>(handle); }
// A library handle is a shared_ptr on the heap, so each handle counts as one owner of the loaded
// library.
shared_library* library_of(void* handle) { return static_cast<shared_library*>(handle); }

}  // namespace

TERNWICK_BRIDGE void* ternwick_bridge_open(const char* path, ternwick_bridge_error* error) {
    clear(error);
    try {
        // The host refuses a library that serves a null hook ("PATH: library serves no hook N").
        return new shared_library(std::make_shared<const plugin_library>(path ? path : ""));
    } catch (...) {
        record_failure(error);
        return nullptr;
    }
}

// Gives up this handle's share; the library object goes when the last model holding a share is
// destroyed too.
TERNWICK_BRIDGE void ternwick_bridge_close(void* library) { delete library_of(library); }

TERNWICK_BRIDGE int ternwick_bridge_model_count(void* library) {
    return library ? (*library_of(library))->model_count() : 0;
}

TERNWICK_BRIDGE const char* ternwick_bridge_model_name(void* library, int index) {
    return library ? (*library_of(library))->model_name(index) : nullptr;
}

TERNWICK_BRIDGE void* ternwick_bridge_create(void* library, const char* name,
                                             ternwick_bridge_error* error) {
    clear(error);
    if (!library || !name) {
        fail(error, ternwick_bridge_failed, "no library or no model name");
        return nullptr;
    }
    try {
        // Copies the shared_ptr into the model. If the instance or the runner throws while being
        // built, the members already made are undone and the error record is filled in.
        return new bridge_model(*library_of(library), name);
    } catch (...) {
        record_failure(error);
        return nullptr;
    }
}

// An array block opened on this model must be closed before, because closing it still touches the
// model object.
TERNWICK_BRIDGE void ternwick_bridge_destroy(void* model) { delete model_of(model); }

// A nonzero output selects the output ports, 0 the input ports.
TERNWICK_BRIDGE int ternwick_bridge_port_count(void* model, int output) {
    if (!model) return 0;
    const stream_runner& r = model_of(model)->runner;
    return output ? r.output_port_count() : r.input_port_count();
}

TERNWICK_BRIDGE int ternwick_bridge_port_kind(void* model, int output, int port) {
    // Covers a null model as well: its port count is 0, so any port fails this test before the
    // model is used below.
    if (port < 0 || port >= ternwick_bridge_port_count(model, output)) return -1;
    const stream_runner& r = model_of(model)->runner;
    return output ? r.output_kind(port) : r.input_kind(port);
}

// Has no error record: a null argument or an exception answers -1, otherwise the instance's own
// answer is passed on.
TERNWICK_BRIDGE int ternwick_bridge_set_parameter(void* model, const char* name, double value) {
    if (!model || !name) return -1;
    try {
        return model_of(model)->instance.set_parameter(name, value);
    } catch (...) {
        return -1;
    }
}

TERNWICK_BRIDGE int ternwick_bridge_describe_range(void* model, const char* name, char* text,
                                                   int size) {
    // A size of 0 is allowed and asks for the length alone; a negative one would become huge when
    // copy_answer converts it.
    if (!model || !name || size < 0) return -1;
    try {
        return copy_answer(model_of(model)->instance.describe_range(name), text, size);
    } catch (...) {
        return -1;
    }
}

TERNWICK_BRIDGE int ternwick_bridge_samples_per_input(void* model) {
    return model ? model_of(model)->instance.output_samples_per_input() : 0;
}

TERNWICK_BRIDGE int ternwick_bridge_start(void* model, double time_step, const double* carriers,
                                          int carrier_count, ternwick_bridge_error* error) {
    clear(error);
    if (!model) {
        fail(error, ternwick_bridge_failed, "no model");
        return -1;
    }
    try {
        model_of(model)->runner.start(
            ternwick::bridge::start_settings(time_step, carriers, carrier_count));
        return 0;
    } catch (...) {
        record_failure(error);
        return -1;
    }
}

// Steps the model once per sample: gathers one row from all input ports, runs it, then spreads
// each output port's values into a slot of fixed size. The stream goes on from the previous call;
// ternwick_bridge_start begins a new one.
TERNWICK_BRIDGE std::int64_t ternwick_bridge_run(void* model, std::int64_t count,
                                                 const double* const* inputs,
                                                 double* const* outputs, std::int64_t per_input,
                                                 std::int64_t* mismatched,
                                                 ternwick_bridge_error* error) {
    clear(error);
    if (mismatched) *mismatched = 0;
    // The port arrays may be null only when count is 0, as the loop then never reads them.
    if (!model || count < 0 || per_input < 0 || (count > 0 && (!inputs || !outputs))) {
        fail(error, ternwick_bridge_failed, "invalid run arguments");
        return -1;
    }
    bridge_model& m = *model_of(model);
    stream_runner& runner = m.runner;
    const int in_ports = runner.input_port_count();
    const int out_ports = runner.output_port_count();
    const double missing = std::numeric_limits<double>::quiet_NaN();
    // Declared outside the try block so that the catch block can still report off_count.
    std::int64_t k = 0, off_count = 0;
    try {
        // Sized once per call, before the loop; every step then overwrites the same row.
        m.row.resize(static_cast<std::size_t>(runner.input_width()));
        for (; k < count; ++k) {
            double* cell = m.row.data();
            for (int p = 0; p < in_ports; ++p) {
                const int width = port_width(runner.input_kind(p));
                // Values of a port wider than 1 lie side by side, so sample 3 of a port of width 2
                // starts at double 6.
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
                // With per_input 4 and width 2 the slot is 8 doubles. A step that wrote 6 keeps
                // all 6 and gets 2 NaN; one that wrote 10 keeps 8 and loses 2. Both count as off.
                // Slots keep their place whatever a step writes, so sample k is found at k * slot.
                const std::int64_t kept = std::min(have, slot);
                double* to = outputs[p] + k * slot;
                std::copy(written.data(), written.data() + kept, to);
                std::fill(to + kept, to + slot, missing);
                off = off || have != slot;
            }
            // Counted per sample, not per port: a step that is off on two ports adds 1.
            if (off) ++off_count;
        }
        if (mismatched) *mismatched = off_count;
        return count;
    } catch (...) {
        // A failure partway reports the samples found off so far, and the outputs of the finished
        // samples stay in the caller's arrays.
        if (mismatched) *mismatched = off_count;
        record_failure(error);
        return -1;
    }
}

TERNWICK_BRIDGE int ternwick_bridge_warning_count(void* model) {
    return model ? static_cast<int>(model_of(model)->runner.warnings().size()) : 0;
}

TERNWICK_BRIDGE int ternwick_bridge_warning(void* model, int index, char* text, int size) {
    return model ? ternwick::bridge::copy_indexed_text(model_of(model)->runner.warnings(), index,
                                                       text, size)
                 : -1;
}

// Answers one path per line, each ended by a newline, so an empty list gives empty text and the
// length 0.
TERNWICK_BRIDGE int ternwick_bridge_shipped_libraries(const char* main_path, char* text, int size) {
    if (!main_path || size < 0) return -1;
    try {
        std::string all;
        for (const std::string& path : ternwick::host::shipped_libraries(main_path))
            all += path + "\n";
        return copy_answer(all, text, size);
    } catch (...) {
        return -1;
    }
}

TERNWICK_BRIDGE int ternwick_bridge_description(void* library, char* text, int size) {
    if (!library || size < 0) return -1;
    return copy_answer((*library_of(library))->description().text(), text, size);
}

// For the bridge's other sources (array_calls.cpp): the model instance behind a model handle.
namespace ternwick::bridge {
// Does not check for null; ternwick_bridge_array_open does so before calling. The reference is
// valid until the model handle is destroyed.
host::model_instance& instance_of(void* model) { return model_of(model)->instance; }
}  // namespace ternwick::bridge
