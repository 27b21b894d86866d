// The checks as data: a name, a one-line description and the function that runs it, grouped
// by concern. The validator runs them in table order, each in the child of its subject.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "drive.h"
#include "library_file.h"
#include "parameters.h"
#include "reference_host.h"
#include "report.h"
#include "report_order.h"

namespace ternwick::host::validation {

// What the library checks work on, in the child that checks the library as a whole.
struct library_subject {
    const library_file* file;
    std::unique_ptr<plugin_library> library;
    std::vector<std::string> names;  // the models the library lists
    std::vector<parameter> params;   // none: no check of the library is per parameter
};

// One setting of a model's parameters, with the run that the checks of that setting share.
struct setting_run {
    setting chosen;
    std::unique_ptr<model_instance> instance;
    stimulus input;
    run_record first;
};

// What the model checks work on, in the child that checks one model.
struct model_subject {
    const library_file* file;
    std::string model;
    std::vector<std::string> candidates;  // parameter names found in the library file
    std::unique_ptr<plugin_library> library;
    std::vector<parameter> params;
    // The object of this setting, created, set and run once on first use.
    setting_run& prepared(setting_run& s) const;
};

struct check_target {
    const parameter* param = nullptr;
    setting_run* setting = nullptr;
};

template <class Subject>
struct named_check {
    const char* concern;
    const char* name;
    const char* description;
    outcome (*run)(Subject&, const check_target&);
    // Once, once per bounded parameter ("range GAIN"), or once per setting of count_settings
    // ("output count (GAIN = 10)").
    check_scope scope = check_scope::once;
    bool required = false;  // when it does not pass, the checks after it are not run
};

// What a child running the table must report (report_order.h).
template <class Subject>
std::vector<listed_check> listing(const std::vector<named_check<Subject>>& table) {
    std::vector<listed_check> listed;
    for (const named_check<Subject>& c : table) listed.push_back({c.name, c.scope, c.required});
    return listed;
}

using library_check = named_check<library_subject>;
using model_check = named_check<model_subject>;

const std::vector<library_check>& library_checks();
const std::vector<model_check>& model_checks();

// Loads the library into slot; one that will not load, or whose path no longer names the file
// the validator read, fails with what is wrong with it.
outcome load_into(std::unique_ptr<plugin_library>& slot, const library_file& file);

// The checks of each concern, as the tables above take them in.
outcome check_load_library(library_subject& s, const check_target&);
outcome check_hook_table(library_subject& s, const check_target&);
outcome check_model_names(library_subject& s, const check_target&);
outcome check_unknown_model_names(library_subject& s, const check_target&);

outcome check_load_model(model_subject& s, const check_target&);
outcome check_create(model_subject& s, const check_target&);
outcome check_creation_in_any_case(model_subject& s, const check_target&);
outcome check_ports(model_subject& s, const check_target&);
outcome check_independence(model_subject& s, const check_target&);

outcome check_discover_parameters(model_subject& s, const check_target&);
outcome check_unknown_names(model_subject& s, const check_target&);
outcome check_range(model_subject& s, const check_target& t);
outcome check_nan(model_subject& s, const check_target&);

outcome check_output_count(model_subject& s, const check_target& t);
outcome check_reset_repeats(model_subject& s, const check_target& t);

outcome check_threads(model_subject& s, const check_target&);
outcome check_leaks(model_subject& s, const check_target&);

}  // namespace ternwick::host::validation
