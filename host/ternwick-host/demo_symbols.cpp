// Symbol detectors on noisy symbol streams: the measured symbol error rate beside the
// closed-form theory for the constellation, both of the sweep engine.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "constellation.h"
#include "demo.h"
#include "theory.h"

namespace ternwick::tool::demo {

namespace {

double ratio(double db) { return std::pow(10.0, db / 10.0); }

// One detector: the sweep engine's scheme gives each symbol's ideal point and reads the
// decision back from what the model wrote; the engine's theory gives the expected rate.
struct detector {
    const char* model;
    const char* constellation;
    sweep::model_settings parameters;
    // What is drawn for symbol n in the constellation picture (received point r, previous r).
    std::function<std::pair<double, double>(std::size_t n, std::pair<double, double> r,
                                            std::pair<double, double> previous)>
        drawn;
    double theory(double esn0_db) const { return sweep::theory(model, parameters, esn0_db).ser; }
};

struct measurement {
    double ser = 0.0;
    std::size_t symbols = 0;  // symbols sent
    std::size_t errors = 0;   // of those, decided wrong (or not decided)
};

// Where each decision's label goes: the mean of the drawn points the detector gave it.
void add_cluster_labels(const series& picture, series& labels) {
    // The index is the decision, and the list grows to the highest one seen. Points (1, 0) and
    // (0.8, 0.2), both decided 3, make sums[3] = {1.8, 0.2, 2} and a label at (0.9, 0.1).
    // Decisions without points keep a count of 0 and get no label, which also avoids dividing by
    // zero.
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

// A complex port takes two doubles, so a real value needs a zero imaginary part; without it the
// values after it would be one place off.
void push_port_value(const host::model_instance& m, std::size_t port, double v,
                     std::vector<double>& row) {
    row.push_back(v);
    if (m.inputs[port].kind == ternwick_sample_kind_complex) row.push_back(0.0);
}

// Sends count random symbols with noise through a fresh model and counts the wrong decisions. The
// same seed gives the same symbols and noise. picture may be null; count must not be 0, since the
// rate divides by it.
measurement measure(const context& c, const detector& d, double esn0_db, std::size_t count,
                    std::uint64_t seed, series* picture) {
    host::model_instance m(c.library, d.model);
    for (const auto& [name, value] : d.parameters) m.set_parameter(name, value);
    const std::unique_ptr<sweep::symbol_scheme> scheme =
        sweep::symbol_scheme::make(d.model, d.parameters);
    scheme->restart();
    // N0 is the symbol energy over the Es/N0 ratio, and half of it falls on each of the two axes.
    // With energy 1 at 14 dB this is sqrt(1 / (2 x 25.1)), about 0.141.
    const double sigma = std::sqrt(scheme->symbol_energy() / (2.0 * ratio(esn0_db)));
    gaussian_noise noise(seed);
    // gaussian_noise runs the same kind of generator from seed, so the symbols use a changed one;
    // otherwise both would draw on the same sequence of numbers.
    std::mt19937_64 pick(seed ^ 0x5eed);
    std::vector<std::uint32_t> sent(count);
    std::vector<std::pair<double, double>> received(count);
    std::vector<double> rows;
    for (std::size_t n = 0; n < count; ++n) {
        sent[n] = static_cast<std::uint32_t>(pick() % scheme->labels());
        const sweep::point2 p = scheme->next_point(sent[n]);
        const auto [nx, ny] = noise.pair(sigma);
        received[n] = {p.re + nx, p.im + ny};
        push_port_value(m, 0, received[n].first, rows);
        push_port_value(m, 1, received[n].second, rows);
    }
    // The written values' real parts (a complex output port carries re, im pairs).
    const std::vector<double> written = drive(m, rows, host::stream_settings{})[0];
    const std::size_t width = static_cast<std::size_t>(host::port_width(m.output_port_kind(0)));
    std::vector<double> out;
    for (std::size_t i = 0; i < written.size(); i += width) out.push_back(written[i]);
    const std::size_t per = static_cast<std::size_t>(scheme->values_per_symbol());

    measurement r;
    r.symbols = count;
    // Whole symbols only: with 4 values per symbol, 398 values give 99 decided symbols, so a count
    // of 100 starts with 1 error. The min keeps n inside sent and received should the model write
    // more.
    const std::size_t decided_symbols = std::min(count, out.size() / per);
    std::size_t errors = count - decided_symbols;  // a symbol with no decision counts as wrong
    for (std::size_t n = 0; n < decided_symbols; ++n) {
        const std::uint32_t decided = scheme->decided(out.data() + n * per, static_cast<int>(per));
        errors += decided != sent[n];
        // The picture gets the first 2000 symbols, while the errors are counted over all of them.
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

std::pair<double, double> as_received(std::size_t, std::pair<double, double> r,
                                      std::pair<double, double>) {
    return r;
}

// The order is shared: table_esn0_db, the seeds, the columns of ser_theory.dat and list[0] to
// list[3] in symbol_checks go by position.
std::vector<detector> detectors() {
    std::vector<detector> list;
    list.push_back({"pskdem", "8-PSK", {{"M", 8.0}}, as_received});
    list.push_back({"qamdem", "16-QAM", {{"M", 16.0}}, as_received});
    // The detector sees the symbol times the conjugate of the previous one, the reference
    // before the first.
    const double reference = sweep::constellation_of("dqpskdem", {}).phase;
    list.push_back(
        {"dqpskdem",
         "pi/4-DQPSK",
         {},
         [reference](std::size_t n, std::pair<double, double> r, std::pair<double, double> p) {
             // measure passes (0, 0) as the point before symbol 0, which would turn the product
             // into 0.
             if (n == 0) p = {std::cos(reference), std::sin(reference)};
             // r times conj(p): r = (0, 1) after p = (1, 0) gives (0, 1), a step of a quarter
             // turn.
             return std::make_pair(r.first * p.first + r.second * p.second,
                                   r.second * p.first - r.first * p.second);
         }});
    // Turned back by the rotation the detector removes, so the eight points stand still.
    const double turn = sweep::constellation_of("edgedem", {}).phase;
    list.push_back({"edgedem",
                    "EDGE 8-PSK, 3pi/8 turn",
                    {},
                    [turn](std::size_t n, std::pair<double, double> r, std::pair<double, double>) {
                        const double a = static_cast<double>(n) * turn;
                        // Turns r back by the angle a: a point at (cos a, sin a) lands on (1, 0).
                        return std::make_pair(std::cos(a) * r.first + std::sin(a) * r.second,
                                              std::cos(a) * r.second - std::sin(a) * r.first);
                    }});
    return list;
}

// One value per detector, in the order of detectors(). The panel titles in demo_plot.cpp repeat
// these figures.
constexpr double table_esn0_db[] = {14.0, 16.0, 12.0, 14.0};
constexpr std::size_t table_symbols = 200000;
// One error in 50000 is a rate of 2e-5, still above the 1e-5 at which the error-rate picture ends.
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
        const double p = d.theory(db);
        // Four standard deviations of a counted rate plus 5% of the theory. For p = 0.01 that is 4
        // x sqrt(0.0099 / 200000) = 0.00089 plus 0.0005, so about 0.0086 to 0.0114 passes.
        const double tolerance =
            4.0 * std::sqrt(p * (1.0 - p) / static_cast<double>(table_symbols)) + 0.05 * p;
        add_row(rows, d.model, signal, measured, m.ser, p, tolerance);

        if (c.plot) {
            // This name hides the namespace sweep, except in front of ::, where variables are not
            // considered, so sweep::interval below still works.
            series& sweep =
                c.plot->add(std::string(d.model) + "_ser.dat",
                            "esn0_db measured_ser low_95 high_95 errors symbols (Clopper-Pearson)");
            for (double s = 0.0; s <= 20.0; s += 2.0) {
                // Each point has a seed of its own: 2000 to 2020 for the first detector, 2300 to
                // 2320 for the fourth, apart from the table's 1000 to 1003.
                const measurement point =
                    measure(c, d, s, sweep_symbols, 2000 + i * 100 + static_cast<std::uint64_t>(s),
                            nullptr);
                if (point.errors == 0) continue;  // nothing to draw on a logarithmic axis
                const sweep::interval ci =
                    sweep::clopper_pearson(static_cast<long long>(point.errors),
                                           static_cast<long long>(point.symbols), 0.95);
                const double low = ci.low, high = ci.high;
                sweep.rows.push_back({s, point.ser, low, high, static_cast<double>(point.errors),
                                      static_cast<double>(point.symbols)});
            }
        }
    }
    // Covers all four detectors, even those the library lacks. 0.25 is exact in binary, so the
    // loop reaches 20 and gives 81 rows.
    if (theory)
        for (double s = 0.0; s <= 20.0001; s += 0.25)
            theory->rows.push_back(
                {s, list[0].theory(s), list[1].theory(s), list[2].theory(s), list[3].theory(s)});
}

}  // namespace ternwick::tool::demo
