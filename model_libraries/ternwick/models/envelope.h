// Envelope detector: turns the complex input back by "PHAS" (radians) and puts out, times
// "SEN", the magnitude of the signal, of its in-phase part ("TYPE" 2) or of its quadrature
// part ("TYPE" 3), as a baseband sample with imaginary part 0.
#pragma once

#include "framework/table_model.h"

namespace corvane::tovask {

class envelope final : public table_model<envelope> {
public:
    static constexpr port_layout ports{1, 1, {sample_kind_complex}, {sample_kind_complex},
                                       resistance_key_rule::single, resistance_key_rule::single};
    static const parameter_member<envelope> parameter_rows[];
    static const std::size_t parameter_row_count;
    static void build_bounds(parameter_bounds_table& table);

    envelope() { fill_port_resistances(); }

    int propagate_carrier() override { return zero_output_carrier(); }
    int process() override;
    void parameters_changed();

private:
    double sensitivity_ = 1.0;
    double phase_ = 0.0;
    double type_ = 1.0;
    double input_resistance_ = largest_double;
    double output_resistance_ = 0.0;
    // sin and cos of the phase member, refreshed whenever a parameter is stored.
    double sin_phase_ = 0.0;
    double cos_phase_ = 1.0;
    std::int32_t type_code_ = 1;
};

}  // namespace corvane::tovask
