#include "models/qamdem.h"

#include "plugin/model_registry.h"

namespace corvane::tovask {

// "MI", "MQ" and "M_NUM_BITS" have no range: reset sets them, and any value set since is used.
parameter_rows<qamdem> qamdem::parameters() {
    static constexpr parameter_row<qamdem> rows[] = {
        {"MI", &qamdem::in_phase_levels_, 2147483647.0, no_range, parameter_use::running_state,
         "levels", "in-phase levels (set at reset)"},
        {"MQ", &qamdem::quadrature_levels_, 2147483647.0, no_range, parameter_use::running_state,
         "levels", "quadrature levels (set at reset)"},
        {"M", &qamdem::size_, 4.0, open_closed_range(0.0, 2147483647.0),
         parameter_use::read_at_reset, "points", "constellation size, read at reset"},
        {"M_NUM_BITS", &qamdem::bits_per_symbol_, 2147483647.0, no_range,
         parameter_use::running_state, "bits", "bits written per symbol (set at reset)"},
        resistance_row("RIN1", &qamdem::input1_resistance_),
        resistance_row("RIN2", &qamdem::input2_resistance_),
        resistance_row("ROUT", &qamdem::output_resistance_),
    };
    return rows;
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
    parameters_changed();
    return 0;
}

// Whether the symbols take the usual form follows every store and every reset.
void qamdem::parameters_changed() {
    usual_bits_ =
        qam_usual_bits(grid_levels_, in_phase_levels_, quadrature_levels_, bits_per_symbol_);
}

// Before the first reset nothing is written. With "MI"/"MQ" set past the grid since, only the
// grid's points are searched.
int qamdem::process() {
    const double i = sample_real_part(read_input(0));
    const double q = sample_real_part(read_input(1));
    qam_write_symbol(grid_levels_, in_phase_levels_, quadrature_levels_, bits_per_symbol_,
                     usual_bits_, i, q,
                     [this](double bit) { callbacks().write_output_real(0, bit); });
    return 0;
}

TERNWICK_REGISTER_MODEL(qamdem)

}  // namespace corvane::tovask
