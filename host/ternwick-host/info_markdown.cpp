// The Markdown form of ternwick-host info. Kinds, resistances, samples per input and range
// texts are asked of the loaded library; meanings, units and construction values come from the
// description the library file holds, which the hooks cannot answer.
#include "info_markdown.h"

#include <cstdio>
#include <memory>

#include "cli_support.h"

namespace ternwick::tool {

namespace {

// A table cell: '|' would end the cell and a line break the row.
std::string cell(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|')
            out += "\\|";
        else if (c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out;
}

std::string code(const std::string& text) { return "`" + cell(text) + "`"; }

void print_ports(host::model_instance& m) {
    std::printf("| Port | Kind | Resistance at construction |\n|---|---|---|\n");
    for (int p = 0; p < m.num_inputs(); ++p)
        std::printf("| input %d | %s | %s |\n", p, kind_name(m.input_port_kind(p)),
                    code(shortest_text(m.input_port_resistance(p))).c_str());
    for (int p = 0; p < m.num_outputs(); ++p)
        std::printf("| output %d | %s | %s |\n", p, kind_name(m.output_port_kind(p)),
                    code(shortest_text(m.output_port_resistance(p))).c_str());
}

}  // namespace

int print_info_markdown(const host::plugin_library& library, const std::string& model) {
    std::unique_ptr<host::model_instance> described = open_model(library, model);
    host::model_instance& m = *described;
    print_ports(m);
    {
        // As a run sees it: after the start values of a reset.
        host::model_instance fresh(library, model);
        fresh.reset();
        std::printf("\nOutput values per input sample, after a reset: %d.\n",
                    fresh.output_samples_per_input());
    }

    const host::described_model* note = library.description().find(model);
    if (!note) {
        std::printf("\nParameters: the library does not describe this model.\n");
        return exit_ok;
    }
    std::printf(
        "\n| Name | Meaning | Unit | Construction value | Range | Out of range |\n"
        "|---|---|---|---|---|---|\n");
    for (const host::described_parameter& p : note->parameters) {
        const std::string range = m.describe_range(p.name);
        // A value outside the range is stored and used; the answer 2 only reports it.
        const char* outside =
            range.empty() ? "no range: any value is taken, answer 0" : "stored and used, answer 2";
        std::printf("| %s | %s | %s | %s | %s | %s |\n", code(p.name).c_str(),
                    cell(p.meaning).c_str(), cell(p.unit).c_str(),
                    code(shortest_text(p.construction)).c_str(),
                    range.empty() ? "none" : code(range).c_str(), outside);
    }
    return exit_ok;
}

}  // namespace ternwick::tool
