// The measured cases: every model at the settings that matter, the limit of each (the same
// setting in the floor library), the floor of each port shape, and liquid-dsp's nearest
// equivalents. One table serves the timing benchmarks, the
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
    std::string floor;   // floor shape: the model's host calls on every sample
    std::string liquid;  // the liquid case it stands beside, or empty
    bool beat_liquid;    // must beat the liquid case per symbol, boundary included
};

enum class liquid_function { freqdem_demodulate, modem_demodulate, modem_demodulate_soft };

struct liquid_case {
    std::string name;
    liquid_function function;
    int scheme;  // liquid's modulation_scheme; unused for freqdem
};

const std::vector<model_case>& model_cases();
const std::vector<liquid_case>& liquid_cases();

// Benchmark names: "model/<model>/<setting>", "limit/<model>/<setting>", "floor/<shape>",
// "liquid/<name>".
std::string case_name(const model_case& c);
std::string limit_case_name(const model_case& c);
// The limit's name in the floor library.
std::string limit_object_name(const model_case& c);
std::string floor_case_name(const std::string& shape);
std::string liquid_case_name(const liquid_case& c);

}  // namespace ternwick::bench
