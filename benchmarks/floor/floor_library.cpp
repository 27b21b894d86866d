// The floor library: the same eight exports and hooks as libternwick, serving the floors (one
// model per port shape that makes a model's host calls and computes nothing) and the limits
// (limits.h). It is built from the interface header alone: nothing of libternwick's code
// stands between the host and these objects.
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "floor_shapes.h"
#include "limits.h"
#include "plugin_object.h"
#include "soft_limits.h"
#include "ternwick/ternwick_abi.h"

namespace ternwick::bench {

void host_calls::install(std::uint32_t id, ternwick_host_callback_fn f) {
    // Each slot keeps its stand-in while the host gives no function.
    auto put = [f](auto& slot, auto stand_in) {
        using fn = std::decay_t<decltype(slot)>;
        slot = f ? reinterpret_cast<fn>(f) : stand_in;
    };
    switch (id) {
        case ternwick_callback_read_input_complex:
            return put(read_complex, &stand_in::read_complex);
        case ternwick_callback_read_input_real:
            return put(read_real, &stand_in::read_real);
        case ternwick_callback_read_input_fixed:
            return put(read_fixed, &stand_in::read_fixed);
        case ternwick_callback_write_output_real:
            return put(write_real, &stand_in::write_real);
        case ternwick_callback_write_output_complex:
            return put(write_complex, &stand_in::write_complex);
        case ternwick_callback_get_input_time_step:
            return put(input_time_step, &stand_in::port_double);
        case ternwick_callback_get_output_time_step:
            return put(output_time_step, &stand_in::port_double);
        case ternwick_callback_set_output_time_step:
            return put(set_output_time_step, &stand_in::set_port_double);
        case ternwick_callback_get_input_carrier:
            return put(input_carrier, &stand_in::port_double);
        case ternwick_callback_get_output_carrier:
            return put(output_carrier, &stand_in::port_double);
        case ternwick_callback_set_output_carrier:
            return put(set_output_carrier, &stand_in::set_port_double);
        case ternwick_callback_get_sample_index:
            return put(sample_index, &stand_in::port_int);
        case ternwick_callback_get_input_kind:
            return put(input_kind, &stand_in::port_int);
        // Ids without a slot are ignored, so a host may offer callbacks these objects do not use.
        default:
            return;
    }
}

// The callback reports the number format through pointers, so the five variables must exist even
// though only the value is passed on.
double read_fixed_value(const host_calls& calls, int* port, int* sub_index) {
    int word_length = 0, fraction_length = 0, overflow_mode = 0, rounding_mode = 0, sign_mode = 0;
    return calls.read_fixed(port, sub_index, &word_length, &fraction_length, &overflow_mode,
                            &rounding_mode, &sign_mode);
}

namespace {

// One class per shape, with the shape a compile-time constant: the tests on its queries are
// settled during compilation and cost nothing in the measured call.
template <int Index>
class floor_model final : public plugin_object {
public:
    static constexpr floor_shape s = floor_shapes[Index];

    floor_model() : plugin_object({s.inputs, s.input_kind, s.output_ports, s.complex_output}) {
        process_ = &traffic;
    }
    // What each output port gets per sample: 4 values over 2 ports give 2. The number of values
    // should be a multiple of the number of ports, as the division drops any remainder.
    int values_per_output() const override { return s.values / s.output_ports; }

private:
    // The calls in the order the models make them; the first input's value is passed on so
    // the writes carry something read.
    static int traffic(plugin_object& o) noexcept {
        const host_calls& c = o.calls;
        // The order of these blocks matters: the check compares the floor's calls with the model's
        // one position at a time, so the same calls in another order count as a difference.
        if constexpr ((s.queries & input_carriers) != 0) {
            query(c.input_carrier, 0);
            query(c.input_carrier, 1);
        }
        double v = 0.0;
        // Every port is read although only the first value is kept, because the call itself is
        // what the floor stands for.
        for (int port = 0; port < s.inputs; ++port) {
            const double x = s.input_kind == ternwick_sample_kind_real
                                 ? read_real_view(c, port)
                                 : read_complex_view(c, port).re;
            if (port == 0) v = x;
        }
        if constexpr ((s.queries & output_queries) != 0) {
            query(c.output_carrier, 0);
            query(c.output_time_step, 0);
            sample_index(c);
        }
        if constexpr ((s.queries & input_time_step) != 0) query(c.input_time_step, 0);
        // Any value will do here, as the check compares only the callback and the port of a
        // floor's calls.
        if constexpr ((s.queries & set_carrier) != 0) set_output_carrier(c, 0, 0.0);
        for (int k = 0; k < s.values; ++k) {
            if constexpr (s.complex_output)
                write_complex(c, k % s.output_ports, v, 0.0);
            else
                write_real(c, k % s.output_ports, v);
        }
        return 0;
    }
};

using factory = plugin_object* (*)() noexcept;

template <int... I>
constexpr auto make_floor_factories(std::integer_sequence<int, I...>) {
    return std::array<factory, sizeof...(I)>{
        +[]() noexcept -> plugin_object* { return new (std::nothrow) floor_model<I>(); }...};
}
constexpr auto floor_factories =
    make_floor_factories(std::make_integer_sequence<int, floor_shape_count>{});

// Indices run through the floors, then the limits, then the soft limits. The names below and
// get_element_handle both rely on this order and have to change together.
constexpr int object_count = floor_shape_count + limit_model_count + soft_limit_count;

// "floor_<shape>" then "limit_<model>", built once; they live until unload.
const std::array<std::string, object_count>& registered_names() {
    // Built by the first caller and never changed afterwards, so the character pointers model_name
    // hands out stay valid.
    static const std::array<std::string, object_count> names = [] {
        std::array<std::string, object_count> n;
        for (int i = 0; i < floor_shape_count; ++i)
            n[i] = std::string("floor_") + floor_shapes[i].name;
        for (int i = 0; i < limit_model_count; ++i)
            n[floor_shape_count + i] = std::string("limit_") + limit_models[i];
        for (int i = 0; i < soft_limit_count; ++i)
            n[floor_shape_count + limit_model_count + i] =
                std::string("limit_") + soft_limit_models[i];
        return n;
    }();
    return names;
}

// Handles must be made from a plugin_object pointer, as the factories do; one made from a derived
// pointer need not convert back to the right address.
plugin_object& object(void* h) { return *static_cast<plugin_object*>(h); }
// Tests for null before reading the port, so the kind hooks can answer a bad port with the real
// kind.
bool port_in(const int* port, int count) { return port && *port >= 0 && *port < count; }

extern "C" {
int h_num_inputs(void* h) { return object(h).ports().inputs; }
int h_num_outputs(void* h) { return object(h).ports().output_ports; }
bool h_port_flag(void*, int*) { return false; }
int h_input_port_kind(void* h, int* p) {
    return port_in(p, object(h).ports().inputs) ? object(h).ports().input_kind
                                                : ternwick_sample_kind_real;
}
int h_output_port_kind(void* h, int* p) {
    return port_in(p, object(h).ports().output_ports) && object(h).ports().complex_output
               ? ternwick_sample_kind_complex
               : ternwick_sample_kind_real;
}
double h_port_resistance(void*, int*) { return 0.0; }
// This and the next few are shared fillers: one function serves each hook of the same signature
// that has nothing to do here.
void h_void(void*) {}
int h_zero(void*) { return 0; }
int h_one(void*) { return 1; }
double h_double_zero(void*) { return 0.0; }
bool h_false(void*) { return false; }
// Every process function is noexcept: no guard, a plain jump.
int h_process(void* h) { return object(h).process(); }
// No exception may cross the C interface, so a failing reset is swallowed and still answers 0.
int h_reset(void* h) {
    try {
        object(h).reset();
    } catch (...) {
    }
    return 0;
}
void h_reserved_18(void*, const char*, void*, void*, void*, void*, void*, void*, void*, void*,
                   void*, void*, void*, void*, void*) {}
bool h_exchange_values(void*, double*, int, double) { return false; }
int h_output_samples_per_input(void* h) { return object(h).values_per_output(); }
void h_install(void* h, std::uint32_t id, ternwick_host_callback_fn f) {
    object(h).calls.install(id, f);
}
bool h_numeric_list(void*, const char*, double*, int*) { return true; }
bool h_text_list(void*, const char*, const char*, int*) { return true; }
bool h_set_text(void*, const char*, const char*) { return false; }
// A missing name and an exception thrown while setting are both reported as an unknown name, so
// the host cannot tell them apart.
int h_set_parameter(void* h, const char* name, double value) {
    if (!name) return ternwick_set_parameter_unknown_name;
    try {
        return object(h).set_parameter(name, value);
    } catch (...) {
        return ternwick_set_parameter_unknown_name;
    }
}
const char* h_text(void*, const char*) { return ""; }
int h_attribute(void*, const char*) { return 16; }
}

template <class F>
void* entry(F f) {
    // Converting a function pointer to an object pointer is left to the platform by the language;
    // systems that look symbols up at run time support it.
    return reinterpret_cast<void*>(f);
}

// The position is the hook id, so h_reserved_18 has to stay at index 18. The pointers carry no
// type: an entry added or moved in the middle would still compile, but the host would call the
// later hooks with the wrong signatures.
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
    entry(&h_reset),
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

TERNWICK_EXPORT const char* get_build_type(void) { return "Release"; }
TERNWICK_EXPORT const char* get_compiler_name(void) { return "msvc"; }
TERNWICK_EXPORT int get_version(void) { return TERNWICK_VERSION; }
TERNWICK_EXPORT int num_models_supported(void) { return object_count; }
// The host can list the models by counting up from 0; an index outside the range, negative ones
// included, gives null.
TERNWICK_EXPORT const char* model_name(int index) {
    if (index < 0 || index >= object_count) return nullptr;
    return registered_names()[static_cast<std::size_t>(index)].c_str();
}
// Finds the name by exact match and turns its overall index into one within its group. With 3
// floors and 5 limits, index 9 would be soft limit 9 - 3 - 5 = 1. The three unnamed arguments are
// ignored. An unknown name gives null, and so does an exception, for instance when building the
// names runs out of memory.
TERNWICK_EXPORT void* get_element_handle(const char* name, bool, int, int) {
    if (!name) return nullptr;
    try {
        const auto& names = registered_names();
        for (int i = 0; i < object_count; ++i)
            if (names[static_cast<std::size_t>(i)] == name)
                return i < floor_shape_count ? floor_factories[static_cast<std::size_t>(i)]()
                       : i < floor_shape_count + limit_model_count
                           ? make_limit(i - floor_shape_count)
                           : make_soft_limit(i - floor_shape_count - limit_model_count);
    } catch (...) {
    }
    return nullptr;
}
// Takes only handles from get_element_handle, each once; null does nothing. Objects are deleted
// through the base class, so its destructor has to be virtual.
TERNWICK_EXPORT void destroy_element(void* handle) { delete static_cast<plugin_object*>(handle); }
// The id is unsigned, so a single comparison covers the whole range. The caller must cast the
// result to the signature that belongs to the id.
TERNWICK_EXPORT void* get_model_hook_server(std::uint32_t id) {
    return id < ternwick_hook_count ? hooks[id] : nullptr;
}
