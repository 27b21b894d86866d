// Closed-form error rates of the detectors in white Gaussian noise with no offsets, and the
// confidence intervals of a measured rate.
#pragma once

#include <string>

#include "constellation.h"

namespace ternwick::sweep {

struct error_rates {
    double ser, ber;  // NaN where there is no closed form
};

// For the bits the mapping counts: natural, the model's own labels (natural binary for pskdem
// and qamdem, the Gray numbers of edgedem and dqpskdem); gray, their Gray labels. A soft
// demapper's max-log values decide as its twin does, on its own labels: the twin's theory for
// them; its exact values have none here. NaN for both when the model has no theory here.
error_rates theory(const std::string& model, const model_settings& parameters, double esn0_db,
                   bit_mapping mapping = bit_mapping::natural);

struct interval {
    double low, high;
};

// Exact (Clopper-Pearson) interval for errors out of trials at the given confidence.
interval clopper_pearson(long long errors, long long trials, double confidence);

}  // namespace ternwick::sweep
