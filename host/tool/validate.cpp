/*
 * Prints a notice on standard error and answers exit_failure without checking anything.
 */
#include <cstdio>

#include "commands.h"

namespace ternwick::tool {

int validate_command(const arguments&) {
    std::fprintf(stderr, "ternwick-host validate: not available yet\n");
    return exit_failure;
}

}  // namespace ternwick::tool
