/*
 * Supplies the fallback answers a model gives when it overrides nothing: one real input, one real
 * output, and neutral results for the remaining operations. Only the two propagation passes and
 * the carrier helper do work, and they reach the host through the object's callback table. The
 * passes get their port counts through virtual calls, so a model that overrides just the counts
 * still has all its ports covered.
 */
#include "system_model_base.h"

#include "framework/exception_guard.h"

#include <cmath>
#include <limits>

namespace corvane::tovask {

int system_model_base::input_port_kind(port_ref) { return ternwick_sample_kind_real; }
int system_model_base::output_port_kind(port_ref) { return ternwick_sample_kind_real; }
// The largest finite double, not infinity, so arithmetic and range checks on it stay finite-valued
// at the start.
double system_model_base::input_port_resistance(port_ref) {
    return std::numeric_limits<double>::max();
}
double system_model_base::output_port_resistance(port_ref) { return 0.0; }
int system_model_base::num_inputs() { return 1; }
int system_model_base::num_outputs() { return 1; }
bool system_model_base::input_port_flag(port_ref) { return false; }
bool system_model_base::output_port_flag(port_ref) { return false; }
void system_model_base::reserved_hook_8() {}
int system_model_base::reserved_hook_9() { return 0; }
int system_model_base::reserved_hook_11() { return 0; }
int system_model_base::reserved_hook_10() { return 0; }
double system_model_base::reserved_hook_12() { return 0.0; }

// The first input whose time step is non-zero (NaN counts) and which the host calls valid
// gives the time step of every output; 0.0 when none qualifies.
int system_model_base::propagate_time_step() {
    double v = 0.0;
    const int inputs = num_inputs();
    for (int i = 0; i < inputs; ++i) {
        const double x = callbacks_.get_input_time_step(i);
        // The zero test comes first, so the host is asked about validity only for a non-zero step.
        // With steps 0.0 and 1e-6, input 0 is skipped and a valid input 1 gives 1e-6.
        if (x != 0.0 && callbacks_.input_port_valid(i)) {
            v = x;
            break;
        }
    }
    // Stays 0 when there are no outputs; otherwise each call overwrites it, so an earlier port's
    // answer is lost.
    int answer = 0;
    const int outputs = num_outputs();
    for (int j = 0; j < outputs; ++j) answer = callbacks_.set_output_time_step(j, v);
    return answer;
}

// Same selection as the time-step pass, run on carriers: a zero carrier never wins, so inputs at
// 0.0 and 2e9 give 2e9 if the second is valid.
int system_model_base::propagate_carrier() {
    double v = 0.0;
    const int inputs = num_inputs();
    for (int i = 0; i < inputs; ++i) {
        const double x = callbacks_.get_input_carrier(i);
        if (x != 0.0 && callbacks_.input_port_valid(i)) {
            v = x;
            break;
        }
    }
    int answer = 0;
    const int outputs = num_outputs();
    for (int j = 0; j < outputs; ++j) answer = callbacks_.set_output_carrier(j, v);
    return answer;
}

bool system_model_base::reserved_hook_16() { return false; }
bool system_model_base::reserved_hook_15() { return false; }
int system_model_base::process() { return 0; }
// Static, so its address fits the plain function pointer process_entry_. The call inside is
// virtual and reaches the model's override; table_model::finish swaps in an entry that skips this
// dispatch.
int system_model_base::guarded_virtual_process(system_model_base& object) {
    return guarded(0, [&] { return object.process(); });
}
int system_model_base::reset() { return 0; }
int system_model_base::reserved_hook_20() { return 0; }
int system_model_base::reserved_hook_22() { return 1; }
int system_model_base::output_samples_per_input() { return 1; }
int system_model_base::reserved_unhooked() { return 1; }
void system_model_base::reserved_hook_18(const std::string&, void* const[13]) {}
// True with the values untouched, so the hook copies back what it was given.
bool system_model_base::exchange_values(std::vector<double>&, double) { return true; }
std::vector<double>* system_model_base::numeric_list_parameter(const std::string&) {
    return nullptr;
}
std::vector<std::string>* system_model_base::text_list_parameter(const std::string&) {
    return nullptr;
}
bool system_model_base::set_text_parameter(const std::string&, const std::string&) { return true; }
// Answers 0, the accepted code, for any name while storing nothing; table_model overrides it with
// the real lookup.
int system_model_base::set_parameter(const std::string&, double) { return 0; }
std::string system_model_base::parameter_text(const std::string&) { return std::string(); }
std::string system_model_base::describe_range(const std::string&) { return std::string(); }
int system_model_base::parameter_attribute(const std::string&) { return 16; }
int system_model_base::reserved_hook_32() { return 0; }

// Power ratio, hence the divisor 10 and not 20: 20 gives 100, 0 gives 1, -10 gives 0.1.
double system_model_base::db_to_power_ratio(double x) { return std::pow(10.0, x / 10.0); }

// Touches output 0 alone and asks no input; a model with more outputs must set the others itself.
int system_model_base::zero_output_carrier() { return callbacks_.set_output_carrier(0, 0.0); }

}  // namespace corvane::tovask
