// PM demodulator: the angle of the complex input turned back by "PHAS" (radians), in degrees,
// times "SEN", as a baseband sample. No memory between samples, no unwrapping.
#pragma once

#include "framework/table_model.h"

namespace corvane::tovask {

class pmdem final : public table_model<pmdem> {
public:
    static constexpr port_layout ports = port_layouts::complex_to_complex;
    static parameter_list<pmdem> parameters();

    int propagate_carrier() override { return zero_output_carrier(); }
    int process() override;
    void parameters_changed();

private:
    double sensitivity_ = 1.0;
    double phase_ = 0.0;
    double input_resistance_ = largest_double;
    double output_resistance_ = 0.0;
    // sin and cos of the phase member, refreshed whenever a parameter is stored.
    double sin_phase_ = 0.0;
    double cos_phase_ = 1.0;
};

}  // namespace corvane::tovask
