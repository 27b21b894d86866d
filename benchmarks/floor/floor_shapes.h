// The floors: the host traffic of a model on every sample (each input's get_input_kind and
// read, the port queries its formula makes, its writes) with no computation between them.
// Shared by the floor library and the benchmarks that set each model beside its floor.
#pragma once

namespace ternwick::bench {

// Port queries some models make on every sample, beside their reads and writes.
enum port_queries : unsigned {
    no_queries = 0,
    input_carriers = 1,   // before the reads: get_input_carrier of inputs 0 and 1
    output_queries = 2,   // after the reads: get_output_carrier, get_output_time_step and
                          // get_sample_index of output 0
    set_carrier = 4,      // then set_output_carrier of output 0
    input_time_step = 8,  // after the reads: get_input_time_step of input 0
};

struct floor_shape {
    const char* name;     // registered in the floor library as "floor_" + name
    int inputs;           // ports read on every sample, each with get_input_kind and its read
    int input_kind;       // ternwick_sample_kind the ports declare
    int values;           // values written per sample
    int output_ports;     // value k goes to port k % output_ports
    bool complex_output;  // write_output_complex, else write_output_real
    unsigned queries = no_queries;
};

inline constexpr floor_shape floor_shapes[] = {
    {"c1_c1", 1, 1, 1, 1, true},   // one complex input, one complex output
    {"c1_r2", 1, 1, 2, 2, false},  // one complex input, two real outputs
    {"r2_r1", 2, 0, 1, 1, false},  // two real inputs, one real output
    {"c2_r3", 2, 1, 3, 1, false},  // two complex inputs, three real values on one port
    {"r2_r2", 2, 0, 2, 1, false},  // two real inputs, n real values on one port
    {"r2_r3", 2, 0, 3, 1, false},
    {"r2_r4", 2, 0, 4, 1, false},
    {"r2_r5", 2, 0, 5, 1, false},
    {"r2_r6", 2, 0, 6, 1, false},
    {"r2_r7", 2, 0, 7, 1, false},
    {"r2_r8", 2, 0, 8, 1, false},
    // The same shapes with the port queries of the models that make them.
    {"c1_c1_time_step", 1, 1, 1, 1, true, input_time_step},
    {"c2_c1_mixer", 2, 1, 1, 1, true, input_carriers | output_queries},
    {"c2_c1_mixer_passband", 2, 1, 1, 1, true, input_carriers | output_queries | set_carrier},
};

inline constexpr int floor_shape_count = sizeof floor_shapes / sizeof floor_shapes[0];

}  // namespace ternwick::bench
