// Driving a model the way a simulator does, and comparing what two runs showed the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reference_host.h"

namespace ternwick::host::validation {

constexpr int samples_per_run = 24;
// More values per input than this: the run is not processed.
constexpr int largest_announced_count = 4096;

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
    bool processed = false;                     // false when the announced count was out of reach
    std::vector<process_call> calls;
};

// Reset and propagation; answers whether process may run (the announced count is in reach).
bool begin_run(model_instance& m, const stimulus& s, run_record& r);
void step_run(model_instance& m, const stimulus& s, int n, run_record& r);
run_record drive(model_instance& m, const stimulus& s);

// The first difference of two runs, or empty text when they agree bit for bit. Without
// port values, what propagation set on the outputs is left out.
std::string difference(const run_record& a, const run_record& b, bool port_values = true);

std::string number(double v);

}  // namespace ternwick::host::validation
