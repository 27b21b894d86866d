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
    int propagate_time_step() override { return this->time_step_per_value(); }

    // The rows every soft demapper's table holds besides M (and edgellr's rotation).
    static constexpr parameter_row<Model> n0_row() {
        return {"N0",
                &llr_model::n0_,
                1.0,
                open_closed_range(0.0, largest_double),
                parameter_use::setting,
                "(input)^2",
                "noise variance E|w|^2 per complex symbol"};
    }
    static constexpr parameter_row<Model> method_row() {
        return {"METHOD",
                &llr_model::method_,
                0.0,
                closed_range(0.0, 1.0),
                parameter_use::setting,
                "-",
                "1: max-log; other values: exact log-sum-exp"};
    }
    static constexpr parameter_row<Model> sign_row() {
        return {"SIGN",
                &llr_model::sign_,
                1.0,
                closed_range(-1.0, 1.0),
                parameter_use::setting,
                "-",
                "-1: ln P(b=0)/P(b=1); other values: ln P(b=1)/P(b=0)"};
    }
    static constexpr parameter_row<Model> mapping_row(const char* meaning) {
        return {"MAPPING",
                &llr_model::mapping_,
                0.0,
                closed_range(0.0, 1.0),
                parameter_use::setting,
                "-",
                meaning};
    }
    static constexpr parameter_row<Model> unit_row(const char* meaning) {
        return {"UNIT", &llr_model::unit_, 0.0, closed_range(0.0, 1.0), parameter_use::setting, "-",
                meaning};
    }
    static constexpr parameter_row<Model> input1_resistance_row() {
        return resistance_row<Model>("RIN1", &llr_model::input1_resistance_);
    }
    static constexpr parameter_row<Model> input2_resistance_row() {
        return resistance_row<Model>("RIN2", &llr_model::input2_resistance_);
    }
    static constexpr parameter_row<Model> output_resistance_row() {
        return resistance_row<Model>("ROUT", &llr_model::output_resistance_);
    }
    // I and Q of one symbol on the two inputs, as the hard twins take them.
    static constexpr bool symbol_inputs = true;

protected:
    void settings_changed() { settings_ = llr_settings_of(method_, sign_, mapping_, unit_, n0_); }

    void write_values(const double* values, int count) const {
        for (int k = 0; k < count; ++k) this->callbacks().write_output_real(0, values[k]);
    }

    // Parameters: their construction values are in the tables.
    double n0_;
    double method_;
    double sign_;
    double mapping_;
    double unit_;
    double input1_resistance_;
    double input2_resistance_;
    double output_resistance_;
    llr_settings settings_;
};

}  // namespace corvane::tovask
