#include <cstdio>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "validator/validator.h"

namespace ternwick::tool {

namespace {

// The operand limits 0 and npos allow any number of model names, none included.
const command_decl validate_decl{
    "validate",
    "[MODEL]...",
    0,
    std::string::npos,
    "Puts the library through the conformance checks, each model in a child process of its own\n"
    "so that a crash or a hang is a failed check, not a lost run. Without MODEL, every model the\n"
    "library offers.\n",
    {{"--timeout", value_kind::count, "SECONDS",
      "time a child may take before it is killed (default 300)"},
     {"--verbose", value_kind::flag, nullptr, "a line for every check, passed ones too"},
     {"--list", value_kind::flag, nullptr, "print every check and what it shows, then exit"}},
    "Exit codes: 0 every check passed; 1 a check failed; 2 the command line is wrong.\n"};

}  // namespace

int validate_command(const arguments& args) {
    return run_declared(validate_decl, args, [](const parsed_line& line) {
        if (line.has("--list")) {
            host::list_checks(stdout);
            return static_cast<int>(exit_ok);
        }
        host::validation_options options;
        options.library_path = line.library;
        options.timeout_seconds =
            static_cast<int>(line.count("--timeout", options.timeout_seconds));
        options.verbose = line.has("--verbose");
        options.models = line.operands;
        // A library names its models as it likes: shown as the tool shows any outside text.
        const host::validation_summary s = host::validate_library(
            options, [](const std::string& text) { std::printf("%s\n", printable(text).c_str()); });
        std::printf("%d passed, %d failed\n", s.passed, s.failed);
        return s.failed == 0 ? static_cast<int>(exit_ok) : static_cast<int>(exit_failure);
    });
}

}  // namespace ternwick::tool
