// ternwick-host: run, inspect and check ternwick model libraries without a simulator.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"

namespace ternwick::tool {

namespace {

// One row of the dispatch table: main compares name with the first argument and hands the
// remaining ones to run, whose result becomes the exit code.
struct command {
    const char* name;
    int (*run)(const arguments&);
    const char* summary;
};

// The usage text lists the commands in this order. A new command needs only a row here to be both
// found and listed; names longer than nine characters would push their summary out of line.
const command commands[] = {
    {"list", list_command, "build facts and every model with its ports"},
    {"info", info_command, "one model's ports and parameter ranges"},
    {"run", run_command, "run a model over a stream of samples"},
    {"demo", demo_command, "every model on built-in signals, measured"},
    {"validate", validate_command, "conformance checks of a model library"},
    {"sweep", sweep_command, "symbol and bit error rates against Es/N0"},
};

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: ternwick-host COMMAND [OPTION]... [ARG]...\n"
                 "       ternwick-host --version [--lib PATH]\n\ncommands:\n");
    for (const command& c : commands) std::fprintf(to, "  %-9s %s\n", c.name, c.summary);
    std::fprintf(
        to,
        "\nEvery command takes --help, and --lib PATH for the model library (default:\n"
        "$TERNWICK_LIBRARY, else the libraries installed beside this tool: libternwick.so,\n"
        "then libternwick_soft.so for the soft demappers).\n");
}

const command_decl version_decl{
    "--version", "", 0, 0, "The version of this tool and of the model library it would use.\n", {}};

// The tool's version, then the library's as its get_version answers (or why it cannot be
// loaded: the tool's version is still the answer, exit 0).
int version_command(const arguments& args) {
    return run_declared(version_decl, args, [](const parsed_line& line) {
        std::printf("ternwick-host %s\n", version_text(tool_version()).c_str());
        try {
            host::plugin_library library(line.library);
            std::printf("library %s %s\n", library.path().c_str(),
                        version_text(library.version()).c_str());
        } catch (const std::exception& e) {
            std::printf("library %s\n", printable(e.what()).c_str());
        }
        return static_cast<int>(exit_ok);
    });
}

// A standard descriptor the caller closed ("2>&-") would be taken by the first file the tool
// opens, and messages or data would land in that file. Each closed one is opened on /dev/null
// instead, in the mode that keeps it as useless as it was: standard input and output the
// wrong way round, so reading or writing them fails as on a closed descriptor (the run ends
// with the error), standard error for writing, so messages are dropped.
bool reopen_closed_standard_descriptors() {
    const int modes[] = {O_WRONLY, O_RDONLY, O_WRONLY};
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", modes[fd]);
        if (opened < 0) return false;
        if (opened != fd && (dup2(opened, fd) < 0 || close(opened) != 0)) return false;
    }
    return true;
}

}  // namespace

}  // namespace ternwick::tool

int main(int argc, char** argv) {
    using namespace ternwick::tool;
    // Before anything opens a file.
    if (!reopen_closed_standard_descriptors()) return exit_failure;
    // Beyond the file size limit (ulimit -f) a write fails with EFBIG, an error like any other
    // that removes the temporary output file, instead of a signal that ends the process.
    signal(SIGXFSZ, SIG_IGN);
    if (argc < 2) {
        usage(stderr);
        return exit_usage;
    }
    const arguments args(argv + 2, argv + argc);
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(stdout);
        return flush_stdout(nullptr) ? exit_ok : exit_failure;
    }
    if (!std::strcmp(argv[1], "--version")) return version_command(args);
    for (const command& c : commands)
        if (std::strcmp(argv[1], c.name) == 0) return c.run(args);
    print_error(nullptr, std::string("unknown command '") + argv[1] + "'");
    usage(stderr);
    return exit_usage;
}
