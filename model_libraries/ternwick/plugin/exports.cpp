// The eight exported entry points; everything else in the library is hidden.
#include <cstdint>
#include <new>

#include "framework/system_model_base.h"
#include "plugin/hooks.h"
#include "plugin/model_registry.h"

using namespace corvane::tovask;

#define TERNWICK_API extern "C" __attribute__((visibility("default")))

TERNWICK_API const char* get_build_type(void) { return "Release"; }

TERNWICK_API const char* get_compiler_name(void) { return "msvc"; }

TERNWICK_API int get_version(void) { return 0x40000; }

TERNWICK_API int num_models_supported(void) {
    return static_cast<int>(models().size() + sized_models().size());
}

// Position index across both registries, the first first; null outside them.
TERNWICK_API const char* model_name(int index) {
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
TERNWICK_API void* get_element_handle(const char* name, bool use_sized, int first, int second) {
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

TERNWICK_API void destroy_element(void* handle) { delete static_cast<system_model_base*>(handle); }

TERNWICK_API void* get_model_hook_server(std::uint32_t id) { return hook_entry(id); }
