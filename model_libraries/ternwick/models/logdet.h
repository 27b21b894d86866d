// Logarithmic level detector: the input level in dB above the reference amplitude
// sqrt("PL" × 100), times "SEN", plus a ripple of "E" dB whose phase is the input power taken
// as an angle. At or below the reference amplitude the output is 0.
#pragma once

#include "framework/table_model.h"
#include "models/formulas/logdet_output.h"

namespace corvane::tovask {

class logdet final : public table_model<logdet> {
public:
    static constexpr const char* summary =
        "logarithmic detector: SEN times the level in dB above sqrt(PL*100), plus a ripple of "
        "E dB; 0 at or below the reference";
    static constexpr port_layout ports{{complex_port("signal")},
                                       {real_part_port("level")},
                                       resistance_key_rule::single,
                                       resistance_key_rule::single};
    static parameter_rows<logdet> parameters();
    static rows_view<setting_warning> setting_warnings();

    int propagate_carrier() override { return zero_output_carrier(); }
    int process() override;
    int reset() override;
    void parameters_changed();

private:
    void derive_ripple();

    // Parameters: their construction values are in the table.
    double sensitivity_;
    double reference_power_;
    double ripple_db_;  // "E", always in dB as set
    double ec_;
    double input_resistance_;
    double output_resistance_;
    // The ripple as a power ratio, derived from the dB member at reset; until then that of the
    // construction value, 0 dB. Kept apart from the dB member so that repeated resets give the
    // same ratio and a value set between resets is still read as dB; processing uses only
    // this one.
    double ripple_ratio_ = 1.0;
    logdet_constants constants_;
};

}  // namespace corvane::tovask
