// A model library of the ternwick interface with one model, "pskdem" of two points, that
// decides label 0 for every symbol until its object has run $HANGING_AFTER samples (default
// 1000), then never returns from process: what a sweep meets in a model that hangs. With
// $HANGING_MODELS set it claims that many models (the first is pskdem).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "ternwick/ternwick_abi.h"

namespace {

// State of one model instance. The table starts out all null, so process can tell a callback the
// host has not installed from one it has.
struct object {
    long samples = 0;
    ternwick_host_callback_fn callbacks[ternwick_callback_count] = {};
};

object& of(void* h) { return *static_cast<object*>(h); }

// Read from the environment afresh on each process call. Text that atol cannot parse gives 0,
// which makes the very first symbol hang.
long hang_after() {
    const char* text = std::getenv("HANGING_AFTER");
    return text ? std::atol(text) : 1000;
}

extern "C" {

int zero(void*) { return 0; }
int one(void*) { return 1; }
int two(void*) { return 2; }
bool no_port(void*, int*) { return false; }
int real_kind(void*, int*) { return ternwick_sample_kind_real; }
double no_resistance(void*, int*) { return 0.0; }
const char* no_text(void*, const char*) { return ""; }
int attribute(void*, const char*) { return 16; }
// Accepts any value for M and stores none, so the decision stays label 0 whatever M is.
int set_parameter(void*, const char* name, double) {
    return std::strcmp(name, "M") ? ternwick_set_parameter_unknown_name
                                  : ternwick_set_parameter_accepted;
}

int process(void* h) {
    object& o = of(h);
    // Counted before the test: with the default 1000, calls 1 to 1000 write their label and
    // return, and call 1001 enters the loop.
    if (++o.samples > hang_after())
        for (volatile unsigned spin = 0;; spin = spin + 1) {
        }
    int port = 0;
    double label = 0.0;
    const auto write = reinterpret_cast<ternwick_write_output_real_fn>(
        o.callbacks[ternwick_callback_write_output_real]);
    if (write) write(&port, &label);
    return 0;
}

// An id beyond the table is ignored rather than written out of bounds.
void install(void* h, std::uint32_t id, ternwick_host_callback_fn f) {
    if (id < ternwick_callback_count) of(h).callbacks[id] = f;
}

}  // extern "C"

void* hook(std::uint32_t id) {
    switch (id) {
        case ternwick_hook_num_inputs:
            return reinterpret_cast<void*>(&two);
        case ternwick_hook_num_outputs:
        case ternwick_hook_reserved_22:
        case ternwick_hook_output_samples_per_input:
            return reinterpret_cast<void*>(&one);
        case ternwick_hook_input_port_flag:
        case ternwick_hook_output_port_flag:
            return reinterpret_cast<void*>(&no_port);
        case ternwick_hook_input_port_kind:
        case ternwick_hook_output_port_kind:
            return reinterpret_cast<void*>(&real_kind);
        case ternwick_hook_input_port_resistance:
        case ternwick_hook_output_port_resistance:
            return reinterpret_cast<void*>(&no_resistance);
        case ternwick_hook_process:
            return reinterpret_cast<void*>(&process);
        case ternwick_hook_install_host_callback:
            return reinterpret_cast<void*>(&install);
        case ternwick_hook_set_parameter:
            return reinterpret_cast<void*>(&set_parameter);
        case ternwick_hook_describe_range:
        case ternwick_hook_parameter_text:
            return reinterpret_cast<void*>(&no_text);
        case ternwick_hook_parameter_attribute:
            return reinterpret_cast<void*>(&attribute);
        default:
            // Known hooks without a case above still get a non-null address, that of zero; ids
            // from ternwick_hook_count up get null.
            return id < ternwick_hook_count ? reinterpret_cast<void*>(&zero) : nullptr;
    }
}

}  // namespace

#define HANGING_API extern "C" __attribute__((visibility("default")))

HANGING_API const char* get_build_type(void) { return "Release"; }
HANGING_API const char* get_compiler_name(void) { return "gcc"; }
HANGING_API int get_version(void) { return 0x40000; }
HANGING_API int num_models_supported(void) {
    const char* text = std::getenv("HANGING_MODELS");
    return text ? std::atoi(text) : 1;
}
// With HANGING_MODELS at 3, index 0 is pskdem, 1 and 2 are both "other", and -1 or 3 gives null.
HANGING_API const char* model_name(int index) {
    return index == 0 ? "pskdem" : index > 0 && index < num_models_supported() ? "other" : nullptr;
}
// Matches the name regardless of case and gives null for the rest, so the "other" models are
// listed but cannot be created. The caller owns the object until it passes it to destroy_element.
HANGING_API void* get_element_handle(const char* name, bool, int, int) {
    return strcasecmp(name, "pskdem") ? nullptr : new object;
}
HANGING_API void destroy_element(void* h) { delete static_cast<object*>(h); }
HANGING_API void* get_model_hook_server(std::uint32_t id) { return hook(id); }
