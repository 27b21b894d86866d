#include "parameters.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include "drive.h"
#include "library_file.h"

namespace ternwick::host {

// NaN fails both comparisons and is therefore refused by every range.
bool parsed_range::accepts(double v) const {
    const bool lower_ok = lower_bracket == '[' ? v >= lower : v > lower;
    return lower_ok && (upper_bracket == ']' ? v <= upper : v < upper);
}

namespace {

// strtod skips leading blanks and stops at the first character it cannot use, so both ends are
// tested: " 1" and "1 " are refused. It also reads "inf", which allows ranges open to infinity.
// value may be overwritten even when the answer is false.
bool parse_number(const std::string& text, double& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

}  // namespace

parsed_range parse_range(const std::string& text) {
    parsed_range r;
    // Five characters is the shortest possible range, as in "[0,1]".
    if (text.size() < 5) return r;
    r.lower_bracket = text.front();
    r.upper_bracket = text.back();
    if ((r.lower_bracket != '[' && r.lower_bracket != '(') ||
        (r.upper_bracket != ']' && r.upper_bracket != ')'))
        return r;
    const std::string inner = text.substr(1, text.size() - 2);
    const std::size_t comma = inner.find(',');
    // Exactly one comma is allowed. "[-1,1)" gives -1 included and 1 excluded, while "[1,2,3]" is
    // not a range.
    if (comma == std::string::npos || inner.find(',', comma + 1) != std::string::npos) return r;
    r.ok = parse_number(inner.substr(0, comma), r.lower) &&
           parse_number(inner.substr(comma + 1), r.upper);
    return r;
}

std::vector<std::string> candidate_parameter_names(const std::string& library_path) {
    return candidate_parameter_names_in(read_library_file(library_path).bytes);
}

std::vector<std::string> candidate_parameter_names_in(const std::string& bytes) {
    const auto name_byte = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    constexpr std::size_t longest = 32;
    std::set<std::string> names;
    for (std::size_t end = 0; end < bytes.size(); ++end) {
        if (bytes[end] != '\0') continue;
        std::size_t begin = end;
        while (begin > 0 && end - begin < longest && name_byte(bytes[begin - 1])) --begin;
        for (std::size_t s = begin; s < end; ++s)
            if (bytes[s] >= 'A' && bytes[s] <= 'Z') names.insert(bytes.substr(s, end - s));
    }
    return {names.begin(), names.end()};
}

namespace validation {

namespace {
constexpr double largest_double = std::numeric_limits<double>::max();
}  // namespace

std::vector<parameter> discover_parameters(const plugin_library& lib, const std::string& model,
                                           const std::vector<std::string>& candidates) {
    std::vector<parameter> found;
    // The probing below may set parameters to 0.0, so it is done on an object of its own.
    model_instance scratch(lib, model);
    for (const std::string& name : candidates) {
        const std::string range = scratch.describe_range(name);
        // A name with range text is known already; only one without is probed by setting it, and
        // any answer but "unknown name" keeps it as an unbounded parameter.
        if (range.empty() &&
            scratch.set_parameter(name, 0.0) == ternwick_set_parameter_unknown_name)
            continue;
        found.push_back({name, range, parse_range(range)});
    }
    return found;
}

bool modest_inside(const parsed_range& r, double& value) {
    const double plain[] = {1.0, 0.5, 2.0, 0.0, 3.0, -1.0, 10.0, 100.0, 1000.0};
    // "(0,1)" refuses 1.0 and takes 0.5. "(20,40)" refuses all the plain numbers and its own lower
    // limit, and ends up with the next double above 20.
    for (double v : plain)
        if (r.accepts(v)) return value = v, true;
    const double nudged[] = {r.lower, std::nextafter(r.lower, largest_double), r.upper,
                             std::nextafter(r.upper, -largest_double)};
    for (double v : nudged)
        if (std::isfinite(v) && r.accepts(v)) return value = v, true;
    // Reached for a range such as "(1,1)"; value is left as it was, so callers must look at the
    // answer.
    return false;
}

std::vector<setting> count_settings(const std::vector<parameter>& params) {
    std::vector<setting> settings{{"construction", "", 0.0}};
    for (const parameter& p : params) {
        if (!p.parsed.ok) continue;
        double inside = 0.0;
        std::vector<double> values;
        if (std::isfinite(p.parsed.lower)) values.push_back(p.parsed.lower);
        if (std::isfinite(p.parsed.upper)) values.push_back(p.parsed.upper);
        if (modest_inside(p.parsed, inside)) values.push_back(inside);
        // Keeps a value only at its first position. For "[1,8]" the list is 1, 8, 1, since the
        // modest value equals the lower limit, and two settings result.
        for (std::size_t i = 0; i < values.size(); ++i)
            if (std::find(values.begin(), values.begin() + static_cast<long>(i), values[i]) ==
                values.begin() + static_cast<long>(i))
                settings.push_back({p.name + " = " + number(values[i]), p.name, values[i]});
    }
    return settings;
}

std::vector<setting> modest_settings(const std::vector<parameter>& params) {
    std::vector<setting> settings{{"construction", "", 0.0}};
    for (const parameter& p : params) {
        double v = 0.0;
        // Each setting changes one parameter and leaves the others at their construction values.
        if (p.parsed.ok && modest_inside(p.parsed, v))
            settings.push_back({p.name + " = " + number(v), p.name, v});
    }
    return settings;
}

std::string upper_case(std::string s) {
    // The cast matters for bytes above 0x7f: toupper is undefined for negative values other than
    // EOF.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string lower_case(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string mixed_case(std::string s) {
    bool up = true;
    for (char& c : s) {
        // Other characters are skipped without changing the turn, so the alternation counts
        // letters alone.
        if (!std::isalpha(static_cast<unsigned char>(c))) continue;
        c = static_cast<char>(up ? std::toupper(static_cast<unsigned char>(c))
                                 : std::tolower(static_cast<unsigned char>(c)));
        up = !up;
    }
    return s;
}

std::vector<std::string> unknown_names(const std::vector<parameter>& params) {
    std::set<std::string> known;
    for (const parameter& p : params) known.insert(p.name);
    std::vector<std::string> names{
        "", " ", "x", "NO_SUCH_PARAMETER", "\x7f\xff\x01", std::string(300, 'Q')};
    for (const parameter& p : params) {
        std::string first_flipped = p.name;
        // Indexing the first character and cutting off the last both need a name that is not
        // empty.
        first_flipped[0] = std::islower(static_cast<unsigned char>(first_flipped[0]))
                               ? static_cast<char>(std::toupper(first_flipped[0]))
                               : static_cast<char>(std::tolower(first_flipped[0]));
        // For GAIN these are gain, GaIn, gAIN, "GAIN ", " GAIN", GAINX and GAI. A variant that is
        // itself a parameter, as GAINX might be, is left out.
        for (std::string v :
             {lower_case(p.name), mixed_case(lower_case(p.name)), first_flipped, p.name + " ",
              " " + p.name, p.name + "X", p.name.substr(0, p.name.size() - 1)})
            if (!known.count(v)) names.push_back(v);
    }
    return names;
}

}  // namespace validation
}  // namespace ternwick::host
