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

struct model_note {
    const char* name;
    const char* summary;
    std::vector<parameter_note> parameters;
};

// The note for a model name (ASCII case ignored), or null for a model it does not know.
const model_note* find_model_note(const std::string& name);

}  // namespace ternwick::host
