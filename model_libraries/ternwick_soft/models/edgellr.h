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
#pragma once

#include "models/llr/circle_llr.h"
#include "models/llr_model.h"

namespace corvane::tovask {

class edgellr final : public llr_model<edgellr> {
public:
    static constexpr const char* summary =
        "8-PSK soft demapper removing edgedem's rotation of 3pi/8 per symbol: three "
        "log-likelihood ratios per symbol, bit 0 first, exact or max-log, with the noise "
        "variance N0";
    static constexpr port_layout ports{{real_part_port("I"), real_part_port("Q")},
                                       {real_part_port("llr")},
                                       resistance_key_rule::numbered,
                                       resistance_key_rule::single};
    static parameter_rows<edgellr> parameters();

    int process() override;
    int reset() override;
    int output_samples_per_input() override { return 3; }
    void parameters_changed();

private:
    // One symbol's values: turned back by θ, then written.
    void turn_back(double i, double q, const llr_settings& s);
    [[gnu::cold, gnu::noinline]] void turn_back_huge(double i, double q);

    double size_;
    double theta_;  // "M_PHASE_OFFSET"
    double step_;   // "M_DELTA"
    bool gray_ = false;
    circle_llr values_;
};

}  // namespace corvane::tovask
