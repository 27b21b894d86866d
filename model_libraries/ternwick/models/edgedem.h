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
    static constexpr const char* summary =
        "8-PSK detector removing a rotation of 3pi/8 per symbol; three hard bits or soft values "
        "per symbol, bit 0 first";
    static constexpr port_layout ports{{real_part_port("I"), real_part_port("Q")},
                                       {real_part_port("bit", port_values::bit)},
                                       resistance_key_rule::numbered,
                                       resistance_key_rule::single};
    static constexpr bool symbol_inputs = true;
    static constexpr const char* soft_switch = "DECISION";
    static parameter_rows<edgedem> parameters();

    int propagate_time_step() override { return time_step_per_value(); }
    int process() override;
    int reset() override;
    int output_samples_per_input() override { return 3; }
    void parameters_changed();

private:
    // Parameters: their construction values are in the table.
    double decision_;
    double input1_resistance_;
    double input2_resistance_;
    double output_resistance_;
    // Rotation removed from the current symbol ("M_PHASE_OFFSET") and its step per symbol
    // ("M_DELTA"), both radians. Until the first reset both are the largest double, so θ turns
    // infinite after the first symbol and every later decision is made on NaN.
    double theta_;
    double step_;
    std::int32_t decision_code_ = 0;  // "DECISION" truncated toward zero; 1 selects soft values
};

}  // namespace corvane::tovask
