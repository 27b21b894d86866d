// ternwick-host info: one model's ports, samples per input and parameter range texts.
#include <cstdio>

#include "cli_support.h"
#include "command_line.h"
#include "info_markdown.h"

namespace ternwick::tool {

using ternwick::host::described_model;
using ternwick::host::described_parameter;
using ternwick::host::described_port;

namespace {

// info_command reads operands[0] without a check of its own, so it relies on this declaration
// asking for one MODEL. The names given with --param are read back together with line.all.
const command_decl info_decl{
    "info",
    "MODEL",
    1,
    1,
    "The model's ports (kind, resistance and, where the library describes the model, what\n"
    "each carries) and output samples per input, as the library answers them. With --param,\n"
    "each named parameter's range text (or that it has none, or that the model has no such\n"
    "parameter: exit code 2); without, every parameter the library describes, with its\n"
    "construction value and meaning. --format markdown prints the ports and\n"
    "parameters as Markdown tables (name, meaning, unit, construction value, range).\n",
    {{"--param", value_kind::text, "NAME", "the range text of this parameter only", true},
     {"--format", value_kind::text, "text|markdown", "how to print (default text)"}}};

// info_command fills this by position, so the order of the fields matters: library and model are
// both strings, and swapping them would still compile.
struct info_options {
    std::string library, model;
    std::vector<std::string> params;
    bool markdown = false;
};

// A port's line: number, kind, resistance and, for a described model, the port's name and
// whether only real values cross it.
void print_ports(const char* title, int count, const std::function<int(int)>& kind,
                 const std::function<double(int)>& resistance,
                 const std::vector<described_port>* described, const char* real_values) {
    std::printf("%s (%d)\n", title, count);
    for (int p = 0; p < count; ++p) {
        std::string words;
        // A description may list fewer ports than the model has. A port past its end is printed
        // without a name instead of reading beyond the vector: with two described ports, port 2
        // still gets its number, kind and resistance.
        if (described && static_cast<std::size_t>(p) < described->size()) {
            const described_port& n = (*described)[static_cast<std::size_t>(p)];
            words = "  " + n.name + (n.real_only ? real_values : "");
        }
        std::printf("  %-4d %-8s resistance %s%s\n", p, kind_name(kind(p)),
                    shortest_text(resistance(p)).c_str(), words.c_str());
    }
}

// Answers the exit code. The Markdown form branches off before a model is opened here, since
// print_info_markdown opens its own. In the text form nothing resets m or sets a parameter on it,
// so its resistances and range texts are those of a newly opened object.
int info(const info_options& o) {
    host::plugin_library library(o.library);
    if (o.markdown) return print_info_markdown(library, o.model);
    std::unique_ptr<host::model_instance> model = open_model(library, o.model);
    host::model_instance& m = *model;
    // Null when the library does not describe the model, so each use below has to allow for that.
    const described_model* note = library.description().find(o.model);

    std::printf("%s%s%s\n", o.model.c_str(), note ? ": " : "", note ? note->summary.c_str() : "");
    print_ports(
        "inputs", m.num_inputs(), [&](int p) { return m.input_port_kind(p); },
        [&](int p) { return m.input_port_resistance(p); }, note ? &note->inputs : nullptr,
        " (only the real part is read)");
    print_ports(
        "outputs", m.num_outputs(), [&](int p) { return m.output_port_kind(p); },
        [&](int p) { return m.output_port_resistance(p); }, note ? &note->outputs : nullptr,
        " (real values)");
    {
        // Samples per input as a run sees them: after the start values of a reset.
        host::model_instance fresh(library, o.model);
        // The reset is done on a second object that goes away with this block, so m stays as it
        // was opened for the range queries that follow.
        fresh.reset();
        std::printf("samples per input: %d\n", fresh.output_samples_per_input());
    }

    if (o.params.empty()) {
        // Without a description there is no list of names to walk, as the model is only asked
        // about a name already known. This counts as an answer, so the exit code is still ok.
        if (!note) {
            std::printf(
                "parameters: the library does not describe this model; ask with --param "
                "NAME\n");
            return exit_ok;
        }
        std::printf("parameters\n  %-15s %-24s %-29s %s\n", "name", "construction", "range",
                    "meaning");
        for (const described_parameter& p : note->parameters) {
            // The range comes from the loaded model, the other columns from the description. An
            // empty text means no range and prints as (none).
            const std::string range = m.describe_range(p.name);
            std::printf("  %-15s %-24s %-29s %s\n", p.name.c_str(),
                        shortest_text(p.construction).c_str(),
                        range.empty() ? "(none)" : range.c_str(), p.meaning.c_str());
        }
        return exit_ok;
    }

    // An unknown name sets the exit code but does not stop the loop. With --param a --param b,
    // where only a exists, both lines are printed and the code is exit_usage.
    int code = exit_ok;
    for (const std::string& name : o.params) {
        const std::string range = m.describe_range(name);
        if (!range.empty()) {
            std::printf("%s  range %s\n", name.c_str(), range.c_str());
            continue;
        }
        // No range text: the name is either a parameter set without a check or unknown. A
        // scratch object tells them apart without touching the one described.
        host::model_instance scratch(library, o.model);
        // Only the unknown-name answer matters. Whatever else setting 0.0 answers, the name
        // exists, so the exit code is left alone.
        if (scratch.set_parameter(name, 0.0) == ternwick_set_parameter_unknown_name) {
            std::printf("%s  not a parameter of %s\n", name.c_str(), o.model.c_str());
            code = exit_usage;
        } else {
            std::printf("%s  no range text (any value is taken without a check)\n", name.c_str());
        }
    }
    return code;
}

}  // namespace

int info_command(const arguments& args) {
    return run_declared(info_decl, args, [](const parsed_line& line) {
        const std::string format = line.text("--format", "text");
        if (format != "text" && format != "markdown")
            throw usage_error("--format takes text or markdown, not '" + format + "'");
        // The library is chosen by the model's name, so the operand is used twice. An empty
        // --param list makes info print every described parameter.
        return info({line.library_of(line.operands[0]), line.operands[0], line.all("--param"),
                     format == "markdown"});
    });
}

}  // namespace ternwick::tool
