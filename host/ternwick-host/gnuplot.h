// The tool's one way to draw: a gnuplot script run by gnuplot, and the quoting of any text
// put into one.
#pragma once

#include <string>

namespace ternwick::tool {

// A gnuplot single-quoted string: a quote is written twice.
std::string gnuplot_quoted(const std::string& text);

// Runs gnuplot on the script (given on its standard input), its own messages going to
// log_path (nowhere when empty). Answers an error text, empty on success.
std::string run_gnuplot(const std::string& script, const std::string& log_path);

}  // namespace ternwick::tool
