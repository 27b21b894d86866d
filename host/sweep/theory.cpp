#include "theory.h"

#include <boost/math/special_functions/beta.hpp>
#include <cmath>
#include <limits>
#include <vector>

namespace ternwick::sweep {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

double q_function(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

// Composite Simpson rule on [a, b]; the integrands here are smooth and bounded.
template <class F>
double integrate(F f, double a, double b) {
    const int n = 2000;
    const double h = (b - a) / n;
    double sum = f(a) + f(b);
    for (int k = 1; k < n; ++k) sum += (k % 2 ? 4.0 : 2.0) * f(a + k * h);
    return sum * h / 3.0;
}

// Probability that the phase of a coherently received PSK point is turned past psi (0 < psi
// < pi) in one direction, at symbol SNR gamma (Pawula's form).
double phase_beyond(double psi, double gamma) {
    if (psi >= pi) return 0.0;
    const double s2 = std::sin(psi) * std::sin(psi);
    return integrate(
               [&](double t) {
                   const double st = std::sin(t);
                   return st == 0.0 ? 0.0 : std::exp(-gamma * s2 / (st * st));
               },
               0.0, pi - psi) /
           (2.0 * pi);
}

// M-PSK with nearest-point decision: the probability of deciding each neighbour k (k turns of
// 2pi/M away, either way), then SER and the BER of the given labels at their ring positions.
error_rates psk_rates(int m, double gamma, const std::vector<int>& label_at) {
    const double step = 2.0 * pi / m;
    std::vector<double> p(static_cast<std::size_t>(m), 0.0);  // p[k]: decided k steps on
    for (int k = 1; k < m; ++k) {
        const int d = k <= m / 2 ? k : m - k;  // distance in steps
        const double lo = (d - 0.5) * step, hi = (d + 0.5) * step;
        double one_side = phase_beyond(lo, gamma) - phase_beyond(hi, gamma);
        if (2 * d == m) one_side = 2.0 * phase_beyond(lo, gamma);  // the opposite point
        p[static_cast<std::size_t>(k)] = one_side;
    }
    double ser = 0.0;
    for (int k = 1; k < m; ++k) ser += p[static_cast<std::size_t>(k)];
    int bits = 0;
    while ((1 << bits) < m) ++bits;
    double wrong = 0.0;
    for (int i = 0; i < m; ++i)
        for (int k = 1; k < m; ++k)
            wrong += p[static_cast<std::size_t>(k)] *
                     __builtin_popcount(
                         static_cast<unsigned>(label_at[static_cast<std::size_t>(i)] ^
                                               label_at[static_cast<std::size_t>((i + k) % m)]));
    return {ser, wrong / (m * bits)};
}

// Gray M-PSK. M = 2 and 4 have closed forms: Q(sqrt(2 Es/N0)) and Q(sqrt(Es/N0)) (Proakis,
// Digital Communications, 4th ed., 5.2-57). Larger M: P. J. Lee, "Computation of the bit error
// rate of coherent M-ary PSK with Gray code bit mapping", IEEE Trans. Commun. 34(5), 488-491,
// 1986: the exact probability of each neighbour, weighted by the bits its Gray label differs
// in, which is psk_rates on the Gray labels.
error_rates gray_psk_rates(int m, double gamma) {
    std::vector<int> gray(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) gray[static_cast<std::size_t>(i)] = i ^ (i >> 1);
    error_rates r = psk_rates(m, gamma, gray);
    if (m == 2) r.ber = q_function(std::sqrt(2.0 * gamma));
    if (m == 4) r.ber = q_function(std::sqrt(gamma));
    return r;
}

// Gray square M-QAM: K. Cho and D. Yoon, "On the general BER expression of one- and
// two-dimensional amplitude modulations", IEEE Trans. Commun. 50(7), 1074-1080, 2002, eq. (14)
// and (16): with L = sqrt(M) levels per axis,
//   Pb(k) = 1/L sum_{i=0}^{(1-2^-k)L-1} (-1)^floor(i 2^(k-1)/L) (2^(k-1) - floor(i 2^(k-1)/L +
//   1/2))
//           erfc((2i+1) sqrt(3 Es/N0 / (2(M-1)))),
//   Pb = 1/log2(L) sum_{k=1}^{log2 L} Pb(k).
double gray_qam_ber(int m, double esn0) {
    int side = 2, axis_bits = 1;
    while (side * side < m) side *= 2, ++axis_bits;
    const double scale = std::sqrt(3.0 * esn0 / (2.0 * (m - 1.0)));
    double sum = 0.0;
    for (int k = 1; k <= axis_bits; ++k) {
        const double w = std::ldexp(1.0, k - 1);
        const int last = static_cast<int>((1.0 - std::ldexp(1.0, -k)) * side) - 1;
        double pk = 0.0;
        for (int i = 0; i <= last; ++i) {
            const double f = std::floor(i * w / side);
            const double sign = static_cast<long long>(f) % 2 == 0 ? 1.0 : -1.0;
            pk += sign * (w - std::floor(i * w / side + 0.5)) * std::erfc((2 * i + 1) * scale);
        }
        sum += pk / side;
    }
    return sum / axis_bits;
}

// Square M-QAM: each axis an L-PAM with spacing 2 and natural-binary level numbers.
error_rates qam_rates(int m, double esn0) {
    int side = 2;
    while (side * side < m) side *= 2;
    const double es = 2.0 * (m - 1.0) / 3.0;
    const double sigma = std::sqrt(es / esn0 / 2.0);
    const double pl = 2.0 * (1.0 - 1.0 / side) * q_function(1.0 / sigma);
    const double ser = 1.0 - (1.0 - pl) * (1.0 - pl);
    int axis_bits = 0;
    while ((1 << axis_bits) < side) ++axis_bits;
    double wrong = 0.0;  // expected wrong bits on one axis, summed over sent levels
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            if (i == j) continue;
            // Received level in the decision cell of j: edges at the midpoints, open outside.
            const double lo = j == 0 ? -INFINITY : 2.0 * (j - i) - 1.0;
            const double hi = j == side - 1 ? INFINITY : 2.0 * (j - i) + 1.0;
            const double pj = q_function(lo / sigma) - q_function(hi / sigma);
            wrong += pj * __builtin_popcount(static_cast<unsigned>(i ^ j));
        }
    return {ser, wrong / side / axis_bits};
}

// pi/4-DQPSK with differential detection and Gray numbers (Pawula): SER exact; a decision
// error to a neighbouring step costs one bit, to the opposite step two.
error_rates dqpsk_rates(double gamma) {
    const auto beyond = [&](double psi) {  // the step's phase turned past psi one way
        const double c = std::cos(psi);
        return std::sin(psi) / (4.0 * pi) *
               integrate(
                   [&](double t) {
                       const double e = 1.0 - c * std::cos(t);
                       return std::exp(-gamma * e) / e;
                   },
                   -pi / 2.0, pi / 2.0);
    };
    const double near = beyond(pi / 4.0);  // beyond the nearer cell edge, each way
    const double far = beyond(3.0 * pi / 4.0);
    const double ser = 2.0 * near;
    const double opposite = 2.0 * far;
    return {ser, ((ser - opposite) * 1.0 + opposite * 2.0) / 2.0};
}

}  // namespace

error_rates theory(const std::string& model, const model_settings& parameters, double esn0_db,
                   bit_mapping mapping) {
    const double esn0 = std::pow(10.0, esn0_db / 10.0);
    if (is_soft(model)) {
        // Max-log values' signs are the twin's decisions, read through the model's labels;
        // exact values decide each bit by its own posterior, which has no closed form here.
        const soft_settings s = soft_settings_of(model, parameters);
        if (!s.max_log) return {nan, nan};
        if (s.twin == "edgedem" && s.gray) return gray_psk_rates(8, esn0);
        return theory(s.twin, twin_parameters(s), esn0_db,
                      s.gray ? bit_mapping::gray : bit_mapping::natural);
    }
    double m = 0.0;
    for (const auto& p : parameters)
        if (p.first == "M") m = p.second;
    if (model == "pskdem") {
        const int size = m == 0.0 ? 2 : static_cast<int>(m);
        if (mapping == bit_mapping::gray) return gray_psk_rates(size, esn0);
        std::vector<int> labels(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) labels[static_cast<std::size_t>(i)] = i;
        return psk_rates(size, esn0, labels);
    }
    if (model == "edgedem")
        return psk_rates(8, esn0, std::vector<int>(edge_numbers, edge_numbers + 8));
    if (model == "qamdem") {
        const int size = m == 0.0 ? 4 : static_cast<int>(m);
        error_rates r = qam_rates(size, esn0);
        if (mapping == bit_mapping::gray) r.ber = gray_qam_ber(size, esn0);
        return r;
    }
    if (model == "dqpskdem") return dqpsk_rates(esn0);
    return {nan, nan};
}

interval clopper_pearson(long long errors, long long trials, double confidence) {
    if (trials <= 0) return {0.0, 1.0};
    const double alpha = 1.0 - confidence;
    const double k = static_cast<double>(errors), n = static_cast<double>(trials);
    const double low = errors == 0 ? 0.0 : boost::math::ibeta_inv(k, n - k + 1.0, alpha / 2.0);
    const double high =
        errors == trials ? 1.0 : boost::math::ibeta_inv(k + 1.0, n - k, 1.0 - alpha / 2.0);
    return {low, high};
}

}  // namespace ternwick::sweep
