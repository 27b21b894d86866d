// Logarithmic level detector: the input level in dB above the reference amplitude
// sqrt("PL" × 100), times "SEN", plus a ripple of "E" dB whose phase is the input power taken
// as an angle. At or below the reference amplitude the output is 0.
#pragma once

#include "framework/table_model.h"
#include "models/decisions/logdet_output.h"

namespace corvane::tovask {

class logdet final : public table_model<logdet> {
public:
    static constexpr port_layout ports = port_layouts::complex_to_complex;
    static parameter_list<logdet> parameters();

    int propagate_carrier() override { return zero_output_carrier(); }
    int process() override;
    int reset() override;
    void parameters_changed();

private:
    void derive_ripple();

    double sensitivity_ = 0.0;
    double reference_power_ = 0.0;
    double ripple_db_ = 0.0;  // "E", always in dB as set
    double ec_ = 1.0;         // "EC": stored and range-checked only
    double input_resistance_ = largest_double;
    double output_resistance_ = 0.0;
    // The ripple as a power ratio, derived from the dB member at reset; until then that of the
    // construction value, 0 dB. Kept apart from the dB member so that repeated resets give the
    // same ratio and a value set between resets is still read as dB; processing uses only
    // this one.
    double ripple_ratio_ = 1.0;
    logdet_constants constants_;
};

}  // namespace corvane::tovask
