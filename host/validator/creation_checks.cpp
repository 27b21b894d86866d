// Creating objects of a model: by name in any case, their ports, and their independence.
#include <algorithm>

#include "checks.h"

namespace ternwick::host::validation {

outcome check_load_model(model_subject& s, const check_target&) {
    return load_into(s.library, *s.file);
}

outcome check_create(model_subject& s, const check_target&) {
    void* h = s.library->create(s.model.c_str());
    s.library->destroy(h);
    return h ? passed() : failed("no model of that name");
}

outcome check_creation_in_any_case(model_subject& s, const check_target&) {
    const plugin_library& lib = *s.library;
    model_instance reference(lib, s.model);
    const std::vector<int> kinds = input_kinds(reference);
    // mixed_case starts with a capital and alternates over letters, so "gain_stage" is tried as
    // "GaIn_StAgE". The raw create comes first so that a null is reported with the spelling that
    // gave it, before a model_instance is built on that name.
    for (const std::string& name : {s.model, upper_case(s.model), mixed_case(s.model)}) {
        void* h = lib.create(name.c_str());
        if (!h) return failed("'" + name + "' gives no object");
        lib.destroy(h);
        model_instance m(lib, name);
        if (m.num_inputs() != reference.num_inputs() ||
            m.num_outputs() != reference.num_outputs() || input_kinds(m) != kinds)
            return failed("'" + name + "' gives a different model");
    }
    // Both objects must be alive when compared: after a destroy, the allocator could hand out the
    // same address again for a second, quite separate object.
    void* a = lib.create(s.model.c_str());
    void* b = lib.create(s.model.c_str());
    const bool distinct = a && b && a != b;
    lib.destroy(a);
    lib.destroy(b);
    return distinct ? passed() : failed("two creations give the same object");
}

outcome check_ports(model_subject& s, const check_target&) {
    model_instance m(*s.library, s.model);
    const int in = m.num_inputs(), out = m.num_outputs();
    // Bounding the counts to 0 through 1023 first keeps the loop below short when a model answers
    // nonsense.
    if (in < 0 || in >= 1024 || out < 0 || out >= 1024)
        return failed("port counts " + std::to_string(in) + ", " + std::to_string(out));
    for (const bool input : {true, false})
        for (int p = 0; p < (input ? in : out); ++p) {
            const int k = input ? m.input_port_kind(p) : m.output_port_kind(p);
            // The flag and resistance answers are discarded; any value will do, and the calls just
            // exercise these hooks on each port.
            input ? m.input_port_flag(p) : m.output_port_flag(p);
            input ? m.input_port_resistance(p) : m.output_port_resistance(p);
            if (k < 0 || k > 2)
                return failed((input ? "input " : "output ") + std::to_string(p) +
                              " answers kind " + std::to_string(k));
        }
    return passed();
}

// An object driven in lockstep with a sibling that has other parameters and other inputs
// writes what an object driven alone writes.
outcome check_independence(model_subject& s, const check_target&) {
    model_instance a(*s.library, s.model), b(*s.library, s.model), c(*s.library, s.model);
    for (const parameter& p : s.params) {
        double v = 0.0;
        if (p.parsed.ok && modest_inside(p.parsed, v)) a.set_parameter(p.name, v);
    }
    const stimulus sa = make_stimulus(input_kinds(a), 101), sb = make_stimulus(input_kinds(b), 202);
    const run_record alone = drive(c, sb);
    run_record ra, rb;
    const int a_calls = begin_run(a, sa, ra) ? calls_in_run(ra.announced, a.outputs.size()) : 0;
    const int b_calls = begin_run(b, sb, rb) ? calls_in_run(rb.announced, b.outputs.size()) : 0;
    for (int n = 0; n < std::max(a_calls, b_calls); ++n) {
        if (n < a_calls) step_run(a, sa, n, ra);
        if (n < b_calls) step_run(b, sb, n, rb);
    }
    const std::string d = difference(rb, alone);
    return d.empty() ? passed() : failed(d);
}

}  // namespace ternwick::host::validation
