#include "checks.h"

namespace ternwick::host::validation {

// Rows that stop after the function take the type's defaults for the remaining fields.
const std::vector<library_check>& library_checks() {
    // clang-format off
    static const std::vector<library_check> table = {
        {"exports", "load", "the library loads and has every export and hook", check_load_library, check_scope::once, true},
        {"exports", "hook table", "hooks 0 to 32 are served and stable, none beyond", check_hook_table},
        {"model list", "model names", "at least one model, names lower case and in byte order", check_model_names},
        {"model list", "unknown model names", "names the library does not list give no object", check_unknown_model_names},
    };
    // clang-format on
    return table;
}

const std::vector<model_check>& model_checks() {
    // clang-format off
    static const std::vector<model_check> table = {
        {"creation", "load", "the library loads in a process of the model's own", check_load_model, check_scope::once, true},
        {"creation", "create", "the model's name gives an object", check_create, check_scope::once, true},
        // First, while this process has not used the model's bounds table yet.
        {"resources", "threads", "objects on 8 threads at once agree with the same work on one", check_threads},
        {"parameters", "parameters", "the library's answers single out the model's parameters", check_discover_parameters},
        {"creation", "create in any case", "the name in any case gives the same model; two creations two objects", check_creation_in_any_case},
        {"creation", "ports", "port counts below 1024, port kinds 0 to 2", check_ports},
        {"creation", "independent objects", "an object's run is unaffected by a sibling driven in lockstep", check_independence},
        {"parameters", "unknown parameter names", "near misses of the names answer 1, have no range and change nothing", check_unknown_names},
        {"parameters", "range", "the answers at and beside each limit follow the range text", check_range, check_scope::each_bounded_parameter},
        {"parameters", "NaN out of range", "a bounded parameter set to NaN answers 2", check_nan},
        {"runs", "output count", "each process call writes the announced count on every output and nowhere else", check_output_count, check_scope::each_setting},
        {"runs", "reset repeats", "a second run after reset writes what the first wrote", check_reset_repeats, check_scope::each_setting},
        {"resources", "no leaks", "3000 objects created, set, run and destroyed leave no memory, mapping or descriptor behind", check_leaks},
    };
    // clang-format on
    return table;
}

// Fills the caller's s, not the subject. A second call with the same s returns at once, without
// creating or driving anything again.
setting_run& model_subject::prepared(setting_run& s) const {
    if (s.instance) return s;
    s.instance = std::make_unique<model_instance>(*library, model);
    // An empty name leaves the model as created. The value must be set before the drive below, or
    // first would not reflect it.
    if (!s.chosen.name.empty()) s.instance->set_parameter(s.chosen.name, s.chosen.value);
    // The input is shaped by the instance's own input kinds, so the instance must exist by now.
    // The constant 404 is the same for every setting.
    s.input = make_stimulus(input_kinds(*s.instance), 404);
    // The instance handed back has therefore already been driven once.
    s.first = drive(*s.instance, s.input);
    return s;
}

}  // namespace ternwick::host::validation
