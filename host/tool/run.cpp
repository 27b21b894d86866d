/*
 * Ignores its arguments, prints a notice on standard error and answers exit_failure.
 */
#include <cstdio>

#include "commands.h"

namespace ternwick::tool {

int run_command(const arguments&) {
    std::fprintf(stderr, "ternwick-host run: not available yet\n");
    return exit_failure;
}

}  // namespace ternwick::tool
