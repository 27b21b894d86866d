// The BICM capacity (G. Caire, G. Taricco and E. Biglieri, "Bit-interleaved coded modulation",
// IEEE Trans. Inf. Theory 44(3), 927-946, 1998, eq. (35)) of M equally likely points x with m
// bits each, in complex white Gaussian noise w of E|w|^2 = N0:
//
//   C = m - sum_b (1/M) sum_x E_w log2( sum_x' e^(-|x + w - x'|^2 / N0)
//                                      / sum_{x': b(x') = b(x)} e^(-|x + w - x'|^2 / N0) ),
//
// which is the generalised mutual information of exact log-likelihood ratios, m - sum_b
// E log2(1 + e^(-s_b L_b)) (A. Martinez, A. Guillen i Fabregas, G. Caire and F. Willems,
// "Bit-interleaved coded modulation revisited: a mismatched decoding perspective", IEEE Trans.
// Inf. Theory 55(6), 2756-2765, 2009). The expectation over the noise is taken by Gauss-Hermite
// quadrature (Abramowitz and Stegun 25.4.46): w = sqrt(N0) (t1 + j t2) turns it into integrals
// against e^(-t1^2 - t2^2). Points on a circle are rotated to the one sent, so each node's
// exponentials serve every point; the square grid's bits each belong to one axis, whose other
// coordinate cancels, so its capacity is twice that of one axis, a single integral.
#include "capacity.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace ternwick::sweep {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double ln2 = 0.6931471805599453;
// Nodes per dimension: the integrands bend sharply where a bit's two sides meet, which at
// high Es/N0 lies in the tails; with these counts the capacity is within about 1e-7 of its
// value from 10^-10 below 0 to 40 dB (tests/sweep/test_soft.py holds it to 1e-6).
constexpr int circle_nodes = 128;
constexpr int axis_nodes = 256;
// A node whose weight is below this adds nothing a double can hold.
constexpr double least_weight = 1e-40;

// The logarithm of a bit's side: ln sum_{j in side} e^(e[j]) - top, from big[j] = e^(e[j] -
// top). A side whose sum is not a normal number lies far below top and is summed again about
// its own largest exponent.
template <class InSide>
double side_log(const std::vector<double>& e, const std::vector<double>& big, double top,
                const InSide& in_side) {
    double sum = 0.0;
    for (std::size_t j = 0; j < e.size(); ++j)
        if (in_side(j)) sum += big[j];
    if (sum >= DBL_MIN) return std::log(sum);
    double own = -INFINITY;
    for (std::size_t j = 0; j < e.size(); ++j)
        if (in_side(j)) own = std::max(own, e[j]);
    sum = 0.0;
    for (std::size_t j = 0; j < e.size(); ++j)
        if (in_side(j)) sum += std::exp(e[j] - own);
    return std::log(sum) + (own - top);
}

// One node's exponents e[j] = -|d_j + t|^2 (its largest, top), their exponentials about top and
// the logarithm of their sum.
struct node_terms {
    std::vector<double> e, big;
    double top = 0.0, all = 0.0;
    void finish() {
        top = -INFINITY;
        for (double v : e) top = std::max(top, v);
        big.resize(e.size());
        double sum = 0.0;
        for (std::size_t j = 0; j < e.size(); ++j) sum += big[j] = std::exp(e[j] - top);
        all = std::log(sum);
    }
};

// What M points on the unit circle, labels[i] at angle a0 + 2 pi i / M, lose per symbol (in
// nats times M, summed over the points sent), noise E|w|^2 = n0.
double circle_loss(const std::vector<std::uint32_t>& labels, int bits, double n0) {
    const int m = static_cast<int>(labels.size());
    const hermite_rule& rule = gauss_hermite(circle_nodes);
    const double s = 1.0 / std::sqrt(n0);
    // The points r steps on from the one sent, less it, over sqrt(N0): exponents -|c_r + t|^2.
    std::vector<double> cre(static_cast<std::size_t>(m)), cim(cre.size());
    for (int r = 0; r < m; ++r) {
        const double a = 2.0 * pi * r / m;
        cre[static_cast<std::size_t>(r)] = (1.0 - std::cos(a)) * s;
        cim[static_cast<std::size_t>(r)] = -std::sin(a) * s;
    }
    node_terms node;
    node.e.resize(cre.size());
    double loss = 0.0;
    for (std::size_t a = 0; a < rule.nodes.size(); ++a)
        for (std::size_t b = 0; b < rule.nodes.size(); ++b) {
            const double w = rule.weights[a] * rule.weights[b];
            if (w < least_weight) continue;
            for (std::size_t r = 0; r < cre.size(); ++r) {
                const double x = cre[r] + rule.nodes[a], y = cim[r] + rule.nodes[b];
                node.e[r] = -(x * x + y * y);
            }
            node.finish();
            double here = 0.0;
            for (int i = 0; i < m; ++i)
                for (int k = 0; k < bits; ++k) {
                    const std::uint32_t own = labels[static_cast<std::size_t>(i)] >> k & 1u;
                    here += node.all - side_log(node.e, node.big, node.top, [&](std::size_t r) {
                                return (labels[(static_cast<std::size_t>(i) + r) %
                                               static_cast<std::size_t>(m)] >>
                                            k &
                                        1u) == own;
                            });
                }
            loss += w * here;
        }
    return loss / (pi * m * ln2);
}

// What one axis of a square grid loses per symbol (bits): L levels spacing apart (in units of
// sqrt(N0); the axis's noise has variance N0/2), labels[k] the axis's bits of level k.
double axis_loss(const std::vector<std::uint32_t>& labels, int bits, double spacing) {
    const int levels = static_cast<int>(labels.size());
    const hermite_rule& rule = gauss_hermite(axis_nodes);
    node_terms node;
    node.e.resize(labels.size());
    double loss = 0.0;
    for (std::size_t a = 0; a < rule.nodes.size(); ++a) {
        const double w = rule.weights[a];
        if (w < least_weight) continue;
        double here = 0.0;
        for (int k = 0; k < levels; ++k) {
            for (int j = 0; j < levels; ++j) {
                const double x = (k - j) * spacing + rule.nodes[a];
                node.e[static_cast<std::size_t>(j)] = -x * x;
            }
            node.finish();
            for (int b = 0; b < bits; ++b) {
                const std::uint32_t own = labels[static_cast<std::size_t>(k)] >> b & 1u;
                here += node.all - side_log(node.e, node.big, node.top, [&](std::size_t j) {
                            return (labels[j] >> b & 1u) == own;
                        });
            }
        }
        loss += w * here;
    }
    return loss / (std::sqrt(pi) * levels * ln2);
}

double compute_capacity(const std::string& model, const model_settings& parameters,
                        double esn0_db) {
    const std::unique_ptr<symbol_scheme> scheme = symbol_scheme::make(model, parameters);
    const double n0 = channel_n0(*scheme, esn0_db);
    const constellation c = constellation_of(model, parameters);
    if (soft_settings_of(model, parameters).twin != "qamdem") {
        std::vector<std::uint32_t> labels;
        for (const labelled_point& p : c.points) labels.push_back(p.label);
        // The points' own radius: the sweep feeds them as they are.
        const double radius = std::hypot(c.points[0].at.re, c.points[0].at.im);
        return c.bits - circle_loss(labels, c.bits, n0 / (radius * radius));
    }
    // The grid column by column (point u * levels + v): the column's bits are the low half of
    // each label; the level spacing is twice the smallest coordinate.
    const int half = c.bits / 2;
    const std::size_t levels = static_cast<std::size_t>(std::llround(std::sqrt(c.points.size())));
    std::vector<std::uint32_t> labels;
    for (std::size_t u = 0; u < levels; ++u)
        labels.push_back(c.points[u * levels].label & ((1u << half) - 1));
    const double spacing = 2.0 * std::fabs(c.points[levels / 2 * levels].at.re);
    return 2.0 * (half - axis_loss(labels, half, spacing / std::sqrt(n0)));
}

}  // namespace

const hermite_rule& gauss_hermite(int n) {
    // The nodes are the eigenvalues of the Jacobi matrix of the Hermite polynomials (zero
    // diagonal, off-diagonal sqrt(k / 2)), found by the QL method with implicit shifts (G. H.
    // Golub and J. H. Welsch, "Calculation of Gauss quadrature rules", Math. Comp. 23, 221-230,
    // 1969); each is then polished by Newton's method on the orthonormal polynomials, whose
    // derivative gives its weight to full relative precision (Numerical Recipes, 3rd ed.,
    // 4.6.2). In long double; kept per n.
    static std::mutex lock;
    static std::map<int, hermite_rule> rules;
    std::lock_guard<std::mutex> guard(lock);
    hermite_rule& rule = rules[n];
    if (!rule.nodes.empty()) return rule;
    const std::size_t size = static_cast<std::size_t>(n);
    std::vector<long double> d(size, 0.0l), e(size, 0.0l);
    for (std::size_t i = 0; i + 1 < size; ++i) e[i] = std::sqrt((i + 1.0l) / 2.0l);
    for (std::size_t l = 0; l < size; ++l) {
        for (int iteration = 0; iteration < 60; ++iteration) {
            std::size_t m = l;
            for (; m + 1 < size; ++m)
                if (std::fabs(e[m]) <= 1e-19l * (std::fabs(d[m]) + std::fabs(d[m + 1]))) break;
            if (m == l) break;
            long double g = (d[l + 1] - d[l]) / (2.0l * e[l]);
            long double r = std::hypot(g, 1.0l);
            g = d[m] - d[l] + e[l] / (g + (g >= 0.0l ? r : -r));
            long double s = 1.0l, c = 1.0l, p = 0.0l;
            bool underflow = false;
            for (std::size_t i = m; i-- > l;) {
                const long double f = s * e[i], b = c * e[i];
                e[i + 1] = r = std::hypot(f, g);
                if (r == 0.0l) {
                    d[i + 1] -= p;
                    e[m] = 0.0l;
                    underflow = true;
                    break;
                }
                s = f / r;
                c = g / r;
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2.0l * c * b;
                p = s * r;
                d[i + 1] = g + p;
                g = c * r - b;
            }
            if (underflow) continue;
            d[l] -= p;
            e[l] = g;
            e[m] = 0.0l;
        }
    }
    std::sort(d.begin(), d.end());
    rule.nodes.resize(size);
    rule.weights.resize(size);
    const long double quarter_root = 0.7511255444649424828587030047762276930510l;  // pi^(-1/4)
    for (std::size_t i = 0; i < size; ++i) {
        long double z = d[i], derivative = 1.0l;
        for (int step = 0; step < 8; ++step) {
            long double p1 = quarter_root, p2 = 0.0l;
            for (int j = 0; j < n; ++j) {
                const long double p3 = p2;
                p2 = p1;
                p1 = z * std::sqrt(2.0l / (j + 1)) * p2 -
                     std::sqrt(static_cast<long double>(j) / (j + 1)) * p3;
            }
            derivative = std::sqrt(2.0l * n) * p2;
            z -= p1 / derivative;
        }
        rule.nodes[i] = static_cast<double>(z);
        rule.weights[i] = static_cast<double>(2.0l / (derivative * derivative));
    }
    return rule;
}

double bicm_capacity(const std::string& model, const model_settings& parameters, double esn0_db) {
    if (!is_soft(model)) return NAN;
    // A table and its plot ask for the same points again: each is computed once.
    char key[64];
    std::snprintf(key, sizeof key, " %a", esn0_db);
    std::string text = model + key;
    for (const auto& p : parameters) {
        std::snprintf(key, sizeof key, "=%a;", p.second);
        text += p.first + key;
    }
    static std::mutex lock;
    static std::map<std::string, double> known;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = known.find(text);
        if (it != known.end()) return it->second;
    }
    const double c = compute_capacity(model, parameters, esn0_db);
    std::lock_guard<std::mutex> guard(lock);
    return known[text] = c;
}

}  // namespace ternwick::sweep
