// The soft demappers' benchmark cases: each model at the orders and methods that matter, on
// symbols at 10 dB Es/N0 (unit average energy, Gray labels), beside its limit in the floor
// library, the floor of its port shape and, where liquid-dsp has the same order,
// modem_demodulate_soft on the same symbol indices and noise.
#pragma once

#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "bench_host.h"

namespace ternwick::bench {

struct soft_case {
    std::string model;  // "pskllr", "qamllr", "edgellr"
    int m;
    bool max_log;
    std::string floor;  // the floor shape: the model's host calls on every symbol
    int liquid = -1;    // liquid's modulation_scheme of the same order, or -1

    std::string name() const;  // "pskllr M 8 max-log"
    std::vector<std::pair<std::string, double>> parameters() const;
};

const std::vector<soft_case>& soft_cases();

// The case's symbols, one frame each (I and Q on the real parts of ports 0 and 1; edgellr's
// turned forward by its rotation), and the same symbol indices and noise on liquid's points.
struct soft_signal {
    std::vector<bench_frame> frames;
    std::vector<std::complex<float>> liquid;
};
soft_signal make_soft_signal(const soft_case& c);

}  // namespace ternwick::bench
