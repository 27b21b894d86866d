// PSK detector: decides which of the "M" points on the unit circle lies nearest to the symbol
// (I on input 0, Q on input 1) and puts out that point's index as a real number.
#pragma once

#include "framework/table_model.h"
#include "models/decisions/psk_decision.h"

namespace corvane::tovask {

class pskdem final : public table_model<pskdem> {
public:
    static constexpr port_layout ports = port_layouts::two_real_to_real;
    static parameter_list<pskdem> parameters();

    int process() override;
    void parameters_changed();

private:
    double size_ = 2.0;
    double input1_resistance_ = largest_double;
    double input2_resistance_ = largest_double;
    double output_resistance_ = 0.0;
    // The constellation of the truncated "M", rebuilt whenever that integer changes.
    psk_decider decider_;
};

}  // namespace corvane::tovask
