// ternwick-host demo: the table of measurements and, with --plot, the pictures.
#include "demo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli_support.h"
#include "command_line.h"

namespace ternwick::tool {

namespace demo {

// Exact, case-sensitive match against the library's names. The analog checks call this before they
// build a model_instance, so an absent model yields skipped rows and no instance is made.
bool context::has(const std::string& model) const {
    for (const std::string& name : library.model_names())
        if (name == model) return true;
    return false;
}

std::vector<std::vector<double>> drive(host::model_instance& model, const std::vector<double>& rows,
                                       const host::stream_settings& settings) {
    host::stream_runner runner(model);
    // One vector per output port, created before any step runs, so a caller may index a port the
    // model has even when the input was empty.
    std::vector<std::vector<double>> out(static_cast<std::size_t>(runner.output_port_count()));
    runner.start(settings);
    const std::size_t width = static_cast<std::size_t>(runner.input_width());
    // The width test ends the loop for a model without inputs, where at would never advance. A
    // trailing part row is dropped: with width 4 and 10 doubles the steps start at 0 and 4, and
    // the last two doubles are not used.
    for (std::size_t at = 0; width && at + width <= rows.size(); at += width) {
        runner.step(rows.data() + at);
        for (std::size_t j = 0; j < out.size(); ++j) {
            const std::vector<double>& v = runner.values(static_cast<int>(j));
            // Appended straight after each step, in step order. The length comes from v, so a port
            // may hold several doubles per step.
            out[j].insert(out[j].end(), v.begin(), v.end());
        }
    }
    return out;
}

void add_row(std::vector<row>& rows, const char* model, const std::string& signal,
             const std::string& measured, double value, double expected, double tolerance) {
    row r;
    r.model = model;
    r.signal = signal;
    r.measured = measured;
    r.value = value;
    r.expected = expected;
    r.tolerance = tolerance;
    rows.push_back(r);
}

void skip_rows(std::vector<row>& rows, const char* model, const std::string& signal,
               std::initializer_list<const char*> measured) {
    for (const char* m : measured) {
        row r;
        r.model = model;
        r.signal = signal;
        r.measured = m;
        // The three numbers stay 0 here. The flag alone makes pass() true, so a missing model
        // cannot turn the exit code into a failure.
        r.skipped = true;
        rows.push_back(r);
    }
}

// Keeps the top 53 bits, as many as a double's significand holds. The half step keeps the result
// off zero: the smallest value is 0.5 * 2^-53 = 2^-54, so the logarithm in pair() stays finite.
double gaussian_noise::uniform() { return (static_cast<double>(bits_() >> 11) + 0.5) * 0x1p-53; }

// Uses two uniforms per call, the radius first and the angle second. Swapping or adding draws
// would change every figure that follows from the same seed. sigma is the deviation of each
// component, so the complex noise power is 2 sigma^2.
std::pair<double, double> gaussian_noise::pair(double sigma) {
    const double r = std::sqrt(-2.0 * std::log(uniform())) * sigma;
    const double a = two_pi * uniform();
    return {r * std::cos(a), r * std::sin(a)};
}

}  // namespace demo

namespace {

const command_decl demo_decl{
    "demo",
    "",
    0,
    0,
    "Runs every model of the library on a built-in signal of its kind and prints one table:\n"
    "what was measured, the value, what it should be, the tolerance and pass or FAIL. Models\n"
    "the library does not have are shown as skipped. Symbol error rates are measured on noisy\n"
    "symbol streams from fixed seeds and set beside the closed-form theory at the stated\n"
    "Es/N0; their tolerance is 4 standard deviations of the count plus 5% of the theory.\n",
    {{"--plot", value_kind::text, "DIR",
      "also write pictures (PNG, drawn by gnuplot) into DIR: constellations\n"
      " coloured by the detector's decisions, symbol error rate against Es/N0\n"
      " beside theory, and demodulated waveforms beside the true message"}},
    "Exit codes: 0 every row within tolerance; 1 a row out of tolerance, or the pictures\n"
    "could not be made; 2 the command line is wrong.\n"};

void print_table(const std::vector<demo::row>& rows) {
    std::printf("%-9s %-51s %-36s %14s %14s %10s  %s\n", "model", "signal", "measured", "value",
                "expected", "tolerance", "result");
    for (const demo::row& r : rows) {
        if (r.skipped) {
            // Dashes replace the numbers, because the zeros stored in a skipped row would read
            // like a measurement. The widths must match those of the header and of the row format
            // below.
            std::printf("%-9s %-51s %-36s %14s %14s %10s  %s\n", r.model.c_str(), r.signal.c_str(),
                        r.measured.c_str(), "-", "-", "-", "skipped (not in library)");
            continue;
        }
        std::printf("%-9s %-51s %-36s %14.7g %14.7g %10.3g  %s\n", r.model.c_str(),
                    r.signal.c_str(), r.measured.c_str(), r.value, r.expected, r.tolerance,
                    r.pass() ? "pass" : "FAIL");
    }
}

int demo_run(const std::string& library_path, const std::string& plot_dir) {
    host::plugin_library library(library_path);
    demo::plot_data data;
    // A null plot pointer tells the checks to collect no picture data. The context only refers to
    // library and data, so both must outlive it.
    const demo::context c{library, plot_dir.empty() ? nullptr : &data};
    std::vector<demo::row> rows;
    demo::analog_checks(c, rows);
    demo::symbol_checks(c, rows);
    print_table(rows);

    int code = exit_ok;
    int failed = 0, skipped = 0;
    for (const demo::row& r : rows) {
        // A skipped row passes, so no row is counted in both totals and the pass count is a plain
        // difference: 30 rows with 1 failed and 4 skipped leave 25.
        failed += !r.pass();
        skipped += r.skipped;
    }
    std::printf("\n%zu rows: %zu pass, %d FAIL, %d skipped\n", rows.size(),
                rows.size() - static_cast<std::size_t>(failed + skipped), failed, skipped);
    if (failed) code = exit_failure;

    if (!plot_dir.empty()) {
        // An existing folder is reused and its pictures overwritten. Only the last part of the
        // path is created; a missing parent ends in the exception.
        if (mkdir(plot_dir.c_str(), 0777) != 0 && errno != EEXIST)
            throw std::runtime_error(plot_dir +
                                     ": cannot make the folder: " + std::strerror(errno));
        // Runs after the table is printed, so the measurements are shown even when drawing fails.
        // Errors from gnuplot come back as text, while a data file that cannot be written throws.
        const std::string error = demo::make_plots(data, plot_dir);
        if (!error.empty()) {
            print_error("demo", error);
            return exit_failure;
        }
        std::printf("pictures in %s: constellations.png, ser.png, waveforms.png\n",
                    plot_dir.c_str());
    }
    return code;
}

}  // namespace

int demo_command(const arguments& args) {
    return run_declared(demo_decl, args, [](const parsed_line& line) {
        return demo_run(line.library, line.text("--plot"));
    });
}

}  // namespace ternwick::tool
