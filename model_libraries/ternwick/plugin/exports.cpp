// The eight exported entry points; everything else in the library is hidden.
#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>

#include "framework/system_model_base.h"
#include "plugin/hooks.h"
#include "plugin/model_registry.h"

using namespace corvane::tovask;

// Defined with C linkage against the declarations of the ABI header: a definition whose type
// differs from its declaration does not compile.
extern "C" {

TERNWICK_EXPORT const char* get_build_type(void) { return "Release"; }

TERNWICK_EXPORT const char* get_compiler_name(void) { return "msvc"; }

TERNWICK_EXPORT int get_version(void) { return TERNWICK_VERSION; }

TERNWICK_EXPORT int num_models_supported(void) {
    return static_cast<int>(models().size() + sized_models().size());
}

// Position index across both registries, the first first; null outside them.
TERNWICK_EXPORT const char* model_name(int index) {
    if (index < 0) return nullptr;
    std::size_t steps = static_cast<std::size_t>(index);
    if (steps < models().size()) {
        auto it = models().begin();
        std::advance(it, steps);
        return it->first.c_str();
    }
    steps -= models().size();
    if (steps < sized_models().size()) {
        auto it = sized_models().begin();
        std::advance(it, steps);
        return it->first.c_str();
    }
    return nullptr;
}

// Null for an unknown name, a null name, or an object that cannot be made.
TERNWICK_EXPORT void* get_element_handle(const char* name, bool use_sized, int first, int second) {
    if (!name) return nullptr;
    try {
        const std::string key = lower_case(name);
        const auto plain = models().find(key);
        if (plain != models().end()) return plain->second();
        if (!use_sized) return nullptr;
        const auto sized = sized_models().find(key);
        if (sized != sized_models().end()) return sized->second(first, second);
    } catch (...) {
    }
    return nullptr;
}

TERNWICK_EXPORT void destroy_element(void* handle) {
    delete static_cast<system_model_base*>(handle);
}

TERNWICK_EXPORT void* get_model_hook_server(std::uint32_t id) { return hook_entry(id); }

}  // extern "C"

static_assert(std::is_same<decltype(&get_build_type), ternwick_get_build_type_fn>::value);
static_assert(std::is_same<decltype(&get_compiler_name), ternwick_get_compiler_name_fn>::value);
static_assert(std::is_same<decltype(&get_version), ternwick_get_version_fn>::value);
static_assert(
    std::is_same<decltype(&num_models_supported), ternwick_num_models_supported_fn>::value);
static_assert(std::is_same<decltype(&model_name), ternwick_model_name_fn>::value);
static_assert(std::is_same<decltype(&get_element_handle), ternwick_get_element_handle_fn>::value);
static_assert(std::is_same<decltype(&destroy_element), ternwick_destroy_element_fn>::value);
static_assert(
    std::is_same<decltype(&get_model_hook_server), ternwick_get_model_hook_server_fn>::value);
