// Registries from lower-case model name to factory, filled by the models' static registrars.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace corvane::tovask {

class system_model_base;
struct model_description;

using model_factory = system_model_base* (*)();
using sized_model_factory = system_model_base* (*)(int first, int second);
using model_describer = model_description (*)(const char* name);

// Byte-wise ordered (std::string compares as unsigned bytes; a prefix sorts first).
using model_registry = std::map<std::string, model_factory>;
// The exports consult and count it, so a library with models made to a size works through
// the same entry points; this one registers none.
using sized_model_registry = std::map<std::string, sized_model_factory>;
// Each model's description, by the same names: read only by the build's describe step.
using description_registry = std::map<std::string, model_describer>;

// Created on first use, so registration order across translation units does not matter.
model_registry& models();
sized_model_registry& sized_models();
description_registry& descriptions();

// Lower-cases ASCII letters byte by byte.
std::string lower_case(const char* name);

// Files a factory under the lower-cased name; a later registration of the same name wins.
void register_model(const char* name, model_factory factory);

// One per model source file: registers at library load.
struct model_registrar {
    model_registrar(const char* name, model_factory factory, model_describer describer) {
        register_model(name, factory);
        descriptions()[lower_case(name)] = describer;
    }
};

}  // namespace corvane::tovask

// Registers Model under its own name (the class bears the model's name). Use inside
// namespace corvane::tovask, once per model source file. The factory finishes every object
// (construction values, derived constants, port resistances) before handing it out.
#define TERNWICK_REGISTER_MODEL(Model)                                                \
    namespace {                                                                       \
    system_model_base* make_##Model() {                                               \
        std::unique_ptr<Model> model(new Model());                                    \
        model->finish();                                                              \
        return model.release();                                                       \
    }                                                                                 \
    const model_registrar registrar_##Model(#Model, &make_##Model, &Model::describe); \
    }
