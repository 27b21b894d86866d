// pskllr: soft values (log-likelihood ratios) of M-PSK on pskdem's points. Point i lies at
// ((i + 0.5)·2π)/M counterclockwise (M = 2: (1, 0) and (-1, 0)) and is labelled by its index
// or that index's Gray code. Each symbol (I on input 0, Q on input 1) gives ceil(log2 M) real
// values on output 0, bit 0 first; the output time step is input 0's divided by that count.
// Every value is finite for a finite symbol and N0 > 0: one beyond the largest double is the
// largest double. A symbol with a NaN or infinite component, or an N0 outside its range, gives
// NaN values. With METHOD 1 and MAPPING 0 the sign bit of each value is pskdem's bit for the
// symbol (-0 where the symbol lies on a boundary) wherever pskdem decides the nearest point up
// to its own rounding: for every symbol y with 1 + |y| below 256 times the distance of
// neighbouring points (|y| < 11 for M = 128, < 194 for M = 8), and away from the boundaries at
// any |y|. Beyond, where pskdem's distances no longer tell two points apart, the values follow
// the nearest point.
//
// | Parameter | Initial | Unit      | Meaning                                              |
// |-----------|---------|-----------|------------------------------------------------------|
// | M         | 2       | points    | used as 2 below 2 and as 128 above 128               |
// | N0        | 1       | y units^2 | noise variance E|w|^2 per complex symbol             |
// | METHOD    | 0       | -         | 1: max-log; other values: exact log-sum-exp          |
// | SIGN      | 1       | -         | -1: ln P(b=0)/P(b=1); other values: ln P(b=1)/P(b=0) |
// | MAPPING   | 0       | -         | 1: Gray code of the index; other values: the index   |
// | UNIT      | 0       | -         | 1: unit average energy (pskdem's points have it)     |
// | RIN1      | largest | ohm       | resistance of input port 0                           |
// | RIN2      | largest | ohm       | resistance of input port 1                           |
// | ROUT      | 0       | ohm       | output port resistance                               |
//
// | Port     | Name | Kind | Values                               |
// |----------|------|------|--------------------------------------|
// | input 0  | I    | real | in-phase component                   |
// | input 1  | Q    | real | quadrature component                 |
// | output 0 | llr  | real | ceil(log2 M) per symbol, bit 0 first |
#pragma once

#include <cstdint>

#include "models/decisions/psk_decision.h"
#include "models/llr/circle_llr.h"
#include "models/llr_model.h"

namespace corvane::tovask {

class pskllr final : public llr_model<pskllr> {
public:
    static constexpr port_layout ports = port_layouts::two_real_to_real;
    static parameter_list<pskllr> parameters();

    int process() override;
    int output_samples_per_input() override { return values_.bits(); }
    void parameters_changed();

private:
    double size_ = 2.0;
    // The order and labels the decision and the values are built for.
    std::int32_t order_ = 0;
    bool gray_ = false;
    psk_decider decider_;
    circle_llr values_;
};

}  // namespace corvane::tovask
