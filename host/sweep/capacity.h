// The BICM capacity of a soft demapper's constellation and labels: what the generalised mutual
// information of its exact values reaches, the theory beside a sweep's measured GMI.
#pragma once

#include <string>
#include <vector>

#include "constellation.h"

namespace ternwick::sweep {

// Bits per symbol at this Es/N0 for equally likely points and the model's labels (the
// channel's own noise, whatever N0 the model is told): NaN for a model that gives no soft
// values. Accurate to about 1e-7 (Gauss-Hermite quadrature, capacity.cpp).
double bicm_capacity(const std::string& model, const model_settings& parameters, double esn0_db);

// The n-point Gauss-Hermite rule: nodes t and weights w with sum w f(t) the integral of
// f(t) e^(-t^2) over the line, exact for polynomials of degree below 2n.
struct hermite_rule {
    std::vector<double> nodes, weights;
};
const hermite_rule& gauss_hermite(int n);

}  // namespace ternwick::sweep
