// What amdem and envelope share: one complex input turned back by "PHAS" (radians), a
// "TYPE" selector, a "SEN" gain, single-key resistances and a baseband output. A model on this
// base states its ports, its largest "TYPE", the words for "SEN" and "TYPE", and its process.
#pragma once

#include <cmath>

#include "framework/table_model.h"
#include "models/shared/parameter_ranges.h"
#include "models/shared/pinned_arithmetic.h"

namespace corvane::tovask {

template <class Model>
class rotated_input_model : public table_model<Model> {
public:
    // Only the largest "TYPE" (Model::largest_type) and the words differ between the models.
    static parameter_rows<Model> parameters() {
        using base = rotated_input_model;
        static constexpr parameter_row<Model> rows[] = {
            {"PHAS", &base::phase_, 0.0, angle_range, parameter_use::setting, "rad",
             "phase removed from the input, in radians"},
            resistance_row<Model>("RIN", &base::input_resistance_, positive_resistance_range),
            resistance_row<Model>("ROUT", &base::output_resistance_, positive_resistance_range),
            {"SEN", &base::sensitivity_, 1.0, gain_range, parameter_use::setting, "1",
             Model::sensitivity_meaning},
            {"TYPE", &base::type_, 1.0, closed_range(1.0, Model::largest_type),
             parameter_use::setting, "-", Model::type_meaning},
        };
        return rows;
    }

    int propagate_carrier() override { return this->zero_output_carrier(); }

    void parameters_changed() {
        sin_phase_ = std::sin(phase_);
        cos_phase_ = std::cos(phase_);
        type_code_ = truncate_to_int32(type_);
    }

protected:
    rotated_input_model() = default;

    complex_value read_complex_input() const { return sample_to_complex(this->read_input(0)); }

    // z turned back by the phase, z·e^(−j·phase): in phase re·c + im·s, in quadrature
    // im·c − re·s, each in this operand order.
    double in_phase(complex_value z) const {
        return pinned_add(pinned_mul(z.re, cos_phase_), pinned_mul(z.im, sin_phase_));
    }
    double quadrature(complex_value z) const {
        return pinned_sub(pinned_mul(z.im, cos_phase_), pinned_mul(z.re, sin_phase_));
    }

    // Parameters: their construction values are in the table.
    double sensitivity_;
    double phase_;
    double type_;
    double input_resistance_;
    double output_resistance_;
    // sin and cos of the phase and the truncated type, refreshed whenever a parameter is stored.
    double sin_phase_ = 0.0;
    double cos_phase_ = 1.0;
    std::int32_t type_code_ = 1;
};

}  // namespace corvane::tovask
