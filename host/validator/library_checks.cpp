// The library as a whole: its exports, its hook table and its list of models.
#include <algorithm>
#include <cstdint>

#include "checks.h"

namespace ternwick::host::validation {

outcome load_into(std::unique_ptr<plugin_library>& slot, const library_file& file) {
    try {
        check_same_file(file);
        slot = std::make_unique<plugin_library>(file.path);
    } catch (const host_error& e) {
        return failed(e.what());  // names the file and what is wrong with it
    }
    return passed();
}

outcome check_load_library(library_subject& s, const check_target&) {
    return load_into(s.library, *s.file);
}

outcome check_hook_table(library_subject& s, const check_target&) {
    const plugin_library& lib = *s.library;
    // Each id below the count must give a non-null hook, and hook_server must answer with the very
    // pointer that hook holds.
    for (std::uint32_t id = 0; id < ternwick_hook_count; ++id)
        if (!lib.hook(id) || lib.hook_server(id) != lib.hook(id))
            return failed("hook " + std::to_string(id) + " missing or not stable");
    // Tries the first id past the table and the largest 32-bit one; both have to give null.
    if (lib.hook_server(ternwick_hook_count) || lib.hook_server(0xffffffffu))
        return failed("a hook beyond the table");
    return passed();
}

outcome check_model_names(library_subject& s, const check_target&) {
    const int count = s.library->model_count();  // 0 to most_models, or it would not load
    // A library without models would pass every check it has.
    if (count == 0) return failed("the library lists no models");
    for (int i = 0; i < count; ++i) {
        const char* name = s.library->model_name(i);
        if (!name) return failed("no name at index " + std::to_string(i));
        if (lower_case(name) != name)
            return failed(std::string("'") + name + "' is not lower case");
        if (!s.names.empty() && !(s.names.back() < name))
            return failed(std::string("'") + name + "' out of byte order");
        s.names.emplace_back(name);
    }
    return passed();
}

outcome check_unknown_model_names(library_subject& s, const check_target&) {
    const plugin_library& lib = *s.library;
    std::vector<std::string> tries{"", " ", "no such model"};
    if (!s.names.empty()) tries.push_back(s.names.front() + " ");
    for (const std::string& t : tries) {
        // Names match in any case, so a try that equals a listed name once lowered is legitimate
        // and is passed over.
        if (std::find(s.names.begin(), s.names.end(), lower_case(t)) != s.names.end()) continue;
        void* h = lib.create(t.c_str());
        if (h) {
            lib.destroy(h);
            return failed("'" + t + "' gives an object");
        }
    }
    // Destroying null has no answer to compare; the check passes if the call returns.
    lib.destroy(nullptr);
    return passed();
}

}  // namespace ternwick::host::validation
