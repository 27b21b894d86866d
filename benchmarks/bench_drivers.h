// Every measured case by name, with a driver made ready for it: shared by the timing
// benchmarks and the instruction-count driver so that both measure the same thing.
#pragma once

#include <string>
#include <vector>

#include "bench_cases.h"
#include "bench_host.h"
#include "floor/floor_shapes.h"
#include "liquid_peer.h"

namespace ternwick::bench {

enum class case_kind { model, floor, liquid };

struct case_entry {
    case_kind kind;
    std::string name;
    const model_case* model = nullptr;    // kind model
    std::string shape;                    // kind floor
    const liquid_case* liquid = nullptr;  // kind liquid
};

// The models the built library has, every floor shape and every liquid case.
std::vector<case_entry> present_cases();

// The floor runs on a plain noisy tone; its traffic does not depend on the values.
model_setting floor_setting();

// Calls body(driver) with a driver for the case, activated and ready to step; false when
// the built library lacks the model.
template <class Body>
bool with_driver(const case_entry& c, Body&& body) {
    switch (c.kind) {
        case case_kind::model: {
            boundary_driver d(ternwick_library(), c.model->model, c.model->run);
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
