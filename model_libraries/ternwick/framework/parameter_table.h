// Parameter tables: the class-wide bounds table, the per-object port-resistance table, the
// set_parameter protocol and the resistance-key rules.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "framework/bounds.h"
#include "ternwick/ternwick_abi.h"

namespace corvane::tovask {

using parameter_bounds_table = std::map<std::string, corvane::bound_pair>;
using port_resistance_table = std::map<std::string, double>;

constexpr double largest_double = std::numeric_limits<double>::max();

// Truncation toward zero; NaN and values outside the 32-bit range give -2147483648.
constexpr std::int32_t truncate_to_int32(double value) {
    if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
    return std::numeric_limits<std::int32_t>::min();
}

// Insert-or-replace: a name occurs at most once.
void add_bounds_row(parameter_bounds_table& table, const std::string& name,
                    const corvane::bound_pair& pair);

// Steps 2 to 4 of set_parameter: the result of the name match, or out_of_range (2) when the
// name has a row whose bounds reject the value (NaN fails every bound).
int check_against_bounds(const parameter_bounds_table& table, const std::string& name, double value,
                         int match_result);

// Range text of the name's row, empty text without one.
std::string describe_range_in(const parameter_bounds_table& table, const std::string& name);

// How a port index becomes a resistance key.
enum class resistance_key_rule {
    single,    // every port: the prefix itself ("RIN", "ROUT")
    numbered,  // port i: the prefix followed by i + 1 ("RIN1", "RIN2")
};

std::string resistance_key(const char* prefix, resistance_key_rule rule, int port_index);

// The stored value, or 0 when the key is absent.
double look_up_resistance(const port_resistance_table& table, const std::string& key);

}  // namespace corvane::tovask
