/*
 * Guards the edges of the commands: exceptions become exit codes and one line on standard error,
 * number text is read strictly, and messages are escaped before a terminal shows them. A bad value
 * or an unknown model is thrown as usage_error by parse_number_or_usage or open_model, caught in
 * run_command_body and written by print_error, which passes it through printable. The two parsers
 * accept the whole text or nothing, and leave the caller's value alone when they answer false.
 */
#include "cli_support.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace ternwick::tool {

// The order of the handlers matters: usage_error and bad_alloc derive from std::exception, so the
// general handler comes last, or a wrong command line would end with exit_failure. A thrown object
// of another kind passes through to the caller.
int run_command_body(const char* command, const std::function<int()>& body) {
    try {
        return body();
    } catch (const usage_error& e) {
        print_error(command, e.what());
        return exit_usage;
    } catch (const std::bad_alloc&) {
        print_error(command, "out of memory");
        return exit_failure;
    } catch (const std::exception& e) {
        print_error(command, e.what());
        return exit_failure;
    }
}

namespace {

// Length of the UTF-8 sequence at the start of text and its code point; 0 when the bytes are
// not a valid, shortest-form sequence.
std::size_t utf8_sequence(std::string_view text, char32_t& code) {
    // text must hold at least one byte. Example: for e2 82 ac the code is 2 after the lead, 0x82
    // after the second byte and 0x20ac after the third, and the answer is 3.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // c0 and c1 could only begin an overlong form and leads above f4 only codes past 0x10ffff, so
    // the ranges leave them out.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3f);
    }
    // e0 80 80 passes the loop with code 0, which one byte can hold; such forms are refused here.
    // Two-byte sequences need no test, as their leads start at c2.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    return overlong || surrogate || code > 0x10ffff ? 0 : length;
}

// Characters that print as nothing, or that turn the text around them.
bool invisible(char32_t c) {
    return (c >= 0x80 && c <= 0x9f) || c == 0xad || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) || c == 0xfeff ||
           (c >= 0xfff9 && c <= 0xfffb);
}

void escape_byte(std::string& out, unsigned char b) {
    static const char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[b >> 4];
    out += hex[b & 15];
}

}  // namespace

// Each pass removes at least one byte, so the loop ends on any input. Bytes from 0x80 up are
// decoded first, because only the code point tells whether they show.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const unsigned char b = static_cast<unsigned char>(text.front());
        if (b >= 0x20 && b < 0x7f) {
            out += static_cast<char>(b);
            text.remove_prefix(1);
            continue;
        }
        if (b < 0x80) {
            switch (b) {
                case '\t':
                    out += "\\t";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\0':
                    out += "\\0";
                    break;
                default:
                    escape_byte(out, b);
            }
            text.remove_prefix(1);
            continue;
        }
        char32_t code = 0;
        const std::size_t length = utf8_sequence(text, code);
        // Only the one bad byte is dropped, so decoding starts afresh at the next: c3 41 gives
        // \xc3 and then a plain A.
        if (length == 0) {
            escape_byte(out, b);
            text.remove_prefix(1);
            continue;
        }
        for (std::size_t i = 0; i < length; ++i) {
            if (invisible(code))
                escape_byte(out, static_cast<unsigned char>(text[i]));
            else
                out += text[i];
        }
        text.remove_prefix(length);
    }
    return out;
}

void print_error(const char* command, const std::string& message) {
    if (command && *command)
        std::fprintf(stderr, "ternwick-host %s: %s\n", command, printable(message).c_str());
    else
        std::fprintf(stderr, "ternwick-host: %s\n", printable(message).c_str());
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
    // from_chars itself takes a minus, so without this test "--5" would lose one sign above and
    // still be read, as 5.
    if (text.empty() || text.front() == '+' || text.front() == '-') return false;
    std::chars_format format = std::chars_format::general;
    std::string_view digits = text;
    // from_chars does not take the 0x prefix, so it is removed here and the sign test repeated for
    // text such as 0x-1. A bare 0x is too short for this branch and fails below, where reading
    // stops at the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        format = std::chars_format::hex;
        digits.remove_prefix(2);
        if (digits.empty() || digits.front() == '+' || digits.front() == '-') return false;
    }
    double v = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, format);
    // Tested before ec, so that 1e999x is refused instead of becoming infinity.
    if (end != digits.data() + digits.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        // Well formed but beyond a double: the C library's rounding to infinity or zero.
        const std::string copy(text);
        // from_chars leaves v unchanged when out of range. The copy gives strtod its terminating
        // null and still has any 0x, which strtod needs to see a hexadecimal number.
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

bool parse_count(std::string_view text, long& value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // 12.5 fails because reading stops at the point. INT_MAX is the bound even where long is
    // wider, so a count also fits an int.
    if (ec != std::errc() || end != text.data() + text.size() || v < 1 || v > INT_MAX) return false;
    value = v;
    return true;
}

// No terminating null is written, so callers must use the returned length. The longest shortest
// form, such as -2.2250738585072014e-308, has 24 characters and fits in 32.
int format_number(double value, char* out) {
    const auto [end, ec] = std::to_chars(out, out + 32, value);
    return ec == std::errc() ? static_cast<int>(end - out) : 0;
}

std::string shortest_text(double value) {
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

std::string version_text(int version) {
    // 0x40102 gives "4.1.2 (0x40102)". The longest text, "65535.255.255 (0xffffffff)", has 26
    // characters and fits.
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d (0x%x)", (version >> 16) & 0xffff,
                  (version >> 8) & 0xff, version & 0xff, static_cast<unsigned>(version));
    return text;
}

const char* kind_name(int kind) {
    // Any value besides the two named kinds is shown as fixed.
    switch (kind) {
        case ternwick_sample_kind_real:
            return "real";
        case ternwick_sample_kind_complex:
            return "complex";
        default:
            return "fixed";
    }
}

// The tool is built from the same header as the library it ships with.
int tool_version() { return TERNWICK_VERSION; }

}  // namespace ternwick::tool
