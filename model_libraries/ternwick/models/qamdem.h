// Square-QAM detector: decides the nearest point of a grid of odd-integer levels built at reset
// from "M" and writes the decided symbol as one output value per bit (column bits, then row
// bits, least significant first).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/table_model.h"

namespace corvane::tovask {

// Column i holds the points (re, im) of rows 0, 1, ...
using qam_columns = std::vector<std::vector<complex_value>>;

struct qam_decision {
    std::int32_t column;
    std::int32_t row;
};

// Resizes the grid to mi columns of mq points and sets point j of column i to
// (2i - mi + 1, 2j - mq + 1).
void qam_build_grid(qam_columns& grid, std::int32_t mi, std::int32_t mq);

// The one distance every decision compares.
inline double qam_distance(const complex_value& p, double i, double q) {
    return std::sqrt(std::pow(p.im - q, 2.0) + std::pow(p.re - i, 2.0));
}

// The plain search: columns below mi, within each the rows below mq, but never beyond the
// grid; the minimum starts at 1e30 and a point replaces the decision (0, 0) only when the
// minimum is strictly greater than its distance.
qam_decision qam_literal_decision(const qam_columns& grid, std::int32_t mi, std::int32_t mq,
                                  double i, double q);

// The same decision for a grid built by qam_build_grid, from the two levels either side of
// the symbol on each axis wherever rounding cannot let another point tie or win.
qam_decision qam_fast_decision(const qam_columns& grid, std::int32_t mi, std::int32_t mq,
                               double i, double q);

class qamdem final : public table_model<qamdem> {
public:
    static constexpr port_layout ports = port_layouts::two_real_to_real;
    static const parameter_member<qamdem> parameter_rows[];
    static const std::size_t parameter_row_count;
    static void build_bounds(parameter_bounds_table& table);

    // Largest level count per axis that reset builds (4096 x 4096 points, 256 MiB).
    static constexpr std::int32_t largest_level_count = 4096;

    qamdem() { fill_port_resistances(); }

    int propagate_time_step() override;
    int process() override;
    int reset() override;
    int output_samples_per_input() override { return bits_per_symbol_; }

private:
    double size_ = 4.0;
    double input1_resistance_ = largest_double;
    double input2_resistance_ = largest_double;
    double output_resistance_ = 0.0;
    std::int32_t bits_per_symbol_ = 2147483647;
    std::int32_t in_phase_levels_ = 2147483647;
    std::int32_t quadrature_levels_ = 2147483647;
    qam_columns grid_;
};

}  // namespace corvane::tovask
