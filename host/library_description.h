// What a model library says of its models beyond what the hooks answer: the description text
// its build wrote into the library file (section ".ternwick.models"), read from the file
// without loading it. A library without one (a foreign library, an older build) has none, and
// every front end then works with what the hooks tell.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ternwick::host {

struct described_parameter {
    std::string name;
    double construction = 0.0;
    std::string range;  // the library's range text at build time
    std::string use;    // "setting", "read at reset", "running state", "stored only", "resistance"
    std::string unit;   // "-" for selectors and codes, "1" for plain gains
    std::string meaning;
};

struct described_port {
    std::string name;        // a column name: "I", "bit"
    int kind = 0;            // a sample kind: 0 real, 1 complex
    bool real_only = false;  // complex, but only real values cross it
    std::string values;      // "quantity", "label" or "bit"
};

// A setting that makes a run's output useless.
struct described_warning {
    std::string subject;  // a parameter name, or "input carriers": every input port's carrier
    std::string test;     // "equals" or "at most"
    double limit = 0.0;
    std::string text;  // "{value}" stands for the subject's value
};

struct described_model {
    std::string name;
    std::string summary;
    std::vector<described_port> inputs, outputs;
    std::vector<described_parameter> parameters;  // in the model's table order
    std::vector<described_warning> warnings;
    bool symbol_inputs = false;  // I and Q of one symbol on the two inputs
    std::string soft_switch;     // the parameter whose value 1 makes bits soft values
    std::map<std::string, double> call_defaults;

    const described_parameter* parameter(const std::string& name) const;
};

// Whether two model names are the same one, ASCII case ignored, as the library looks them up.
bool same_model_name(const std::string& a, const std::string& b);

class library_description {
public:
    library_description() = default;
    // Reads the description of the library file at path; never throws. Only a regular file is
    // read, and only as much of it as its section headers and the description need.
    static library_description read(const std::string& path);

    bool present() const { return !models_.empty(); }
    // The model of that name (ASCII case ignored), or null.
    const described_model* find(const std::string& model) const;
    const std::vector<described_model>& models() const { return models_; }
    // The description as the library holds it (JSON), empty when there is none.
    const std::string& text() const { return text_; }
    // Why a description the file holds could not be read; empty when there is none or it was
    // read.
    const std::string& problem() const { return problem_; }

private:
    std::vector<described_model> models_;
    std::string text_;
    std::string problem_;
};

}  // namespace ternwick::host
