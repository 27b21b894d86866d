// ternwick-host list: the library's build facts and its models with their ports.
#include <cstdio>

#include "cli_support.h"
#include "commands.h"
#include "reference_host.h"

namespace ternwick::tool {

int list_command(const arguments& given) {
    arguments args = given;
    const std::string path = take_library_option(args);
    if (!args.empty()) {
        std::fprintf(stderr, "ternwick-host list: unexpected argument '%s'\n", args[0].c_str());
        return exit_usage;
    }
    host::plugin_library library(path);
    std::printf("library   %s\nversion   0x%x\nbuild     %s\ncompiler  %s\nmodels    %d\n\n",
                library.path().c_str(), library.version(), library.build_type(),
                library.compiler_name(), library.model_count());
    std::printf("%-10s %-22s %-22s %s\n", "model", "inputs", "outputs", "samples/input");
    for (const std::string& name : library.model_names()) {
        host::model_instance m(library, name);
        std::string in = std::to_string(m.num_inputs()) + " (", out;
        for (int i = 0; i < m.num_inputs(); ++i)
            in += std::string(i ? ", " : "") + kind_name(m.input_port_kind(i));
        in += ")";
        out = std::to_string(m.num_outputs()) + " (";
        for (int i = 0; i < m.num_outputs(); ++i)
            out += std::string(i ? ", " : "") + kind_name(m.output_port_kind(i));
        out += ")";
        m.reset();  // samples per input as a run sees them, after the start values
        std::printf("%-10s %-22s %-22s %d\n", name.c_str(), in.c_str(), out.c_str(),
                    m.output_samples_per_input());
    }
    return exit_ok;
}

}  // namespace ternwick::tool
