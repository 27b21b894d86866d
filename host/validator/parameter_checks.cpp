// Setting parameters: which names the model knows, and the answers at and beside its bounds.
#include <cmath>
#include <limits>

#include "checks.h"

namespace ternwick::host::validation {

namespace {
constexpr double largest_double = std::numeric_limits<double>::max();
const double quiet_nan = std::numeric_limits<double>::quiet_NaN();
}  // namespace

// Fills s.params, which the other parameter checks and check_independence read. Run before this
// one, they would find an empty list and have nothing to try.
outcome check_discover_parameters(model_subject& s, const check_target&) {
    s.params = discover_parameters(*s.library, s.model, s.candidates);
    return passed();
}

outcome check_unknown_names(model_subject& s, const check_target&) {
    // a takes the attempts with unknown names while c stays untouched, so that the final
    // comparison can show whether a refused set still changed something.
    model_instance a(*s.library, s.model), c(*s.library, s.model);
    for (const std::string& name : unknown_names(s.params)) {
        // The answer must be "unknown name" whatever the value, hence the NaN, the extremes and
        // the negative zero.
        for (double v : {0.5, -1e300, quiet_nan, largest_double, -0.0}) {
            const int r = a.set_parameter(name, v);
            if (r != ternwick_set_parameter_unknown_name)
                return failed("'" + name + "' set to " + number(v) + " answers " +
                              std::to_string(r));
        }
        const std::string text = a.describe_range(name);
        if (!text.empty()) return failed("'" + name + "' has range text '" + text + "'");
    }
    const stimulus input = make_stimulus(input_kinds(a), 303);
    const std::string d = difference(drive(a, input), drive(c, input));
    return d.empty() ? passed() : failed("after setting unknown names: " + d);
}

// Needs t.param to be set. The library's own range text is the yardstick: what it says about a
// value must match what setting that value answers.
outcome check_range(model_subject& s, const check_target& t) {
    const parameter& p = *t.param;
    if (!p.parsed.ok) return failed("range text '" + p.range + "' does not parse");
    model_instance m(*s.library, s.model);
    // For "[0,10)" this expects 0 and the next double above it to be accepted and the one below
    // refused; at the upper end 10 and the next above are refused, and 9.9999999999999982 is
    // accepted.
    for (double bound : {p.parsed.lower, p.parsed.upper})
        for (double v :
             {bound, std::nextafter(bound, HUGE_VAL), std::nextafter(bound, -HUGE_VAL)}) {
            const int expected = p.parsed.accepts(v) ? ternwick_set_parameter_accepted
                                                     : ternwick_set_parameter_out_of_range;
            const int r = m.set_parameter(p.name, v);
            if (r != expected)
                return failed(number(v) + " answers " + std::to_string(r) + " where '" + p.range +
                              "' says " + std::to_string(expected));
        }
    return passed();
}

outcome check_nan(model_subject& s, const check_target&) {
    model_instance m(*s.library, s.model);
    for (const parameter& p : s.params) {
        // Without range text no refusal is promised. Text that does not parse still counts as
        // bounded here.
        if (p.range.empty()) continue;
        // Negating flips the sign bit, so both signs of NaN are tried.
        for (double v : {quiet_nan, -quiet_nan}) {
            const int r = m.set_parameter(p.name, v);
            if (r != ternwick_set_parameter_out_of_range)
                return failed(p.name + " set to " + number(v) + " answers " + std::to_string(r));
        }
    }
    return passed();
}

}  // namespace ternwick::host::validation
