// What the library cannot say about its own models: a one-line summary and, per parameter,
// its construction value and meaning. Port kinds, range texts and samples per input are
// always asked of the loaded library; this table only adds the words around them.
#pragma once

#include <string>
#include <vector>

namespace ternwick::host {

struct parameter_note {
    const char* name;
    const char* construction;  // value at construction, as text
    const char* meaning;
    const char* unit;  // "-" for selectors and codes, "1" for plain gains
};

// A port in the words of its model. real_values: the port is complex, but its values are
// real: an output the model writes real values to (or values whose imaginary part is 0 by
// their definition), an input the model reads only the real part of.
struct port_note {
    const char* name;  // a column name: "I", "bit"
    bool real_values = false;
};

struct model_note {
    const char* name;
    const char* summary;
    std::vector<parameter_note> parameters;
    std::vector<port_note> inputs, outputs;  // in port order
};

// The note for a model name (ASCII case ignored), or null for a model it does not know.
const model_note* find_model_note(const std::string& name);

}  // namespace ternwick::host
