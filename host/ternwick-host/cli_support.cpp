#include "cli_support.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace ternwick::tool {

int guarded(const char* command, const std::function<int()>& body) {
    try {
        return body();
    } catch (const usage_error& e) {
        std::fprintf(stderr, "ternwick-host %s: %s\n", command, e.what());
        return exit_usage;
    } catch (const std::invalid_argument& e) {  // from take_library_option
        std::fprintf(stderr, "ternwick-host %s: %s\n", command, e.what());
        return exit_usage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ternwick-host %s: %s\n", command, e.what());
        return exit_failure;
    }
}

std::string option_value(const arguments& args, std::size_t& i) {
    if (i + 1 >= args.size()) throw usage_error(args[i] + " needs a value");
    return args[++i];
}

bool parse_number(std::string_view text, double& value) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // from_chars takes no leading '+'; a sign followed by a second sign stays an error.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return false;
    std::chars_format format = std::chars_format::general;
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        format = std::chars_format::hex;
        digits.remove_prefix(2);
        if (digits.empty() || digits.front() == '+' || digits.front() == '-') return false;
    }
    double v = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, format);
    if (end != digits.data() + digits.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        // Well formed but beyond a double: the C library's rounding to infinity or zero.
        const std::string copy(text);
        v = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc()) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

double parse_number_or_usage(std::string_view text, const std::string& what) {
    double v = 0.0;
    if (!parse_number(text, v))
        throw usage_error(what + ": '" + std::string(text) + "' is not a number");
    return v;
}

int format_number(double value, char* out) {
    const auto [end, ec] = std::to_chars(out, out + 32, value);
    return ec == std::errc() ? static_cast<int>(end - out) : 0;
}

std::string number_text(double value) {
    char text[32];
    return std::string(text, static_cast<std::size_t>(format_number(value, text)));
}

std::string model_list(const host::plugin_library& library) {
    std::string names;
    for (const std::string& name : library.model_names())
        names += (names.empty() ? "" : ", ") + name;
    return names.empty() ? "(none)" : names;
}

std::unique_ptr<host::model_instance> open_model(const host::plugin_library& library,
                                                 const std::string& name) {
    try {
        return std::make_unique<host::model_instance>(library, name);
    } catch (const host::host_error&) {
        throw usage_error("unknown model '" + name +
                          "'; the library offers: " + model_list(library));
    }
}

const char* kind_name(int kind) {
    switch (kind) {
        case ternwick_sample_kind_real:
            return "real";
        case ternwick_sample_kind_complex:
            return "complex";
        default:
            return "fixed";
    }
}

}  // namespace ternwick::tool
