// Conformance checks that any model library of this interface can be put through. The library
// as a whole is checked in a child process, then each model in a child process of its own, so
// a model that crashes, hangs or forks shows up as a failed check instead of taking the
// validator down. The checks themselves are a table (checks.h), printed by list_checks.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace ternwick::host {

struct validation_options {
    std::string library_path;
    std::vector<std::string> models;  // empty: every model the library lists
    int timeout_seconds = 300;        // per model; a child still running then counts as hung
    bool verbose = false;             // also print a line per passed check
};

struct validation_summary {
    int passed = 0;
    int failed = 0;
};

// Runs every check, handing print one line per failed check ("model: check: detail"), and
// answers the counts. Names are given as the library wrote them, so print makes them fit for
// its output. Each child must report every check of its table, in order, on its own channel:
// a child that ends before it has, reports out of order, or whose channel carries lines it did
// not write (the library's) fails the check it was in (or "run").
validation_summary validate_library(const validation_options& options,
                                    const std::function<void(const std::string&)>& print);

// Prints every check by concern: its name and what it shows, one line each.
void list_checks(std::FILE* out);

class plugin_library;

// Runs work(0) .. work(threads - 1) on as many threads, released together.
void run_together(int threads, const std::function<void(int)>& work);

// Objects of the models (object i of models[i % count]) driven on many threads at once, each
// first asking its range texts, setting one bounded parameter and running over random inputs;
// then the same work on this thread. Answers the first difference, or empty text.
std::string concurrent_difference(const plugin_library& lib, const std::vector<std::string>& models,
                                  const std::vector<std::string>& candidates, int threads,
                                  int objects_per_thread);

// The range text "[lo,hi)" taken apart: a bracket, a number, a comma, a number, a bracket.
struct parsed_range {
    bool ok = false;
    char lower_bracket = 0, upper_bracket = 0;
    double lower = 0.0, upper = 0.0;
    bool accepts(double v) const;
};
parsed_range parse_range(const std::string& text);

// Candidate parameter names found in the bytes of the library file: every upper-case run of
// letters, digits and underscores that ends a NUL-terminated string, and its upper-case
// suffixes (the linker may share the tail of one string with another). The library's own
// answers then decide which are parameters.
std::vector<std::string> candidate_parameter_names_in(const std::string& library_bytes);
// The same for the library file at a path, read as read_library_file reads it (library_file.h).
std::vector<std::string> candidate_parameter_names(const std::string& library_path);

}  // namespace ternwick::host
