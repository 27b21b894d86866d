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
//
// | Parameter | Initial | Unit      | Meaning                                              |
// |-----------|---------|-----------|------------------------------------------------------|
// | M         | 4       | points    | used as 2 below 2 and as 4096 above 4096             |
// | N0        | 1       | y units^2 | noise variance E|w|^2 per complex symbol             |
// | METHOD    | 0       | -         | 1: max-log; other values: exact log-sum-exp          |
// | SIGN      | 1       | -         | -1: ln P(b=0)/P(b=1); other values: ln P(b=1)/P(b=0) |
// | MAPPING   | 0       | -         | 1: Gray code of each level number; other: the number |
// | UNIT      | 0       | -         | 1: the grid scaled to unit average energy            |
// | RIN1      | largest | ohm       | resistance of input port 0                           |
// | RIN2      | largest | ohm       | resistance of input port 1                           |
// | ROUT      | 0       | ohm       | output port resistance                               |
//
// | Port     | Name | Kind | Values                                         |
// |----------|------|------|------------------------------------------------|
// | input 0  | I    | real | in-phase component                             |
// | input 1  | Q    | real | quadrature component                           |
// | output 0 | llr  | real | ceil(log2 M) per symbol: column bits, row bits |
#pragma once

#include <cstdint>

#include "models/llr/qam_llr.h"
#include "models/llr_model.h"

namespace corvane::tovask {

class qamllr final : public llr_model<qamllr> {
public:
    static constexpr port_layout ports = port_layouts::two_real_to_real;
    static parameter_list<qamllr> parameters();

    int process() override;
    int output_samples_per_input() override { return values_.bits(); }
    void parameters_changed();

private:
    double size_ = 4.0;
    // The order and labels the values are built for.
    std::int32_t order_ = 0;
    bool gray_ = false;
    qam_llr values_;
};

}  // namespace corvane::tovask
