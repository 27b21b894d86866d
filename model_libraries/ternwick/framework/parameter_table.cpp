/*
 * Name-keyed lookups behind a model's parameters: one bounds row both judges a set value and
 * supplies its range text, and a key built from a port index finds that port's resistance.
 */
#include "parameter_table.h"

namespace corvane::tovask {

void add_bounds_row(parameter_bounds_table& table, const std::string& name,
                    const corvane::bound_pair& pair) {
    table[name] = pair;
}

int check_against_bounds(const parameter_bounds_table& table, const std::string& name, double value,
                         int match_result) {
    const auto row = table.find(name);
    // Without a row nothing is checked, so the caller's result passes through, unknown name
    // included.
    if (row == table.end()) return match_result;
    return row->second.accepts(value) ? match_result : ternwick_set_parameter_out_of_range;
}

std::string describe_range_in(const parameter_bounds_table& table, const std::string& name) {
    const auto row = table.find(name);
    return row == table.end() ? std::string() : corvane::range_text(row->second);
}

std::string resistance_key(const char* prefix, resistance_key_rule rule, int port_index) {
    std::string key(prefix);
    // The index is not checked: -1 under numbered gives "RIN0", while single ignores it.
    if (rule == resistance_key_rule::numbered)
        key += std::to_string(static_cast<long long>(port_index) + 1);  // no overflow at INT_MAX
    return key;
}

double look_up_resistance(const port_resistance_table& table, const std::string& key) {
    const auto entry = table.find(key);
    return entry == table.end() ? 0.0 : entry->second;
}

}  // namespace corvane::tovask
