/*
 * Turns the case tables into one flat list and checks, host call by host call, that a model, its
 * limit and its floor do the same job. The check steps three drivers in turn over the same inputs,
 * collecting what each one asks and writes during a single sample and comparing the lists before
 * moving on. The drivers share the global host_ports, so each is activated again before it steps.
 */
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

// A model is probed by creating an object and destroying it at once; if that fails, its limit is
// left out with it. Entries keep pointers into the tables of model_cases() and liquid_cases(), so
// those tables must outlive the list.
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

bool same_call(const host_event& a, const host_event& b) {
    return a.what == b.what && a.port == b.port;
}
bool same(const host_event& a, const host_event& b) {
    // Comparing bytes rather than using == makes 0.0 differ from -0.0, and lets a NaN match a NaN
    // with the same bits.
    return same_call(a, b) && std::memcmp(a.value, b.value, sizeof a.value) == 0;
}
template <class Equal>
bool equal_runs(const std::vector<host_event>& a, const std::vector<host_event>& b, Equal eq) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!eq(a[k], b[k])) return false;
    return true;
}

std::string describe(const std::vector<host_event>& events) {
    std::ostringstream out;
    // Seventeen significant digits tell any two different doubles apart, so a mismatch in the last
    // bit shows in the message.
    out.precision(17);
    if (events.empty()) out << " nothing";
    for (const host_event& e : events)
        out << " [callback " << e.what << ", port " << e.port << ": " << e.value[0] << ", "
            << e.value[1] << "]";
    return out.str();
}

}  // namespace

model_setting limit_setting(const host::plugin_library& library, const std::string& model,
                            model_setting s) {
    if (const host::described_model* d = library.description().find(model)) {
        std::vector<std::pair<std::string, double>> all;
        for (const host::described_parameter& p : d->parameters)
            all.emplace_back(p.name, p.construction);
        // Parameters are applied in list order, so the setting's own values come last and win: a
        // construction value of 1 followed by a setting of 2 leaves 2.
        all.insert(all.end(), s.parameters.begin(), s.parameters.end());
        s.parameters = std::move(all);
    }
    return s;
}

model_setting limit_setting(const model_case& c) {
    return limit_setting(ternwick_library(), c.model, c.run);
}

std::string check_limit(const model_case& c, std::size_t samples) {
    boundary_driver model(ternwick_library(), c.model, c.run, true);
    boundary_driver limit(floor_library(), limit_object_name(c), limit_setting(c), true);
    boundary_driver floor(floor_library(), "floor_" + c.floor, c.run, true);
    return compare_with_limit(model, limit, floor, samples);
}

std::string compare_with_limit(boundary_driver& model, boundary_driver& limit,
                               boundary_driver& floor, std::size_t samples) {
    if (!model.present() || !limit.present() || !floor.present())
        return "the model, its limit or its floor cannot be made";
    if (std::memcmp(model.kinds(), limit.kinds(), 2 * sizeof(int)) != 0 ||
        std::memcmp(model.kinds(), floor.kinds(), 2 * sizeof(int)) != 0)
        return "the limit or the floor declares other input kinds than the model";
    std::vector<host_event> from_model, from_limit, from_floor;
    auto run = [](boundary_driver& d, std::vector<host_event>& events) {
        events.clear();
        // Recording is on for one step only, which keeps set-up calls out of the lists, and is
        // switched off before the local vector can go away.
        host_ports.record = &events;
        d.activate();
        d.step();
        host_ports.record = nullptr;
    };
    for (std::size_t n = 0; n < samples; ++n) {
        run(model, from_model);
        run(limit, from_limit);
        if (!equal_runs(from_model, from_limit, same))
            return "sample " + std::to_string(n) + ": the model made" + describe(from_model) +
                   ", the limit" + describe(from_limit);
        // The floor makes the same calls; what it writes is whatever it read.
        run(floor, from_floor);
        if (!equal_runs(from_model, from_floor, same_call))
            return "sample " + std::to_string(n) + ": the model made" + describe(from_model) +
                   ", the floor" + describe(from_floor);
    }
    return {};
}

}  // namespace ternwick::bench
