// A model's parameters as the library answers for them: names found in the library file,
// range texts taken apart, and the settings and name variants the checks try.
#pragma once

#include <string>
#include <vector>

#include "reference_host.h"
#include "validator.h"

namespace ternwick::host::validation {

struct parameter {
    std::string name;
    std::string range;  // empty: no bounds
    parsed_range parsed;
};

std::vector<parameter> discover_parameters(const plugin_library& lib, const std::string& model,
                                           const std::vector<std::string>& candidates);

// A value inside the range that keeps sizes and counts small: the first plain number the range
// accepts, else a limit nudged inside.
bool modest_inside(const parsed_range& r, double& value);

struct setting {
    std::string label;
    std::string name;  // empty: construction values
    double value = 0.0;
};

// Construction values, then each bounded parameter at its finite limits and at a modest value
// inside, each value once.
std::vector<setting> count_settings(const std::vector<parameter>& params);
// Construction values, then each bounded parameter at a modest value inside.
std::vector<setting> modest_settings(const std::vector<parameter>& params);

std::string upper_case(std::string s);
std::string lower_case(std::string s);
std::string mixed_case(std::string s);

// Names the model must not know: garbage, and near misses of each of its own names.
std::vector<std::string> unknown_names(const std::vector<parameter>& params);

}  // namespace ternwick::host::validation
