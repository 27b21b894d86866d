// FM demodulator: the phase step of the complex input from one sample to the next, folded once
// into one turn, per time step of the input, times "SEN" / 2π: a baseband sample. "PHAS" is
// only stored and range-checked.
#pragma once

#include "framework/table_model.h"

namespace corvane::tovask {

class fmdem final : public table_model<fmdem> {
public:
    static constexpr port_layout ports = port_layouts::complex_to_complex;
    static parameter_list<fmdem> parameters();

    int propagate_carrier() override { return zero_output_carrier(); }
    int process() override;
    int reset() override;
    void parameters_changed();

private:
    double sensitivity_ = 0.0;
    double phase_ = 0.0;
    double input_resistance_ = largest_double;
    double output_resistance_ = 0.0;
    // Phase of the last processed sample (unfolded), settable as "M_OLD_PHASE". Until the
    // first reset it is the largest double, so the first step is far out of range.
    double previous_phase_ = largest_double;
    double sensitivity_per_turn_ = 0.0;  // SEN / 6.28318530717959
};

}  // namespace corvane::tovask
