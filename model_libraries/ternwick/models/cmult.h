// Complex multiplier (mixer): the product of its two complex inputs on an output carrier
// derived once from the input carriers ("TYPE" 1 their sum, 2 their difference, 3 the larger).
// When the output carrier lies below half the sampling rate, the product is turned into the
// real passband signal on that carrier and the output carrier is declared 0.
#pragma once

#include <cstdint>

#include "framework/table_model.h"

namespace corvane::tovask {

class cmult final : public table_model<cmult> {
public:
    static constexpr const char* summary =
        "mixer: product of the two complex inputs on the sum, difference or larger of the "
        "input carriers; real passband output when that carrier is below half the sample rate";
    static constexpr port_layout ports{{complex_port("a"), complex_port("b")},
                                       {complex_port("product")},
                                       resistance_key_rule::numbered,
                                       resistance_key_rule::single};
    static parameter_rows<cmult> parameters();
    static rows_view<setting_warning> setting_warnings();

    int propagate_carrier() override;
    bool reserved_hook_16() override { return true; }
    // Compiled on its own, not into the guarded entry: its products and sums then keep the
    // operand order they have always had, which decides the NaN put out when both are NaN.
    [[gnu::noinline]] int process() override;
    int reset() override;
    void parameters_changed();

private:
    // Parameters: their construction values are in the table.
    double type_;
    double input1_resistance_;
    double input2_resistance_;
    double output_resistance_;
    // Reported by propagate_carrier; derived at the first sample after construction or reset,
    // and settable as "M_FC" until then.
    double output_carrier_;
    bool carrier_pending_ = true;
    std::int32_t type_code_ = 1;  // "TYPE" truncated toward zero
};

}  // namespace corvane::tovask
