// Analog checks: each detector on a signal made from a known message, the output measured
// against that message.
#include <algorithm>
#include <cmath>

#include "demo.h"

namespace ternwick::tool::demo {

namespace {

constexpr double sample_rate = 48000.0;
constexpr double dt = 1.0 / sample_rate;
// At 48 kHz this holds whole periods of the test tones: 100 of 1 kHz, 50 of 500 Hz.
constexpr std::size_t length = 4800;  // 0.1 s
constexpr std::size_t plotted = 480;  // the first 10 ms go into the pictures

host::stream_settings settings_at(std::vector<double> carriers = {}) {
    host::stream_settings s;
    s.time_step = dt;
    s.carriers = std::move(carriers);
    return s;
}

// Real parts of a complex port's (re, im) pairs.
std::vector<double> real_parts(const std::vector<double>& pairs) {
    std::vector<double> re;
    // Takes the even positions; the bound drops an unpaired last value.
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) re.push_back(pairs[i]);
    return re;
}

// Frequency of a tone from its upward zero crossings (linear interpolation between samples),
// from sample `from` on.
double tone_frequency(const std::vector<double>& y, std::size_t from) {
    double first = 0.0, last = 0.0;
    int crossings = 0;
    for (std::size_t n = from + 1; n < y.size(); ++n) {
        // Strictly below zero, then at or above it, so a sample that is exactly zero counts once:
        // -1, 0, 1 is one crossing.
        if (!(y[n - 1] < 0.0 && y[n] >= 0.0)) continue;
        // The straight line between the two samples gives the fraction of a step: -1 at sample 10
        // and 3 at sample 11 cross at 10 + (-1)/(-4) = 10.25. The test above makes the denominator
        // negative, so it is never zero.
        const double t = (static_cast<double>(n - 1) + y[n - 1] / (y[n - 1] - y[n])) * dt;
        if (crossings++ == 0) first = t;
        last = t;
    }
    // N crossings enclose N - 1 periods: 100 crossings over 0.099 s give 1000 Hz. With fewer than
    // two there is no period to measure, and the 0 returned fails the row.
    return crossings > 1 ? (crossings - 1) / (last - first) : 0.0;
}

double max_abs_difference(const std::vector<double>& a, const std::vector<double>& b,
                          std::size_t from = 0) {
    // A length mismatch starts at infinity, so an output that is too short or too long fails even
    // if its common part agrees.
    double worst = a.size() == b.size() ? 0.0 : INFINITY;
    for (std::size_t n = from; n < std::min(a.size(), b.size()); ++n)
        worst = std::max(worst, std::isnan(a[n] - b[n]) ? INFINITY : std::fabs(a[n] - b[n]));
    return worst;
}

// Multiplied from the sample number instead of summed step by step, so rounding errors do not
// build up along the signal.
double time_of(std::size_t n) { return static_cast<double>(n) * dt; }

// Input rows of one complex port from a function of the sample number.
template <class Make>
std::vector<double> complex_rows(Make make) {
    std::vector<double> rows;
    // Always length samples, the size the checks also give their truth vectors.
    for (std::size_t n = 0; n < length; ++n) {
        const std::pair<double, double> z = make(n);
        rows.push_back(z.first);
        rows.push_back(z.second);
    }
    return rows;
}

void waveform(const context& c, const std::string& file, const std::vector<double>& out,
              const std::vector<double>& truth) {
    if (!c.plot) return;
    series& s = c.plot->add(file, "time_ms model_output true_message");
    // Stops at the shortest of the three, so a short model output still gives a picture file and
    // no read past the end.
    for (std::size_t n = 0; n < std::min({plotted, out.size(), truth.size()}); ++n)
        s.rows.push_back({time_of(n) * 1000.0, out[n], truth[n]});
}

void check_fmdem(const context& c, std::vector<row>& rows) {
    const char* signal = "FM tone 1 kHz, 5 kHz deviation";
    if (!c.has("fmdem"))
        return skip_rows(rows, "fmdem", signal,
                         {"recovered tone frequency (Hz)", "max error vs true frequency (Hz)"});
    const double tone = 1000.0, deviation = 5000.0;
    auto phase = [&](std::size_t n) {
        // The integral of the wanted frequency: 2 pi * 5000 * cos(2 pi * 1000 t) integrates to 5
        // sin(2 pi * 1000 t), a peak phase of 5 rad.
        return deviation / tone * std::sin(two_pi * tone * time_of(n));
    };
    host::model_instance m(c.library, "fmdem");
    m.set_parameter("SEN", 1.0);
    const std::vector<double> y =
        real_parts(drive(m, complex_rows([&](std::size_t n) {
                             return std::make_pair(std::cos(phase(n)), std::sin(phase(n)));
                         }),
                         settings_at())[0]);
    // The first sample is differenced against the reset phase 0; from then on each output is
    // the mean frequency over one step.
    std::vector<double> truth(length, 0.0), message(length, 0.0);
    for (std::size_t n = 1; n < length; ++n) {
        // The largest phase step is about 2 pi * 5000 / 48000 = 0.65 rad, far below pi, so the
        // difference between neighbouring samples is unambiguous.
        truth[n] = (phase(n) - phase(n - 1)) / (two_pi * dt);
        // The frequency at the middle of the step, used for the picture only. It differs from the
        // mean over the step by up to about 3.6 Hz, so the drawn error shows that ripple even for
        // an exact output, while the table compares with truth.
        message[n] = deviation * std::cos(two_pi * tone * (time_of(n) - 0.5 * dt));
    }
    // Both measurements start at sample 1, leaving out the one that depends on the reset phase.
    add_row(rows, "fmdem", signal, "recovered tone frequency (Hz)", tone_frequency(y, 1), tone,
            0.5);
    add_row(rows, "fmdem", signal, "max error vs true frequency (Hz)",
            max_abs_difference(y, truth, 1), 0.0, 1e-6);
    waveform(c, "fmdem.dat", y, message);
}

// AM test signal: carrier 1 + 0.5 cos(2 pi 500 t).
double am_message(std::size_t n) { return 1.0 + 0.5 * std::cos(two_pi * 500.0 * time_of(n)); }

void check_amdem(const context& c, std::vector<row>& rows) {
    const char* signal = "AM 500 Hz, index 0.5, carrier phase 0.7";
    if (!c.has("amdem"))
        return skip_rows(rows, "amdem", signal, {"modulation index", "max error vs message"});
    const double phase = 0.7;
    host::model_instance m(c.library, "amdem");
    // The same angle the signal is turned by below; the detector needs it to bring the message
    // back to the real axis.
    m.set_parameter("PHAS", phase);
    const std::vector<double> y = real_parts(drive(
        m, complex_rows([&](std::size_t n) {
            return std::make_pair(am_message(n) * std::cos(phase), am_message(n) * std::sin(phase));
        }),
        settings_at())[0]);
    std::vector<double> truth(length);
    for (std::size_t n = 0; n < length; ++n) truth[n] = am_message(n);
    const auto [lo, hi] = std::minmax_element(y.begin(), y.end());
    // (1.5 - 0.5) / (1.5 + 0.5) = 0.5. A constant gain would cancel in this ratio; the error row
    // after it is the one that catches a wrong scale.
    add_row(rows, "amdem", signal, "modulation index", (*hi - *lo) / (*hi + *lo), 0.5, 1e-9);
    add_row(rows, "amdem", signal, "max error vs message", max_abs_difference(y, truth), 0.0,
            1e-12);
    waveform(c, "amdem.dat", y, truth);
}

void check_envelope(const context& c, std::vector<row>& rows) {
    const char* signal = "AM 500 Hz, index 0.5, 3 kHz offset";
    if (!c.has("envelope")) return skip_rows(rows, "envelope", signal, {"max error vs message"});
    // A carrier offset spins the phase; the magnitude does not care.
    host::model_instance m(c.library, "envelope");
    const std::vector<double> y = real_parts(
        drive(m, complex_rows([&](std::size_t n) {
                  // No phase parameter is set on this model: the angle advances by 2 pi / 16 per
                  // sample and the output still has to equal the message.
                  const double a = two_pi * 3000.0 * time_of(n);
                  return std::make_pair(am_message(n) * std::cos(a), am_message(n) * std::sin(a));
              }),
              settings_at())[0]);
    std::vector<double> truth(length);
    for (std::size_t n = 0; n < length; ++n) truth[n] = am_message(n);
    add_row(rows, "envelope", signal, "max error vs message", max_abs_difference(y, truth), 0.0,
            1e-12);
    waveform(c, "envelope.dat", y, truth);
}

void check_pmdem(const context& c, std::vector<row>& rows) {
    const char* signal = "PM 500 Hz, 1.2 rad peak, phase -0.4";
    if (!c.has("pmdem"))
        return skip_rows(rows, "pmdem", signal,
                         {"peak phase deviation (deg)", "max error vs message (deg)"});
    // The total phase stays between -0.4 - 1.2 = -1.6 and -0.4 + 1.2 = 0.8 rad, inside one turn,
    // so no wrap can occur before the reference is taken off.
    const double beta = 1.2, reference = -0.4;
    auto message = [&](std::size_t n) { return beta * std::cos(two_pi * 500.0 * time_of(n)); };
    host::model_instance m(c.library, "pmdem");
    m.set_parameter("PHAS", reference);
    const std::vector<double> y =
        real_parts(drive(m, complex_rows([&](std::size_t n) {
                             return std::make_pair(std::cos(reference + message(n)),
                                                   std::sin(reference + message(n)));
                         }),
                         settings_at())[0]);
    std::vector<double> truth(length);
    // The comparison is in degrees: the 1.2 rad peak becomes about 68.75.
    for (std::size_t n = 0; n < length; ++n) truth[n] = message(n) * 180.0 / pi;
    // The message peaks at sample 0, where the cosine is exactly 1, so the largest output can be
    // held to a tight tolerance.
    add_row(rows, "pmdem", signal, "peak phase deviation (deg)",
            *std::max_element(y.begin(), y.end()), beta * 180.0 / pi, 1e-9);
    add_row(rows, "pmdem", signal, "max error vs message (deg)", max_abs_difference(y, truth), 0.0,
            1e-9);
    waveform(c, "pmdem.dat", y, truth);
}

void check_iqdem(const context& c, std::vector<row>& rows) {
    const char* signal = "I 700 Hz, Q 1.1 kHz, rotated by -0.9";
    if (!c.has("iqdem"))
        return skip_rows(rows, "iqdem", signal, {"max in-phase error", "max quadrature error"});
    const double angle = 0.9;
    auto i_of = [](std::size_t n) { return std::cos(two_pi * 700.0 * time_of(n)); };
    // Different in frequency, amplitude and shape from the in-phase signal, so exchanged outputs
    // or a wrong sign show up as a large error.
    auto q_of = [](std::size_t n) { return 0.5 * std::sin(two_pi * 1100.0 * time_of(n)); };
    host::model_instance m(c.library, "iqdem");
    m.set_parameter("P", angle);
    // The two outputs are real ports with one value per sample, so they are compared directly and
    // not passed through real_parts.
    const auto out =
        drive(m, complex_rows([&](std::size_t n) {
                  // (i + jq) e^{-j angle}
                  const double ca = std::cos(angle), sa = std::sin(angle);
                  // Multiplied out: the real part is i cos + q sin, the imaginary part q cos - i
                  // sin. With P at the same angle the model has to undo exactly this turn.
                  return std::make_pair(i_of(n) * ca + q_of(n) * sa, q_of(n) * ca - i_of(n) * sa);
              }),
              settings_at());
    std::vector<double> i_true(length), q_true(length);
    for (std::size_t n = 0; n < length; ++n) i_true[n] = i_of(n), q_true[n] = q_of(n);
    add_row(rows, "iqdem", signal, "max in-phase error", max_abs_difference(out[0], i_true), 0.0,
            1e-12);
    add_row(rows, "iqdem", signal, "max quadrature error", max_abs_difference(out[1], q_true), 0.0,
            1e-12);
    if (c.plot) {
        series& s = c.plot->add("iqdem.dat", "time_ms i_out q_out i_true q_true");
        for (std::size_t n = 0; n < plotted; ++n)
            s.rows.push_back({time_of(n) * 1000.0, out[0][n], out[1][n], i_true[n], q_true[n]});
    }
}

void check_logdet(const context& c, std::vector<row>& rows) {
    const char* signal = "level ramp -20..60 dB re amplitude 1";
    if (!c.has("logdet"))
        return skip_rows(rows, "logdet", signal,
                         {"slope above reference (dB/dB)", "max error above reference (dB)",
                          "nonzero outputs at or below reference"});
    // Steps of 80 / 4799, about 0.0167 dB, from -20 at the first sample to 60 at the last. The
    // reference is crossed between samples 1199 and 1200.
    auto level = [](std::size_t n) { return -20.0 + 80.0 * static_cast<double>(n) / (length - 1); };
    host::model_instance m(c.library, "logdet");
    m.set_parameter("SEN", 1.0);
    m.set_parameter("PL", 0.01);  // reference amplitude sqrt(0.01 * 100) = 1
    const std::vector<double> y =
        real_parts(drive(m, complex_rows([&](std::size_t n) {
                             // Level to amplitude: 20 dB gives 10, -20 dB gives 0.1. The phase
                             // moves on by 0.37 rad per sample, so an output that depended on
                             // phase would not follow the ramp.
                             const double a = std::pow(10.0, level(n) / 20.0),
                                          psi = 0.37 * static_cast<double>(n);
                             return std::make_pair(a * std::cos(psi), a * std::sin(psi));
                         }),
                         settings_at())[0]);
    // Least-squares slope of output against input level where the input is above reference.
    double sx = 0, sy = 0, sxx = 0, sxy = 0, worst = 0;
    int above = 0, stray = 0;
    for (std::size_t n = 0; n < y.size(); ++n) {
        const double x = level(n);
        // Levels above 0 but not above 0.01 dB go into neither group, since rounding right at the
        // reference could tip the output either way. On this ramp that is sample 1200 alone, at
        // about 0.004 dB.
        if (x > 0.01) {
            sx += x, sy += y[n], sxx += x * x, sxy += x * y[n], ++above;
            worst = std::max(worst, std::fabs(y[n] - x));
        } else if (x <= 0.0 && y[n] != 0.0) {
            ++stray;
        }
    }
    // With no sample above reference this is 0 / 0, and a NaN output makes it NaN too. row::pass()
    // rejects NaN, so both cases fail here even though worst would not show them.
    const double slope = (above * sxy - sx * sy) / (above * sxx - sx * sx);
    add_row(rows, "logdet", signal, "slope above reference (dB/dB)", slope, 1.0, 1e-9);
    add_row(rows, "logdet", signal, "max error above reference (dB)", worst, 0.0, 1e-9);
    // A count with zero tolerance: a single nonzero output at or below the reference fails the
    // row.
    add_row(rows, "logdet", signal, "nonzero outputs at or below reference", stray, 0.0, 0.0);
    if (c.plot) {
        series& s = c.plot->add("logdet.dat", "input_level_db output ideal");
        // Every tenth sample, 480 points over the whole ramp, because the first 10 ms alone would
        // lie entirely below the reference.
        for (std::size_t n = 0; n < y.size(); n += 10)
            s.rows.push_back({level(n), y[n], std::max(0.0, level(n))});
    }
}

void check_cmult(const context& c, std::vector<row>& rows) {
    const char* signal = "300 Hz on 900 kHz x 0.5 at -100 Hz on 100 kHz";
    if (!c.has("cmult"))
        return skip_rows(rows, "cmult", signal,
                         {"derived output carrier (Hz)", "envelope tone frequency (Hz)",
                          "max error vs product"});
    // Carriers far above half the sample rate: the product stays a complex envelope on the
    // sum carrier.
    auto x0 = [](std::size_t n) {
        const double a = two_pi * 300.0 * time_of(n);
        return std::make_pair(std::cos(a), std::sin(a));
    };
    auto x1 = [](std::size_t n) {
        const double a = -two_pi * 100.0 * time_of(n);
        return std::make_pair(0.5 * std::cos(a), 0.5 * std::sin(a));
    };
    std::vector<double> in;
    std::vector<double> re_true(length), im_true(length);
    for (std::size_t n = 0; n < length; ++n) {
        const auto [a0, b0] = x0(n);
        const auto [a1, b1] = x1(n);
        // One input row holds both complex ports, port 0 first: re and im of x0, then re and im of
        // x1.
        in.insert(in.end(), {a0, b0, a1, b1});
        // The complex product written out. The angles add, so the result turns at 300 - 100 = 200
        // Hz with amplitude 0.5.
        re_true[n] = a1 * a0 - b1 * b0;
        im_true[n] = b1 * a0 + a1 * b0;
    }
    host::model_instance m(c.library, "cmult");
    // One carrier per input port, in port order. Their sum, 1 MHz, is what the output carrier is
    // compared with below.
    const std::vector<double> y = drive(m, in, settings_at({900e3, 100e3}))[0];
    m.propagate_carrier();  // the carrier the first sample derived, as a host asks again
    std::vector<double> re, im;
    for (std::size_t i = 0; i + 1 < y.size(); i += 2) re.push_back(y[i]), im.push_back(y[i + 1]);
    // Read only after the run and the propagation above. The carriers are whole numbers that a
    // double holds exactly, hence the zero tolerance.
    add_row(rows, "cmult", signal, "derived output carrier (Hz)", m.outputs[0].carrier, 1e6, 0.0);
    add_row(rows, "cmult", signal, "envelope tone frequency (Hz)", tone_frequency(re, 0), 200.0,
            0.5);
    add_row(rows, "cmult", signal, "max error vs product",
            std::max(max_abs_difference(re, re_true), max_abs_difference(im, im_true)), 0.0, 1e-12);
    waveform(c, "cmult.dat", re, re_true);
}

}  // namespace

// The order of the calls is the order of the rows in the table. Each check builds its own model
// instance, so no model state passes from one to the next.
void analog_checks(const context& c, std::vector<row>& rows) {
    check_fmdem(c, rows);
    check_amdem(c, rows);
    check_envelope(c, rows);
    check_pmdem(c, rows);
    check_iqdem(c, rows);
    check_logdet(c, rows);
    check_cmult(c, rows);
}

}  // namespace ternwick::tool::demo
