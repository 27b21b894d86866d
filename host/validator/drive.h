// Driving a model the way a simulator does, and comparing what two runs showed the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reference_host.h"

namespace ternwick::host::validation {

constexpr int samples_per_run = 24;
// The values a run records at most: a model that announces many values per input (a host
// takes up to most_values_per_input) is run for fewer samples, at least one.
constexpr long recorded_values_per_run = 1L << 16;
// Process calls in a run of a model with that many outputs announcing that many values.
int calls_in_run(int announced, std::size_t outputs);

struct port_format {
    int word_length, fraction_length, overflow_mode, rounding_mode, sign_mode;
};

struct stimulus {
    std::vector<int> kinds;
    std::vector<port_format> formats;
    std::vector<std::vector<ternwick_complex_value>> values;  // [sample][input port]
};

std::vector<int> input_kinds(model_instance& m);
stimulus make_stimulus(const std::vector<int>& kinds, std::uint64_t seed);

struct process_call {
    int answer = 0;
    std::vector<output_sample> written;
};

// Everything a run shows the host, compared bit for bit.
struct run_record {
    int reset_answer = 0;
    int time_step_answer = 0;
    int carrier_answer = 0;
    std::vector<output_port_state> propagated;  // the output ports after both propagations
    int announced = 0;                          // values per input
    bool processed = false;                     // false when a host would refuse the count
    std::vector<process_call> calls;
};

// Reset and propagation; answers whether process may run (a host takes the announced count).
bool begin_run(model_instance& m, const stimulus& s, run_record& r);
void step_run(model_instance& m, const stimulus& s, int n, run_record& r);
// calls_in_run process calls after begin_run.
run_record drive(model_instance& m, const stimulus& s);

// The first difference of two runs, or empty text when they agree bit for bit. Without
// port values, what propagation set on the outputs is left out.
std::string difference(const run_record& a, const run_record& b, bool port_values = true);

std::string number(double v);

}  // namespace ternwick::host::validation
