#include "models/pskllr.h"

#include <algorithm>
#include <array>
#include <vector>

#include "plugin/model_registry.h"

namespace corvane::tovask {

parameter_rows<pskllr> pskllr::parameters() {
    static constexpr parameter_row<pskllr> rows[] = {
        {"M", &pskllr::size_, 2.0, closed_range(2.0, 128.0), parameter_use::setting, "points",
         "number of points; used as 2 below 2 and as 128 above 128"},
        n0_row(),
        method_row(),
        sign_row(),
        mapping_row("1: Gray code of the index; other values: the index"),
        unit_row("1: unit average energy (pskdem's points have it)"),
        input1_resistance_row(),
        input2_resistance_row(),
        output_resistance_row(),
    };
    return rows;
}

// The points and labels are built when the order or the mapping changes, never per symbol.
void pskllr::parameters_changed() {
    settings_changed();
    // The fraction is dropped before the limits apply: 8.9 gives 8, while 1.5 gives 1 and then 2.
    const std::int32_t m = std::clamp(truncate_to_int32(size_), 2, circle_llr::most_points);
    // order_ starts at 0 and m is at least 2, so the first call builds; a change of N0 alone stops
    // here.
    if (m == order_ && settings_.gray == gray_) return;
    order_ = m;
    gray_ = settings_.gray;
    decider_.configure(m);
    std::vector<complex_value> points;
    std::vector<std::uint32_t> labels;
    for (std::int32_t i = 0; i < m; ++i) {
        points.push_back(psk_point(m, i));
        const auto index = static_cast<std::uint32_t>(i);
        labels.push_back(gray_ ? gray_code(index) : index);
    }
    // M = 5 takes 3 bits, with Gray labels 0, 1, 3, 2, 6.
    values_.configure(points, labels, label_bits(m));
}

int pskllr::process() {
    const double i = sample_real_part(read_input(0));
    const double q = sample_real_part(read_input(1));
    std::array<double, circle_llr::most_bits> v;
    values_.values(
        i, q, settings_, [this](double a, double b) { return decider_.decide(a, b); }, v.data());
    write_values(v.data(), values_.bits());
    return 0;
}

TERNWICK_REGISTER_MODEL(pskllr)

}  // namespace corvane::tovask
