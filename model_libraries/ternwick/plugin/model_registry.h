// Registries from lower-case model name to factory, filled by the models' static registrars.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace corvane::tovask {

class system_model_base;

using model_factory = system_model_base* (*)();
using sized_model_factory = system_model_base* (*)(int first, int second);

// Byte-wise ordered (std::string compares as unsigned bytes; a prefix sorts first).
using model_registry = std::map<std::string, model_factory>;
using sized_model_registry = std::map<std::string, sized_model_factory>;

// Created on first use, so registration order across translation units does not matter.
model_registry& models();
sized_model_registry& sized_models();

// Lower-cases ASCII letters byte by byte.
std::string lower_case(const char* name);

// Files a factory under the lower-cased name; a later registration of the same name wins.
void register_model(const char* name, model_factory factory);

// One per model source file: registers at library load.
struct model_registrar {
    model_registrar(const char* name, model_factory factory) { register_model(name, factory); }
};

}  // namespace corvane::tovask

// Registers Model under its own name (the class bears the model's name). Use inside
// namespace corvane::tovask, once per model source file. The factory finishes every object
// (derived constants, port resistances) before handing it out.
#define TERNWICK_REGISTER_MODEL(Model)                              \
    namespace {                                                     \
    system_model_base* make_##Model() {                             \
        std::unique_ptr<Model> model(new Model());                  \
        model->finish();                                            \
        return model.release();                                     \
    }                                                               \
    const model_registrar registrar_##Model(#Model, &make_##Model); \
    }
