// The floor library: the same eight exports and hooks as libternwick, serving one model per
// port shape that reads its inputs and writes its outputs and computes nothing. It reads with
// the main library's own callback table and sample reader, so a model's time over its floor
// is the time of its own work.
#include <array>
#include <cstdint>
#include <string>
#include <new>
#include <utility>

#include "floor_shapes.h"
#include "plugin/host_io/host_callback_table.h"
#include "plugin/host_io/signal_sample.h"
#include "ternwick/ternwick_abi.h"

namespace ternwick::bench {
namespace {

using corvane::tovask::host_callback_table;

class floor_model {
public:
    virtual ~floor_model() = default;
    virtual const floor_shape& shape() const = 0;
    virtual int process() = 0;
    host_callback_table callbacks;
};

template <int Index>
class shape_model final : public floor_model {
public:
    static constexpr floor_shape s = floor_shapes[Index];
    const floor_shape& shape() const override { return floor_shapes[Index]; }
    int process() override {
        double v = 0.0;
        if constexpr (s.queries == port_queries::mixer) {
            v = callbacks.get_input_carrier(0) + callbacks.get_input_carrier(1);
            v += callbacks.get_output_carrier(0) + callbacks.get_output_time_step(0);
            v += callbacks.get_sample_index(0);
        }
        for (int port = 0; port < s.inputs; ++port) {
            const corvane::tovask::signal_sample x =
                corvane::tovask::read_input_sample(callbacks, port);
            if (port == 0) v += corvane::tovask::sample_real_part(x);
        }
        if constexpr (s.queries == port_queries::input_time_step)
            v += callbacks.get_input_time_step(0);
        if constexpr (s.queries == port_queries::mixer) callbacks.set_output_carrier(0, 0.0);
        for (int k = 0; k < s.values; ++k) {
            if constexpr (s.complex_output)
                callbacks.write_output_complex(k % s.output_ports, v, 0.0);
            else
                callbacks.write_output_real(k % s.output_ports, v);
        }
        return 0;
    }
};

using factory = floor_model* (*)();

template <int... I>
constexpr auto make_factories(std::integer_sequence<int, I...>) {
    return std::array<factory, sizeof...(I)>{
        +[]() -> floor_model* { return new (std::nothrow) shape_model<I>(); }...};
}
constexpr auto factories = make_factories(std::make_integer_sequence<int, floor_shape_count>{});

// The registered names, built once; they live until unload.
const std::array<std::string, floor_shape_count>& registered_names() {
    static const std::array<std::string, floor_shape_count> names = [] {
        std::array<std::string, floor_shape_count> n;
        for (int i = 0; i < floor_shape_count; ++i)
            n[static_cast<std::size_t>(i)] = std::string("floor_") + floor_shapes[i].name;
        return n;
    }();
    return names;
}

floor_model& model(void* h) { return *static_cast<floor_model*>(h); }
bool port_in(const int* port, int count) { return port && *port >= 0 && *port < count; }

extern "C" {
int h_num_inputs(void* h) { return model(h).shape().inputs; }
int h_num_outputs(void* h) { return model(h).shape().output_ports; }
bool h_port_flag(void*, int*) { return false; }
int h_input_port_kind(void* h, int* p) {
    return port_in(p, model(h).shape().inputs) ? model(h).shape().input_kind
                                               : ternwick_sample_kind_real;
}
int h_output_port_kind(void* h, int* p) {
    return port_in(p, model(h).shape().output_ports) && model(h).shape().complex_output
               ? ternwick_sample_kind_complex
               : ternwick_sample_kind_real;
}
double h_port_resistance(void*, int*) { return 0.0; }
void h_void(void*) {}
int h_zero(void*) { return 0; }
int h_one(void*) { return 1; }
double h_double_zero(void*) { return 0.0; }
bool h_false(void*) { return false; }
int h_process(void* h) {
    try {
        return model(h).process();
    } catch (...) {
        return 0;
    }
}
void h_reserved_18(void*, const char*, void*, void*, void*, void*, void*, void*, void*, void*,
                   void*, void*, void*, void*, void*) {}
bool h_exchange_values(void*, double*, int, double) { return false; }
int h_output_samples_per_input(void* h) {
    return model(h).shape().values / model(h).shape().output_ports;
}
void h_install(void* h, std::uint32_t id, ternwick_host_callback_fn f) {
    model(h).callbacks.install(id, f);
}
bool h_numeric_list(void*, const char*, double*, int*) { return true; }
bool h_text_list(void*, const char*, const char*, int*) { return true; }
bool h_set_text(void*, const char*, const char*) { return false; }
int h_set_parameter(void*, const char*, double) { return ternwick_set_parameter_unknown_name; }
const char* h_text(void*, const char*) { return ""; }
int h_attribute(void*, const char*) { return 16; }
}

template <class F>
void* entry(F f) {
    return reinterpret_cast<void*>(f);
}

void* const hooks[ternwick_hook_count] = {
    entry(&h_num_inputs),
    entry(&h_num_outputs),
    entry(&h_port_flag),
    entry(&h_port_flag),
    entry(&h_input_port_kind),
    entry(&h_output_port_kind),
    entry(&h_port_resistance),
    entry(&h_port_resistance),
    entry(&h_void),
    entry(&h_zero),
    entry(&h_zero),
    entry(&h_zero),
    entry(&h_double_zero),
    entry(&h_zero),
    entry(&h_zero),
    entry(&h_false),
    entry(&h_false),
    entry(&h_process),
    entry(&h_reserved_18),
    entry(&h_zero),
    entry(&h_zero),
    entry(&h_exchange_values),
    entry(&h_one),
    entry(&h_output_samples_per_input),
    entry(&h_install),
    entry(&h_numeric_list),
    entry(&h_text_list),
    entry(&h_set_text),
    entry(&h_set_parameter),
    entry(&h_text),
    entry(&h_text),
    entry(&h_attribute),
    entry(&h_zero),
};

}  // namespace
}  // namespace ternwick::bench

using namespace ternwick::bench;

#define FLOOR_API extern "C" __attribute__((visibility("default")))

FLOOR_API const char* get_build_type(void) { return "Release"; }
FLOOR_API const char* get_compiler_name(void) { return "msvc"; }
FLOOR_API int get_version(void) { return 0x40000; }
FLOOR_API int num_models_supported(void) { return floor_shape_count; }
FLOOR_API const char* model_name(int index) {
    if (index < 0 || index >= floor_shape_count) return nullptr;
    return registered_names()[static_cast<std::size_t>(index)].c_str();
}
FLOOR_API void* get_element_handle(const char* name, bool, int, int) {
    if (!name) return nullptr;
    try {
        for (std::size_t i = 0; i < factories.size(); ++i)
            if (registered_names()[i] == name) return factories[i]();
    } catch (...) {
    }
    return nullptr;
}
FLOOR_API void destroy_element(void* handle) { delete static_cast<floor_model*>(handle); }
FLOOR_API void* get_model_hook_server(std::uint32_t id) {
    return id < ternwick_hook_count ? hooks[id] : nullptr;
}
