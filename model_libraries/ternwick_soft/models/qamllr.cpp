#include "models/qamllr.h"

#include <algorithm>
#include <array>

#include "plugin/model_registry.h"

namespace corvane::tovask {

namespace {
constexpr std::int32_t largest_order = 4096;
}

parameter_rows<qamllr> qamllr::parameters() {
    static constexpr parameter_row<qamllr> rows[] = {
        {"M", &qamllr::size_, 4.0, closed_range(2.0, largest_order), parameter_use::setting,
         "points", "number of points; used as 2 below 2 and as 4096 above 4096"},
        n0_row(),
        method_row(),
        sign_row(),
        mapping_row("1: Gray code of each level number; other values: the number"),
        unit_row("1: the grid scaled to unit average energy"),
        input1_resistance_row(),
        input2_resistance_row(),
        output_resistance_row(),
    };
    return rows;
}

// The grid and labels are built when the order or the mapping changes, never per symbol.
void qamllr::parameters_changed() {
    // Comes first because the test below reads the mapping from settings_.
    settings_changed();
    const std::int32_t m = std::clamp(truncate_to_int32(size_), 2, largest_order);
    // UNIT needs no rebuild: its scaling is applied to each symbol and to N0.
    if (m == order_ && settings_.gray == gray_) return;
    order_ = m;
    gray_ = settings_.gray;
    values_.configure(m, gray_);
}

int qamllr::process() {
    const double i = sample_real_part(read_input(0));
    const double q = sample_real_part(read_input(1));
    std::array<double, qam_llr::most_bits> v;
    values_.values(i, q, settings_, v.data());
    // Only the first bits() entries of v are set, 4 of 12 for M = 16.
    write_values(v.data(), values_.bits());
    return 0;
}

TERNWICK_REGISTER_MODEL(qamllr)

}  // namespace corvane::tovask
