// ternwick-host: run, inspect and check ternwick model libraries without a simulator.
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "commands.h"

namespace {

struct command {
    const char* name;
    int (*run)(const ternwick::tool::arguments&);
    const char* summary;
};

const command commands[] = {
    {"list", ternwick::tool::list_command, "build facts and every model with its ports"},
    {"info", ternwick::tool::info_command, "one model's ports and parameter ranges"},
    {"run", ternwick::tool::run_command, "run a model over a stream of samples"},
    {"demo", ternwick::tool::demo_command, "every model on built-in signals, measured"},
    {"validate", ternwick::tool::validate_command, "conformance checks of a model library"},
};

void usage(std::FILE* to) {
    std::fprintf(to, "usage: ternwick-host COMMAND [--lib PATH] [ARGS...]\n\ncommands:\n");
    for (const command& c : commands) std::fprintf(to, "  %-9s %s\n", c.name, c.summary);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? ternwick::tool::exit_usage : ternwick::tool::exit_ok;
    }
    ternwick::tool::arguments args(argv + 2, argv + argc);
    for (const command& c : commands) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        try {
            return c.run(args);
        } catch (const std::invalid_argument& e) {  // a malformed command line
            std::fprintf(stderr, "ternwick-host %s: %s\n", c.name, e.what());
            return ternwick::tool::exit_usage;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ternwick-host %s: %s\n", c.name, e.what());
            return ternwick::tool::exit_failure;
        }
    }
    std::fprintf(stderr, "ternwick-host: unknown command '%s'\n", argv[1]);
    usage(stderr);
    return ternwick::tool::exit_usage;
}
