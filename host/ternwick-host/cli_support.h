// Helpers the ternwick-host commands share: usage errors, number text, opening a model by
// name with a helpful answer when the library has no such model.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commands.h"
#include "reference_host.h"

namespace ternwick::tool {

// A wrong command line: unknown option, model or parameter, a value that is not a number.
// Commands answer exit code 2 for it.
struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs a command body: usage_error gives exit 2, any other exception exit 1, each as one
// line "ternwick-host COMMAND: message" on standard error.
int run_command_body(const char* command, const std::function<int()>& body);

// The text with every byte a terminal would not show as itself escaped: control characters
// and DEL as \t, \r, \n, \0 or \xHH, bytes that are not UTF-8 and invisible characters (a
// byte-order mark, zero-width spaces, direction marks) as \xHH per byte. Valid visible UTF-8
// stays as it is.
std::string printable(std::string_view text);

// "ternwick-host COMMAND: message" on standard error, the message made printable; with no
// command, "ternwick-host: message".
void print_error(const char* command, const std::string& message);

// A decimal or hexadecimal floating-point number, "inf", "infinity" or "nan", optionally
// signed, surrounded by nothing but blanks. False for anything else. A number too large or
// too small for a double becomes infinity or zero, as the C library reads it.
bool parse_number(std::string_view text, double& value);
double parse_number_or_usage(std::string_view text, const std::string& what);

// A decimal whole number from 1 to INT_MAX, nothing else around it (no blanks,
// sign, fraction or exponent). False for anything else.
bool parse_count(std::string_view text, long& value);

// Shortest text that reads back to the same double ("0.1", "1e+300", "nan", "-inf"), unlike
// the library's range texts, which print %.17g.
// Writes at most 32 characters to out and answers how many.
int format_number(double value, char* out);
std::string shortest_text(double value);

// The comma-joined names of the library's models.
std::string model_list(const host::plugin_library& library);

// Creates the named model, or throws a usage_error that lists the models on offer.
std::unique_ptr<host::model_instance> open_model(const host::plugin_library& library,
                                                 const std::string& name);

// A version as get_version answers it (major << 16 | minor << 8 | revision), as
// "4.0.0 (0x40000)".
std::string version_text(int version);

// "real", "complex", "fixed".
const char* kind_name(int kind);

// This tool's version, as get_version numbers one (0x40000 for 4.0.0).
int tool_version();

}  // namespace ternwick::tool
