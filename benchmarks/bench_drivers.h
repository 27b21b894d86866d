// Every measured case by name, with a driver made ready for it: shared by the timing
// benchmarks and the instruction-count driver so that both measure the same thing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "bench_host.h"
#include "floor/floor_shapes.h"
#include "liquid_peer.h"

namespace ternwick::bench {

enum class case_kind { model, limit, floor, liquid };

struct case_entry {
    case_kind kind;
    std::string name;
    const model_case* model = nullptr;    // kinds model and limit
    std::string shape;                    // kind floor
    const liquid_case* liquid = nullptr;  // kind liquid
};

// The models the built library has with their limits, every floor shape and every liquid case.
std::vector<case_entry> present_cases();

// The floor runs on a plain noisy tone; its traffic does not depend on the values.
model_setting floor_setting();

// Runs the model, its limit and its floor on the same inputs for the given number of
// samples, one sample of each in turn: the limit must make the same host calls as the model
// with the same values, bit for bit, and the floor the same calls. Empty when they agree;
// otherwise what differed first.
std::string check_limit(const model_case& c, std::size_t samples);
// The same for three drivers made ready on the same inputs.
std::string compare_with_limit(boundary_driver& model, boundary_driver& limit,
                               boundary_driver& floor, std::size_t samples);

// A setting for a model's limit: every parameter of the model at its construction value, as
// its library's description gives it, then the setting's own.
model_setting limit_setting(const host::plugin_library& library, const std::string& model,
                            model_setting setting);
model_setting limit_setting(const model_case& c);

// Enough samples for every row's running state to reach its rarely taken paths (edgedem's
// rotation passes 2^20 rad after about 890 000 symbols).
constexpr std::size_t check_samples = 1200000;

// Calls body(driver) with a driver for the case, activated and ready to step; false when
// the library lacks the model.
template <class Body>
bool with_driver(const case_entry& c, Body&& body) {
    switch (c.kind) {
        case case_kind::model:
        case case_kind::limit: {
            const bool limit = c.kind == case_kind::limit;
            boundary_driver d(limit ? floor_library() : ternwick_library(),
                              limit ? limit_object_name(*c.model) : c.model->model,
                              limit ? limit_setting(*c.model) : c.model->run);
            if (!d.present()) return false;
            d.activate();
            body(d);
            return true;
        }
        case case_kind::floor: {
            boundary_driver d(floor_library(), "floor_" + c.shape, floor_setting());
            if (!d.present()) return false;
            d.activate();
            body(d);
            return true;
        }
        case case_kind::liquid: {
            liquid_driver d(*c.liquid);
            body(d);
            return true;
        }
    }
    return false;
}

}  // namespace ternwick::bench
