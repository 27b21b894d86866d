// What amdem and envelope share: one complex input turned back by "PHAS" (radians), a
// "TYPE" selector, a "SEN" gain, single-key resistances and a baseband output. A model on this
// base states its "TYPE" range and its process.
#pragma once

#include <cmath>

#include "framework/table_model.h"

namespace corvane::tovask {

template <class Model>
class rotated_input_model : public table_model<Model> {
public:
    static constexpr port_layout ports = port_layouts::complex_to_complex;
    static constexpr parameter_member<Model> parameter_rows[] = {
        {"PHAS", &rotated_input_model::phase_},
        {"RIN", &rotated_input_model::input_resistance_},
        {"ROUT", &rotated_input_model::output_resistance_},
        {"SEN", &rotated_input_model::sensitivity_},
        {"TYPE", &rotated_input_model::type_},
    };
    static constexpr std::size_t parameter_row_count = std::size(parameter_rows);

    // The rows in building order; only the upper limit of "TYPE" differs between the models.
    static void build_rotated_input_bounds(parameter_bounds_table& table, double type_upper) {
        add_bounds_row(table, "SEN", bounds_closed(-1000000.0, 1000000.0));
        add_bounds_row(table, "PHAS", bounds_closed_open(-180.0, 180.0));
        add_bounds_row(table, "TYPE", bounds_closed(1.0, type_upper));
        add_bounds_row(table, "RIN", bounds_open_closed(0.0, largest_double));
        add_bounds_row(table, "ROUT", corvane::make_bound_pair('(', 0.0, ']', largest_double));
    }

    int propagate_carrier() override { return this->zero_output_carrier(); }

    void parameters_changed() {
        sin_phase_ = std::sin(phase_);
        cos_phase_ = std::cos(phase_);
        type_code_ = truncate_to_int32(type_);
    }

protected:
    // The model's constructor fills the port-resistance table: it needs the whole object.
    rotated_input_model() = default;

    // z turned back by the phase, z·e^(−j·phase): re in phase, im in quadrature.
    complex_value turned_back(complex_value z) const {
        const double s = sin_phase_, c = cos_phase_;
        return {c * z.re + s * z.im, c * z.im - s * z.re};
    }

    complex_value read_turned_back_input() const {
        return turned_back(sample_to_complex(this->read_input(0)));
    }

    double sensitivity_ = 1.0;
    double phase_ = 0.0;
    double type_ = 1.0;
    double input_resistance_ = largest_double;
    double output_resistance_ = 0.0;
    // sin and cos of the phase and the truncated type, refreshed whenever a parameter is stored.
    double sin_phase_ = 0.0;
    double cos_phase_ = 1.0;
    std::int32_t type_code_ = 1;
};

}  // namespace corvane::tovask
