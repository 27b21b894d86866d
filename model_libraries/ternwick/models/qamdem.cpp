#include "models/qamdem.h"

#include <algorithm>
#include <new>

#include "plugin/model_registry.h"

namespace corvane::tovask {

// "MI", "MQ" and "M_NUM_BITS" have no range: reset sets them, and any value set since is used.
parameter_list<qamdem> qamdem::parameters() {
    static constexpr parameter_row<qamdem> rows[] = {
        {"MI", &qamdem::in_phase_levels_},
        {"MQ", &qamdem::quadrature_levels_},
        {"M", &qamdem::size_, open_closed_range(0.0, 2147483647.0)},
        {"M_NUM_BITS", &qamdem::bits_per_symbol_},
        {"RIN1", &qamdem::input1_resistance_, resistance_range},
        {"RIN2", &qamdem::input2_resistance_, resistance_range},
        {"ROUT", &qamdem::output_resistance_, resistance_range},
    };
    return rows;
}

int qamdem::propagate_time_step() {
    const double step = callbacks().get_input_time_step(0);
    return callbacks().set_output_time_step(0, step / static_cast<double>(bits_per_symbol_));
}

// An "M" whose grid would need more than largest_level_count levels per axis (any "M" above
// 2^24, among them those above 2^30 whose doublings would pass 32 bits), or whose grid cannot
// be allocated, is taken as an "M" of 1: one point, no bits. A NaN "M" truncates to
// -2147483648 and is 1 or less as well. So after every reset the grid holds a point and each
// symbol writes as many values as output_samples_per_input answers.
int qamdem::reset() {
    const std::int32_t m = truncate_to_int32(size_);
    std::int32_t bits = 0;
    std::int64_t levels = 1;
    if (m > 1) {
        std::int64_t b = 1;
        do {
            b *= 2;
            ++bits;
        } while (b < m);
        do {
            levels *= 2;
        } while (levels * levels < m);
    }
    if (levels > largest_level_count) {
        bits = 0;
        levels = 1;
    }
    try {
        qam_build_grid(grid_, static_cast<std::int32_t>(levels), static_cast<std::int32_t>(levels));
    } catch (const std::bad_alloc&) {
        bits = 0;
        levels = 1;
        qam_columns().swap(grid_);
        try {
            qam_build_grid(grid_, 1, 1);
        } catch (const std::bad_alloc&) {
            qam_columns().swap(grid_);
            levels = 0;  // not even one point: nothing is written
        }
    }
    bits_per_symbol_ = bits;
    in_phase_levels_ = quadrature_levels_ = static_cast<std::int32_t>(levels);
    built_columns_ = static_cast<std::int64_t>(grid_.size());
    built_rows_ = grid_.empty() ? 0 : static_cast<std::int64_t>(grid_[0].size());
    return 0;
}

// Before the first reset, or with "MI"/"MQ" set past the grid since, only the points the last
// reset built are searched and looked up; without any (no reset yet) nothing is written.
int qamdem::process() {
    const double i = sample_real_part(read_input(0));
    const double q = sample_real_part(read_input(1));
    if (built_columns_ == 0 || built_rows_ == 0) return 0;
    const complex_value p =
        qam_decide(grid_, built_columns_, built_rows_, in_phase_levels_, quadrature_levels_, i, q)
            .point;
    const std::int32_t u = truncate_to_int32(((in_phase_levels_ + p.re) - 1.0) * 0.5);
    const std::int32_t v = truncate_to_int32(((quadrature_levels_ + p.im) - 1.0) * 0.5);
    // w holds the 32-bit pattern of the level number and shifts in zeros: past bit 31 of a
    // level (only reachable with "M_NUM_BITS" set by name) every bit is 0.
    const std::int32_t n = bits_per_symbol_;
    std::uint32_t w = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        if (k == 0)
            w = static_cast<std::uint32_t>(u);
        else if (k == n / 2)
            w = static_cast<std::uint32_t>(v);
        callbacks().write_output_real(0, static_cast<double>(w & 1u));  // 0.0 or 1.0, no branch
        w >>= 1;
    }
    return 0;
}

TERNWICK_REGISTER_MODEL(qamdem)

}  // namespace corvane::tovask
