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
    static constexpr port_layout ports = port_layouts::two_real_to_real;
    static parameter_list<qamdem> parameters();

    int propagate_time_step() override;
    int process() override;
    int reset() override;
    int output_samples_per_input() override { return bits_per_symbol_; }
    void parameters_changed();

private:
    double size_ = 4.0;
    double input1_resistance_ = largest_double;
    double input2_resistance_ = largest_double;
    double output_resistance_ = 0.0;
    std::int32_t bits_per_symbol_ = 2147483647;
    std::int32_t in_phase_levels_ = 2147483647;
    std::int32_t quadrature_levels_ = 2147483647;
    // Levels per axis of the grid the last reset sized; 0 before the first reset.
    std::int64_t grid_levels_ = 0;
    // qam_usual_bits of the grid, level counts and bit count as they stand.
    std::int32_t usual_bits_ = 0;
};

}  // namespace corvane::tovask
