// edgellr: soft values (log-likelihood ratios) of edgedem's rotating 8-PSK. Each symbol (I on
// the real part of input 0, Q on the real part of input 1; the imaginary parts are not read) is
// turned back by the rotation θ as edgedem turns it, then point l at l·π/4 is labelled by
// edgedem's symbol number or by the Gray code of l; three real values go to output 0 per
// symbol, bit 0 first, and the output time step is input 0's divided by 3. After every symbol
// θ grows by the step (whole turns come off beyond 2^20 rad); reset sets θ to 0 and the step to
// 3π/8, which are also the values at construction, so a new object needs no reset. Every value
// is finite for a finite symbol, a finite θ and N0 > 0: one beyond the largest double is the
// largest double. A NaN or infinite turned-back component, or an N0 outside its range, gives
// NaN values. With METHOD 1 and MAPPING 0 the sign bit of each value is edgedem's hard bit for
// the symbol (-0 where the symbol lies on a boundary) wherever edgedem decides the nearest
// point up to its own rounding: for every symbol with |y| below 194, and away from the
// boundaries at any |y|.
//
// | Parameter      | Initial | Unit      | Meaning                                              |
// |----------------|---------|-----------|------------------------------------------------------|
// | M              | 8       | points    | 8; another value is answered 2 and 8 used            |
// | N0             | 1       | y units^2 | noise variance E|w|^2 per complex symbol             |
// | METHOD         | 0       | -         | 1: max-log; other values: exact log-sum-exp          |
// | SIGN           | 1       | -         | -1: ln P(b=0)/P(b=1); other values: ln P(b=1)/P(b=0) |
// | MAPPING        | 0       | -         | 1: Gray code of l; other values: edgedem's number    |
// | UNIT           | 0       | -         | 1: unit average energy (the points have it)          |
// | RIN1           | largest | ohm       | resistance of input port 0                           |
// | RIN2           | largest | ohm       | resistance of input port 1                           |
// | ROUT           | 0       | ohm       | output port resistance                               |
// | M_PHASE_OFFSET | 0       | rad       | rotation removed from the next symbol (reset: 0)     |
// | M_DELTA        | 3pi/8   | rad       | rotation added per symbol (reset: 3pi/8)             |
//
// | Port     | Name | Kind    | Values                                |
// |----------|------|---------|---------------------------------------|
// | input 0  | I    | complex | its real part: in-phase component     |
// | input 1  | Q    | complex | its real part: quadrature component   |
// | output 0 | llr  | complex | 3 real values per symbol, bit 0 first |
#pragma once

#include "models/llr/circle_llr.h"
#include "models/llr_model.h"

namespace corvane::tovask {

class edgellr final : public llr_model<edgellr> {
public:
    static constexpr port_layout ports = port_layouts::two_complex_to_complex;
    static parameter_list<edgellr> parameters();

    edgellr();
    int process() override;
    int reset() override;
    int output_samples_per_input() override { return 3; }
    void parameters_changed();

private:
    // One symbol's values: turned back by θ, then written.
    void turn_back(double i, double q, const llr_settings& s);
    [[gnu::cold, gnu::noinline]] void turn_back_huge(double i, double q);

    double size_ = 8.0;
    double theta_;  // "M_PHASE_OFFSET"
    double step_;   // "M_DELTA"
    bool gray_ = false;
    circle_llr values_;
};

}  // namespace corvane::tovask
