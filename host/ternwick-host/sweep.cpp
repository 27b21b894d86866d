// ternwick-host sweep: the sweep engine on local threads. The command line becomes the
// engine's options, and the engine writes the table, as it does for Python.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "capacity.h"
#include "cli_support.h"
#include "command_line.h"
#include "driver.h"
#include "gnuplot.h"
#include "library.h"
#include "local_run.h"
#include "output_file.h"
#include "store.h"
#include "theory.h"

namespace ternwick::tool {

namespace {

// The cores this process may run on (taskset, cgroup cpusets), not the machine's:
// more threads than that only wait for each other.
long usable_cores() {
    // A process held to 4 cores of a 32-core machine gets 4. The call fails where the kernel's
    // mask is larger than cpu_set_t; the machine's count is used then, and 1 if even that is
    // unknown, which hardware_concurrency reports as 0.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? static_cast<long>(machine) : 1;
}

// MODEL is optional in this declaration because --list takes none; sweep_line asks for it in the
// other cases. Most numeric options are declared as text because options_of passes them on
// unparsed and the engine reads them. --jobs and --time-limit are read by sweep_line itself.
const command_decl sweep_decl{
    "sweep",
    "MODEL",
    0,
    1,
    "Symbol and bit error rates of a symbol detector (pskdem, qamdem, dqpskdem, edgedem) in\n"
    "white Gaussian noise, point by point over Es/N0 or Eb/N0; of a soft demapper (pskllr,\n"
    "qamllr, edgellr, told the channel's N0 unless --set gives one) also the GMI of its values\n"
    "beside the BICM capacity; for amdem, envelope and fmdem the output SNR against the\n"
    "carrier-to-noise ratio (given in --esn0), each point --max-symbols samples long. A\n"
    "curve ends after its first point with no errors; whether a point stops is decided on\n"
    "its chunks in index order, so the table is the same for any number of jobs, and the same\n"
    "as ternwick.sweep in Python gives. With --store every chunk's counts are kept, and a\n"
    "sweep run again (other stopping rules, more points, after an interruption) takes them.\n",
    {{"--set", value_kind::text, "NAME=VALUE[,...]",
      "one parameter set (one curve); repeat for several. Upper-case names\n"
      " go to the model; phase_offset (radians) and frequency_offset (cycles\n"
      " per symbol) turn the channel; for the analog models sample_rate (Hz,\n"
      " default 1), tone (Hz, default sample_rate/100), modulation (AM index,\n"
      " default 0.5; FM peak deviation in Hz, default sample_rate/20),\n"
      " bandwidth (Hz, the post-detection low-pass) and deemphasis (fmdem,\n"
      " seconds) set the test signal and its measurement",
      true},
     {"--esn0", value_kind::text, "START:STOP:STEP",
      "the points of Es/N0 in dB, or A,B,... (this or --ebn0 is required;\n"
      " the CNR for the analog models)"},
     {"--ebn0", value_kind::text, "START:STOP:STEP", "the points of Eb/N0 in dB, or A,B,..."},
     {"--bits", value_kind::text, "MAPPING",
      "natural (the model's own labels, the default) or gray (the label\n"
      " through the Gray code of its constellation, per axis for QAM)"},
     {"--min-errors", value_kind::text, "N", "a point stops at N symbol errors (default 100)"},
     {"--max-symbols", value_kind::text, "N", "... or at N symbols (default 10000000)"},
     {"--chunk", value_kind::text, "N",
      "symbols per chunk, the unit of work and of the store (default 100000)"},
     {"--target-ser", value_kind::text, "X",
      "a curve ends after the first point whose SER is below X"},
     {"--jobs", value_kind::count, "N", "threads (default: every core this process may use)"},
     {"--seed", value_kind::text, "S",
      "the sweep's seed (default 0); every chunk draws from its own\n"
      " generator keyed by seed, parameter set, point and chunk index"},
     {"--generator", value_kind::text, "N",
      "what draws the labels and noise: 2 (the ziggurat, the default) or 1\n"
      " (the polar method of earlier sweeps, whose tables it gives again)"},
     {"--confidence", value_kind::text, "C", "of the Clopper-Pearson intervals (default 0.95)"},
     {"--store", value_kind::text, "FILE",
      "the results store (SQLite): every chunk's counts, keyed by what\n"
      " determines them; a sweep run again takes the chunks it holds"},
     {"--log", value_kind::text, "FILE", "the earlier name of --store"},
     {"--list", value_kind::flag, nullptr, "with --store: list the sweeps it holds and exit"},
     {"--time-limit", value_kind::text, "SECONDS",
      "a chunk running longer fails the sweep (default 600)"},
     {"--output", value_kind::text, "FILE", "the table as CSV (default -: standard output)"},
     {"--plot", value_kind::text, "FILE", "the curves as PNG, drawn by gnuplot"},
     {"--quiet", value_kind::flag, nullptr, "no progress lines on standard error"}},
    "Exit codes: 0 done; 1 the sweep failed (library, files); 2 the command line is wrong;\n"
    "130 interrupted (the table of the points finished so far is written).\n"};

// Set by the signal handler, polled by the waiting loop of sweep_line and read again at its end to
// choose the exit code. Nothing sets it back to false, so it holds for the rest of the process.
std::atomic<bool> interrupted{false};

// Whether two paths name one file: the same file when both exist, else the same place.
bool same_path(const std::string& a, const std::string& b) {
    // The output and the plot often do not exist yet, and stat then has nothing to compare. In
    // that case the folder is resolved and the last component added as it stands: in /work,
    // "out.csv" and "./out.csv" both become "/work/out.csv". A folder that realpath cannot resolve
    // is compared by its text.
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return same_file(sa, sb);
    const auto place = [](const std::string& p) {
        const std::size_t slash = p.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : p.substr(0, slash + 1);
        char resolved[PATH_MAX];
        return std::string(realpath(folder.c_str(), resolved) ? resolved : folder) + "/" +
               (slash == std::string::npos ? p : p.substr(slash + 1));
    };
    return place(a) == place(b);
}

// The files of one run must be three different files, the plot and the store regular ones:
// refused before anything is written.
void check_paths(const std::string& output, const std::string& plot, const std::string& store) {
    // Each of the three pairs is compared once. An empty path is an option that was not given, and
    // "-" for --output is standard output; neither names a file that could clash.
    const std::pair<const char*, const std::string*> named[] = {
        {"--output", &output}, {"--plot", &plot}, {"--store", &store}};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = i + 1; j < 3; ++j) {
            const std::string &a = *named[i].second, &b = *named[j].second;
            if (!a.empty() && a != "-" && !b.empty() && same_path(a, b))
                throw usage_error(std::string(named[i].first) + " and " + named[j].first +
                                  " name the same file: " + a);
        }
    if (!plot.empty()) sweep::check_regular(plot, "the plot");
    if (!store.empty()) sweep::check_regular(store, "the store");
}
// The handler does nothing but store a flag, since printing, locking or allocating is not allowed
// in a signal handler. The table and the messages are left to sweep_line once its loop has seen
// the flag.
extern "C" void on_interrupt(int) { interrupted = true; }

// The command line as the engine's options.
sweep::option_list options_of(const parsed_line& line) {
    // Every --set becomes an entry of its own in the order given, which is what makes several
    // curves of several --set options.
    sweep::option_list options{{"model", line.operands.at(0)}};
    for (const std::string& set : line.all("--set")) options.emplace_back("set", set);
    // Left is the spelling on the command line, right the engine's key. --log and --store share a
    // key, and sweep_line refuses them together, so the engine gets one store at most. An option
    // that was not given adds no entry, which leaves its default to the engine.
    const std::pair<const char*, const char*> single[] = {{"--esn0", "esn0"},
                                                          {"--min-errors", "min_errors"},
                                                          {"--max-symbols", "max_symbols"},
                                                          {"--chunk", "chunk"},
                                                          {"--target-ser", "target_ser"},
                                                          {"--seed", "seed"},
                                                          {"--generator", "generator"},
                                                          {"--confidence", "confidence"},
                                                          {"--log", "store"},
                                                          {"--store", "store"},
                                                          {"--ebn0", "ebn0"},
                                                          {"--bits", "bits"}};
    for (const auto& [option, key] : single)
        if (line.has(option)) options.emplace_back(key, line.text(option));
    return options;
}

// SER and BER against Es/N0 with their intervals and theory, or for the analog models output
// SNR against CNR; one curve per parameter set that has something to draw. A soft demapper's
// GMI and the BICM capacity beside them, in a panel of their own.
void plot(const sweep::sweep_request& r, const std::vector<sweep::sweep_row>& rows,
          const std::string& path) {
    // One gnuplot script is put together from three parts: the data blocks, the settings, and the
    // plot commands that refer to the blocks by name. Soft demappers get two panels and a wider
    // picture, with error rates in one and GMI in the other.
    const bool analog = sweep::is_analog(r.model);
    const bool soft = sweep::is_soft(r.model);
    // The picture is drawn beside its destination, so the rename at the end stays within one file
    // system and replaces the old picture in one step. The process number keeps two sweeps that
    // plot to the same path apart.
    const std::string temporary = path + ".tmp" + std::to_string(getpid()) + ".png";
    std::string script =
        std::string(soft ? "set terminal pngcairo size 1400,600\n"
                         : "set terminal pngcairo size 900,600\n") +
        "set output " + gnuplot_quoted(temporary) + (soft ? "\nset multiplot layout 1,2" : "") +
        (analog ? "\nset xlabel 'CNR (dB)'\nset ylabel 'output SNR (dB)'\n"
                  "set key bottom right font ',9'\n"
                : "\nset logscale y\nset format y '10^{%L}'\n"
                  "set ylabel 'error rate'\n"
                  "set key bottom left font ',9'\n") +
        (analog        ? ""
         : r.ebn0_axis ? "set xlabel 'Eb/N0 (dB)'\n"
                       : "set xlabel 'Es/N0 (dB)'\n") +
        "set grid\nset title " +
        gnuplot_quoted(
            r.model + " in white Gaussian noise" +
            // A soft demapper's labels are each set's MAPPING.
            (analog || soft ? "" : std::string(", ") + sweep::mapping_name(r.mapping) + " bits")) +
        "\n";
    // plots collects the curves of the error rates or the analog SNR, gmi_plots those of the GMI
    // panel. Each grows into a single plot command with its curves separated by commas.
    std::string data, plots, gmi_plots;
    for (std::size_t s = 0; s < r.sets.size(); ++s) {
        const std::string name = "$set" + std::to_string(s);
        std::string block;
        // rates becomes true when a point of this set has a symbol error, theory when a point has
        // a theoretical SER that is not NaN. They decide further down whether a soft demapper gets
        // error and theory curves.
        bool rates = false, theory = false;
        for (const sweep::sweep_row& row : rows) {
            // A point without errors has no rate to draw; a soft demapper's has a GMI.
            if (row.set != s || (!analog && !soft && row.counts.symbol_errors == 0)) continue;
            const auto& c = row.counts;
            char line[256];
            if (analog) {
                // Four columns: the CNR, the measured SNR, and the theory without and with the
                // threshold, the last three turned from ratios into dB here. A signal of 100 over
                // a noise of 1 is drawn at 20 dB.
                const sweep::analog_snr t =
                    sweep::analog_theory(r.model, r.sets[s].offsets, row.esn0_db);
                std::snprintf(line, sizeof line, "%.10g %.10g %.10g %.10g\n", row.esn0_db,
                              10.0 * std::log10(c.signal / c.noise), 10.0 * std::log10(t.above),
                              10.0 * std::log10(t.threshold));
            } else {
                const sweep::interval si =
                    sweep::clopper_pearson(c.symbol_errors, c.symbols, r.confidence);
                const sweep::interval bi =
                    sweep::clopper_pearson(c.bit_errors, c.bits, r.confidence);
                const sweep::error_rates t =
                    sweep::theory(r.model, r.sets[s].parameters, row.esn0_db, r.mapping);
                // Without symbol errors the factor is NaN, which makes both rates NaN, and gnuplot
                // draws no point for them; a rate of 0 has no place on a logarithmic axis.
                // Otherwise 1.0 turns the counts into floating point before the division: 25
                // errors in 100000 symbols give 0.00025.
                const double none = c.symbol_errors == 0 ? NAN : 1.0;
                // The order of the columns is fixed by the using clauses below: 1 the abscissa, 2
                // to 4 the SER with its interval, 5 to 7 the BER with its interval, 8 and 9 the
                // theory. On an Eb/N0 axis the abscissa is the requested point, while the theory
                // is still computed from the row's Es/N0. The newline is missing because a soft
                // demapper's columns follow.
                std::snprintf(line, sizeof line,
                              "%.10g %.10g %.10g %.10g %.10g %.10g %.10g %.10g %.10g",
                              r.ebn0_axis ? r.points[row.point] : row.esn0_db,
                              none * c.symbol_errors / c.symbols, si.low, si.high,
                              none * c.bit_errors / c.bits, bi.low, bi.high, t.ser, t.ber);
                rates = rates || c.symbol_errors > 0;
                theory = theory || !std::isnan(t.ser);
                if (soft) {
                    const int bits = sweep::symbol_bits(r, s);
                    const sweep::interval gi = sweep::gmi_interval(c, bits, r.confidence);
                    // Appends columns 10 to 13 behind the nine already in the buffer: the GMI, its
                    // interval and the BICM capacity. The size passed is what is left of line.
                    std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line),
                                  " %.10g %.10g %.10g %.10g", sweep::gmi_of(c, bits), gi.low,
                                  gi.high,
                                  sweep::bicm_capacity(r.model, r.sets[s].parameters, row.esn0_db));
                }
                std::strcat(line, "\n");
            }
            block += line;
        }
        // A set without a row to draw gets neither a data block nor a curve, so no plot command
        // refers to an empty block.
        if (block.empty()) continue;
        data += name + " << EOD\n" + block + "EOD\n";
        const std::string label = sweep::set_text(r.sets[s]);
        const std::string title = label.empty() ? r.model : label;
        // The colour follows the index of the set and not the number of curves drawn, so a set has
        // the same colour in both panels, and skipping one does not shift the others.
        const std::string colour = std::to_string(s + 1);
        // The first curve opens the plot command and later ones are joined to it. The test is on
        // plots being empty, not on s being 0, because the first sets may have been skipped.
        const std::string then = plots.empty() ? "plot " : ", ";
        if (analog) {
            // noenhanced prints the label as it is; gnuplot would otherwise turn the underscore of
            // a name such as sample_rate into a subscript.
            plots += then + name + " using 1:2 with points lc " + colour + " pt 7 title " +
                     gnuplot_quoted("SNR " + title) + " noenhanced, " + name +
                     " using 1:3 with lines dt 2 lc " + colour + " title 'above threshold', " +
                     name + " using 1:4 with lines lc " + colour + " title 'with threshold'";
            continue;
        }
        // The theory is computed from the model's parameters alone and knows nothing of a turned
        // channel, so sets with a phase or frequency offset are drawn without theory or capacity
        // curves.
        const bool plain = !r.sets[s].offsets.turns();
        if (soft) {
            gmi_plots += std::string(gmi_plots.empty() ? "plot " : ", ") + name +
                         " using 1:10:11:12 with yerrorbars lc " + colour + " pt 7 title " +
                         gnuplot_quoted("GMI " + title) + " noenhanced";
            if (plain)
                gmi_plots += ", " + name + " using 1:13 with lines dt 2 lc " + colour +
                             " title 'BICM capacity'";
            // Without a symbol error the rate columns of this set are all NaN, so it appears in
            // the GMI panel alone.
            if (!rates) continue;
        }
        plots += then + name + " using 1:2:3:4 with yerrorbars lc " + colour + " pt 7 title " +
                 gnuplot_quoted("SER " + title) + " noenhanced, " + name +
                 " using 1:5:6:7 with yerrorbars lc " + colour + " pt 5 title " +
                 gnuplot_quoted("BER " + title) + " noenhanced";
        // A hard detector in a plain channel gets its theory curves in any case; a soft demapper
        // needs at least one point with a theoretical value.
        if (plain && (!soft || theory))
            plots += ", " + name + " using 1:8 with lines dt 2 lc " + colour +
                     " title 'SER theory', " + name + " using 1:9 with lines dt 3 lc " + colour +
                     " title 'BER theory'";
    }
    // A soft demapper's sweep without a single error still has its GMI to draw, so this fails only
    // when both commands are empty.
    if (plots.empty() && gmi_plots.empty())
        throw std::runtime_error("nothing to plot: no point has an error");
    // The GMI's panel: a linear axis of bits per symbol.
    if (soft)
        plots = (plots.empty() ? std::string() : plots + "\n") +
                "unset logscale y\nset format y '%g'\nset ylabel 'GMI (bits per symbol)'\n"
                "set key top left font ',9'\nset title 'generalised mutual information of the "
                "values'\n" +
                gmi_plots + "\nunset multiplot";
    // The data blocks go first because gnuplot has to know a block before a plot command uses it.
    // The result is the error text, empty when the drawing succeeded.
    const std::string error = run_gnuplot(data + script + plots + "\n", "");
    // The unfinished picture is removed, and a picture already at path stays as it was.
    if (!error.empty()) {
        std::remove(temporary.c_str());
        throw std::runtime_error(error + " (" + path + ")");
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error(path + ": cannot replace: " + std::strerror(errno));
}

// Options and paths are checked first, then the library and the store are opened, then the threads
// run, and the table is written last. A mistake in the request therefore ends the command before
// any chunk is computed.
int sweep_line(const parsed_line& line) {
    if (line.has("--store") && line.has("--log"))
        throw usage_error("--log is the earlier name of --store: give one of them");
    // Handled before MODEL and the sweep's options are read, since a listing needs neither. The
    // text goes straight to standard output and no driver is created.
    if (line.has("--list")) {
        if (!line.has("--store") && !line.has("--log"))
            throw usage_error("--list lists a store: give --store FILE");
        if (!line.operands.empty())
            throw usage_error("--list takes no MODEL (it lists every sweep of the store)");
        const std::string text =
            sweep::sqlite_store::list(line.text(line.has("--store") ? "--store" : "--log"));
        std::fputs(text.c_str(), stdout);
        return static_cast<int>(exit_ok);
    }
    if (line.operands.empty()) throw usage_error("missing MODEL (ternwick-host sweep MODEL ...)");
    sweep::sweep_request request = sweep::read_request(options_of(line), sweep::option_style::tool);
    double time_limit = 600.0;
    if (line.has("--time-limit")) {
        time_limit = parse_number_or_usage(line.text("--time-limit"), "--time-limit");
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // refused as well. Infinity passes that test and is caught by isfinite.
        if (!(time_limit > 0.0) || !std::isfinite(time_limit))
            throw usage_error("--time-limit must be a number of seconds above 0, not '" +
                              line.text("--time-limit") + "'");
    }
    // A larger --jobs is lowered to most_jobs without a message, and so is the default on a
    // machine with more cores than that.
    const int jobs =
        static_cast<int>(std::min<long>(line.count("--jobs", usable_cores()), sweep::most_jobs));
    const std::string output = line.text("--output", "-");
    const std::string plot_path = line.text("--plot");
    const bool quiet = line.has("--quiet");
    check_paths(output, plot_path, request.store);

    // The library is looked up with MODEL as it was typed; after that the name is replaced by the
    // one the library gives back. check_request and store_for come later and see the replaced
    // name.
    const sweep::sweep_library& library = sweep::library_at(line.library_of(request.model));
    request.model = library.model(request.model);
    sweep::check_request(request);
    std::unique_ptr<sweep::chunk_store> store = sweep::store_for(request, library);
    // The driver takes over the store, so the local pointer is empty from here on.
    sweep::sweep_driver driver(request, {sweep::version_number(library.version())},
                               std::move(store));

    // On a terminal a progress line is rewritten in place until its final version ends it with a
    // newline. Elsewhere the intermediate versions are left out, so a log gets just the final
    // lines.
    const bool live = !quiet && isatty(2);
    const auto show = [&](const std::vector<sweep::sweep_driver::progress_event>& events) {
        if (quiet) return;
        for (const auto& e : events) {
            if (!e.final && !live) continue;
            std::fprintf(stderr, "%s%s%s", live ? "\r" : "", e.line.c_str(), e.final ? "\n" : "");
        }
    };
    // The handlers cover the threads' run alone. The default action is restored before the table
    // is written, so a second Ctrl-C can end a slow write or plot at once.
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    {
        // The block ends the life of run before the driver's table is read, while the driver and
        // the library it uses live on. The short wait lets the loop print progress and notice an
        // interruption between two calls.
        sweep::local_run run(driver, library, jobs, time_limit);
        while (!interrupted && !run.wait(0.05)) show(run.take_progress());
        // Takes the events that arrived between the last pass of the loop and its end.
        show(run.take_progress());
        run.stop();
    }
    show(driver.take_progress());
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    // The output is opened only after the sweep, so a sweep that fails by an exception leaves an
    // existing table alone. After an interruption the code still comes here and writes the points
    // finished so far.
    output_file out(output);
    const std::string table = driver.table();
    if (std::fputs(table.c_str(), out.get()) < 0)
        throw std::runtime_error(out.name() + ": write error");
    // The table is committed before the plot is drawn, so a missing gnuplot or an empty plot does
    // not cost the results.
    out.commit();
    if (!plot_path.empty()) plot(request, driver.rows(), plot_path);
    // 130 is the shell's convention for a command ended by SIGINT, 128 plus signal number 2.
    // SIGTERM sets the same flag and so gives the same code.
    if (interrupted) {
        std::fprintf(stderr, "ternwick-host sweep: interrupted after %zu points%s\n",
                     driver.rows().size(),
                     request.store.empty() ? "" : "; run it again with the same --store to resume");
        return 130;
    }
    return static_cast<int>(exit_ok);
}

}  // namespace

// The engine reports a request it cannot carry out as sweep_error. Turning it into usage_error
// inside the callback gives it the treatment of a mistake in the command line, like the errors
// sweep_line throws itself.
int sweep_command(const arguments& args) {
    return run_declared(sweep_decl, args, [](const parsed_line& line) {
        try {
            return sweep_line(line);
        } catch (const sweep::sweep_error& e) {  // what was asked cannot be swept
            throw usage_error(e.what());
        }
    });
}

}  // namespace ternwick::tool
