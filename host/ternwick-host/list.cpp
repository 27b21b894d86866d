// ternwick-host list: the library's build facts and its models with their ports.
#include <cstdio>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "reference_host.h"

namespace ternwick::tool {

namespace {

const command_decl list_decl{
    "list",
    "",
    0,
    0,
    "The library's path, version, build type and compiler, then every model it offers with the\n"
    "kinds of its input and output ports and the samples it writes per input after a reset.\n"
    "Without --lib or $TERNWICK_LIBRARY, every model library that ships beside the tool (the\n"
    "main one, then the soft demappers), each in turn.\n",
    {}};

#if defined(__clang__)
constexpr const char* tool_compiler = "clang " __clang_version__;
#elif defined(__GNUC__)
constexpr const char* tool_compiler = "g++ " __VERSION__;
#else
constexpr const char* tool_compiler = "an unknown compiler";
#endif

// Builds the count followed by the kinds in port order, with a comma before each but the first.
// Two ports give "2 (A, B)", where A and B are their kind names, and no ports give "0 ()".
std::string port_kinds(int count, const std::function<int(int)>& kind) {
    std::string text = std::to_string(count) + " (";
    for (int i = 0; i < count; ++i) text += std::string(i ? ", " : "") + kind_name(kind(i));
    return text + ")";
}

}  // namespace

// One library: its facts, then its models.
void list_library(const std::string& path) {
    host::plugin_library library(path);
    // The library's build type and compiler are what its interface makes it answer; the
    // compiler that built this tool is said apart, so nobody takes one for the other.
    std::printf(
        "library   %s\nversion   %s\nbuild     %s\ncompiler  %s (the library's answer, which "
        "its interface fixes)\ntool      ternwick-host %s, built with %s\nmodels    %d\n\n",
        library.path().c_str(), version_text(library.version()).c_str(), library.build_type(),
        library.compiler_name(), version_text(tool_version()).c_str(), tool_compiler,
        library.model_count());
    std::printf("%-10s %-22s %-22s %s\n", "model", "inputs", "outputs", "samples/input");
    for (const std::string& name : library.model_names()) {
        host::model_instance m(library, name);
        const std::string in =
            port_kinds(m.num_inputs(), [&](int i) { return m.input_port_kind(i); });
        const std::string out =
            port_kinds(m.num_outputs(), [&](int i) { return m.output_port_kind(i); });
        m.reset();  // samples per input as a run sees them, after the start values
        std::printf("%-10s %-22s %-22s %d\n", name.c_str(), in.c_str(), out.c_str(),
                    m.output_samples_per_input());
    }
}

int list_command(const arguments& args) {
    return run_declared(list_decl, args, [](const parsed_line& line) {
        // Without --lib, every library that ships beside the tool, main one first.
        for (std::size_t k = 0; k < line.libraries.size(); ++k) {
            if (k) std::printf("\n");
            list_library(line.libraries[k]);
        }
        return static_cast<int>(exit_ok);
    });
}

}  // namespace ternwick::tool
