// Hook dispatch: most hooks forward to one virtual operation of the object behind the handle;
// nine marshal C strings, arrays and texts. No hook lets an exception reach the host: each
// runs its operation under the guard of framework/exception_guard.h, the process hook through
// the guarded entry the object carries.
#include "hooks.h"

#include <string>
#include <type_traits>
#include <vector>

#include "framework/exception_guard.h"
#include "framework/system_model_base.h"

namespace corvane::tovask {
namespace {

// The handle must hold a system_model_base pointer: a cast from void* neither checks the type nor
// adjusts the address, so a null or a pointer to some other base class is undefined behaviour.
system_model_base& model(void* handle) { return *static_cast<system_model_base*>(handle); }

// Hooks 29 and 30 hand out text that stays valid until the next call of the same hook on the
// same thread.
const char* keep_text(std::string& slot, std::string text) {
    // The pointer has to come from the slot, since the parameter dies on return. Storing the new
    // text ends the life of the pointer handed out before.
    slot = std::move(text);
    return slot.c_str();
}
// Each hook has its own slot, so asking for a range leaves the last parameter text readable;
// thread_local keeps callers on different threads apart.
thread_local std::string parameter_text_slot;
thread_local std::string describe_range_slot;

// Replace element *index of the named list, or append when the index lies outside it.
template <class T>
void replace_or_append(std::vector<T>& list, int index, T value) {
    // In a list of three, index 1 replaces the second element, while 3, 9 and -1 all append a
    // fourth. No gap is filled, so a value may land at another index than the one asked for.
    if (index >= 0 && static_cast<std::size_t>(index) < list.size())
        list[static_cast<std::size_t>(index)] = std::move(value);
    else
        list.push_back(std::move(value));
}

extern "C" {

// The first argument of guarded is the answer the host gets when the operation throws. It is a
// neutral value of the hook's return type, and some hooks below choose one other than 0 or false.
int hook_num_inputs(void* h) {
    return guarded(0, [&] { return model(h).num_inputs(); });
}
int hook_num_outputs(void* h) {
    return guarded(0, [&] { return model(h).num_outputs(); });
}
// The port hooks pass the host's pointer on as it came, so the operation works on the host's own
// int.
bool hook_input_port_flag(void* h, int* p) {
    return guarded(false, [&] { return model(h).input_port_flag(p); });
}
bool hook_output_port_flag(void* h, int* p) {
    return guarded(false, [&] { return model(h).output_port_flag(p); });
}
int hook_input_port_kind(void* h, int* p) {
    return guarded(0, [&] { return model(h).input_port_kind(p); });
}
int hook_output_port_kind(void* h, int* p) {
    return guarded(0, [&] { return model(h).output_port_kind(p); });
}
double hook_input_port_resistance(void* h, int* p) {
    return guarded(0.0, [&] { return model(h).input_port_resistance(p); });
}
double hook_output_port_resistance(void* h, int* p) {
    return guarded(0.0, [&] { return model(h).output_port_resistance(p); });
}
void hook_reserved_8(void* h) {
    guarded_void([&] { model(h).reserved_hook_8(); });
}
int hook_reserved_9(void* h) {
    return guarded(0, [&] { return model(h).reserved_hook_9(); });
}
int hook_reserved_10(void* h) {
    return guarded(0, [&] { return model(h).reserved_hook_10(); });
}
int hook_reserved_11(void* h) {
    return guarded(0, [&] { return model(h).reserved_hook_11(); });
}
double hook_reserved_12(void* h) {
    return guarded(0.0, [&] { return model(h).reserved_hook_12(); });
}
int hook_propagate_time_step(void* h) {
    return guarded(0, [&] { return model(h).propagate_time_step(); });
}
int hook_propagate_carrier(void* h) {
    return guarded(0, [&] { return model(h).propagate_carrier(); });
}
bool hook_reserved_15(void* h) {
    return guarded(false, [&] { return model(h).reserved_hook_15(); });
}
bool hook_reserved_16(void* h) {
    return guarded(false, [&] { return model(h).reserved_hook_16(); });
}
// The hot hook: a plain jump to the object's entry, which holds the guard.
int hook_process(void* h) { return model(h).run_process(); }
void hook_reserved_18(void* h, const char* name, void* v0, void* v1, void* v2, void* v3, void* v4,
                      void* v5, void* v6, void* v7, void* v8, void* v9, void* v10, void* v11,
                      void* v12) {
    // A null name becomes an empty string, because building a std::string from null is undefined.
    // The array lives only for this call: the operation may keep the pointers in it but not the
    // array's address.
    guarded_void([&] {
        void* const values[13] = {v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12};
        model(h).reserved_hook_18(name ? std::string(name) : std::string(), values);
    });
}
int hook_reset(void* h) {
    return guarded(0, [&] { return model(h).reset(); });
}
int hook_reserved_20(void* h) {
    return guarded(0, [&] { return model(h).reserved_hook_20(); });
}

// The host's array is copied into a list and copied back only when the operation agrees.
// A negative count reads and writes nothing and answers false.
bool hook_exchange_values(void* h, double* values, int count, double x) {
    // A count of 0 goes on even with a null array: the list is then empty and the operation is
    // still asked.
    if (count < 0 || (count > 0 && !values)) return false;
    return guarded(false, [&] {
        // The operation works on this copy, so a refusal or an exception leaves the host's array
        // untouched.
        std::vector<double> list(values, values + count);
        const bool answer = model(h).exchange_values(list, x);
        // The operation may change the list's length, so both lengths bound the copy. With a count
        // of 4, a list of 2 updates the first two values and leaves the rest, and a list of 6
        // still writes only four.
        if (answer)
            for (int i = 0; i < count && i < static_cast<int>(list.size()); ++i)
                values[i] = list[i];
        return answer;
    });
}
int hook_reserved_22(void* h) {
    return guarded(1, [&] { return model(h).reserved_hook_22(); });
}
// An exception answers 1, one output value per input sample, instead of 0.
int hook_output_samples_per_input(void* h) {
    return guarded(1, [&] { return model(h).output_samples_per_input(); });
}
void hook_install_host_callback(void* h, std::uint32_t id, ternwick_host_callback_fn callback) {
    model(h).callbacks().install(id, callback);
}

// The answer is true in all cases, also for an unknown name, a null pointer or an exception, so it
// does not tell whether a value was stored. The index is only read: the position of an appended
// value is not reported back.
bool hook_numeric_list_parameter(void* h, const char* name, double* value, int* index) {
    return guarded(true, [&] {
        std::vector<double>* list = model(h).numeric_list_parameter(name ? name : "");
        if (list && value && index) replace_or_append(*list, *index, *value);
        return true;
    });
}
// The text is copied into the list, so the host may reuse its buffer afterwards. A null text
// stores nothing, whereas an empty one is stored as an element.
bool hook_text_list_parameter(void* h, const char* name, const char* text, int* index) {
    return guarded(true, [&] {
        std::vector<std::string>* list = model(h).text_list_parameter(name ? name : "");
        if (list && text && index) replace_or_append(*list, *index, std::string(text));
        return true;
    });
}
// Here a null text counts as an empty one and is still passed to the model, unlike in the list
// hook above.
bool hook_set_text_parameter(void* h, const char* name, const char* text) {
    return guarded(false,
                   [&] { return model(h).set_text_parameter(name ? name : "", text ? text : ""); });
}
// Lists come second: only a name that set_parameter does not know is looked up among them, so a
// value refused for another reason is never appended. Setting a list's name to 1, 2 and 3 in turn
// appends those three values. The answer remains "unknown name" even when a list took the value.
int hook_set_parameter(void* h, const char* name, double value) {
    return guarded(static_cast<int>(ternwick_set_parameter_unknown_name), [&] {
        const std::string key = name ? name : "";
        const int result = model(h).set_parameter(key, value);
        // A name that is no numeric parameter may name a list of doubles, which takes the
        // value; no model here holds one, but a model's list works through this hook.
        if (result == ternwick_set_parameter_unknown_name)
            if (std::vector<double>* list = model(h).numeric_list_parameter(key))
                list->push_back(value);
        return result;
    });
}
// parameter_text runs before the slot is touched, so if it throws, the earlier text stays valid
// and the host gets an empty literal, not null.
const char* hook_parameter_text(void* h, const char* name) {
    return guarded("", [&] {
        return keep_text(parameter_text_slot, model(h).parameter_text(name ? name : ""));
    });
}
const char* hook_describe_range(void* h, const char* name) {
    return guarded("", [&] {
        return keep_text(describe_range_slot, model(h).describe_range(name ? name : ""));
    });
}
int hook_parameter_attribute(void* h, const char* name) {
    return guarded(16, [&] { return model(h).parameter_attribute(name ? name : ""); });
}
int hook_reserved_32(void* h) {
    return guarded(0, [&] { return model(h).reserved_hook_32(); });
}

}  // extern "C"

// Every hook in id order; each function is checked against its typedef in the ABI header.
#define TERNWICK_HOOKS(X)       \
    X(num_inputs)               \
    X(num_outputs)              \
    X(input_port_flag)          \
    X(output_port_flag)         \
    X(input_port_kind)          \
    X(output_port_kind)         \
    X(input_port_resistance)    \
    X(output_port_resistance)   \
    X(reserved_8)               \
    X(reserved_9)               \
    X(reserved_10)              \
    X(reserved_11)              \
    X(reserved_12)              \
    X(propagate_time_step)      \
    X(propagate_carrier)        \
    X(reserved_15)              \
    X(reserved_16)              \
    X(process)                  \
    X(reserved_18)              \
    X(reset)                    \
    X(reserved_20)              \
    X(exchange_values)          \
    X(reserved_22)              \
    X(output_samples_per_input) \
    X(install_host_callback)    \
    X(numeric_list_parameter)   \
    X(text_list_parameter)      \
    X(set_text_parameter)       \
    X(set_parameter)            \
    X(parameter_text)           \
    X(describe_range)           \
    X(parameter_attribute)      \
    X(reserved_32)

// The table below turns each function into a void*, which loses its type, so a signature that
// differs from the ABI header has to be caught here.
#define TERNWICK_CHECK_HOOK_TYPE(name)                                                    \
    static_assert(std::is_same<decltype(&hook_##name), ternwick_hook_##name##_fn>::value, \
                  "hook_" #name " must have the type ternwick_hook_" #name "_fn");
TERNWICK_HOOKS(TERNWICK_CHECK_HOOK_TYPE)
#undef TERNWICK_CHECK_HOOK_TYPE

#define TERNWICK_HOOK_ID(name) ternwick_hook_##name,
constexpr std::uint32_t hook_ids[] = {TERNWICK_HOOKS(TERNWICK_HOOK_ID)};
#undef TERNWICK_HOOK_ID

// The table is filled by position, so each id must equal its place in the list. The loop catches
// swapped, repeated or skipped entries; dropping the last one would leave the other ids matching,
// and only the size comparison finds that.
constexpr bool listed_in_id_order() {
    for (std::uint32_t i = 0; i < std::size(hook_ids); ++i)
        if (hook_ids[i] != i) return false;
    return std::size(hook_ids) == ternwick_hook_count;
}
static_assert(listed_in_id_order(), "TERNWICK_HOOKS lists every hook once, in id order");

// The host has to cast the pointer back to the hook's own function type before calling it.
#define TERNWICK_HOOK_ENTRY(name) reinterpret_cast<void*>(&hook_##name),
void* const hook_table[ternwick_hook_count] = {TERNWICK_HOOKS(TERNWICK_HOOK_ENTRY)};
#undef TERNWICK_HOOK_ENTRY
#undef TERNWICK_HOOKS

}  // namespace

// The id is unsigned, so one comparison covers both ends: 0 to 32 give a hook, while 33, or a -1
// converted to a huge number, gives null.
void* hook_entry(std::uint32_t id) { return id < ternwick_hook_count ? hook_table[id] : nullptr; }

}  // namespace corvane::tovask
