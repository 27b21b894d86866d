/*
 * Prints a notice on standard error and answers exit_failure, ignoring its arguments.
 */
#include <cstdio>

#include "commands.h"

namespace ternwick::tool {

int demo_command(const arguments&) {
    std::fprintf(stderr, "ternwick-host demo: not available yet\n");
    return exit_failure;
}

}  // namespace ternwick::tool
