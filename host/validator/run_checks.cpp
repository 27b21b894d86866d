// Runs of a model at each setting: the announced output count, and reset.
#include "checks.h"

namespace ternwick::host::validation {

namespace {

// Each process call writes exactly the announced number of values on every output, and on no
// other port.
std::string count_fault(const run_record& r, int outputs) {
    for (std::size_t n = 0; n < r.calls.size(); ++n) {
        std::vector<int> counts(static_cast<std::size_t>(outputs), 0);
        for (const output_sample& w : r.calls[n].written) {
            if (w.port < 0 || w.port >= outputs)
                return "sample " + std::to_string(n) + " writes to port " + std::to_string(w.port);
            ++counts[static_cast<std::size_t>(w.port)];
        }
        for (int p = 0; p < outputs; ++p)
            if (counts[static_cast<std::size_t>(p)] != r.announced)
                return "sample " + std::to_string(n) + " writes " +
                       std::to_string(counts[static_cast<std::size_t>(p)]) + " values on output " +
                       std::to_string(p) + ", announced " + std::to_string(r.announced);
        if (r.calls[n].answer != 0) return "process answers " + std::to_string(r.calls[n].answer);
    }
    return "";
}

}  // namespace

outcome check_output_count(model_subject& s, const check_target& t) {
    const setting_run& run = s.prepared(*t.setting);
    const run_record& first = run.first;
    const std::string announces =
        "announces " + std::to_string(first.announced) + " values per input";
    if (first.announced < 0) return failed(announces);
    if (!first.processed)
        return failed(announces + "; a host takes at most " +
                      std::to_string(most_values_per_input));
    const std::string fault = count_fault(first, static_cast<int>(run.instance->outputs.size()));
    return fault.empty() ? passed() : failed(fault);
}

outcome check_reset_repeats(model_subject& s, const check_target& t) {
    setting_run& run = s.prepared(*t.setting);
    // Output properties may legitimately carry over a reset (a carrier derived at the first
    // sample is reported until the next first sample derives it again).
    const std::string d = difference(run.first, drive(*run.instance, run.input), false);
    return d.empty() ? passed() : failed("second run after reset: " + d);
}

}  // namespace ternwick::host::validation
