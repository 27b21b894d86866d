#include "bench_drivers.h"

#include <cstring>
#include <sstream>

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
        cases.push_back({case_kind::limit, limit_case_name(c), &c, {}, nullptr});
    }
    for (const floor_shape& s : floor_shapes)
        cases.push_back({case_kind::floor, floor_case_name(s.name), nullptr, s.name, nullptr});
    for (const liquid_case& c : liquid_cases())
        cases.push_back({case_kind::liquid, liquid_case_name(c), nullptr, {}, &c});
    return cases;
}

namespace {

bool same(const host_event& a, const host_event& b) {
    return a.what == b.what && a.port == b.port &&
           std::memcmp(a.value, b.value, sizeof a.value) == 0;
}

std::string describe(const std::vector<host_event>& events) {
    std::ostringstream out;
    out.precision(17);
    if (events.empty()) out << " nothing";
    for (const host_event& e : events)
        out << " [callback " << e.what << ", port " << e.port << ": " << e.value[0] << ", "
            << e.value[1] << "]";
    return out.str();
}

}  // namespace

std::string check_limit(const model_case& c, std::size_t samples) {
    boundary_driver model(ternwick_library(), c.model, c.run, true);
    boundary_driver limit(floor_library(), limit_object_name(c), c.run, true);
    if (!model.present() || !limit.present()) return "the model or its limit cannot be made";
    if (std::memcmp(model.kinds(), limit.kinds(), 2 * sizeof(int)) != 0)
        return "the limit declares other input kinds than the model";
    std::vector<host_event> from_model, from_limit;
    for (std::size_t n = 0; n < samples; ++n) {
        from_model.clear();
        from_limit.clear();
        host_ports.record = &from_model;
        model.activate();
        model.step();
        host_ports.record = &from_limit;
        limit.activate();
        limit.step();
        host_ports.record = nullptr;
        bool equal = from_model.size() == from_limit.size();
        for (std::size_t k = 0; equal && k < from_model.size(); ++k)
            equal = same(from_model[k], from_limit[k]);
        if (!equal)
            return "sample " + std::to_string(n) + ": the model gave" + describe(from_model) +
                   ", the limit" + describe(from_limit);
    }
    return {};
}

}  // namespace ternwick::bench
