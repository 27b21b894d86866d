#include "models/qamdem.h"

#include <algorithm>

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

// The grid has the fewest levels per axis, a power of two, whose square holds "M" points, up to
// 65536 levels and 31 bits for "M" = 2^31 - 1; nothing is stored. An "M" of 1 or less (a NaN
// truncates to -2147483648) gives one point and no bits. So after every reset each symbol
// writes as many values as output_samples_per_input answers.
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
    bits_per_symbol_ = bits;
    in_phase_levels_ = quadrature_levels_ = static_cast<std::int32_t>(levels);
    grid_levels_ = levels;
    return 0;
}

// Before the first reset nothing is written. With "MI"/"MQ" set past the grid since, only the
// grid's points are searched.
int qamdem::process() {
    const double i = sample_real_part(read_input(0));
    const double q = sample_real_part(read_input(1));
    const std::int64_t levels = grid_levels_;
    if (levels == 0) return 0;
    const qam_decision d = qam_decide(levels, levels, in_phase_levels_, quadrature_levels_, i, q);
    const double p_re = qam_level(d.column, levels), p_im = qam_level(d.row, levels);
    const std::int32_t u = truncate_to_int32(((in_phase_levels_ + p_re) - 1.0) * 0.5);
    const std::int32_t v = truncate_to_int32(((quadrature_levels_ + p_im) - 1.0) * 0.5);
    // The 32-bit patterns of the level numbers: past bit 31 (only reachable with "M_NUM_BITS"
    // set by name) every bit is 0.
    const auto write = [this](double bit) { callbacks().write_output_real(0, bit); };
    const auto uu = static_cast<std::uint32_t>(u), vv = static_cast<std::uint32_t>(v);
    // The sizes a reset gives, with their bit count known here so the loops unroll.
    switch (bits_per_symbol_) {
        case 2:
            qam_write_bits(uu, vv, 2, write);
            break;
        case 4:
            qam_write_bits(uu, vv, 4, write);
            break;
        case 6:
            qam_write_bits(uu, vv, 6, write);
            break;
        case 8:
            qam_write_bits(uu, vv, 8, write);
            break;
        default:
            qam_write_bits(uu, vv, bits_per_symbol_, write);
            break;
    }
    return 0;
}

TERNWICK_REGISTER_MODEL(qamdem)

}  // namespace corvane::tovask
