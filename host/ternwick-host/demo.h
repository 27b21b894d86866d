// ternwick-host demo: every model on a built-in signal of its kind, measured against what the
// signal was made from or against theory, plus the data behind the optional pictures.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "reference_host.h"
#include "stream_runner.h"

namespace ternwick::tool::demo {

// One line of the table. A row whose model the library lacks is shown as skipped.
struct row {
    std::string model, signal, measured;
    double value = 0.0, expected = 0.0, tolerance = 0.0;
    bool skipped = false;
    bool pass() const {
        return skipped || (value == value && std::abs(value - expected) <= tolerance);
    }
};

// Columns of numbers for one data file of a picture, with the names of its columns.
struct series {
    std::string file;     // name inside the plot folder
    std::string columns;  // header comment: what each column holds
    std::vector<std::vector<double>> rows;
};

// A deque, so that a series handed out stays where it is while more are added.
struct plot_data {
    std::deque<series> files;
    series& add(std::string file, std::string columns) {
        files.push_back({std::move(file), std::move(columns), {}});
        return files.back();
    }
};

// What every check gets: the library, and where picture data goes (null without --plot).
struct context {
    const host::plugin_library& library;
    plot_data* plot;
    bool has(const std::string& model) const;
};

// The model fed with rows of input_width() doubles each; answers, per output port, all that
// was written, in order (re, im pairs on a complex port).
std::vector<std::vector<double>> drive(host::model_instance& model, const std::vector<double>& rows,
                                       const host::stream_settings& settings);

// Deterministic white Gaussian noise: std::mt19937_64 (its output is fixed by the standard)
// through Box-Muller written out here, so the figures are the same with any library.
class gaussian_noise {
public:
    explicit gaussian_noise(std::uint64_t seed) : bits_(seed) {}
    std::pair<double, double> pair(double sigma);

private:
    double uniform();  // in (0, 1)
    std::mt19937_64 bits_;
};

// A measured row, and rows shown as skipped when the library lacks the model.
void add_row(std::vector<row>& rows, const char* model, const std::string& signal,
             const std::string& measured, double value, double expected, double tolerance);
void skip_rows(std::vector<row>& rows, const char* model, const std::string& signal,
               std::initializer_list<const char*> measured);

void analog_checks(const context& c, std::vector<row>& rows);
void symbol_checks(const context& c, std::vector<row>& rows);

// Writes the data files and the gnuplot script into dir and runs gnuplot; answers an error
// text, empty on success.
std::string make_plots(const plot_data& data, const std::string& dir);

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 2.0 * pi;

}  // namespace ternwick::tool::demo
