// Symbol detectors on noisy symbol streams: the measured symbol error rate beside the
// closed-form theory for the constellation.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "demo.h"

namespace ternwick::tool::demo {

namespace {

double q_function(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

// M-PSK, coherent: the usual two-neighbour expression, tight at the error rates shown.
double psk_theory(int m, double esn0) {
    return 2.0 * q_function(std::sqrt(2.0 * esn0) * std::sin(pi / m));
}

// Square M-QAM, coherent: exact.
double qam_theory(int m, double esn0) {
    const double p = 2.0 * (1.0 - 1.0 / std::sqrt(m)) * q_function(std::sqrt(3.0 * esn0 / (m - 1)));
    return 1.0 - (1.0 - p) * (1.0 - p);
}

// Differentially detected QPSK (pi/4 shifts alike): the high Es/N0 expression
// 2 Q(sqrt(2 Es/N0) sin(pi / (4 sqrt 2))).
double dqpsk_theory(double esn0) {
    return 2.0 * q_function(std::sqrt(2.0 * esn0) * std::sin(pi / (4.0 * std::sqrt(2.0))));
}

double ratio(double db) { return std::pow(10.0, db / 10.0); }

// One detector: how to make symbol n's ideal point from a random number, and how to read the
// decision back from what the model wrote for it.
struct detector {
    const char* model;
    const char* constellation;
    std::vector<std::pair<const char*, double>> parameters;
    double symbol_energy;
    int symbols;  // alphabet size
    std::function<double(double)> theory;
    // Ideal point of symbol n carrying value k.
    std::function<std::pair<double, double>(std::size_t n, int k)> point;
    // The value decided from one symbol's written values.
    std::function<int(const double* written)> decision;
    // What is drawn for symbol n in the constellation picture (received point r, previous r).
    std::function<std::pair<double, double>(std::size_t n, std::pair<double, double> r,
                                            std::pair<double, double> previous)>
        drawn;
};

struct measurement {
    double ser = 0.0;
    std::size_t symbols = 0;  // symbols sent
    std::size_t errors = 0;   // of those, decided wrong (or not decided)
};

// The 95% Wilson interval of an error rate from `errors` of `count` symbols: unlike the normal
// approximation it stays within [0, 1] and is sound at the few errors of high Es/N0.
std::pair<double, double> wilson_interval(std::size_t errors, std::size_t count) {
    const double z = 1.959963984540054, n = static_cast<double>(count);
    const double p = static_cast<double>(errors) / n;
    const double scale = 1.0 + z * z / n;
    const double centre = (p + z * z / (2.0 * n)) / scale;
    const double half = z * std::sqrt(p * (1.0 - p) / n + z * z / (4.0 * n * n)) / scale;
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

// Where each decision's label goes: the mean of the drawn points the detector gave it.
void add_cluster_labels(const series& picture, series& labels) {
    std::vector<std::array<double, 3>> sums;  // x, y, count per decision
    for (const std::vector<double>& r : picture.rows) {
        const auto d = static_cast<std::size_t>(r[2]);
        if (d >= sums.size()) sums.resize(d + 1, {0.0, 0.0, 0.0});
        sums[d][0] += r[0];
        sums[d][1] += r[1];
        sums[d][2] += 1.0;
    }
    for (std::size_t d = 0; d < sums.size(); ++d)
        if (sums[d][2] > 0.0)
            labels.rows.push_back(
                {sums[d][0] / sums[d][2], sums[d][1] / sums[d][2], static_cast<double>(d)});
}

void push_port_value(const host::model_instance& m, std::size_t port, double v,
                     std::vector<double>& row) {
    row.push_back(v);
    if (m.inputs[port].kind == ternwick_sample_kind_complex) row.push_back(0.0);
}

measurement measure(const context& c, const detector& d, double esn0_db, std::size_t count,
                    std::uint64_t seed, series* picture) {
    host::model_instance m(c.library, d.model);
    for (const auto& [name, value] : d.parameters) m.set_parameter(name, value);
    const double sigma = std::sqrt(d.symbol_energy / (2.0 * ratio(esn0_db)));
    gaussian_noise noise(seed);
    std::mt19937_64 pick(seed ^ 0x5eed);
    std::vector<int> sent(count);
    std::vector<std::pair<double, double>> received(count);
    std::vector<double> rows;
    for (std::size_t n = 0; n < count; ++n) {
        sent[n] = static_cast<int>(pick() % static_cast<std::uint64_t>(d.symbols));
        const auto [x, y] = d.point(n, sent[n]);
        const auto [nx, ny] = noise.pair(sigma);
        received[n] = {x + nx, y + ny};
        push_port_value(m, 0, received[n].first, rows);
        push_port_value(m, 1, received[n].second, rows);
    }
    // The written values' real parts (a complex output port carries re, im pairs).
    const std::vector<double> written = drive(m, rows, host::stream_settings{})[0];
    const std::size_t width = static_cast<std::size_t>(host::port_width(m.output_port_kind(0)));
    std::vector<double> out;
    for (std::size_t i = 0; i < written.size(); i += width) out.push_back(written[i]);
    // Values per symbol as the model reports them after its reset.
    host::model_instance probe(c.library, d.model);
    for (const auto& [name, value] : d.parameters) probe.set_parameter(name, value);
    probe.reset();
    const std::size_t per = static_cast<std::size_t>(std::max(1, probe.output_samples_per_input()));

    measurement r;
    r.symbols = count;
    const std::size_t decided_symbols = std::min(count, out.size() / per);
    std::size_t errors = count - decided_symbols;  // a symbol with no decision counts as wrong
    for (std::size_t n = 0; n < decided_symbols; ++n) {
        const int decided = d.decision(out.data() + n * per);
        errors += decided != sent[n];
        if (picture && n < 2000) {
            const auto shown =
                d.drawn(n, received[n], n ? received[n - 1] : std::make_pair(0.0, 0.0));
            picture->rows.push_back({shown.first, shown.second, static_cast<double>(decided)});
        }
    }
    r.errors = errors;
    r.ser = static_cast<double>(errors) / static_cast<double>(count);
    return r;
}

int bits_value(const double* written, int bits) {
    int v = 0;
    for (int b = 0; b < bits; ++b) v |= (written[b] == 1.0 ? 1 : 0) << b;
    return v;
}

std::pair<double, double> as_received(std::size_t, std::pair<double, double> r,
                                      std::pair<double, double>) {
    return r;
}

std::vector<detector> detectors() {
    std::vector<detector> list;
    // 8-PSK as pskdem numbers it: point k at angle (k + 1/2) 2 pi / 8.
    list.push_back({"pskdem",
                    "8-PSK",
                    {{"M", 8.0}},
                    1.0,
                    8,
                    [](double g) { return psk_theory(8, g); },
                    [](std::size_t, int k) {
                        const double a = ((k + 0.5) * (pi * 2.0)) / 8.0;
                        return std::make_pair(std::cos(a), std::sin(a));
                    },
                    [](const double* w) { return static_cast<int>(w[0]); },
                    as_received});
    // 16-QAM on the odd-integer grid; the decision is column u and row v, two bits each.
    list.push_back({"qamdem",
                    "16-QAM",
                    {{"M", 16.0}},
                    10.0,
                    16,
                    [](double g) { return qam_theory(16, g); },
                    [](std::size_t, int k) {
                        return std::make_pair(2.0 * (k % 4) - 3.0, 2.0 * (k / 4) - 3.0);
                    },
                    [](const double* w) { return bits_value(w, 2) + 4 * bits_value(w + 2, 2); },
                    as_received});
    // pi/4 DQPSK: symbol k is the phase step +pi/4, +3pi/4, -pi/4, -3pi/4 from the previous
    // symbol, starting from +pi/4 as the detector does after reset.
    auto dqpsk_phase = std::make_shared<std::vector<double>>();
    list.push_back({"dqpskdem",
                    "pi/4-DQPSK",
                    {},
                    1.0,
                    4,
                    dqpsk_theory,
                    [dqpsk_phase](std::size_t n, int k) {
                        static const double step[4] = {pi / 4, 3 * pi / 4, -pi / 4, -3 * pi / 4};
                        if (n == 0) dqpsk_phase->assign(1, pi * 0.25);
                        dqpsk_phase->push_back(dqpsk_phase->back() + step[k]);
                        return std::make_pair(std::cos(dqpsk_phase->back()),
                                              std::sin(dqpsk_phase->back()));
                    },
                    [](const double* w) { return static_cast<int>(w[0]); },
                    // The detector sees the symbol times the conjugate of the previous one.
                    [](std::size_t n, std::pair<double, double> r, std::pair<double, double> p) {
                        if (n == 0) p = {std::cos(pi * 0.25), std::sin(pi * 0.25)};
                        return std::make_pair(r.first * p.first + r.second * p.second,
                                              r.second * p.first - r.first * p.second);
                    }});
    // EDGE 8-PSK: point l at angle l pi/4 carries the number number_of[l], and the whole
    // constellation turns by 3pi/8 per symbol, accumulated as the detector accumulates it.
    auto edge_theta = std::make_shared<std::vector<double>>();
    auto edge_angle = [edge_theta](std::size_t n) {
        const double step = (pi * 3.0) * 0.125;
        if (n == 0) edge_theta->assign(1, 0.0);
        while (edge_theta->size() <= n) edge_theta->push_back(edge_theta->back() + step);
        return (*edge_theta)[n];
    };
    list.push_back(
        {"edgedem",
         "EDGE 8-PSK, 3pi/8 turn",
         {},
         1.0,
         8,
         [](double g) { return psk_theory(8, g); },
         [edge_angle](std::size_t n, int k) {
             static const int angle_of[8] = {3, 4, 2, 1, 6, 5, 7, 0};  // number -> l
             const double a = angle_of[k] * (pi / 4) + edge_angle(n);
             return std::make_pair(std::cos(a), std::sin(a));
         },
         [](const double* w) { return bits_value(w, 3); },
         [edge_angle](std::size_t n, std::pair<double, double> r, std::pair<double, double>) {
             const double a = edge_angle(n);
             return std::make_pair(std::cos(a) * r.first + std::sin(a) * r.second,
                                   std::cos(a) * r.second - std::sin(a) * r.first);
         }});
    return list;
}

constexpr double table_esn0_db[] = {14.0, 16.0, 12.0, 14.0};
constexpr std::size_t table_symbols = 200000;
constexpr std::size_t sweep_symbols = 50000;

}  // namespace

void symbol_checks(const context& c, std::vector<row>& rows) {
    const std::vector<detector> list = detectors();
    series* theory = nullptr;
    if (c.plot) theory = &c.plot->add("ser_theory.dat", "esn0_db pskdem qamdem dqpskdem edgedem");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const detector& d = list[i];
        const double db = table_esn0_db[i];
        char signal[96], measured[64];
        std::snprintf(signal, sizeof signal, "%s, %d symbols, Es/N0 %g dB", d.constellation,
                      static_cast<int>(table_symbols), db);
        std::snprintf(measured, sizeof measured, "symbol error rate, theory expected");
        if (!c.has(d.model)) {
            skip_rows(rows, d.model, signal, {measured});
            continue;
        }
        series* picture =
            c.plot ? &c.plot->add(std::string(d.model) + "_constellation.dat", "x y decision")
                   : nullptr;
        const measurement m = measure(c, d, db, table_symbols, 1000 + i, picture);
        if (picture)
            add_cluster_labels(*picture, c.plot->add(std::string(d.model) + "_labels.dat",
                                                     "x y decision (mean of its drawn points)"));
        const double p = d.theory(ratio(db));
        const double tolerance =
            4.0 * std::sqrt(p * (1.0 - p) / static_cast<double>(table_symbols)) + 0.05 * p;
        add_row(rows, d.model, signal, measured, m.ser, p, tolerance);

        if (c.plot) {
            series& sweep =
                c.plot->add(std::string(d.model) + "_ser.dat",
                            "esn0_db measured_ser low_95 high_95 errors symbols (Wilson interval)");
            for (double s = 0.0; s <= 20.0; s += 2.0) {
                const measurement point =
                    measure(c, d, s, sweep_symbols, 2000 + i * 100 + static_cast<std::uint64_t>(s),
                            nullptr);
                if (point.errors == 0) continue;  // nothing to draw on a logarithmic axis
                const auto [low, high] = wilson_interval(point.errors, point.symbols);
                sweep.rows.push_back({s, point.ser, low, high, static_cast<double>(point.errors),
                                      static_cast<double>(point.symbols)});
            }
        }
    }
    if (theory)
        for (double s = 0.0; s <= 20.0001; s += 0.25)
            theory->rows.push_back({s, psk_theory(8, ratio(s)), qam_theory(16, ratio(s)),
                                    dqpsk_theory(ratio(s)), psk_theory(8, ratio(s))});
}

}  // namespace ternwick::tool::demo
