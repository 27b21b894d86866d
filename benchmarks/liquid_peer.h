// liquid-dsp's demodulators on the same kind of noisy input, one call per symbol or sample,
// with no host boundary: the figure a user would compare with.
#pragma once

#include <complex>
#include <vector>

#include "bench_cases.h"

namespace ternwick::bench {

class liquid_driver {
public:
    explicit liquid_driver(const liquid_case& c);
    ~liquid_driver();
    liquid_driver(const liquid_driver&) = delete;
    liquid_driver& operator=(const liquid_driver&) = delete;

    void step();

private:
    liquid_function function_;
    void* object_ = nullptr;  // freqdem or modem
    std::vector<std::complex<float>> input_;
    std::size_t cursor_ = 0;
};

extern volatile unsigned liquid_sink;

}  // namespace ternwick::bench
