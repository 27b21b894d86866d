// PM demodulator: the angle of the complex input turned back by "PHAS" (radians), in degrees,
// times "SEN", as a baseband sample. No memory between samples, no unwrapping.
#pragma once

#include "framework/table_model.h"

namespace corvane::tovask {

class pmdem final : public table_model<pmdem> {
public:
    static constexpr const char* summary =
        "PM detector: angle of the input turned back by PHAS, in degrees, times SEN";
    static constexpr port_layout ports{{complex_port("signal")},
                                       {real_part_port("phase")},
                                       resistance_key_rule::single,
                                       resistance_key_rule::single};
    static parameter_rows<pmdem> parameters();

    int propagate_carrier() override { return zero_output_carrier(); }
    int process() override;
    void parameters_changed();

private:
    // Parameters: their construction values are in the table.
    double sensitivity_;
    double phase_;
    double input_resistance_;
    double output_resistance_;
    // sin and cos of the phase member, refreshed whenever a parameter is stored.
    double sin_phase_ = 0.0;
    double cos_phase_ = 1.0;
};

}  // namespace corvane::tovask
