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
#pragma once

#include <cstdint>

#include "models/decisions/psk_decision.h"
#include "models/llr/circle_llr.h"
#include "models/llr_model.h"

namespace corvane::tovask {

class pskllr final : public llr_model<pskllr> {
public:
    static constexpr const char* summary =
        "M-PSK soft demapper on pskdem's points: log2 M log-likelihood ratios per symbol, bit 0 "
        "first, exact or max-log, with the noise variance N0";
    static constexpr port_layout ports{{real_port("I"), real_port("Q")},
                                       {real_port("llr")},
                                       resistance_key_rule::numbered,
                                       resistance_key_rule::single};
    static parameter_rows<pskllr> parameters();

    int process() override;
    int output_samples_per_input() override { return values_.bits(); }
    void parameters_changed();

private:
    double size_;
    // The order and labels the decision and the values are built for.
    std::int32_t order_ = 0;
    bool gray_ = false;
    psk_decider decider_;
    circle_llr values_;
};

}  // namespace corvane::tovask
