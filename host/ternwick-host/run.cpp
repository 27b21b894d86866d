// ternwick-host run: one model over a stream of samples, driven as the simulator drives it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cli_support.h"
#include "command_line.h"
#include "output_file.h"
#include "row_io.h"
#include "stream_runner.h"

namespace ternwick::tool {

namespace {

// run_command hands this declaration to run_declared together with the callback that turns the
// parsed line into run_options and runs the model. options_of reads operands[0] without a check,
// so the declaration has to go on requiring a MODEL. An option added here has no effect until
// options_of reads it by the same spelling.
const command_decl run_decl{
    "run",
    "MODEL",
    1,
    1,
    "Creates MODEL with every host callback installed, sets the parameters in the order given,\n"
    "resets it, propagates time step and carrier, then calls process once per input row with\n"
    "the sample index counting rows from 0. Settings that make the output useless (fmdem with\n"
    "SEN 0, logdet with PL at or below 0, cmult with both carriers 0, an imaginary part on a\n"
    "port the model reads only the real part of) are warned of on standard error, once.\n",
    {{"--set", value_kind::text, "NAME=VALUE[,...]",
      "numeric parameters, in order; a value outside its range is a warning\n"
      " (the model uses it), a name the model does not know is an error",
      true},
     {"--time-step", value_kind::number, "S", "time step of every input port (default 1)"},
     {"--carrier", value_kind::text, "F[,F]...",
      "carrier of each input port: one value for all, or one per port\n (default 0)"},
     {"--input", value_kind::text, "FILE", "samples to process (default -: standard input)"},
     {"--output", value_kind::text, "FILE",
      "where the written samples go (default -: standard output)"},
     {"--format", value_kind::text, "csv|binary", "for input and output alike (default csv)"},
     {"--input-format", value_kind::text, "csv|binary", "for the input only"},
     {"--output-format", value_kind::text, "csv|binary", "for the output only"},
     {"--raw", value_kind::flag, nullptr,
      "output columns by port kind (re,im for every complex port), a row\n"
      " per written value, named out0, out0_re, ..."}},
    "Input columns, in port order: one per real or fixed-point port, two (re, im) per complex\n"
    "port, e.g. I_re,I_im,Q_re,Q_im for edgedem, which reads only the real parts (give\n"
    "I,0,Q,0; in binary, four float64 per symbol). CSV input: one row per processed sample;\n"
    "values separated by commas, semicolons, tabs or blanks (taken from the first line), a\n"
    "value may be quoted; blank lines and lines starting with '#' are skipped, and a first\n"
    "line with no number in it is a header. A line may be at most 1 MiB long.\n"
    "\n"
    "Output columns follow what the model writes: one per value (a complex port whose values\n"
    "are real, as amdem's or edgedem's, takes one column), named after the port (I, Q, bit,\n"
    "...). A model that writes several values per input (qamdem, edgedem) puts them side by\n"
    "side, one row per input row: bit0,bit1,bit2. A step that writes nothing gives no row;\n"
    "cells a port did not fill stay empty. Binary: little-endian float64, row after row, the\n"
    "same columns, no header; an empty cell is NaN.\n"
    "\n"
    "A file given with --output is written beside itself and replaces the old one only when\n"
    "the run succeeds; a FIFO or a device is written directly. It must not be the input.\n"
    "With a terminal as input, each row is answered as soon as it is typed; Ctrl-D ends.\n"
    "\n"
    "Exit codes: 0 done; 1 the run failed (library, files, bad input data: FILE:LINE:COLUMN);\n"
    "2 the command line is wrong (option, model or parameter name, a value not a number).\n"};

// Matches the exact lower-case words, so "CSV" is a usage error and not a silent default.
row_format parse_format(const std::string& text) {
    if (text == "csv") return row_format::csv;
    if (text == "binary") return row_format::binary;
    throw usage_error("unknown format '" + text + "' (csv or binary)");
}

// Filled by options_of and read by run. The parameters are a vector of pairs and not a map because
// run sets them in the order given, and a name given twice is set twice.
struct run_options {
    std::string library;
    std::string model;
    std::vector<std::pair<std::string, double>> parameters;
    host::stream_settings settings;
    std::string input = "-", output = "-";
    row_format input_format = row_format::csv, output_format = row_format::csv;
    bool raw = false;
};

// Mistakes in the text of an option leave here as usage_error, before run opens the input or loads
// the library.
run_options options_of(const parsed_line& line) {
    run_options o;
    o.model = line.operands[0];
    o.library = line.library_of(o.model);
    // NAME=VALUE, or several separated by commas, as a sweep's --set takes them.
    for (const std::string& given : line.all("--set"))
        for (std::size_t at = 0;;) {
            const std::size_t comma = given.find(',', at);
            // substr shortens a count that goes past the end, so the last piece, where comma is
            // npos, runs to the end of the text. For "A=1,B=2" the first pass finds the comma at 3
            // and takes "A=1"; the second starts at 4 and takes "B=2".
            const std::string v = given.substr(at, comma - at);
            const std::size_t eq = v.find('=');
            // An empty piece has no '=', so "A=1," and "A=1,,B=2" are refused, as is "=3" with its
            // empty name.
            if (eq == std::string::npos || eq == 0)
                throw usage_error("--set needs NAME=VALUE[,NAME=VALUE...], got '" + given + "'");
            const std::string name = v.substr(0, eq);
            o.parameters.emplace_back(name, parse_number_or_usage(v.substr(eq + 1), name));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
    o.settings.time_step = line.number("--time-step", o.settings.time_step);
    // Split at commas as --set is: "0,1000" gives two carriers. How many are right depends on the
    // ports of the model, which is not open yet, so run checks the count.
    if (line.has("--carrier")) {
        const std::string v = line.text("--carrier");
        for (std::size_t at = 0;;) {
            const std::size_t comma = v.find(',', at);
            o.settings.carriers.push_back(
                parse_number_or_usage(v.substr(at, comma - at), "--carrier"));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
    }
    o.input = line.text("--input", "-");
    o.output = line.text("--output", "-");
    // --format is the fallback for both directions and the more specific option wins: --format
    // binary with --output-format csv reads binary and writes CSV.
    const std::string both = line.text("--format", "csv");
    o.input_format = parse_format(line.text("--input-format", both));
    o.output_format = parse_format(line.text("--output-format", both));
    o.raw = line.has("--raw");
    return o;
}

// Progress on standard error, only when it is a terminal that the data does not go to, the
// input is not typed, and the run has lasted a second.
class progress_report {
public:
    // A total_bytes of 0 means the size is unknown, and tick then leaves out the percentage.
    progress_report(bool enabled, std::uint64_t total_bytes)
        : enabled_(enabled),
          total_(total_bytes),
          started_(std::chrono::steady_clock::now()),
          last_(started_) {}

    void tick(std::int64_t samples, std::uint64_t consumed) {
        // The mask lets through one sample count in 65536 (65536, 131072, ...), so the other rows
        // cost a test and no clock reading.
        if (!enabled_ || (samples & 0xffff) != 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - started_ < std::chrono::seconds(1) ||
            now - last_ < std::chrono::milliseconds(250))
            return;
        last_ = now;
        shown_ = true;
        // With 3000000 of 12000000 bytes consumed this shows " 25%". The product with 100.0 is
        // formed first, which keeps the division in floating point. The carriage return makes the
        // next line overwrite this one.
        if (total_ > 0)
            std::fprintf(stderr, "\rternwick-host run: %lld samples, %3.0f%%",
                         static_cast<long long>(samples), 100.0 * consumed / total_);
        else
            std::fprintf(stderr, "\rternwick-host run: %lld samples",
                         static_cast<long long>(samples));
    }

    // Ends the line that tick kept rewriting; a run that showed no progress stays silent here too.
    // ", done" is as long as ", 100%", so it covers the old percentage.
    void done(std::int64_t samples) {
        if (shown_)
            std::fprintf(stderr, "\rternwick-host run: %lld samples, done\n",
                         static_cast<long long>(samples));
    }

private:
    bool enabled_;
    std::uint64_t total_;
    std::chrono::steady_clock::time_point started_, last_;
    bool shown_ = false;
};

// The input file; "-" is standard input.
class input_file {
public:
    explicit input_file(const std::string& path) {
        if (path == "-") {
            file_ = stdin;
            name_ = "<stdin>";
        } else {
            name_ = path;
            file_ = std::fopen(path.c_str(), "rb");
            if (!file_) throw std::runtime_error(path + ": cannot read: " + std::strerror(errno));
        }
        // The status is taken from the open descriptor and not from the path, so it describes the
        // file that is really read, and it works for standard input as well.
        if (fstat(fileno(file_), &stat_) != 0)
            throw std::runtime_error(name_ + ": cannot read: " + std::strerror(errno));
    }
    // Standard input was not opened here and stays open. The reader uses this FILE without owning
    // it, so the input_file has to outlive the reader.
    ~input_file() {
        if (file_ && file_ != stdin) std::fclose(file_);
    }
    // A copy would close the same FILE a second time.
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    std::FILE* get() const { return file_; }
    const std::string& name() const { return name_; }
    const struct stat& status() const { return stat_; }
    bool regular() const { return S_ISREG(stat_.st_mode); }
    bool is_terminal() const { return isatty(fileno(file_)) == 1; }

private:
    std::FILE* file_ = nullptr;
    std::string name_;
    struct stat stat_ {};
};

// Writing the output over the input would lose it before it is read.
void refuse_same_file(const input_file& in, const std::string& output) {
    // Anything but a regular file passes, so one terminal can be both input and output.
    if (!in.regular()) return;
    struct stat st;
    // A path that cannot be found is not the input, so a new output file passes. stat follows
    // symbolic links, so a link to the input is compared as the input itself. For "-" the
    // descriptor is asked, which catches a shell redirection onto the input.
    const bool found =
        output == "-" ? fstat(STDOUT_FILENO, &st) == 0 : stat(output.c_str(), &st) == 0;
    if (found && same_file(st, in.status()))
        throw usage_error((output == "-" ? std::string("standard output") : "--output " + output) +
                          " is the input file " + in.name() + "; write to another file");
}

// shown is the caller's count of warnings already printed, moved forward here: with 2 shown and 3
// held, index 2 alone is printed. This relies on the runner adding warnings at the end of its
// list.
void print_new_warnings(const host::stream_runner& runner, std::size_t& shown) {
    for (; shown < runner.warnings().size(); ++shown)
        print_error("run", "warning: " + runner.warnings()[shown]);
}

// The parameter and carrier checks come before output_file is constructed, so a wrong name or
// count ends the run before the output is opened. The order of the declarations matters as well:
// the runner is destroyed before the model it refers to, and the model before its library.
int run(const run_options& o) {
    input_file in(o.input);
    refuse_same_file(in, o.output);

    host::plugin_library library(o.library);
    std::unique_ptr<host::model_instance> model = open_model(library, o.model);
    host::stream_runner runner(*model);

    // An unknown name ends the run at once, while a value out of range is reported and the loop
    // goes on. All of this precedes runner.start, so the stream begins with every parameter in
    // place.
    for (const auto& [name, value] : o.parameters) {
        const int answer = model->set_parameter(name, value);
        if (answer == ternwick_set_parameter_unknown_name)
            throw usage_error(o.model + " has no parameter '" + name + "'");
        if (answer == ternwick_set_parameter_out_of_range) {
            const std::string range = model->describe_range(name);
            print_error("run", "warning: " + o.model + " " + name + " = " + shortest_text(value) +
                                   " is outside its range " +
                                   (range.empty() ? "(no range text)" : range) +
                                   "; the model uses it");
        }
    }

    // The loop below takes one step per input row, so a model without input ports would have
    // nothing to drive it.
    if (runner.input_width() == 0)
        throw std::runtime_error(o.model + " has no input ports; there is nothing to read");
    // No carrier or a single one passes for any number of ports. Two ports with three carriers are
    // refused.
    const std::size_t carriers = o.settings.carriers.size();
    if (carriers > 1 && carriers != static_cast<std::size_t>(runner.input_port_count()))
        throw usage_error("--carrier: " + o.model + " has " +
                          std::to_string(runner.input_port_count()) + " input port(s); give one " +
                          "carrier for all or one per port, not " + std::to_string(carriers));

    const host::described_model* note = library.description().find(o.model);
    runner.start(o.settings);
    std::size_t warned = 0;
    print_new_warnings(runner, warned);
    const output_layout layout(runner, note, model->output_samples_per_input(), o.raw);

    output_file out(o.output);
    auto reader =
        make_reader(o.input_format, in.get(), in.name(), input_column_names(runner, note));
    auto writer = make_writer(o.output_format, out.get(), out.name(), layout);

    // Typed rows need a flush after each step, or the answers would wait in the writer's buffer.
    // Progress is off then, as its carriage returns would overwrite what is being typed.
    const bool typed = in.is_terminal();
    progress_report progress(isatty(STDERR_FILENO) == 1 && !out.is_terminal() && !typed,
                             in.regular() ? static_cast<std::uint64_t>(in.status().st_size) : 0);
    std::vector<double> row(static_cast<std::size_t>(runner.input_width()));
    // data_error comes from the reader for a bad row, and from the writer for an imaginary part
    // that a one-column port cannot show. Other exceptions pass through to the caller, and commit
    // is not reached with them either.
    try {
        while (reader->next(row.data())) {
            runner.step(row.data());
            writer->write(runner);
            if (warned < runner.warnings().size()) print_new_warnings(runner, warned);
            if (typed) writer->flush();
            progress.tick(runner.step_count(), reader->consumed());
        }
        // finish comes first, so that the rows still held by the writer are in the file before
        // commit makes it final.
        writer->finish();
        out.commit();
    } catch (const data_error& e) {
        // Rows before the bad one still reach a pipe or device; a file is not replaced.
        try {
            // This flush can fail as well, for example on a closed pipe. Its error is dropped so
            // that the data error, the reason the run ends, is still printed.
            writer->flush();
        } catch (const std::exception&) {
        }
        std::fprintf(stderr, "%s\n", printable(e.what()).c_str());
        return exit_failure;
    }
    progress.done(runner.step_count());
    return exit_ok;
}

}  // namespace

// options_of runs inside the callback, so its usage_error reaches run_declared by the same way as
// one thrown by run.
int run_command(const arguments& args) {
    return run_declared(run_decl, args,
                        [](const parsed_line& line) { return run(options_of(line)); });
}

}  // namespace ternwick::tool
