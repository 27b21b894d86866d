#include "validator.h"

#include <algorithm>

#include "checks.h"
#include "library_file.h"
#include "sandbox.h"

namespace ternwick::host {

namespace validation {
namespace {

// The target must carry the pointer that fits the scope: param for a bounded parameter, setting
// for a setting. Other scopes don't touch it, so an empty target will do for them.
std::string shown_name(const char* name, check_scope scope, const check_target& t) {
    switch (scope) {
        case check_scope::each_bounded_parameter:
            return std::string(name) + " " + t.param->name;
        case check_scope::each_setting:
            return std::string(name) + " (" + t.setting->chosen.label + ")";
        default:
            return name;
    }
}

// Runs the table in order. Consecutive checks of each setting share one run per setting and
// go setting by setting: every check of the first setting, then of the next.
template <class Subject>
void run_table(reporter& rep, Subject& subject, const std::vector<named_check<Subject>>& table,
               const std::function<std::vector<setting>()>& settings) {
    // Each branch advances i itself, because a group of setting checks takes up several rows at
    // once.
    for (std::size_t i = 0; i < table.size();) {
        const named_check<Subject>& c = table[i];
        const auto one = [&](const named_check<Subject>& check, const check_target& t) {
            return rep.check(shown_name(check.name, check.scope, t),
                             [&] { return check.run(subject, t); });
        };
        if (c.scope == check_scope::once) {
            // A required check that does not succeed ends the table. The child still goes on to
            // send its end mark, so the parent doesn't also record a missing report.
            if (!one(c, {}) && c.required) return;
            ++i;
        } else if (c.scope == check_scope::each_bounded_parameter) {
            // The parameters are read when this row is reached, not when the table starts;
            // check_model begins with none, so an earlier row has to fill them.
            for (const parameter& p : subject.params)
                if (!p.range.empty()) one(c, {&p, nullptr});
            ++i;
        } else {
            // Finds the end of the adjacent setting rows. If rows 4 to 6 are such rows and there
            // are settings A and B, the order is A4, A5, A6, B4, B5, B6, and the walk resumes at
            // row 7.
            std::size_t group_end = i;
            while (group_end < table.size() && table[group_end].scope == check_scope::each_setting)
                ++group_end;
            // The settings are asked for only here, after earlier rows had their chance to fill
            // the parameters. check_library passes an empty function, so its table must hold no
            // setting row: the call would throw std::bad_function_call.
            for (const setting& s : settings()) {
                // Starts without an instance and is shared by the group's checks through the
                // target; it is destroyed before the next setting begins.
                setting_run run{s, nullptr, {}, {}};
                for (std::size_t k = i; k < group_end; ++k) one(table[k], {nullptr, &run});
            }
            i = group_end;
        }
    }
}

void check_library(reporter& rep, const library_file& file,
                   const std::vector<std::string>& wanted) {
    library_subject subject{&file, nullptr, {}, {}};
    run_table<library_subject>(rep, subject, library_checks(), {});
    if (!subject.library) return;
    for (const std::string& name : wanted.empty() ? subject.names : wanted) rep.model(name);
}

void check_model(reporter& rep, const library_file& file, const std::string& model,
                 const std::vector<std::string>& candidates) {
    model_subject subject{&file, model, candidates, nullptr, {}};
    run_table<model_subject>(rep, subject, model_checks(),
                             [&] { return count_settings(subject.params); });
}

struct tally {
    validation_summary& summary;
    const std::function<void(const std::string&)>& print;
    bool verbose;
    void fail(const std::string& model, const std::string& check, const std::string& detail) {
        ++summary.failed;
        print(model + ": " + check + (detail.empty() ? "" : ": ") + detail);
    }
};

void add(std::string& text, const std::string& more) { text += (text.empty() ? "" : "; ") + more; }

// Runs body in a child process and tallies what it reports under the label, each outcome
// taken only in the order the listed checks allow; answers the models it named.
std::vector<std::string> run_child(const std::string& label,
                                   const std::function<void(reporter&)>& body,
                                   std::vector<listed_check> listed, int timeout, tally& t) {
    report_order order(std::move(listed));
    std::vector<std::string> models;
    std::string running, fault;
    bool reported_all = false;
    const sandbox_end end = run_sandboxed(
        [&](const report_channel& channel) {
            reporter rep(channel);
            body(rep);
            rep.end();
        },
        timeout,
        [&](const std::string& text) {
            if (!fault.empty()) return;  // after a report out of order, nothing counts
            const report_line line = parse_report_line(text);
            if (reported_all) {
                fault = "reports after its end";
                return;
            }
            switch (line.tag) {
                case 'B':
                    running = line.name;
                    break;
                case 'P':
                case 'F':
                    fault = order.take(line.name, line.tag == 'P');
                    if (!fault.empty()) {
                        fault = "report out of order: " + fault;
                        return;
                    }
                    if (line.tag == 'F') {
                        t.fail(label, line.name, line.detail);
                    } else {
                        ++t.summary.passed;
                        if (t.verbose) t.print("passed " + label + ": " + line.name);
                    }
                    running.clear();
                    break;
                case 'M':
                    models.push_back(line.name);
                    break;
                case 'E':
                    reported_all = true;
                    if (const std::string m = order.missing(); !m.empty())
                        fault = "ended its report without " + m;
                    break;
                default:
                    fault = "a report line it cannot read";
            }
        });
    std::string why = describe_end(end, timeout);
    // An exit with 0 before the end of the report (the library called exit, or closed the
    // report's pipe) would otherwise pass whatever was left unchecked.
    if (why.empty() && !reported_all) why = "ended without its report";
    if (!fault.empty()) add(why, fault);
    if (end.foreign_lines > 0)
        add(why, std::to_string(end.foreign_lines) + (end.foreign_lines == 1 ? " line" : " lines") +
                     " on its report channel not from the validator");
    if (!why.empty()) t.fail(label, running.empty() ? "run" : running, why);
    return models;
}

template <class Subject>
void list_table(std::FILE* out, const char* subject,
                const std::vector<named_check<Subject>>& table) {
    // Concerns keep the order of their first appearance, and rows of one concern are printed
    // together even when they are apart in the table.
    std::vector<std::string> concerns;
    for (const auto& c : table)
        if (std::find(concerns.begin(), concerns.end(), c.concern) == concerns.end())
            concerns.emplace_back(c.concern);
    for (const std::string& concern : concerns) {
        std::fprintf(out, "%s %s\n", subject, concern.c_str());
        for (const auto& c : table) {
            if (concern != c.concern) continue;
            std::string name = c.name;
            if (c.scope == check_scope::each_bounded_parameter) name += " NAME";
            if (c.scope == check_scope::each_setting) name += " (SETTING)";
            std::fprintf(out, "  %-28s %s\n", name.c_str(), c.description);
        }
    }
}

}  // namespace
}  // namespace validation

validation_summary validate_library(const validation_options& options,
                                    const std::function<void(const std::string&)>& print) {
    using namespace validation;
    validation_summary summary;
    tally t{summary, print, options.verbose};
    library_file file;
    try {
        file = read_library_file(options.library_path);
    } catch (const host_error& e) {
        t.fail("library", "load", e.what());
        return summary;
    }
    const std::vector<std::string> candidates = candidate_parameter_names_in(file.bytes);
    const std::vector<std::string> models = run_child(
        "library", [&](reporter& rep) { check_library(rep, file, options.models); },
        listing(library_checks()), options.timeout_seconds, t);
    for (const std::string& model : models)
        run_child(
            model, [&](reporter& rep) { check_model(rep, file, model, candidates); },
            listing(model_checks()), options.timeout_seconds, t);
    return summary;
}

void list_checks(std::FILE* out) {
    validation::list_table(out, "library:", validation::library_checks());
    validation::list_table(out, "model:", validation::model_checks());
}

}  // namespace ternwick::host
