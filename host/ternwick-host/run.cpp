// ternwick-host run: one model over a stream of samples, driven as the simulator drives it.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cli_support.h"
#include "row_io.h"
#include "stream_runner.h"

namespace ternwick::tool {

namespace {

const char run_help[] =
    "usage: ternwick-host run MODEL [--lib PATH] [--set NAME=VALUE]... [--time-step S]\n"
    "                         [--carrier F[,F]...] [--input FILE|-] [--output FILE|-]\n"
    "                         [--format csv|binary] [--input-format csv|binary]\n"
    "                         [--output-format csv|binary]\n"
    "\n"
    "Creates MODEL with every host callback installed, sets the parameters in the order given,\n"
    "resets it, propagates time step and carrier, then calls process once per input row with\n"
    "the sample index counting rows from 0.\n"
    "\n"
    "  --set NAME=VALUE   a numeric parameter; a value outside its range is a warning (the\n"
    "                     model uses it), a name the model does not know is an error\n"
    "  --time-step S      time step of every input port (default 1)\n"
    "  --carrier F[,F]    carrier of each input port: one value for all, or one per port\n"
    "                     (default 0)\n"
    "  --input FILE       samples to process (default -: standard input)\n"
    "  --output FILE      where the written samples go (default -: standard output)\n"
    "  --format F         csv (default) or binary, for input and output alike\n"
    "\n"
    "Columns, in port order: one per real or fixed-point port, two (re, im) per complex port.\n"
    "CSV input: one row per processed sample; blank lines and lines starting with '#' are\n"
    "skipped, and a first line of names (no field a number) is taken as a header.\n"
    "CSV output: a header row (out0 or out0_re,out0_im, ...), then one row per output sample:\n"
    "row k of a step holds the k-th value each port received in that step, so a model\n"
    "writing 3 values per input gives 3 rows per input row; a port with fewer values that\n"
    "step leaves its cells empty. Steps that write nothing give no row.\n"
    "Binary: little-endian float64, row after row, the same columns, no header; an empty\n"
    "cell is NaN.\n"
    "\n"
    "Exit codes: 0 done; 1 the run failed (library, files, bad input data: FILE:LINE:COLUMN);\n"
    "2 the command line is wrong (option, model or parameter name, a value not a number).\n";

row_format parse_format(const std::string& text) {
    if (text == "csv") return row_format::csv;
    if (text == "binary") return row_format::binary;
    throw usage_error("unknown format '" + text + "' (csv or binary)");
}

struct run_options {
    std::string library;
    std::string model;
    std::vector<std::pair<std::string, double>> parameters;
    host::stream_settings settings;
    std::string input = "-", output = "-";
    row_format input_format = row_format::csv, output_format = row_format::csv;
    bool help = false;
};

run_options parse_options(const arguments& given) {
    arguments args = given;
    run_options o;
    o.library = take_library_option(args);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--set") {
            const std::string v = option_value(args, i);
            const std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                throw usage_error("--set needs NAME=VALUE, got '" + v + "'");
            const std::string name = v.substr(0, eq);
            o.parameters.emplace_back(name, parse_number_or_usage(v.substr(eq + 1), name));
        } else if (a == "--time-step") {
            o.settings.time_step = parse_number_or_usage(option_value(args, i), a);
        } else if (a == "--carrier") {
            const std::string v = option_value(args, i);
            o.settings.carriers.clear();
            std::size_t at = 0;
            for (;;) {
                const std::size_t comma = v.find(',', at);
                o.settings.carriers.push_back(parse_number_or_usage(v.substr(at, comma - at), a));
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
        } else if (a == "--input") {
            o.input = option_value(args, i);
        } else if (a == "--output") {
            o.output = option_value(args, i);
        } else if (a == "--format") {
            o.input_format = o.output_format = parse_format(option_value(args, i));
        } else if (a == "--input-format") {
            o.input_format = parse_format(option_value(args, i));
        } else if (a == "--output-format") {
            o.output_format = parse_format(option_value(args, i));
        } else if (a.size() > 1 && a[0] == '-') {
            throw usage_error("unknown option '" + a + "' (see ternwick-host run --help)");
        } else if (o.model.empty()) {
            o.model = a;
        } else {
            throw usage_error("unexpected argument '" + a + "'");
        }
    }
    if (!o.help && o.model.empty()) throw usage_error("which model? (ternwick-host run MODEL ...)");
    return o;
}

// Progress on standard error, only when it is a terminal and the run has lasted a second.
class progress_report {
public:
    explicit progress_report(std::uint64_t total_bytes)
        : enabled_(isatty(STDERR_FILENO) == 1),
          total_(total_bytes),
          started_(std::chrono::steady_clock::now()),
          last_(started_) {}

    void tick(std::int64_t samples, std::uint64_t consumed) {
        if (!enabled_ || (samples & 0xffff) != 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - started_ < std::chrono::seconds(1) ||
            now - last_ < std::chrono::milliseconds(250))
            return;
        last_ = now;
        shown_ = true;
        if (total_ > 0)
            std::fprintf(stderr, "\rternwick-host run: %lld samples, %3.0f%%",
                         static_cast<long long>(samples), 100.0 * consumed / total_);
        else
            std::fprintf(stderr, "\rternwick-host run: %lld samples",
                         static_cast<long long>(samples));
    }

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

// An open input or output file; "-" is the standard stream. A failed run removes the output
// file it created, so a truncated result is never left behind.
class stream_file {
public:
    stream_file(const std::string& path, bool output) : path_(path), output_(output) {
        if (path == "-") {
            file_ = output ? stdout : stdin;
            name_ = output ? "<stdout>" : "<stdin>";
            return;
        }
        name_ = path;
        file_ = std::fopen(path.c_str(), output ? "wb" : "rb");
        if (!file_)
            throw std::runtime_error(path + ": cannot " + (output ? "write" : "read") + ": " +
                                     std::strerror(errno));
        struct stat st;
        if (!output && fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode))
            size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~stream_file() {
        if (file_ && path_ != "-") std::fclose(file_);
        if (output_ && !kept_ && path_ != "-") std::remove(path_.c_str());
    }
    stream_file(const stream_file&) = delete;
    stream_file& operator=(const stream_file&) = delete;

    std::FILE* get() const { return file_; }
    const std::string& name() const { return name_; }
    std::uint64_t size() const { return size_; }
    void keep() { kept_ = true; }

private:
    std::string path_, name_;
    bool output_;
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    bool kept_ = false;
};

int run(const run_options& o) {
    host::plugin_library library(o.library);
    std::unique_ptr<host::model_instance> model = open_model(library, o.model);

    for (const auto& [name, value] : o.parameters) {
        const int answer = model->set_parameter(name, value);
        if (answer == ternwick_set_parameter_unknown_name)
            throw usage_error(o.model + " has no parameter '" + name + "'");
        if (answer == ternwick_set_parameter_out_of_range) {
            const std::string range = model->describe_range(name);
            std::fprintf(stderr,
                         "ternwick-host run: warning: %s %s = %s is outside its range %s; the "
                         "model uses it\n",
                         o.model.c_str(), name.c_str(), number_text(value).c_str(),
                         range.empty() ? "(no range text)" : range.c_str());
        }
    }

    host::stream_runner runner(*model);
    if (runner.input_width() == 0)
        throw std::runtime_error(o.model + " has no input ports; there is nothing to read");
    const std::size_t carriers = o.settings.carriers.size();
    if (carriers > 1 && carriers != static_cast<std::size_t>(runner.input_port_count()))
        throw usage_error("--carrier: " + o.model + " has " +
                          std::to_string(runner.input_port_count()) + " input port(s); give one " +
                          "carrier for all or one per port, not " + std::to_string(carriers));

    std::vector<int> in_kinds, out_kinds;
    for (int i = 0; i < runner.input_port_count(); ++i) in_kinds.push_back(runner.input_kind(i));
    for (int j = 0; j < runner.output_port_count(); ++j) out_kinds.push_back(runner.output_kind(j));

    stream_file in(o.input, false);
    stream_file out(o.output, true);
    auto reader = make_reader(o.input_format, in.get(), in.name(), column_names("in", in_kinds));
    auto writer =
        make_writer(o.output_format, out.get(), out.name(), column_names("out", out_kinds));

    runner.start(o.settings);
    progress_report progress(in.size());
    std::vector<double> row(static_cast<std::size_t>(runner.input_width()));
    try {
        while (reader->next(row.data())) {
            runner.step(row.data());
            writer->write(runner);
            progress.tick(runner.step_count(), reader->consumed());
        }
        writer->finish();
    } catch (const data_error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return exit_failure;
    }
    progress.done(runner.step_count());
    out.keep();
    return exit_ok;
}

}  // namespace

int run_command(const arguments& args) {
    return guarded("run", [&] {
        const run_options o = parse_options(args);
        if (o.help) {
            std::fputs(run_help, stdout);
            return static_cast<int>(exit_ok);
        }
        return run(o);
    });
}

}  // namespace ternwick::tool
