// A model that exists only to show what adding one takes: its own files and its registration.
// It scales a real input by "K" and counts the samples since reset.
#pragma once

#include "framework/table_model.h"

namespace corvane::tovask {

class fixgain final : public table_model<fixgain> {
public:
    static constexpr const char* summary = "test gain: K times the input, and a sample count";
    static constexpr port_layout ports{{real_port("x")},
                                       {real_port("y"), real_port("count")},
                                       resistance_key_rule::single,
                                       resistance_key_rule::numbered};
    static parameter_rows<fixgain> parameters();
    static rows_view<setting_warning> setting_warnings();

    int process() override;
    int reset() override;

private:
    double gain_;
    double count_;
    double input_resistance_;
    double output1_resistance_;
    double output2_resistance_;
};

}  // namespace corvane::tovask
