// The measured cases: every model at the settings that matter, the floor of each port shape,
// and liquid-dsp's nearest equivalents. One table serves the timing benchmarks, the
// instruction-count driver and the report script (through the driver's "list").
#pragma once

#include <string>
#include <vector>

#include "bench_host.h"

namespace ternwick::bench {

struct model_case {
    std::string model;
    std::string setting;  // shown in the report
    model_setting run;
    std::string floor;          // floor shape name: the port shape the target is measured against
    std::string traffic_floor;  // the shape with the model's per-sample port queries, if any
    std::string liquid;         // the liquid case it stands beside, or empty
    double target;              // largest accepted ratio to the floor
    bool beat_liquid;           // must be faster per symbol than the liquid case, boundary included
};

enum class liquid_function { freqdem_demodulate, modem_demodulate, modem_demodulate_soft };

struct liquid_case {
    std::string name;
    liquid_function function;
    int scheme;  // liquid's modulation_scheme; unused for freqdem
};

const std::vector<model_case>& model_cases();
const std::vector<liquid_case>& liquid_cases();

// Benchmark names: "model/<model>/<setting>", "floor/<shape>", "liquid/<name>".
std::string case_name(const model_case& c);
std::string floor_case_name(const std::string& shape);
std::string liquid_case_name(const liquid_case& c);

}  // namespace ternwick::bench
