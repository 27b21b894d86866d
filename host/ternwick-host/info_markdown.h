// ternwick-host info --format markdown: one model's ports and parameters as Markdown tables,
// for pages that quote the library rather than restate it.
#pragma once

#include <string>

#include "reference_host.h"

namespace ternwick::tool {

// Prints the tables for the named model of the library to standard output; answers the exit
// code (a model the tool has no notes for still gets its ports, and a line saying so).
int print_info_markdown(const host::plugin_library& library, const std::string& model);

}  // namespace ternwick::tool
