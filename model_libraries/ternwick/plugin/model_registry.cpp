/*
 * Keeps the three name-keyed maps, each a static inside its accessor and so built by the first
 * call, and files factories under lower-cased names: "EdgeLLR" and "edgellr" share one entry.
 */
#include "model_registry.h"

namespace corvane::tovask {

model_registry& models() {
    static model_registry registry;
    return registry;
}

sized_model_registry& sized_models() {
    static sized_model_registry registry;
    return registry;
}

description_registry& descriptions() {
    static description_registry registry;
    return registry;
}

std::string lower_case(const char* name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

void register_model(const char* name, model_factory factory) {
    models()[lower_case(name)] = factory;
}

}  // namespace corvane::tovask
