// ternwick-host sweep: symbol and bit error rates of a detector against Es/N0, run in chunks
// on local threads; the same table, chunk for chunk, as the Python front end's sweep.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "cli_support.h"
#include "command_line.h"
#include "output_file.h"
#include "sweep.h"

namespace ternwick::tool {

namespace {

// The option names here are the keys that sweep_line looks up, so a name changed here must change
// there too. --set is the one option marked repeatable, by the trailing true; sweep_line reads it
// with all(). The options that need whole numbers are declared as plain numbers, and whole_number
// does the stricter check later.
const command_decl sweep_decl{
    "sweep",
    "MODEL",
    1,
    1,
    "Symbol and bit error rates of a symbol detector (pskdem, qamdem, dqpskdem, edgedem) in\n"
    "white Gaussian noise, point by point from START to STOP dB of Es/N0; for amdem, envelope\n"
    "and fmdem the output SNR against the carrier-to-noise ratio (given in --esn0), each point\n"
    "--max-symbols samples long. A curve ends after its first point with no errors; whether a\n"
    "point stops is decided on its chunks in index order, so the table is the same for any\n"
    "number of jobs, and the same as ternwick.sweep in Python gives.\n",
    {{"--set", value_kind::text, "NAME=VALUE[,...]",
      "one parameter set (one curve); repeat for several. Upper-case names\n"
      " go to the model; phase_offset (radians) and frequency_offset (cycles\n"
      " per symbol) turn the channel; for the analog models modulation (AM\n"
      " index, default 0.5; FM peak deviation in cycles per sample, default\n"
      " 0.05) and tone (cycles per sample, default 0.01) set the test signal",
      true},
     {"--esn0", value_kind::text, "START:STOP:STEP", "the points in dB (required)"},
     {"--min-errors", value_kind::number, "N", "a point stops at N symbol errors (default 100)"},
     {"--max-symbols", value_kind::number, "N", "... or at N symbols (default 10000000)"},
     {"--chunk", value_kind::number, "N",
      "symbols per chunk, the unit of work and of the log (default 100000)"},
     {"--target-ser", value_kind::number, "X",
      "a curve ends after the first point whose SER is below X"},
     {"--jobs", value_kind::count, "N", "threads (default: every core)"},
     {"--seed", value_kind::number, "S",
      "the sweep's seed (default 0); every chunk draws from its own\n"
      " generator keyed by seed, parameter set, point and chunk index"},
     {"--confidence", value_kind::number, "C", "of the Clopper-Pearson intervals (default 0.95)"},
     {"--log", value_kind::text, "FILE",
      "keeps every chunk's counts; run again with the same arguments and\n"
      " log to resume an interrupted sweep"},
     {"--output", value_kind::text, "FILE", "the table as CSV (default -: standard output)"},
     {"--plot", value_kind::text, "FILE", "the curves as PNG, drawn by gnuplot"},
     {"--quiet", value_kind::flag, nullptr, "no progress lines on standard error"}},
    "Exit codes: 0 done; 1 the sweep failed (library, files); 2 the command line is wrong;\n"
    "130 interrupted (the table of the points finished so far is written).\n"};

// Written by the signal handler, handed to run_sweep by address, and read once more at the end of
// sweep_line to choose the exit code. Nothing sets it back to false.
std::atomic<bool> interrupted{false};
// Storing the flag is all the handler does, because very little is allowed inside a signal
// handler; the table is written later, in normal code.
extern "C" void on_interrupt(int) { interrupted = true; }

// An option that was not given yields the fallback unchecked. The given value arrives as a double,
// so 2.5 is refused because floor makes it 2, while 250 passes and is converted.
std::int64_t whole_number(const parsed_line& line, const char* name, std::int64_t fallback) {
    if (!line.has(name)) return fallback;
    const double v = line.number(name, 0.0);
    // The limit is 2 to the power 53, up to which a double holds each integer exactly, and it also
    // keeps the cast below in range. NaN fails the first test, since it equals nothing, and
    // infinity fails the second.
    if (v != std::floor(v) || std::fabs(v) > 9.007199254740992e15)
        throw usage_error(std::string(name) + " must be a whole number, not '" + line.text(name) +
                          "'");
    return static_cast<std::int64_t>(v);
}

// Splits one --set argument at its commas. A=1,tone=0.02 gives the parameter A with 1 and the tone
// offset 0.02.
sweep::parameter_set parse_set(const std::string& text) {
    sweep::parameter_set set;
    std::size_t start = 0;
    // The test is <= so that an empty text or a trailing comma still yields one last, empty item,
    // which is then refused. For A=1 the item ends at 3, start becomes 4, and the loop ends.
    while (start <= text.size()) {
        // With no further comma, find gives npos and the minimum turns that into the end of the
        // text.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const std::size_t eq = item.find('=');
        // A missing equals sign and an empty name are both refused; an empty value is left to the
        // number parser.
        if (eq == std::string::npos || eq == 0)
            throw usage_error("--set expects NAME=VALUE[,NAME=VALUE...], not '" + text + "'");
        const std::string name = item.substr(0, eq);
        const double value = parse_number_or_usage(item.substr(eq + 1), "--set " + name);
        // Four exact names go to the offsets, where a repeated name overwrites the earlier value.
        // Any other name, a misspelt one included, is passed on as a model parameter, in the order
        // given and with repeats kept.
        if (name == "phase_offset")
            set.offsets.phase_offset = value;
        else if (name == "frequency_offset")
            set.offsets.frequency_offset = value;
        else if (name == "modulation")
            set.offsets.modulation = value;
        else if (name == "tone")
            set.offsets.tone = value;
        else
            set.parameters.emplace_back(name, value);
        start = comma + 1;
    }
    return set;
}

// Cuts the text at its first two colons. In 0:10:2 they stand at 1 and 4, so the pieces are 0, the
// two characters from 2, and the rest from 5. A third colon would stay in the STEP piece.
std::vector<double> parse_range(const std::string& text) {
    const std::size_t a = text.find(':');
    // A missing first colon carries npos into b, so the single test below covers both cases.
    const std::size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos)
        throw usage_error("--esn0 expects START:STOP:STEP, not '" + text + "'");
    return sweep::point_range(parse_number_or_usage(text.substr(0, a), "--esn0 START"),
                              parse_number_or_usage(text.substr(a + 1, b - a - 1), "--esn0 STOP"),
                              parse_number_or_usage(text.substr(b + 1), "--esn0 STEP"));
}

// A gnuplot single-quoted string: a quote is written twice.
std::string quoted(const std::string& text) {
    // Single quotes make gnuplot take backslashes literally, so the quote is the one character
    // that has to be rewritten.
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

// SER and BER against Es/N0 with their intervals and theory, or for the analog models output
// SNR against CNR; one curve per parameter set that has something to draw.
void plot(const sweep::sweep_request& r, const std::vector<sweep::sweep_row>& rows,
          const std::string& path) {
    const bool analog = sweep::is_analog(r.model);
    // The picture is drawn beside its target, so that the final rename stays within one directory,
    // and the process number keeps simultaneous runs apart.
    const std::string temporary = path + ".tmp" + std::to_string(getpid()) + ".png";
    std::string script = "set terminal pngcairo size 900,600\nset output " + quoted(temporary) +
                         (analog ? "\nset xlabel 'CNR (dB)'\nset ylabel 'output SNR (dB)'\n"
                                   "set key top left\n"
                                 : "\nset logscale y\nset format y '10^{%L}'\n"
                                   "set xlabel 'Es/N0 (dB)'\nset ylabel 'error rate'\n"
                                   "set key bottom left\n") +
                         "set grid\nset title " + quoted(r.model + " in white Gaussian noise") +
                         "\n";
    // data collects one named gnuplot data block per drawn set, and plots grows into the single
    // plot command that refers to those blocks.
    std::string data, plots;
    for (std::size_t s = 0; s < r.sets.size(); ++s) {
        const std::string name = "$set" + std::to_string(s);
        std::string block;
        for (const sweep::sweep_row& row : rows) {
            // A point without symbol errors has a rate of zero, which a logarithmic axis cannot
            // show.
            if (row.set != s || (!analog && row.counts.symbol_errors == 0)) continue;
            const auto& c = row.counts;
            char line[256];
            if (analog) {
                // Columns: 1 the CNR, 2 the measured output SNR in dB, 3 the theoretical one. The
                // using clauses below depend on this order.
                std::snprintf(line, sizeof line, "%.10g %.10g %.10g\n", row.esn0_db,
                              10.0 * std::log10(c.signal / c.noise),
                              10.0 * std::log10(sweep::analog_theory(r.model, r.sets[s].offsets,
                                                                     row.esn0_db)));
            } else {
                const sweep::interval si =
                    sweep::clopper_pearson(c.symbol_errors, c.symbols, r.confidence);
                const sweep::interval bi =
                    sweep::clopper_pearson(c.bit_errors, c.bits, r.confidence);
                const sweep::error_rates t =
                    sweep::theory(r.model, r.sets[s].parameters, row.esn0_db);
                // Columns: 1 Es/N0, 2 SER, 3 and 4 its interval, 5 BER, 6 and 7 its interval, 8
                // and 9 the theoretical SER and BER. The error bars read them as x, y, low, high,
                // so the order must match the using clauses below.
                std::snprintf(line, sizeof line,
                              "%.10g %.10g %.10g %.10g %.10g %.10g %.10g %.10g %.10g\n",
                              row.esn0_db, double(c.symbol_errors) / c.symbols, si.low, si.high,
                              double(c.bit_errors) / c.bits, bi.low, bi.high, t.ser, t.ber);
            }
            block += line;
        }
        // A set with no drawable point gets neither a data block nor a plot entry, so the command
        // does not refer to an empty block.
        if (block.empty()) continue;
        data += name + " << EOD\n" + block + "EOD\n";
        const std::string label = sweep::set_text(r.sets[s]);
        const std::string title = label.empty() ? r.model : label;
        // The colour follows the set's index, not the number of curves drawn: if set 1 is left
        // out, sets 0 and 2 still get colours 1 and 3.
        const std::string colour = std::to_string(s + 1);
        plots += plots.empty() ? "plot " : ", ";
        if (analog) {
            plots += name + " using 1:2 with points lc " + colour + " pt 7 title " +
                     quoted("SNR " + title) + ", " + name + " using 1:3 with lines dt 2 lc " +
                     colour + " title 'SNR theory'";
            continue;
        }
        plots += name + " using 1:2:3:4 with yerrorbars lc " + colour + " pt 7 title " +
                 quoted("SER " + title) + ", " + name + " using 1:5:6:7 with yerrorbars lc " +
                 colour + " pt 5 title " + quoted("BER " + title);
        // theory is given the parameters but not the offsets, so its curves are drawn only when
        // the set leaves the channel unturned.
        if (sweep::given_or(r.sets[s].offsets.phase_offset, 0.0) == 0.0 &&
            sweep::given_or(r.sets[s].offsets.frequency_offset, 0.0) == 0.0)
            plots += ", " + name + " using 1:8 with lines dt 2 lc " + colour +
                     " title 'SER theory', " + name + " using 1:9 with lines dt 3 lc " + colour +
                     " title 'BER theory'";
    }
    if (plots.empty()) throw std::runtime_error("nothing to plot: no point has an error");
    // The data blocks go first because gnuplot must have read a block before the plot command
    // names it.
    script = data + script + plots + "\n";
    std::FILE* gp = popen("gnuplot 2>/dev/null", "w");
    if (!gp) throw std::runtime_error("cannot run gnuplot: " + std::string(std::strerror(errno)));
    std::fwrite(script.data(), 1, script.size(), gp);
    const int status = pclose(gp);
    // popen runs the command through the shell, which exits with 127 when it cannot find a
    // program; in the wait status the exit code sits in the high byte, hence 127 * 256. On failure
    // a half-drawn temporary picture is removed.
    if (status != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error(status == 127 * 256
                                     ? "gnuplot not found: install Debian's gnuplot-nox to plot"
                                     : "gnuplot could not draw " + path);
    }
    // An earlier picture at this path is replaced only after gnuplot has ended successfully.
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error(path + ": cannot replace: " + std::strerror(errno));
}

// Builds one fixed-width line for a point, finished or not. A set without text is shown by the
// model's name, and an empty stop_reason reads as running.
std::string progress_line(const sweep::sweep_request& r, const sweep::sweep_row& row) {
    char line[256];
    const std::string set = sweep::set_text(r.sets[row.set]);
    // The size limit cuts an over-long line instead of overrunning the buffer. A point that has no
    // symbols yet shows a SER of 0 rather than dividing by zero.
    std::snprintf(line, sizeof line, "%-16s %7.2f dB %14lld symbols %10lld errors  SER %-11.4g %s",
                  set.empty() ? r.model.c_str() : set.c_str(), row.esn0_db,
                  static_cast<long long>(row.counts.symbols),
                  static_cast<long long>(row.counts.symbol_errors),
                  row.counts.symbols ? double(row.counts.symbol_errors) / row.counts.symbols : 0.0,
                  row.stop_reason.empty() ? "running" : row.stop_reason.c_str());
    return line;
}

// Reads the whole command line first, so that a mistake there is reported before the library is
// loaded. Then it checks the request, opens the log, runs the sweep, writes the table and draws
// the plot, in that order.
int sweep_line(const parsed_line& line) {
    sweep::sweep_request request;
    request.model = line.operands.at(0);
    for (const std::string& set : line.all("--set")) request.sets.push_back(parse_set(set));
    if (!line.has("--esn0")) throw usage_error("--esn0 START:STOP:STEP is required");
    request.esn0_db = parse_range(line.text("--esn0"));
    // The fallbacks are the request's own initial values, so an option left out keeps the default
    // set in sweep_request.
    request.min_errors = whole_number(line, "--min-errors", request.min_errors);
    request.max_symbols = whole_number(line, "--max-symbols", request.max_symbols);
    request.chunk = whole_number(line, "--chunk", request.chunk);
    request.target_ser = line.number("--target-ser", 0.0);
    const std::int64_t seed = whole_number(line, "--seed", 0);
    // Tested before the conversion, which would turn -1 into the largest unsigned value.
    if (seed < 0) throw usage_error("--seed must not be negative");
    request.seed = static_cast<std::uint64_t>(seed);
    request.confidence = line.number("--confidence", request.confidence);
    // Capped at 4096 while still a long, so the narrowing to int cannot change the value.
    const int jobs = static_cast<int>(std::min<long>(
        line.count("--jobs", static_cast<long>(std::thread::hardware_concurrency())), 4096));
    const std::string output = line.text("--output", "-");
    const std::string plot_path = line.text("--plot");
    const std::string log_path = line.text("--log");
    const bool quiet = line.has("--quiet");
    // Without --set there is still one curve, drawn with no parameters and no offsets given.
    if (request.sets.empty()) request.sets.emplace_back();

    const std::string library_path = line.library;
    host::plugin_library library(library_path);
    // The name that library_model answers replaces the typed one before the check, the log and the
    // run use it.
    request.model = sweep::library_model(library, request.model);
    sweep::check_request(request);
    // Opened after check_request, so a request that the check throws out does not reach the log
    // file. Without --log the pointer stays null, and run_sweep is given that null.
    std::unique_ptr<sweep::chunk_log> log;
    if (!log_path.empty()) log = std::make_unique<sweep::chunk_log>(log_path, request);

    // Unfinished points are shown only on a terminal, where a carriage return lets the next line
    // overwrite them. Redirected to a file, standard error gets one line per finished point.
    const bool live = !quiet && isatty(2);
    sweep::sweep_events events;
    events.interrupted = &interrupted;
    if (!quiet)
        events.progress = [&](const sweep::sweep_row& row, bool final) {
            if (!final && !live) return;
            std::fprintf(stderr, "%s%s%s", live ? "\r" : "", progress_line(request, row).c_str(),
                         final ? "\n" : "");
        };
    // The handlers are in place only while the sweep runs. Before and after that a signal ends the
    // process at once, so a slow plot can still be stopped.
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    const std::vector<sweep::sweep_row> rows =
        sweep::run_sweep(library, request, jobs, log.get(), events);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    sweep::table_facts facts;
    facts.library_version = sweep::version_number(library.version());
    const bool analog = sweep::is_analog(request.model);
    std::string table = (analog ? sweep::analog_table_header() : sweep::table_header()) + "\n";
    for (const sweep::sweep_row& row : rows)
        table += (analog ? sweep::analog_table_line(request, row, facts)
                         : sweep::table_line(request, row, facts)) +
                 "\n";
    // The commit comes after the write has succeeded; a write error throws first and leaves the
    // output uncommitted. Plotting follows the commit, so a gnuplot failure does not cost the
    // table.
    output_file out(output);
    if (std::fputs(table.c_str(), out.get()) < 0)
        throw std::runtime_error(out.name() + ": write error");
    out.commit();
    if (!plot_path.empty()) plot(request, rows, plot_path);
    // Reached after the table, and any plot asked for, is written. 130 is the shell's convention
    // of 128 plus the number of SIGINT, 2, and SIGTERM ends with the same code.
    if (interrupted) {
        std::fprintf(stderr, "ternwick-host sweep: interrupted after %zu points%s\n", rows.size(),
                     log ? "; run it again with the same --log to resume" : "");
        return 130;
    }
    return static_cast<int>(exit_ok);
}

}  // namespace

int sweep_command(const arguments& args) {
    return run_declared(sweep_decl, args, [](const parsed_line& line) {
        try {
            // A sweep_error, from any step of sweep_line, is rethrown as a usage_error so that it
            // counts as a wrong command line; other exceptions pass through unchanged.
            return sweep_line(line);
        } catch (const sweep::sweep_error& e) {  // what was asked cannot be swept
            throw usage_error(e.what());
        }
    });
}

}  // namespace ternwick::tool
