// Runs a shell command as a user would and takes its exit code and standard output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace ternwick::test {

struct process_result {
    int exit_code;
    std::string output;  // starts with a newline, so every line starts after one
};

inline process_result run_command(const std::string& command) {
    process_result r{-1, ""};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        r.output.append(chunk, n);
    const int status = pclose(pipe);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output.insert(0, "\n");
    return r;
}

inline std::string last_line(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const std::size_t begin = text.rfind('\n', end);
    return text.substr(begin == std::string::npos ? 0 : begin + 1,
                       end - (begin == std::string::npos ? 0 : begin + 1) + 1);
}

const std::string tool = TERNWICK_HOST_TOOL;
// The faulty library built with one fault of the library as a whole.
inline std::string faulty_variant(const std::string& fault) {
    return std::string(FAULTY_LIBRARY_DIR) + "/libfaulty_" + fault + ".so";
}

}  // namespace ternwick::test
