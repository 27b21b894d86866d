// The exact log-likelihood ratios of a constellation, computed another way than the library
// does: in long double (64-bit significand), from the definition over every point of the
// constellation, with each point's exponent taken relative to the point nearest the symbol
// (so that far-out symbols keep their digits) and each side's sum relative to its own largest
// term.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ternwick::test {

static_assert(LDBL_MANT_DIG >= 64, "the reference needs a wider significand than double");

struct reference_point {
    long double re, im;
    std::uint32_t label;  // bit k of the label is bit k of the values
};

const long double pi_l = 3.141592653589793238462643383279502884L;

inline std::uint32_t gray(std::uint32_t k) { return k ^ (k >> 1); }

// pskdem's constellation: point i at (i + 0.5)·2π/M, for M = 2 at 0 and π.
inline std::vector<reference_point> psk_reference(int m, bool gray_labels) {
    std::vector<reference_point> points;
    for (int i = 0; i < m; ++i) {
        const long double a = m == 2 ? i * pi_l : (i + 0.5L) * 2.0L * pi_l / m;
        const auto n = static_cast<std::uint32_t>(i);
        points.push_back({std::cos(a), std::sin(a), gray_labels ? gray(n) : n});
    }
    return points;
}

// edgedem's constellation: point l at l·π/4 with its symbol number, or the Gray code of l.
inline std::vector<reference_point> edge_reference(bool gray_labels) {
    const std::uint32_t number[8] = {7, 3, 2, 0, 1, 5, 4, 6};
    std::vector<reference_point> points;
    for (std::uint32_t l = 0; l < 8; ++l)
        points.push_back(
            {std::cos(l * pi_l / 4), std::sin(l * pi_l / 4), gray_labels ? gray(l) : number[l]});
    return points;
}

// qamdem's grid for order m: L levels per axis (the smallest power of two with L^2 >= m), the
// low n/2 bits of the column number then the row number's (n = ceil(log2 m); all n from the
// column when n/2 is 0), each number as it is or as its Gray code; unit_energy divides the grid
// by the square root of its average energy.
inline std::vector<reference_point> qam_reference(int m, bool gray_labels, bool unit_energy,
                                                  int& bits) {
    bits = 0;
    while ((1 << bits) < m) ++bits;
    int levels = 2;
    while (levels * levels < m) levels *= 2;
    const int column_bits = bits / 2 > 0 ? bits / 2 : bits;
    const long double scale =
        unit_energy ? 1.0L / std::sqrt(2.0L * (levels * levels - 1) / 3.0L) : 1.0L;
    std::vector<reference_point> points;
    for (int c = 0; c < levels; ++c)
        for (int r = 0; r < levels; ++r) {
            const auto u = gray_labels ? gray(c) : static_cast<std::uint32_t>(c);
            const auto v = gray_labels ? gray(r) : static_cast<std::uint32_t>(r);
            const std::uint32_t low = (1u << column_bits) - 1u;
            points.push_back({(2 * c - levels + 1) * scale, (2 * r - levels + 1) * scale,
                              (u & low) | (v << column_bits)});
        }
    return points;
}

// One exact value and the size of the rounding any computation in double must make of it:
// |symbol| times |gradient of the value| (what a relative change of the symbol by 1 would
// change it by, to first order).
struct exact_value {
    long double value;
    long double sensitivity;
};

// ln sum_{bit 1} e^{-|y - s|^2 / N0} - ln sum_{bit 0} e^{-|y - s|^2 / N0} of each bit, or with
// max_log the difference of the two sides' largest exponents.
inline std::vector<exact_value> exact_values(const std::vector<reference_point>& points, int bits,
                                             long double y_re, long double y_im, long double n0,
                                             bool max_log) {
    // The nearest point, found by comparing squared distances in their difference form
    // -2 Re(y conj(s_i - s_j)) + |s_i|^2 - |s_j|^2, which has no term of the size of |y|^2 (so
    // that points of one column of a grid stay apart however far out y lies), and every
    // exponent relative to it:
    // -(|y - s|^2 - |y - s_near|^2) / N0 = (2 Re(y conj(s - s_near)) - |s|^2 + |s_near|^2) / N0.
    const auto excess = [&](const reference_point& s, const reference_point& r) {
        return -2.0L * (y_re * (s.re - r.re) + y_im * (s.im - r.im)) +
               ((s.re * s.re + s.im * s.im) - (r.re * r.re + r.im * r.im));
    };
    std::size_t near = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        if (excess(points[i], points[near]) < 0) near = i;
    const reference_point& s0 = points[near];
    std::vector<long double> t(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const reference_point& s = points[i];
        t[i] = -excess(s, s0) / n0;
    }
    // Every exponent is at most about 0; e^t is taken once per point while long double can
    // hold it, and a side whose sum it cannot hold is summed again about its own largest term
    // (where e^-60 of that term changes no digit of a long double sum).
    std::vector<long double> e(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) e[i] = t[i] > -11000 ? std::exp(t[i]) : 0.0L;
    std::vector<exact_value> out;
    for (int k = 0; k < bits; ++k) {
        long double largest[2] = {-INFINITY, -INFINITY}, sum[2] = {0, 0}, re[2] = {0, 0},
                    im[2] = {0, 0};
        std::size_t top[2] = {0, 0};
        const auto side_of = [&](std::size_t i) { return (points[i].label >> k) & 1u; };
        // One pass, each side's running sums kept in locals.
        long double sum0 = 0, re0 = 0, im0 = 0, sum1 = 0, re1 = 0, im1 = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const unsigned b = side_of(i);
            if (t[i] > largest[b]) largest[b] = t[i], top[b] = i;
            const long double w = e[i];
            if (b) {
                sum1 += w, re1 += w * points[i].re, im1 += w * points[i].im;
            } else {
                sum0 += w, re0 += w * points[i].re, im0 += w * points[i].im;
            }
        }
        sum[0] = sum0, re[0] = re0, im[0] = im0, sum[1] = sum1, re[1] = re1, im[1] = im1;
        long double log_sum[2], mean_re[2], mean_im[2];
        for (unsigned b = 0; b < 2; ++b) {
            if (max_log) {
                log_sum[b] = largest[b];
                mean_re[b] = points[top[b]].re;
                mean_im[b] = points[top[b]].im;
                continue;
            }
            if (!(sum[b] > 1e-4800L)) {
                sum[b] = re[b] = im[b] = 0;
                for (std::size_t i = 0; i < points.size(); ++i) {
                    if (side_of(i) != b || !(t[i] - largest[b] > -60)) continue;
                    const long double w = std::exp(t[i] - largest[b]);
                    sum[b] += w;
                    re[b] += w * points[i].re;
                    im[b] += w * points[i].im;
                }
                log_sum[b] = largest[b] + std::log(sum[b]);
            } else {
                log_sum[b] = std::log(sum[b]);
            }
            mean_re[b] = re[b] / sum[b];
            mean_im[b] = im[b] / sum[b];
        }
        // The gradient of the value is (2 / N0) (mean point of side 1 - mean point of side 0).
        const long double g = std::hypot(mean_re[1] - mean_re[0], mean_im[1] - mean_im[0]);
        out.push_back({log_sum[1] - log_sum[0], std::hypot(y_re, y_im) * (2.0L / n0) * g});
    }
    return out;
}

}  // namespace ternwick::test
