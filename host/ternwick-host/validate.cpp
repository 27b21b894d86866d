#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "validator.h"

namespace ternwick::tool {

// ternwick-host validate [--lib PATH] [--timeout SECONDS] [--verbose] [MODEL]...
int validate_command(const arguments& given) {
    arguments args = given;
    host::validation_options options;
    options.library_path = take_library_option(args);
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--timeout") {
            const int seconds = i + 1 < args.size() ? std::atoi(args[i + 1].c_str()) : 0;
            if (seconds <= 0) {
                std::fprintf(stderr,
                             "ternwick-host validate: --timeout needs a number of seconds\n");
                return exit_usage;
            }
            options.timeout_seconds = seconds;
            ++i;
        } else if (args[i] == "--verbose") {
            options.verbose = true;
        } else if (!args[i].empty() && args[i][0] == '-') {
            std::fprintf(stderr,
                         "usage: ternwick-host validate [--lib PATH] [--timeout SECONDS] "
                         "[--verbose] [MODEL]...\n");
            return exit_usage;
        } else {
            options.models.push_back(args[i]);
        }
    }
    const host::validation_summary s = host::validate_library(options, stdout);
    std::printf("%d passed, %d failed\n", s.passed, s.failed);
    return s.failed == 0 ? exit_ok : exit_failure;
}

}  // namespace ternwick::tool
