/*
 * Per-sample arithmetic of eleven demodulators and mixers, each a class that reads its input ports
 * through the host calls, computes, and writes the result back within one process call.
 * Constructors and every parameter change run configure, which turns parameters into constants and
 * picks the member function process_ will run, so no sample looks up a name. A reset runs restart
 * first and configure second; state that only restart sets keeps its initial value until then.
 * Parameters read as NaN until they are set, so configure must cope with NaN. make_limit, at the
 * end, turns an index into a new object.
 */
#include "limits.h"

#include "limit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ternwick::bench {
namespace {

// Not the double nearest 2π: it is larger than 2.0 * pi by a few units in the last places, so
// swapping one for the other changes results in their last bits.
constexpr double one_turn = 6.28318530717959;  // the turn fmdem and cmult work with
// Initial value of the state in fmdem, dqpskdem and edgedem that only a reset replaces.
constexpr double largest = std::numeric_limits<double>::max();
constexpr double infinity = std::numeric_limits<double>::infinity();

// sqrt(a·a) is |a| exactly wherever a·a is a normal number; the root is taken elsewhere
// (0, subnormal or overflowing squares, NaN).
double root_of_square(double a) {
    // From 2^-511 the square is at least 2^-1022, the smallest normal double, and below 2^511 it
    // cannot overflow. Outside, the root differs from |a|: for a = 2^-600 the square underflows to
    // 0 and so does the result. NaN fails both comparisons and passes through the root.
    const double m = std::fabs(a);
    return m >= 0x1p-511 && m < 0x1p511 ? m : std::sqrt(a * a);
}

// Turned back by "PHAS": c·re + s·im in phase, c·im - s·re in quadrature.
class rotation {
public:
    // Called from configure, so the sine and cosine are taken once per parameter change and not
    // per sample. A NaN phase makes both NaN, and with them every output.
    void set(double phase) {
        s_ = std::sin(phase);
        c_ = std::cos(phase);
    }
    // Real part of z·e^{-j·phase}; quadrature is the imaginary part. With a phase of π/2, z = (0,
    // 1) gives about 1 here and about 0 there.
    double in_phase(const ternwick_complex_value& z) const { return c_ * z.re + s_ * z.im; }
    double quadrature(const ternwick_complex_value& z) const { return c_ * z.im - s_ * z.re; }
    double c_ = 1.0, s_ = 0.0;
};

constexpr port_shape complex_to_complex{1, ternwick_sample_kind_complex, 1, true};
constexpr port_shape two_real_to_real{2, ternwick_sample_kind_real, 1, false};

class amdem_limit final : public limit {
public:
    // The virtual call reaches this class's own configure, since its constructor is already
    // running. With no parameter set, TYPE truncates from NaN to the most negative int and
    // in_phase is chosen, so process_ is valid from the start.
    amdem_limit() : limit(complex_to_complex) { configure(); }

private:
    void configure() override {
        turn_.set(parameter("PHAS"));
        sensitivity_ = parameter("SEN");
        // Truncation is toward zero, so 2.9 selects quadrature and 1.9 in_phase; any value that
        // does not truncate to 2, NaN included, means in_phase.
        process_ = truncate_to_int32(parameter("TYPE")) == 2
                       ? &step<amdem_limit, &amdem_limit::quadrature>
                       : &step<amdem_limit, &amdem_limit::in_phase>;
    }
    void in_phase() {
        const double d = turn_.in_phase(read_complex_view(calls, 0));
        write_complex(calls, 0, d * sensitivity_, 0.0);
    }
    void quadrature() {
        const double d = turn_.quadrature(read_complex_view(calls, 0));
        write_complex(calls, 0, d * sensitivity_, 0.0);
    }
    rotation turn_;
    double sensitivity_ = 1.0;
};

// Magnitude of the turned sample, or of one of its two components. The TYPE numbers do not match
// amdem_limit: 2 is in phase here and quadrature there.
class envelope_limit final : public limit {
public:
    envelope_limit() : limit(complex_to_complex) { configure(); }

private:
    void configure() override {
        turn_.set(parameter("PHAS"));
        sensitivity_ = parameter("SEN");
        switch (truncate_to_int32(parameter("TYPE"))) {
            case 2:
                process_ = &step<envelope_limit, &envelope_limit::in_phase>;
                break;
            case 3:
                process_ = &step<envelope_limit, &envelope_limit::quadrature>;
                break;
            // Also taken for NaN, and so by a newly constructed object.
            default:
                process_ = &step<envelope_limit, &envelope_limit::magnitude>;
                break;
        }
    }
    void magnitude() {
        const ternwick_complex_value z = read_complex_view(calls, 0);
        // Turning does not change the magnitude in exact arithmetic, but it does change the
        // rounding, and it carries a NaN phase into the output. Taking the magnitude of z directly
        // would not give the same bits.
        const double a = turn_.in_phase(z), b = turn_.quadrature(z);
        write_complex(calls, 0, std::sqrt(b * b + a * a) * sensitivity_, 0.0);
    }
    void in_phase() {
        const double a = turn_.in_phase(read_complex_view(calls, 0));
        write_complex(calls, 0, root_of_square(a) * sensitivity_, 0.0);
    }
    void quadrature() {
        const double b = turn_.quadrature(read_complex_view(calls, 0));
        write_complex(calls, 0, root_of_square(b) * sensitivity_, 0.0);
    }
    rotation turn_;
    double sensitivity_ = 1.0;
};

// Logarithmic level of the sample above a reference, plus a ripple that follows the sine of its
// power; at or below the reference the output is 0.
class logdet_limit final : public limit {
public:
    logdet_limit() : limit(complex_to_complex) {
        ripple_term_ = std::log10(parameter("E")) * 10.0;  // the dB value itself until a reset
        configure();
    }

private:
    void restart() override {
        // Ten to the E/10 and back, so the result is E to within rounding: 3 gives about 3, and 0
        // gives exactly 0, which configure tests for. set_parameter does not run this, so a new E
        // takes effect at the next reset.
        ripple_term_ = std::log10(std::pow(10.0, parameter("E") / 10.0)) * 10.0;
    }
    void configure() override {
        // A negative PL makes the reference NaN; no amplitude then compares greater and the output
        // stays 0.
        reference_ = std::sqrt(parameter("PL") * 100.0);
        sensitivity_ = parameter("SEN");
        // With SEN = 0.5 the scale is 10, so an amplitude ten times the reference adds 10 to the
        // output.
        level_scale_ = sensitivity_ * 20.0;
        // A ripple term of 0 adds ±0 to a level term that is +0 or more for a finite
        // sensitivity of +0 or more: sin(P) then matters only where it is NaN (P infinite).
        const bool ripple_silent =
            ripple_term_ == 0.0 && !std::signbit(sensitivity_) && std::isfinite(sensitivity_);
        process_ = ripple_silent ? &step<logdet_limit, &logdet_limit::level>
                                 : &step<logdet_limit, &logdet_limit::level_and_ripple>;
    }
    double formula(double p, double a) const {
        return (ripple_term_ * std::sin(p)) * sensitivity_ +
               std::log10(a / reference_) * level_scale_;
    }
    // A > r is false for A = 0 (r is a root, at least -0) and for every NaN.
    void level_and_ripple() {
        const ternwick_complex_value z = read_complex_view(calls, 0);
        const double p = z.re * z.re + z.im * z.im;
        const double a = std::sqrt(p);
        write_complex(calls, 0, a > reference_ ? formula(p, a) : 0.0, 0.0);
    }
    void level() {
        const ternwick_complex_value z = read_complex_view(calls, 0);
        const double p = z.re * z.re + z.im * z.im;
        const double a = std::sqrt(p);
        double v = 0.0;
        // When the power overflows, as for z.re = 1e200, sin(p) is NaN and the full formula gives
        // NaN even with a silent ripple. Going through formula there keeps this path equal to
        // level_and_ripple.
        if (a > reference_)
            v = p < infinity ? std::log10(a / reference_) * level_scale_ : formula(p, a);
        write_complex(calls, 0, v, 0.0);
    }
    double ripple_term_ = 0.0, reference_ = 0.0, sensitivity_ = 0.0, level_scale_ = 0.0;
};

class iqdem_limit final : public limit {
public:
    iqdem_limit() : limit({1, ternwick_sample_kind_complex, 2, false}) { configure(); }

private:
    void configure() override {
        const double p = parameter("P"), phiq = parameter("PHIQ");
        cos_p_ = std::cos(p);
        sin_p_ = std::sin(p);
        // PHIQ shifts only the two factors of the imaginary part. At PHIQ = 0 the pair of outputs
        // is z·e^{jP} times S: with P = π/2, z = (1, 0) gives about 0 on port 0 and S on port 1.
        cos_q_ = std::cos(p + phiq);
        sin_q_ = std::sin(p + phiq);
        scale_ = parameter("S");
        process_ = &step<iqdem_limit, &iqdem_limit::split>;
    }
    void split() {
        const ternwick_complex_value z = read_complex_view(calls, 0);
        write_real(calls, 0, (cos_p_ * z.re - sin_q_ * z.im) * scale_);
        write_real(calls, 1, (cos_q_ * z.im + sin_p_ * z.re) * scale_);
    }
    double cos_p_ = 1.0, sin_p_ = 0.0, cos_q_ = 1.0, sin_q_ = 0.0, scale_ = 1.0;
};

// Phase change since the previous sample, in turns, times SEN and divided by the time step.
class fmdem_limit final : public limit {
public:
    fmdem_limit() : limit(complex_to_complex) { configure(); }

private:
    // The first sample after a reset is measured against phase 0.
    void restart() override { previous_ = 0.0; }
    void configure() override {
        per_turn_ = parameter("SEN") / one_turn;
        process_ = &step<fmdem_limit, &fmdem_limit::demodulate>;
    }
    void demodulate() {
        const ternwick_complex_value z = read_complex_view(calls, 0);
        double phi = 0.0;
        // Near-zero power, or an imaginary part of exactly 0, counts as phase 0, so (-1, 0) gives
        // 0 where atan2 would give π. The condition is negated so that a NaN power with a NaN
        // imaginary part still reaches atan2 and shows in the output.
        if (!(z.im * z.im + z.re * z.re < 1e-20 || z.im == 0.0)) phi = std::atan2(z.im, z.re);
        double d = phi - previous_;
        // Both phases lie within ±π after a reset, so one turn is enough to bring the difference
        // back. From 3.0 to -3.0, d is -6.0 and becomes about 0.283.
        if (std::fabs(d) >= pi) d = d > 0.0 ? d - one_turn : d + one_turn;
        previous_ = phi;
        // Asked on every sample, after the read. With SEN = 1, a phase step of π/2 over 0.001
        // gives 250.
        const double dt = query(calls.input_time_step, 0);
        write_complex(calls, 0, (per_turn_ * d) / dt, 0.0);
    }
    double per_turn_ = 0.0, previous_ = largest;
};

class pmdem_limit final : public limit {
public:
    pmdem_limit() : limit(complex_to_complex) { configure(); }

private:
    void configure() override {
        turn_.set(parameter("PHAS"));
        sensitivity_ = parameter("SEN");
        process_ = &step<pmdem_limit, &pmdem_limit::demodulate>;
    }
    void demodulate() {
        const ternwick_complex_value z = read_complex_view(calls, 0);
        const double phi = std::atan2(turn_.quadrature(z), turn_.in_phase(z));
        // Degrees times SEN: a phase of π/2 with SEN = 2 writes 180. No phase is kept between
        // samples, so the output jumps where atan2 wraps at ±180 degrees.
        write_complex(calls, 0, ((phi * 180.0) / pi) * sensitivity_, 0.0);
    }
    rotation turn_;
    double sensitivity_ = 1.0;
};

// Decides by the quadrant of the phase change between successive symbols. re_ and im_ hold the
// conjugate of the previous symbol, so multiplying by them subtracts its phase.
class dqpskdem_limit final : public limit {
public:
    dqpskdem_limit() : limit(two_real_to_real) { configure(); }

private:
    void restart() override {
        // The conjugate of a symbol at 45 degrees stands in for the missing predecessor. A first
        // symbol (0, 1) at 90 degrees then turns to 45 degrees, where both signs are positive, and
        // 0 is written.
        const double a = pi * 0.25;
        re_ = std::cos(a);
        im_ = -std::sin(a);
    }
    void configure() override { process_ = &step<dqpskdem_limit, &dqpskdem_limit::decide>; }
    void decide() {
        const double i = read_real_view(calls, 0);
        const double q = read_real_view(calls, 1);
        const double w_re = re_ * i - q * im_;
        const double w_im = q * re_ + im_ * i;
        // Indexed by the four strict signs (re > 0, re < 0, im > 0, im < 0): 0 for (+, +),
        // 1 for (-, +), 2 for (+, -), 3 for everything else.
        static constexpr double number[16] = {3, 3, 3, 3, 3, 0, 1, 3, 3, 2, 3, 3, 3, 3, 3, 3};
        // A component that is 0 or NaN sets neither of its two bits, so w = (1, 0) gives k = 1 and
        // the number 3. Only signs count, so the symbols' amplitudes need no scaling.
        const unsigned k = unsigned{w_re > 0.0} | unsigned{w_re < 0.0} << 1 |
                           unsigned{w_im > 0.0} << 2 | unsigned{w_im < 0.0} << 3;
        write_real(calls, 0, number[k]);
        // Stored after the decision, which needs the old values, and with q negated to keep the
        // conjugate.
        re_ = i;
        im_ = -q;
    }
    double re_ = largest, im_ = largest;
};

class cmult_limit final : public limit {
public:
    cmult_limit() : limit({2, ternwick_sample_kind_complex, 1, true}) { configure(); }

private:
    // Types 1 (sum) and 2 (difference); type 3 and the types that write nothing are not
    // measured.
    void configure() override {
        switch (truncate_to_int32(parameter("TYPE"))) {
            case 1:
                process_ = &step<cmult_limit, &cmult_limit::mix<false>>;
                break;
            case 2:
                process_ = &step<cmult_limit, &cmult_limit::mix<true>>;
                break;
            default:
                // Also the state after construction, when TYPE is still NaN.
                process_ = &nothing;
                break;
        }
    }
    // Written as a negated comparison so that a NaN carrier counts as zero.
    static bool is_zero(double c) { return !(std::fabs(c) > 1e-12); }
    template <bool Difference>
    void mix() {
        // Carriers are asked for before the reads, the order of input_carriers in floor_shapes.h;
        // the output queries follow the reads.
        const double c0 = query(calls.input_carrier, 0);
        const double c1 = query(calls.input_carrier, 1);
        ternwick_complex_value x0 = read_complex_view(calls, 0);
        ternwick_complex_value x1 = read_complex_view(calls, 1);
        // With no carrier on either input only the real parts multiply. The imaginary parts are
        // multiplied by 0, not assigned, so an infinite or NaN one still makes the result NaN.
        if (is_zero(c0) && is_zero(c1)) {
            x0.im = 0.0 * x0.im;
            x1.im = 0.0 * x1.im;
        } else if (Difference) {
            // Conjugating the input with the lower carrier subtracts its phase, which leaves the
            // difference at a positive frequency: with c0 = 5 and c1 = 3, x1 is conjugated. Equal
            // carriers conjugate x1.
            if (c0 >= c1)
                x1.im = -1.0 * x1.im;
            else
                x0.im = -1.0 * x0.im;
        }
        const double f = query(calls.output_carrier, 0);
        const double dt = query(calls.output_time_step, 0);
        const int n = sample_index(calls);
        double re = x1.re * x0.re - x1.im * x0.im;
        double im = x1.im * x0.re + x1.re * x0.im;
        if (is_zero(f)) {
            im = 0.0;
        } else if (0.5 / dt > f) {
            // The output carrier is below half the sampling rate, so the samples can hold the
            // carrier itself: the real part of the product times e^{jθ} is written. For dt = 0.001
            // the bound is 500: f = 100 is converted, f = 600 stays a complex envelope.
            const double theta = ((f * one_turn) * dt) * static_cast<double>(n);
            re = std::cos(theta) * re - std::sin(theta) * im;
            im = 0.0;
            // The carrier is now part of the real signal, so the port must no longer declare it.
            set_output_carrier(calls, 0, 0.0);
        }
        write_complex(calls, 0, re, im);
    }
};

// Turns each symbol back by a growing angle and writes three values for it on port 0, as hard bits
// or as log ratios. The ports are declared complex, but read_real_view takes just the real part of
// such a sample.
class edgedem_limit final : public limit {
public:
    edgedem_limit() : limit({2, ternwick_sample_kind_complex, 1, false}) { configure(); }

private:
    // Must match the number of writes hard and soft make for each symbol.
    int values_per_output() const override { return 3; }
    void restart() override { rotation_.restart(); }
    void configure() override {
        root2_ = std::sqrt(2.0);
        process_ = truncate_to_int32(parameter("DECISION")) == 1
                       ? &step<edgedem_limit, &edgedem_limit::detect<true>>
                       : &step<edgedem_limit, &edgedem_limit::detect<false>>;
    }
    template <bool Soft>
    void detect() {
        const double i = read_real_view(calls, 0);
        const double q = read_real_view(calls, 1);
        double x, y;
        rotation_.turn_back(i, q, x, y);
        if constexpr (Soft)
            soft(x, y);
        else
            hard(x, y);
        // Advancing comes after the decision, so the first symbol after a reset is turned by 0 and
        // the second by 3π/8.
        rotation_.advance();
    }
    void hard(double x, double y) {
        // The ratio y / x is the same for opposite directions, so the sign of x tells them apart.
        // Rows 0 and 4 meet at the vertical axis and need the sign of y instead, which is why
        // their entries ignore x. (1, 0) gives row 2 and the number 7; (0, 1) gives row 4 and 2,
        // written as 0, 1, 0.
        const unsigned row = rotation_.row(x, y);
        // [row][x > 0][y > 0]
        static constexpr unsigned char number[5][2][2] = {{{4, 2}, {4, 2}},
                                                          {{0, 0}, {6, 6}},
                                                          {{1, 1}, {7, 7}},
                                                          {{5, 5}, {3, 3}},
                                                          {{4, 2}, {4, 2}}};
        const unsigned bits = number[row][x > 0.0][y > 0.0];
        for (unsigned b = 0; b < 3; ++b)
            write_real(calls, 0, static_cast<double>((bits >> b) & 1u));
    }
    // e0 to e7 are exponentials of the projection of (x, y) on eight directions 45 degrees apart,
    // starting at the x axis. Each log ratio puts the directions whose number in hard's table has
    // that bit set over the others, so a positive value corresponds to a hard 1. Bit 0 is set in
    // 7, 3, 1 and 5, the directions of e0, e1, e4 and e5. A change to the table must be matched
    // here.
    void soft(double x, double y) {
        const double e0 = std::exp(x);
        const double e1 = std::exp((y + x) / root2_);
        const double e2 = std::exp(y);
        const double e3 = std::exp((y - x) / root2_);
        const double e4 = std::exp(-x);
        const double e5 = std::exp((-x - y) / root2_);
        const double e6 = std::exp(-y);
        const double e7 = std::exp((x - y) / root2_);
        // Each sum starts from 0.0 in the formula; an exponential is never -0, so the first
        // term alone is the same.
        write_real(calls, 0, std::log((e4 + e1 + e5 + e0) / (e2 + e3 + e6 + e7)));
        write_real(calls, 0, std::log((e2 + e1 + e7 + e0) / (e3 + e4 + e6 + e5)));
        write_real(calls, 0, std::log((e6 + e5 + e7 + e0) / (e3 + e4 + e2 + e1)));
    }
    // Until the first reset both are the largest double, as in the model.
    edge_rotation rotation_{largest, largest};
    double root2_ = 0.0;
};

// The full search over the points, as the formula states it: the slow path, taken only where
// rounding could let another point tie or win.
class pskdem_limit final : public limit {
public:
    pskdem_limit() : limit(two_real_to_real) { configure(); }

private:
    void configure() override {
        m_ = truncate_to_int32(parameter("M"));
        // Every parameter change comes through here, so the table must be emptied or the points
        // would pile up.
        points_.clear();
        // Set first so that the early return, and sizes the quick decision does not cover, such as
        // M = 3 or 12, leave a valid function that decides nothing.
        process_ = &nothing;
        if (m_ < 2 || m_ > 4096) return;
        for (std::int32_t k = 0; k < m_; ++k) points_.push_back(psk_point(m_, k));
        sectors_.configure(m_);
        if (m_ == 2)
            process_ = &step<pskdem_limit, &pskdem_limit::antipodal>;
        else if (m_ == 4)
            process_ = &step<pskdem_limit, &pskdem_limit::quadrant>;
        else if (sectors_.folds())
            process_ = &step<pskdem_limit, &pskdem_limit::octant_fold>;
    }
    // Strict comparison keeps the lowest index on a tie. A NaN symbol makes every distance NaN, no
    // comparison holds, and the answer is 0.
    [[gnu::cold, gnu::noinline]] double search(double i, double q) const {
        std::int32_t index = 0;
        double minimum = 0.0;
        for (std::int32_t k = 0; k < m_; ++k) {
            const double d =
                std::sqrt(std::pow(points_[k].re - i, 2.0) + std::pow(points_[k].im - q, 2.0));
            if (k == 0) {
                minimum = d;
            } else if (minimum > d) {
                minimum = d;
                index = k;
            }
        }
        return index;
    }
    // The boundary is the line i = 0, so |i| is the margin; i = -0.8 gives point 1, at (-1, 0).
    void antipodal() {
        const double i = read_real_view(calls, 0);
        const double q = read_real_view(calls, 1);
        write_real(
            calls, 0,
            sectors_.clear(std::fabs(i), i, q) ? (std::signbit(i) ? 1.0 : 0.0) : search(i, q));
    }
    // The points lie on the diagonals, numbered anticlockwise from the first quadrant. A negative
    // i turns 0 into 1, then a negative q turns x into 3 - x, so (-, -) gives 2 and (+, -) gives
    // 3.
    void quadrant() {
        const double i = read_real_view(calls, 0);
        const double q = read_real_view(calls, 1);
        const double margin = std::min(std::fabs(i), std::fabs(q));
        write_real(calls, 0,
                   sectors_.clear(margin, i, q) ? reflect(q < 0.0, 4, reflect(i < 0.0, 2, 0))
                                                : search(i, q));
    }
    void octant_fold() {
        const double i = read_real_view(calls, 0);
        const double q = read_real_view(calls, 1);
        double margin;
        // fold also sets margin, so it must run before clear. For M = 8, (-0.9, 0.4) folds to
        // sector 0 with margin 0.4, and the negative i reflects it to point 3, at 157.5 degrees.
        const std::int32_t point = sectors_.fold(i, q, margin);
        write_real(calls, 0, sectors_.clear(margin, i, q) ? point : search(i, q));
    }
    std::int32_t m_ = 0;
    std::vector<ternwick_complex_value> points_;
    psk_sectors sectors_;
};

// Finds the nearest point of a square grid of odd coordinates and writes its column and row
// numbers as bits, all on port 0.
class qamdem_limit final : public limit {
public:
    qamdem_limit() : limit(two_real_to_real) { configure(); }

private:
    // Follows M only at a reset, together with the grid, and is 0 before the first one.
    int values_per_output() const override { return bits_; }
    void restart() override {
        const std::int32_t m = truncate_to_int32(parameter("M"));
        bits_ = 0;
        levels_ = 1;
        if (m > 1) {
            // Rounds log2(M) up: M = 16 gives 4 bits and 4 levels a side, M = 32 gives 5 bits and
            // 8 levels. The 64-bit counter can double past the largest 32-bit M.
            for (std::int64_t b = 1; b < m; b *= 2) ++bits_;
            levels_ = 2;
            while (levels_ * levels_ < m) levels_ *= 2;
        }
        // Half the bits, rounded down, come from the column and the rest from the row: 2 and 3 for
        // 5 bits. A single bit comes from the column.
        u_bits_ = bits_ / 2 == 0 ? bits_ : bits_ / 2;
        guard0_ = 1e-12 * (4.0 * levels_ * levels_ + 1.0);
        guard1_ = 2e-12;
        fast_limit_ = levels_ / guard1_;
        // reset calls configure right after this, which then sees the new grid and may choose a
        // deciding function.
        restarted_ = true;
    }
    // Only a reset builds the grid; before it nothing is decided (or written). The bit count
    // of the usual sizes is known to the function that writes them.
    void configure() override {
        static constexpr process_fn by_bits[] = {
            &step<qamdem_limit, &qamdem_limit::decide<0>>,
            &step<qamdem_limit, &qamdem_limit::decide<1>>,
            &step<qamdem_limit, &qamdem_limit::decide<2>>,
            &step<qamdem_limit, &qamdem_limit::decide<3>>,
            &step<qamdem_limit, &qamdem_limit::decide<4>>,
            &step<qamdem_limit, &qamdem_limit::decide<5>>,
            &step<qamdem_limit, &qamdem_limit::decide<6>>,
            &step<qamdem_limit, &qamdem_limit::decide<7>>,
            &step<qamdem_limit, &qamdem_limit::decide<8>>,
        };
        // Stays in place for M of 1 or less, where levels_ is 1. Entry 0 of the table serves 9
        // bits and more, taking the count from bits_ at run time.
        process_ = &nothing;
        if (restarted_ && levels_ >= 2 && levels_ <= 65536)
            process_ = bits_ < 9 ? by_bits[bits_] : by_bits[0];
    }
    // x in level units, (x + L) / 2: level c spans (c, c + 1), the midpoints between levels
    // are the whole numbers 1 .. L - 1. Only called for |x| well inside the 64-bit range.
    struct axis {
        std::int64_t level;
        double clearance;  // from the nearest midpoint, in level units
    };
    axis on_axis(double x) const {
        // For 4 levels, x = 0.6 gives t = 2.3: level 2, centred on 1, and a clearance of 0.3 from
        // midpoint 2. Beyond the grid the clamps hold the outer level and the clearance keeps
        // growing: x = 9 gives t = 6.5, level 3 and clearance 3.5.
        const double t = (x + levels_) * 0.5;
        const std::int64_t nearest =
            std::clamp<std::int64_t>(static_cast<std::int64_t>(t + 0.5), 1, levels_ - 1);
        return {std::clamp<std::int64_t>(static_cast<std::int64_t>(t), 0, levels_ - 1),
                std::fabs(t - static_cast<double>(nearest))};
    }
    [[gnu::cold, gnu::noinline]] std::uint32_t search(double i, double q,
                                                      std::uint32_t& row) const {
        // Coordinates run over -3, -1, 1, 3 for 4 levels. Ties keep the lowest column, then the
        // lowest row. A NaN symbol, or one 1e30 or more from every point, never beats the starting
        // minimum and gives column 0, row 0.
        double minimum = 1e30;
        std::uint32_t column = 0;
        row = 0;
        for (std::int32_t c = 0; c < levels_; ++c)
            for (std::int32_t r = 0; r < levels_; ++r) {
                const double re = 2 * c - levels_ + 1, im = 2 * r - levels_ + 1;
                const double d = std::sqrt(std::pow(im - q, 2.0) + std::pow(re - i, 2.0));
                if (minimum > d) {
                    minimum = d;
                    column = static_cast<std::uint32_t>(c);
                    row = static_cast<std::uint32_t>(r);
                }
            }
        return column;
    }
    // Bits 0: as many as bits_ says.
    template <int Bits>
    void decide() {
        const double i = read_real_view(calls, 0);
        const double q = read_real_view(calls, 1);
        // Two neighbours' squared distances differ by 8 times the clearance; the computed ones
        // err by a few ulps of at most 2 (i^2 + q^2) + 4 L^2. The guard asks for a hundred
        // times that, which also keeps |i| and |q| small.
        const double rr = i * i + q * q;
        std::uint32_t u, v;
        bool clear = false;
        // Bounds |i| and |q|, to about 1.4e6 for 4 levels, so that on_axis can convert to 64-bit
        // integers. NaN and infinite symbols fail the test and go to the search.
        if (rr < fast_limit_) {
            const axis a = on_axis(i), b = on_axis(q);
            u = static_cast<std::uint32_t>(a.level);
            v = static_cast<std::uint32_t>(b.level);
            clear = std::min(a.clearance, b.clearance) > guard0_ + guard1_ * rr;
        }
        // u and v may still be unset here; search returns the column and fills in the row, so both
        // are defined afterwards.
        if (!clear) u = search(i, q, v);
        // The low bits of the column number, then those of the row number, lowest first.
        std::uint32_t w = (u & ((1u << u_bits_) - 1u)) | v << u_bits_;
        const std::int32_t bits = Bits > 0 ? Bits : bits_;
        // For M = 16, column 2 and row 1 give w = 2 | 1 << 2 = 6, written as 0, 1, 1, 0.
        for (std::int32_t k = 0; k < bits; ++k) {
            write_real(calls, 0, static_cast<double>(w & 1u));
            w >>= 1;
        }
    }
    std::int32_t bits_ = 0, levels_ = 1, u_bits_ = 0;
    double guard0_ = 0.0, guard1_ = 0.0, fast_limit_ = 0.0;
    bool restarted_ = false;
};

using factory = plugin_object* (*)() noexcept;
// The position in this table is the index make_limit takes, so reordering changes which object an
// index makes. limit_model_count must equal the number of entries: a larger count would leave null
// pointers at the end, which make_limit would call.
constexpr factory factories[limit_model_count] = {
    &make_limit_object<amdem_limit>,    &make_limit_object<cmult_limit>,
    &make_limit_object<dqpskdem_limit>, &make_limit_object<edgedem_limit>,
    &make_limit_object<envelope_limit>, &make_limit_object<fmdem_limit>,
    &make_limit_object<iqdem_limit>,    &make_limit_object<logdet_limit>,
    &make_limit_object<pmdem_limit>,    &make_limit_object<pskdem_limit>,
    &make_limit_object<qamdem_limit>,
};

}  // namespace

// Null for an index out of range, and also when construction throws, since the factory catches the
// exception.
plugin_object* make_limit(int index) noexcept {
    return index >= 0 && index < limit_model_count ? factories[index]() : nullptr;
}

}  // namespace ternwick::bench
