// qamllr: soft values (log-likelihood ratios) of square QAM on qamdem's grid and bit order: L
// levels per axis at the odd integers -(L - 1) .. L - 1, L the smallest power of two with L^2
// >= M; each symbol (I on input 0, Q on input 1) gives n = ceil(log2 M) real values on output
// 0: the low n/2 bits of the column number (all n bits when n/2 is 0), least significant first,
// then the row number's. Level numbers are taken as they are or as their Gray code, on the grid
// itself or on the grid scaled to unit average energy (divided by sqrt(2 (L^2 - 1) / 3)). The
// output time step is input 0's divided by n. Every parameter takes effect when it is set;
// reset changes nothing. Every value is finite for a finite symbol and N0 > 0: one beyond the
// largest double is the largest double. A symbol with a NaN or infinite component, or an N0
// outside its range, gives NaN values. With METHOD 1, MAPPING 0 and UNIT 0 the sign bit of each
// value is qamdem's bit for the symbol (-0 where the symbol lies on a boundary) wherever qamdem
// decides the nearest level of each axis up to its own rounding: for every symbol with |I| and
// |Q| within 16 sqrt(L) - L (28 for 16-QAM, 64 for 4096-QAM), and away from the boundaries
// further out. Beyond, where qamdem's distances no longer tell two levels apart (or pass its
// limit of 1e30), the values follow the nearest level.
#pragma once

#include <cstdint>

#include "models/llr/qam_llr.h"
#include "models/llr_model.h"

namespace corvane::tovask {

class qamllr final : public llr_model<qamllr> {
public:
    static constexpr const char* summary =
        "square-QAM soft demapper on qamdem's grid and bit order: log2 M log-likelihood ratios "
        "per symbol, exact or max-log, with the noise variance N0";
    static constexpr port_layout ports{{real_port("I"), real_port("Q")},
                                       {real_port("llr")},
                                       resistance_key_rule::numbered,
                                       resistance_key_rule::single};
    static parameter_rows<qamllr> parameters();

    int process() override;
    int output_samples_per_input() override { return values_.bits(); }
    void parameters_changed();

private:
    double size_;
    // The order and labels the values are built for.
    std::int32_t order_ = 0;
    bool gray_ = false;
    qam_llr values_;
};

}  // namespace corvane::tovask
