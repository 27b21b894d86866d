#include "bench_drivers.h"

namespace ternwick::bench {

model_setting floor_setting() {
    model_setting s;
    s.reset = false;
    s.signal = {signal_shape::tone, 0};
    return s;
}

std::vector<case_entry> present_cases() {
    std::vector<case_entry> cases;
    for (const model_case& c : model_cases()) {
        void* handle = ternwick_library().create(c.model.c_str());
        if (!handle) continue;
        ternwick_library().destroy(handle);
        cases.push_back({case_kind::model, case_name(c), &c, {}, nullptr});
    }
    for (const floor_shape& s : floor_shapes)
        cases.push_back({case_kind::floor, floor_case_name(s.name), nullptr, s.name, nullptr});
    for (const liquid_case& c : liquid_cases())
        cases.push_back({case_kind::liquid, liquid_case_name(c), nullptr, {}, &c});
    return cases;
}

}  // namespace ternwick::bench
