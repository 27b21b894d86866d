// ternwick-host subcommands. Each takes the arguments after its name and answers the exit
// code: 0 success, 1 runtime failure, 2 usage error.
#pragma once

#include <string>
#include <vector>

namespace ternwick::tool {

using arguments = std::vector<std::string>;

enum exit_code { exit_ok = 0, exit_failure = 1, exit_usage = 2 };

int list_command(const arguments& args);
int info_command(const arguments& args);
int run_command(const arguments& args);
int demo_command(const arguments& args);
int validate_command(const arguments& args);

// The libternwick.so built or installed beside this tool (../lib from its own folder).
std::string default_library_path();

// Takes "--lib PATH" out of args if present; the default library otherwise.
std::string take_library_option(arguments& args);

}  // namespace ternwick::tool
