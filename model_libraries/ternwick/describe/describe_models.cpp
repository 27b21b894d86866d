// The build's describe step: linked with a model library's objects, it writes what every
// registered model states of itself (framework/model_description.h) as the library's
// description text, and the source that puts that text into the library file.
//
//   describe_models JSON SOURCE
//
// JSON: the description (format 1, below). SOURCE: a C++ file holding the same description
// (without its white space) in the section ".ternwick.models" of whatever links it, where front
// ends read them from the file without loading it. Both are written only when their content
// changes.
//
// Format 1: {"format": 1, "models": [{"name", "summary", "inputs": [port], "outputs": [port],
// "parameters": [{"name", "construction", "range", "use", "unit", "meaning"}], "warnings":
// [{"subject", "test", "limit", "text"}], "symbol_inputs", "soft_switch", "call_defaults":
// {name: value}}]}; port: {"name", "kind" ("real"|"complex"), "real_only", "values"
// ("quantity"|"label"|"bit")}; use: "setting", "read at reset", "running state", "stored
// only", "resistance"; test: "equals", "at most".
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/model_description.h"
#include "plugin/model_registry.h"

namespace {

using corvane::tovask::model_description;
using corvane::tovask::parameter_use;
using corvane::tovask::port_values;
using corvane::tovask::warning_test;
using nlohmann::ordered_json;

const char* use_text(parameter_use use) {
    switch (use) {
        case parameter_use::setting:
            return "setting";
        case parameter_use::read_at_reset:
            return "read at reset";
        case parameter_use::running_state:
            return "running state";
        case parameter_use::stored_only:
            return "stored only";
        case parameter_use::resistance:
            return "resistance";
    }
    return "setting";
}

const char* values_text(port_values values) {
    switch (values) {
        case port_values::quantity:
            return "quantity";
        case port_values::label:
            return "label";
        case port_values::bit:
            return "bit";
    }
    return "quantity";
}

ordered_json port_json(const model_description::port& p) {
    return {{"name", p.name},
            {"kind", p.kind == ternwick_sample_kind_complex ? "complex" : "real"},
            {"real_only", p.real_only},
            {"values", values_text(p.values)}};
}

ordered_json model_json(const model_description& d) {
    ordered_json m;
    m["name"] = d.name;
    m["summary"] = d.summary;
    m["inputs"] = ordered_json::array();
    for (const auto& p : d.inputs) m["inputs"].push_back(port_json(p));
    m["outputs"] = ordered_json::array();
    for (const auto& p : d.outputs) m["outputs"].push_back(port_json(p));
    m["parameters"] = ordered_json::array();
    for (const auto& p : d.parameters)
        m["parameters"].push_back({{"name", p.name},
                                   {"construction", p.construction},
                                   {"range", p.range},
                                   {"use", use_text(p.use)},
                                   {"unit", p.unit},
                                   {"meaning", p.meaning}});
    m["warnings"] = ordered_json::array();
    for (const auto& w : d.warnings)
        m["warnings"].push_back({{"subject", w.subject},
                                 {"test", w.test == warning_test::equals ? "equals" : "at most"},
                                 {"limit", w.limit},
                                 {"text", w.text}});
    m["symbol_inputs"] = d.symbol_inputs;
    m["soft_switch"] = d.soft_switch;
    m["call_defaults"] = ordered_json::object();
    for (const auto& [name, value] : d.call_defaults) m["call_defaults"][name] = value;
    return m;
}

// The text as a C++ array in the description section: allocated and read-only, so stripping
// the file keeps it, and local, so the library exports nothing more.
std::string section_source(const std::string& text) {
    std::ostringstream out;
    out << "// Written by the build's describe step: the models' description, read by front ends\n"
           "// from the library file.\n"
           "__attribute__((section(\".ternwick.models\"), used)) static const unsigned char\n"
           "    ternwick_model_description[] = {";
    for (std::size_t i = 0; i < text.size(); ++i)
        out << (i % 16 ? " " : "\n    ")
            << static_cast<unsigned>(static_cast<unsigned char>(text[i])) << ",";
    out << "\n    0};\n";
    return out.str();
}

// Rewrites path only when its content differs, so an unchanged description builds nothing.
bool write_if_changed(const char* path, const std::string& content) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in && std::string(std::istreambuf_iterator<char>(in), {}) == content) return true;
    }
    const std::string temporary = std::string(path) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), path) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: describe_models JSON SOURCE\n");
        return 2;
    }
    ordered_json all;
    all["format"] = 1;
    all["models"] = ordered_json::array();
    for (const auto& [name, describe] : corvane::tovask::descriptions())
        all["models"].push_back(model_json(describe(name.c_str())));
    // Readable in the build folder, compact in the library file.
    if (!write_if_changed(argv[1], all.dump(1) + "\n") ||
        !write_if_changed(argv[2], section_source(all.dump()))) {
        std::fprintf(stderr, "describe_models: cannot write %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
