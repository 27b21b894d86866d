#include "models/edgellr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "models/decisions/edge_decision.h"
#include "plugin/model_registry.h"

namespace corvane::tovask {

namespace {

// The eight points l·π/4, on the axes and diagonals exactly as doubles can hold them.
std::vector<complex_value> edge_points() {
    const double h = std::sqrt(0.5);
    return {{1, 0}, {h, h}, {0, 1}, {-h, h}, {-1, 0}, {-h, -h}, {0, -1}, {h, -h}};
}

}  // namespace

// "M" has the one value 8. "M_PHASE_OFFSET" and "M_DELTA" have no range: any value is taken
// as the rotation state.
parameter_rows<edgellr> edgellr::parameters() {
    static constexpr parameter_row<edgellr> rows[] = {
        {"M", &edgellr::size_, 8.0, closed_range(8.0, 8.0), parameter_use::setting, "points",
         "8; another value is answered 2 and 8 used"},
        n0_row(),
        method_row(),
        sign_row(),
        mapping_row("1: Gray code of l; other values: edgedem's number"),
        unit_row("1: unit average energy (the points have it)"),
        input1_resistance_row(),
        input2_resistance_row(),
        output_resistance_row(),
        {"M_PHASE_OFFSET", &edgellr::theta_, 0.0, no_range, parameter_use::running_state, "rad",
         "rotation removed from the next symbol (reset: 0)"},
        {"M_DELTA", &edgellr::step_, edge_start_step, no_range, parameter_use::running_state, "rad",
         "rotation added per symbol (reset: 3pi/8)"},
    };
    return rows;
}

void edgellr::parameters_changed() {
    settings_changed();
    if (values_.bits() != 0 && settings_.gray == gray_) return;
    gray_ = settings_.gray;
    std::vector<std::uint32_t> labels;
    for (int l = 0; l < 8; ++l)
        labels.push_back(gray_ ? gray_code(static_cast<std::uint32_t>(l))
                               : static_cast<std::uint32_t>(edge_point_numbers[l]));
    values_.configure(edge_points(), labels, 3);
}

int edgellr::reset() {
    theta_ = 0.0;
    step_ = edge_start_step;
    return 0;
}

int edgellr::process() {
    const double i = sample_real_part(read_input(0));
    const double q = sample_real_part(read_input(1));
    if (std::max(std::fabs(i), std::fabs(q)) >= huge_component)
        turn_back_huge(i, q);
    else
        turn_back(i, q, settings_);
    theta_ = edge_next_rotation(theta_, step_);
    return 0;
}

void edgellr::turn_back(double i, double q, const llr_settings& s) {
    const edge_turned z = edge_turn_back(theta_, i, q);
    std::array<double, circle_llr::most_bits> v;
    values_.values(
        z.x, z.y, s,
        [](double x, double y) { return edge_point_of_number[edge_hard_symbol(x, y)]; }, v.data());
    write_values(v.data(), 3);
}

// Turning a symbol this large could overflow: it is scaled down with N0 first, which changes no
// value.
void edgellr::turn_back_huge(double i, double q) {
    llr_settings s = settings_;
    s.n0 = scaled_noise(s.n0);
    s.two_over_n0 = 2.0 / s.n0;
    turn_back(i * huge_scale, q * huge_scale, s);
}

TERNWICK_REGISTER_MODEL(edgellr)

}  // namespace corvane::tovask
