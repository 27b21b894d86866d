/*
 * Answers with exit_failure after a notice on standard error; arguments are ignored.
 */
#include <cstdio>

#include "commands.h"

namespace ternwick::tool {

int info_command(const arguments&) {
    std::fprintf(stderr, "ternwick-host info: not available yet\n");
    return exit_failure;
}

}  // namespace ternwick::tool
