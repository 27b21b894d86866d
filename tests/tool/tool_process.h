// Running ternwick-host as a process the way a user does, with files in a scratch folder of
// the test process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace ternwick::tool_test {

// One folder per test process, removed when the process ends.
inline std::string scratch_dir() {
    static char scratch[] = "/tmp/ternwick-tool-test-XXXXXX";
    static const bool made = [] {
        if (!mkdtemp(scratch)) return false;
        std::atexit([] { std::system((std::string("rm -rf ") + scratch).c_str()); });
        return true;
    }();
    return made ? scratch : "/tmp";
}

inline std::string path_of(const std::string& name) { return scratch_dir() + "/" + name; }

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

struct outcome {
    int code;
    std::string out, err;
};

// Runs "ternwick-host ARGS < input" through the shell, args as written. Standard output goes
// to stdout_path when one is given (out is then empty); standard input comes from stdin_path
// when one is given (input is then unused).
inline outcome tool(const std::string& args, const std::string& input = "",
                    const std::string& stdout_path = "", const std::string& stdin_path = "") {
    static int runs = 0;
    const std::string base = path_of("run" + std::to_string(++runs));
    write_file(base + ".in", input);
    const std::string in = stdin_path.empty() ? base + ".in" : stdin_path;
    const std::string out = stdout_path.empty() ? base + ".out" : stdout_path;
    const std::string command = std::string(TERNWICK_TOOL_PATH) + " " + args + " <" + in + " >" +
                                out + " 2>" + base + ".err";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            stdout_path.empty() ? read_file(base + ".out") : "", read_file(base + ".err")};
}

}  // namespace ternwick::tool_test
