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
int sweep_command(const arguments& args);

}  // namespace ternwick::tool
