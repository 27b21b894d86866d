#include "models/qamllr.h"

#include <algorithm>
#include <array>

#include "plugin/model_registry.h"

namespace corvane::tovask {

namespace {
constexpr std::int32_t largest_order = 4096;
}

parameter_list<qamllr> qamllr::parameters() {
    static constexpr parameter_row<qamllr> rows[] = {
        {"M", &qamllr::size_, closed_range(2.0, largest_order)},
        {"N0", &qamllr::n0_, open_closed_range(0.0, largest_double)},
        {"METHOD", &qamllr::method_, closed_range(0.0, 1.0)},
        {"SIGN", &qamllr::sign_, closed_range(-1.0, 1.0)},
        {"MAPPING", &qamllr::mapping_, closed_range(0.0, 1.0)},
        {"UNIT", &qamllr::unit_, closed_range(0.0, 1.0)},
        {"RIN1", &qamllr::input1_resistance_, resistance_range},
        {"RIN2", &qamllr::input2_resistance_, resistance_range},
        {"ROUT", &qamllr::output_resistance_, resistance_range},
    };
    return rows;
}

// The grid and labels are built when the order or the mapping changes, never per symbol.
void qamllr::parameters_changed() {
    settings_changed();
    const std::int32_t m = std::clamp(truncate_to_int32(size_), 2, largest_order);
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
    write_values(v.data(), values_.bits());
    return 0;
}

TERNWICK_REGISTER_MODEL(qamllr)

}  // namespace corvane::tovask
