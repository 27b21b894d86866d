// PSK detector: decides which of the "M" points on the unit circle lies nearest to the symbol
// (I on input 0, Q on input 1) and puts out that point's index as a real number.
#pragma once

#include "framework/table_model.h"
#include "models/decisions/psk_decision.h"

namespace corvane::tovask {

class pskdem final : public table_model<pskdem> {
public:
    static constexpr const char* summary =
        "M-PSK hard-decision detector: index of the nearest point on the unit circle (point 0 at "
        "pi/M; M = 2: +1 and -1)";
    static constexpr port_layout ports{{real_port("I"), real_port("Q")},
                                       {real_port("symbol", port_values::label)},
                                       resistance_key_rule::numbered,
                                       resistance_key_rule::single};
    static constexpr bool symbol_inputs = true;
    static parameter_rows<pskdem> parameters();

    int process() override;
    void parameters_changed();

private:
    // Parameters: their construction values are in the table.
    double size_;
    double input1_resistance_;
    double input2_resistance_;
    double output_resistance_;
    // The constellation of the truncated "M", rebuilt whenever that integer changes.
    psk_decider decider_;
};

}  // namespace corvane::tovask
