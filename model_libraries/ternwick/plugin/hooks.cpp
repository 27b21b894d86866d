// Hook dispatch: most hooks forward to one virtual operation of the object behind the handle;
// nine marshal C strings, arrays and texts. No hook lets an exception reach the host: one
// that escapes an operation (only memory exhaustion can) gives the hook's neutral answer.
#include "hooks.h"

#include <string>
#include <vector>

#include "framework/system_model_base.h"

namespace corvane::tovask {
namespace {

system_model_base& model(void* handle) { return *static_cast<system_model_base*>(handle); }

template <class R, class F>
R guarded(R fallback, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

template <class F>
void guarded_void(F&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

// Hooks 29 and 30 hand out text that stays valid until the next call of the same hook on the
// same thread.
const char* keep_text(std::string& slot, std::string text) {
    slot = std::move(text);
    return slot.c_str();
}
thread_local std::string parameter_text_slot;
thread_local std::string describe_range_slot;

// Replace element *index of the named list, or append when the index lies outside it.
template <class T>
void replace_or_append(std::vector<T>& list, int index, T value) {
    if (index >= 0 && static_cast<std::size_t>(index) < list.size())
        list[static_cast<std::size_t>(index)] = std::move(value);
    else
        list.push_back(std::move(value));
}

extern "C" {

int h0_num_inputs(void* h) {
    return guarded(0, [&] { return model(h).num_inputs(); });
}
int h1_num_outputs(void* h) {
    return guarded(0, [&] { return model(h).num_outputs(); });
}
bool h2_input_port_flag(void* h, int* p) {
    return guarded(false, [&] { return model(h).input_port_flag(p); });
}
bool h3_output_port_flag(void* h, int* p) {
    return guarded(false, [&] { return model(h).output_port_flag(p); });
}
int h4_input_port_kind(void* h, int* p) {
    return guarded(0, [&] { return model(h).input_port_kind(p); });
}
int h5_output_port_kind(void* h, int* p) {
    return guarded(0, [&] { return model(h).output_port_kind(p); });
}
double h6_input_port_resistance(void* h, int* p) {
    return guarded(0.0, [&] { return model(h).input_port_resistance(p); });
}
double h7_output_port_resistance(void* h, int* p) {
    return guarded(0.0, [&] { return model(h).output_port_resistance(p); });
}
void h8_reserved(void* h) {
    guarded_void([&] { model(h).reserved_hook_8(); });
}
int h9_reserved(void* h) {
    return guarded(0, [&] { return model(h).reserved_hook_9(); });
}
int h10_reserved(void* h) {
    return guarded(0, [&] { return model(h).reserved_hook_10(); });
}
int h11_reserved(void* h) {
    return guarded(0, [&] { return model(h).reserved_hook_11(); });
}
double h12_reserved(void* h) {
    return guarded(0.0, [&] { return model(h).reserved_hook_12(); });
}
int h13_propagate_time_step(void* h) {
    return guarded(0, [&] { return model(h).propagate_time_step(); });
}
int h14_propagate_carrier(void* h) {
    return guarded(0, [&] { return model(h).propagate_carrier(); });
}
bool h15_reserved(void* h) {
    return guarded(false, [&] { return model(h).reserved_hook_15(); });
}
bool h16_reserved(void* h) {
    return guarded(false, [&] { return model(h).reserved_hook_16(); });
}
int h17_process(void* h) {
    return guarded(0, [&] { return model(h).process(); });
}
void h18_reserved(void* h, const char* name, void* v0, void* v1, void* v2, void* v3, void* v4,
                  void* v5, void* v6, void* v7, void* v8, void* v9, void* v10, void* v11,
                  void* v12) {
    guarded_void([&] {
        void* const values[13] = {v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12};
        model(h).reserved_hook_18(name ? std::string(name) : std::string(), values);
    });
}
int h19_reset(void* h) {
    return guarded(0, [&] { return model(h).reset(); });
}
int h20_reserved(void* h) {
    return guarded(0, [&] { return model(h).reserved_hook_20(); });
}

// The host's array is copied into a list and copied back only when the operation agrees.
// A negative count reads and writes nothing and answers false.
bool h21_exchange_values(void* h, double* values, int count, double x) {
    if (count < 0 || (count > 0 && !values)) return false;
    return guarded(false, [&] {
        std::vector<double> list(values, values + count);
        const bool answer = model(h).exchange_values(list, x);
        if (answer)
            for (int i = 0; i < count && i < static_cast<int>(list.size()); ++i)
                values[i] = list[i];
        return answer;
    });
}
int h22_reserved(void* h) {
    return guarded(1, [&] { return model(h).reserved_hook_22(); });
}
int h23_output_samples_per_input(void* h) {
    return guarded(1, [&] { return model(h).output_samples_per_input(); });
}
void h24_install_host_callback(void* h, std::uint32_t id, ternwick_host_callback_fn callback) {
    model(h).callbacks().install(id, callback);
}

bool h25_numeric_list_parameter(void* h, const char* name, double* value, int* index) {
    return guarded(true, [&] {
        std::vector<double>* list = model(h).numeric_list_parameter(name ? name : "");
        if (list && value && index) replace_or_append(*list, *index, *value);
        return true;
    });
}
bool h26_text_list_parameter(void* h, const char* name, const char* text, int* index) {
    return guarded(true, [&] {
        std::vector<std::string>* list = model(h).text_list_parameter(name ? name : "");
        if (list && text && index) replace_or_append(*list, *index, std::string(text));
        return true;
    });
}
bool h27_set_text_parameter(void* h, const char* name, const char* text) {
    return guarded(false,
                   [&] { return model(h).set_text_parameter(name ? name : "", text ? text : ""); });
}
int h28_set_parameter(void* h, const char* name, double value) {
    return guarded(static_cast<int>(ternwick_set_parameter_unknown_name), [&] {
        const std::string key = name ? name : "";
        const int result = model(h).set_parameter(key, value);
        if (result == ternwick_set_parameter_unknown_name)
            if (std::vector<double>* list = model(h).numeric_list_parameter(key))
                list->push_back(value);
        return result;
    });
}
const char* h29_parameter_text(void* h, const char* name) {
    return guarded("", [&] {
        return keep_text(parameter_text_slot, model(h).parameter_text(name ? name : ""));
    });
}
const char* h30_describe_range(void* h, const char* name) {
    return guarded("", [&] {
        return keep_text(describe_range_slot, model(h).describe_range(name ? name : ""));
    });
}
int h31_parameter_attribute(void* h, const char* name) {
    return guarded(16, [&] { return model(h).parameter_attribute(name ? name : ""); });
}
int h32_reserved(void* h) {
    return guarded(0, [&] { return model(h).reserved_hook_32(); });
}

}  // extern "C"

void* const hook_table[ternwick_hook_count] = {
    reinterpret_cast<void*>(&h0_num_inputs),
    reinterpret_cast<void*>(&h1_num_outputs),
    reinterpret_cast<void*>(&h2_input_port_flag),
    reinterpret_cast<void*>(&h3_output_port_flag),
    reinterpret_cast<void*>(&h4_input_port_kind),
    reinterpret_cast<void*>(&h5_output_port_kind),
    reinterpret_cast<void*>(&h6_input_port_resistance),
    reinterpret_cast<void*>(&h7_output_port_resistance),
    reinterpret_cast<void*>(&h8_reserved),
    reinterpret_cast<void*>(&h9_reserved),
    reinterpret_cast<void*>(&h10_reserved),
    reinterpret_cast<void*>(&h11_reserved),
    reinterpret_cast<void*>(&h12_reserved),
    reinterpret_cast<void*>(&h13_propagate_time_step),
    reinterpret_cast<void*>(&h14_propagate_carrier),
    reinterpret_cast<void*>(&h15_reserved),
    reinterpret_cast<void*>(&h16_reserved),
    reinterpret_cast<void*>(&h17_process),
    reinterpret_cast<void*>(&h18_reserved),
    reinterpret_cast<void*>(&h19_reset),
    reinterpret_cast<void*>(&h20_reserved),
    reinterpret_cast<void*>(&h21_exchange_values),
    reinterpret_cast<void*>(&h22_reserved),
    reinterpret_cast<void*>(&h23_output_samples_per_input),
    reinterpret_cast<void*>(&h24_install_host_callback),
    reinterpret_cast<void*>(&h25_numeric_list_parameter),
    reinterpret_cast<void*>(&h26_text_list_parameter),
    reinterpret_cast<void*>(&h27_set_text_parameter),
    reinterpret_cast<void*>(&h28_set_parameter),
    reinterpret_cast<void*>(&h29_parameter_text),
    reinterpret_cast<void*>(&h30_describe_range),
    reinterpret_cast<void*>(&h31_parameter_attribute),
    reinterpret_cast<void*>(&h32_reserved),
};

}  // namespace

void* hook_entry(std::uint32_t id) { return id < ternwick_hook_count ? hook_table[id] : nullptr; }

}  // namespace corvane::tovask
