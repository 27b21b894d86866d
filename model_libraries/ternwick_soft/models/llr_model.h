// What the soft demappers share: their parameters beside M and the rotation (N0, METHOD, SIGN,
// MAPPING, UNIT and the three resistances; each model's table lists them), the settings made
// of them, the time-step pass and the writing of a symbol's values.
#pragma once

#include "framework/table_model.h"
#include "models/llr/llr_common.h"

namespace corvane::tovask {

template <class Model>
class llr_model : public table_model<Model> {
public:
    // Values per symbol on output 0: its time step is input 0's divided by their number.
    int propagate_time_step() override {
        const double dt = this->callbacks().get_input_time_step(0);
        return this->callbacks().set_output_time_step(
            0, dt / static_cast<double>(this->output_samples_per_input()));
    }

protected:
    void settings_changed() { settings_ = llr_settings_of(method_, sign_, mapping_, unit_, n0_); }

    void write_values(const double* values, int count) const {
        for (int k = 0; k < count; ++k) this->callbacks().write_output_real(0, values[k]);
    }

    double n0_ = 1.0;
    double method_ = 0.0;
    double sign_ = 1.0;
    double mapping_ = 0.0;
    double unit_ = 0.0;
    double input1_resistance_ = largest_double;
    double input2_resistance_ = largest_double;
    double output_resistance_ = 0.0;
    llr_settings settings_;
};

}  // namespace corvane::tovask
