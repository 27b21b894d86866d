// 8-PSK detector for symbols whose phase advances by a fixed step (3π/8 after reset): each
// symbol (in-phase on input 0, quadrature on input 1) is turned back by the accumulated
// rotation θ and put out as three values on output 0, bit 0 first: hard bits, or with
// "DECISION" 1 soft values (log-likelihood ratios, positive favouring 1). The output runs at
// three times the symbol rate.
#pragma once

#include <cstdint>

#include "framework/table_model.h"

namespace corvane::tovask {

class edgedem final : public table_model<edgedem> {
public:
    static constexpr port_layout ports = port_layouts::two_complex_to_complex;
    static parameter_list<edgedem> parameters();

    int propagate_time_step() override;
    int process() override;
    int reset() override;
    int output_samples_per_input() override { return 3; }
    void parameters_changed();

private:
    double decision_ = 0.0;
    double input1_resistance_ = largest_double;
    double input2_resistance_ = largest_double;
    double output_resistance_ = 0.0;
    // Rotation removed from the current symbol ("M_PHASE_OFFSET") and its step per symbol
    // ("M_DELTA"), both radians. Until the first reset both are the largest double, so θ turns
    // infinite after the first symbol and every later decision is made on NaN.
    double theta_ = largest_double;
    double step_ = largest_double;
    std::int32_t decision_code_ = 0;  // "DECISION" truncated toward zero; 1 selects soft values
};

}  // namespace corvane::tovask
