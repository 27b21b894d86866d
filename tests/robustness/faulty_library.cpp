// A tiny model library of the ternwick interface in which every model but "sound" carries one
// deliberate fault, to show that the validator catches each. Each model passes its real input
// through, times "GAIN" (bounds [0,10]).
#include <signal.h>
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ternwick/ternwick_abi.h"

namespace {

enum class fault {
    none,
    range_text,      // "[0;10]"
    bound_off,       // says [0,10] but rejects 10
    nan_accepted,    // NaN answers 0
    crash,           // process raises SIGSEGV
    hang,            // process never returns
    count,           // announces 2 values per input, writes 1
    sticky,          // reset leaves the running sum
    shared,          // the running sum is shared by every object
    leak,            // every object leaves memory behind
    caseless,        // parameter names ignore case
    port_kind,       // the output answers kind 7
    case_sensitive,  // the model name must be given in lower case
};

struct entry {
    const char* name;
    fault f;
};

// In byte order of the names.
// clang-format off
const entry models[] = {
    {"badrange", fault::range_text},   {"boundoff", fault::bound_off},
    {"caseless", fault::caseless},     {"casesensitive", fault::case_sensitive},
    {"crasher", fault::crash},         {"hanger", fault::hang},
    {"leaky", fault::leak},            {"miscount", fault::count},
    {"nannable", fault::nan_accepted}, {"portkind", fault::port_kind},
    {"shared", fault::shared},         {"sound", fault::none},
    {"sticky", fault::sticky},
};
// clang-format on
constexpr int model_count = sizeof models / sizeof models[0];

double shared_sum = 0.0;

struct object {
    fault f;
    double gain = 1.0;
    double sum = 0.0;
    void* kept = nullptr;
    ternwick_host_callback_fn callbacks[ternwick_callback_count] = {};

    double& running_sum() { return f == fault::shared ? shared_sum : sum; }
};

object& of(void* h) { return *static_cast<object*>(h); }

extern "C" {

int zero(void*) { return 0; }
int one(void*) { return 1; }
bool no_port(void*, int*) { return false; }
int real_kind(void*, int*) { return ternwick_sample_kind_real; }
int output_kind(void* h, int*) {
    return of(h).f == fault::port_kind ? 7 : ternwick_sample_kind_real;
}
double no_resistance(void*, int*) { return 0.0; }
int announced(void* h) { return of(h).f == fault::count ? 2 : 1; }

int reset(void* h) {
    object& o = of(h);
    if (o.f != fault::sticky) o.running_sum() = 0.0;
    return 0;
}

int process(void* h) {
    object& o = of(h);
    if (o.f == fault::crash) raise(SIGSEGV);
    if (o.f == fault::hang)
        for (volatile unsigned spin = 0;; spin = spin + 1) {
        }
    int port = 0, sub = 0;
    const auto read = reinterpret_cast<ternwick_read_input_real_fn>(
        o.callbacks[ternwick_callback_read_input_real]);
    const double x = read ? read(&port, &sub) : 0.0;
    o.running_sum() += x;
    double y = o.gain * x + o.running_sum();
    if (const auto write = reinterpret_cast<ternwick_write_output_real_fn>(
            o.callbacks[ternwick_callback_write_output_real]))
        write(&port, &y);
    return 0;
}

void install(void* h, std::uint32_t id, ternwick_host_callback_fn f) {
    if (id < ternwick_callback_count) of(h).callbacks[id] = f;
}

bool is_gain(const object& o, const char* name) {
    return o.f == fault::caseless ? !strcasecmp(name, "GAIN") : !std::strcmp(name, "GAIN");
}

int set_parameter(void* h, const char* name, double v) {
    object& o = of(h);
    if (!is_gain(o, name)) return ternwick_set_parameter_unknown_name;
    o.gain = v;
    bool inside = v >= 0.0 && v <= 10.0;
    if (o.f == fault::bound_off) inside = v >= 0.0 && v < 10.0;
    if (o.f == fault::nan_accepted) inside = !(v < 0.0) && !(v > 10.0);
    return inside ? ternwick_set_parameter_accepted : ternwick_set_parameter_out_of_range;
}

const char* describe_range(void* h, const char* name) {
    const object& o = of(h);
    if (!is_gain(o, name)) return "";
    return o.f == fault::range_text ? "[0;10]" : "[0,10]";
}

const char* no_text(void*, const char*) { return ""; }
int attribute(void*, const char*) { return 16; }

}  // extern "C"

void* hook(std::uint32_t id) {
    switch (id) {
        case ternwick_hook_num_inputs:
        case ternwick_hook_num_outputs:
        case ternwick_hook_reserved_22:
            return reinterpret_cast<void*>(&one);
        case ternwick_hook_input_port_flag:
        case ternwick_hook_output_port_flag:
            return reinterpret_cast<void*>(&no_port);
        case ternwick_hook_input_port_kind:
            return reinterpret_cast<void*>(&real_kind);
        case ternwick_hook_output_port_kind:
            return reinterpret_cast<void*>(&output_kind);
        case ternwick_hook_input_port_resistance:
        case ternwick_hook_output_port_resistance:
            return reinterpret_cast<void*>(&no_resistance);
        case ternwick_hook_process:
            return reinterpret_cast<void*>(&process);
        case ternwick_hook_reset:
            return reinterpret_cast<void*>(&reset);
        case ternwick_hook_output_samples_per_input:
            return reinterpret_cast<void*>(&announced);
        case ternwick_hook_install_host_callback:
            return reinterpret_cast<void*>(&install);
        case ternwick_hook_set_parameter:
            return reinterpret_cast<void*>(&set_parameter);
        case ternwick_hook_describe_range:
            return reinterpret_cast<void*>(&describe_range);
        case ternwick_hook_parameter_text:
            return reinterpret_cast<void*>(&no_text);
        case ternwick_hook_parameter_attribute:
            return reinterpret_cast<void*>(&attribute);
        default:
            return id < ternwick_hook_count ? reinterpret_cast<void*>(&zero) : nullptr;
    }
}

}  // namespace

#define FAULTY_API extern "C" __attribute__((visibility("default")))

FAULTY_API const char* get_build_type(void) { return "Release"; }
FAULTY_API const char* get_compiler_name(void) { return "msvc"; }
FAULTY_API int get_version(void) { return 0x40000; }
FAULTY_API int num_models_supported(void) { return model_count; }
FAULTY_API const char* model_name(int index) {
    return index >= 0 && index < model_count ? models[index].name : nullptr;
}
FAULTY_API void* get_element_handle(const char* name, bool, int, int) {
    for (const entry& e : models) {
        const bool match =
            e.f == fault::case_sensitive ? !std::strcmp(name, e.name) : !strcasecmp(name, e.name);
        if (!match) continue;
        object* o = new object{e.f};
        if (e.f == fault::leak) o->kept = std::malloc(256);
        return o;
    }
    return nullptr;
}
FAULTY_API void destroy_element(void* h) {
    object* o = static_cast<object*>(h);
    if (o && o->f != fault::leak) std::free(o->kept);
    delete o;
}
FAULTY_API void* get_model_hook_server(std::uint32_t id) { return hook(id); }
