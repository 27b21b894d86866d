// FM demodulator: the phase step of the complex input from one sample to the next, folded once
// into one turn, per time step of the input, times "SEN" / 2π: a baseband sample. "PHAS" is
// only stored and range-checked.
#pragma once

#include "framework/table_model.h"

namespace corvane::tovask {

class fmdem final : public table_model<fmdem> {
public:
    static constexpr const char* summary =
        "FM detector: phase step per time step, SEN times the instantaneous frequency";
    static constexpr port_layout ports{{complex_port("signal")},
                                       {real_part_port("frequency")},
                                       resistance_key_rule::single,
                                       resistance_key_rule::single};
    static parameter_rows<fmdem> parameters();
    static rows_view<setting_warning> setting_warnings();
    static rows_view<call_default> call_defaults();

    int propagate_carrier() override { return zero_output_carrier(); }
    int process() override;
    int reset() override;
    void parameters_changed();

private:
    // Parameters: their construction values are in the table.
    double sensitivity_;
    double phase_;
    double input_resistance_;
    double output_resistance_;
    // Phase of the last processed sample (unfolded), settable as "M_OLD_PHASE". Until the
    // first reset it is the largest double, so the first step is far out of range.
    double previous_phase_;
    double sensitivity_per_turn_ = 0.0;  // SEN / 6.28318530717959
};

}  // namespace corvane::tovask
