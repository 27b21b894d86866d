// Square-QAM detector: decides the nearest point of a grid of odd-integer levels sized at reset
// from "M" and writes the decided symbol as one output value per bit (column bits, then row
// bits, least significant first).
#pragma once

#include <cstdint>

#include "framework/table_model.h"
#include "models/decisions/qam_decision.h"

namespace corvane::tovask {

class qamdem final : public table_model<qamdem> {
public:
    static constexpr const char* summary =
        "square-QAM hard-decision detector: nearest point of the odd-integer grid, written as "
        "one value per bit";
    static constexpr port_layout ports{{real_port("I"), real_port("Q")},
                                       {real_port("bit", port_values::bit)},
                                       resistance_key_rule::numbered,
                                       resistance_key_rule::single};
    static constexpr bool symbol_inputs = true;
    static parameter_rows<qamdem> parameters();

    int propagate_time_step() override { return time_step_per_value(); }
    int process() override;
    int reset() override;
    int output_samples_per_input() override { return bits_per_symbol_; }
    void parameters_changed();

private:
    // Parameters: their construction values are in the table.
    double size_;
    double input1_resistance_;
    double input2_resistance_;
    double output_resistance_;
    std::int32_t bits_per_symbol_;
    std::int32_t in_phase_levels_;
    std::int32_t quadrature_levels_;
    // Levels per axis of the grid the last reset sized; 0 before the first reset.
    std::int64_t grid_levels_ = 0;
    // qam_usual_bits of the grid, level counts and bit count as they stand.
    std::int32_t usual_bits_ = 0;
};

}  // namespace corvane::tovask
