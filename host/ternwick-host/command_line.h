// The one command-line parser of ternwick-host. A command declares its options as data (name,
// kind of value, help line); parsing, strict numbers, --help and the library choice are the
// same for every command.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commands.h"

namespace ternwick::tool {

enum class value_kind {
    flag,    // no value
    text,    // any text
    number,  // a floating-point number, read strictly
    count,   // a whole number from 1 to INT_MAX, read strictly
};

struct option_decl {
    const char* name;        // "--timeout"
    value_kind kind;         //
    const char* value_name;  // "SECONDS" (null for a flag)
    const char* help;        // one line; continuation lines start with a blank
    bool repeatable = false;
};

struct command_decl {
    const char* name;      // "run"
    const char* operands;  // "MODEL", "[MODEL]...", "" for none
    std::size_t min_operands;
    std::size_t max_operands;  // npos: any number
    const char* description;   // paragraphs printed after the usage line
    std::vector<option_decl> options;
    const char* epilogue = "";  // printed after the options (formats, exit codes)
};

// What a command line said, checked against its declaration.
class parsed_line {
public:
    std::string library;  // --lib, else $TERNWICK_LIBRARY, else the library beside the tool
    // The libraries a model is looked up in by name: the one --lib names alone, else the
    // libraries that ship beside the main one ($TERNWICK_LIBRARY, else the tool's), main first.
    std::vector<std::string> libraries;
    // The library of libraries that lists the model (ASCII case ignored), else the first one
    // (whose error then names the model it lacks).
    std::string library_of(const std::string& model) const;
    std::vector<std::string> operands;

    bool has(const std::string& name) const { return values_.count(name) != 0; }
    // The last value given (or fallback when the option is absent).
    std::string text(const std::string& name, const std::string& fallback = "") const;
    double number(const std::string& name, double fallback) const;
    long count(const std::string& name, long fallback) const;
    // Every value given, in order, for a repeatable option.
    std::vector<std::string> all(const std::string& name) const;

private:
    friend parsed_line parse_line(const command_decl&, const arguments&, bool&);
    std::map<std::string, std::vector<std::string>> values_;
};

// Checks the arguments against the declaration; throws usage_error naming what is wrong.
// help is set when --help or -h is among them (nothing else is checked then).
parsed_line parse_line(const command_decl& decl, const arguments& args, bool& help);

// The help text: usage line, description, one line per option (--lib and --help included).
std::string help_text(const command_decl& decl);

// A whole command: parse, answer --help on standard output, run the body, then flush and
// check standard output. Usage errors exit 2, failures exit 1, each as one line
// "ternwick-host NAME: message" on standard error with unprintable bytes escaped.
int run_declared(const command_decl& decl, const arguments& args,
                 const std::function<int(const parsed_line&)>& body);

// Flushes standard output; false (with the error on standard error) when it cannot be
// written, e.g. on a full disk.
bool flush_stdout(const char* command);

// The library a command uses without --lib: $TERNWICK_LIBRARY when set and not empty, else the
// one built or installed beside the tool.
std::string library_without_option();

}  // namespace ternwick::tool
