/*
 * Runs a sweep point by point: run_sweep validates the request, then run_point spreads the chunks
 * of one point over threads and folds their counts into a row, which table_line or
 * analog_table_line later turns into CSV. Workers share a queue index, a map of finished chunks
 * and the row, all under one mutex that is released just while a chunk is computed. A chunk_log,
 * when given, is asked before a chunk runs and told after it, so a resumed sweep replays stored
 * counts through the same folding. An empty stop_reason marks a point left undecided, and its row
 * is not returned.
 */
#include "sweep.h"

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace ternwick::sweep {

namespace {

// The pattern must hold exactly one conversion for a double; text beyond 63 characters would be
// cut by snprintf.
std::string format(const char* pattern, double v) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, v);
    return text;
}

// Identifies a set inside the log header. Seventeen significant digits tell any two different
// finite doubles apart, where the ten digits of set_text could make two close sets look equal.
// Offsets that are not set are written too, as nan.
std::string set_key(const parameter_set& set) {
    std::string text;
    for (const auto& p : set.parameters) text += p.first + "=" + format("%.17g", p.second) + ";";
    const channel& c = set.offsets;
    text += "phase_offset=" + format("%.17g", c.phase_offset) +
            ";frequency_offset=" + format("%.17g", c.frequency_offset) +
            ";modulation=" + format("%.17g", c.modulation) + ";tone=" + format("%.17g", c.tone);
    return text;
}

}  // namespace

// Checks run in order and the first failure throws, so later checks can rely on earlier ones.
// run_sweep calls this before any chunk runs.
void check_request(const sweep_request& r) {
    if (r.sets.empty()) throw sweep_error("no parameter set to sweep");
    if (r.esn0_db.empty()) throw sweep_error("the Es/N0 range holds no point");
    // Increasing order matters beyond tidiness: run_sweep abandons the rest of a set once a point
    // has no errors or falls below the target, which is sensible only if the points that follow
    // have a higher Es/N0.
    for (std::size_t i = 0; i < r.esn0_db.size(); ++i) {
        if (!std::isfinite(r.esn0_db[i]))
            throw sweep_error("Es/N0 " + format("%g", r.esn0_db[i]) + " dB is not a finite number");
        if (i > 0 && !(r.esn0_db[i] > r.esn0_db[i - 1]))
            throw sweep_error("the Es/N0 points must increase (" + format("%g", r.esn0_db[i - 1]) +
                              " then " + format("%g", r.esn0_db[i]) + ")");
    }
    if (r.min_errors < 1) throw sweep_error("min_errors must be at least 1");
    if (r.max_symbols < 1) throw sweep_error("max_symbols must be at least 1");
    if (r.chunk < 1) throw sweep_error("a chunk must hold at least 1 symbol");
    // Written as a negated range so that NaN, which fails every comparison, is refused as well;
    // the confidence check does the same.
    if (!(r.target_ser >= 0.0 && r.target_ser < 1.0))
        throw sweep_error("target_ser must lie in [0, 1)");
    if (!(r.confidence > 0.0 && r.confidence < 1.0))
        throw sweep_error("confidence must lie strictly between 0 and 1");
    for (const parameter_set& s : r.sets) {
        const channel& c = s.offsets;
        // Tests for infinity rather than for finiteness because NaN is the mark of a setting that
        // was not given and has to pass.
        for (double v : {c.phase_offset, c.frequency_offset, c.modulation, c.tone})
            if (std::isinf(v)) throw sweep_error("the channel settings must be finite");
        if (is_analog(r.model)) {
            check_analog(r.model, s.parameters, c);
            continue;
        }
        // Built for its exceptions alone: make throws when the model has no labels or a parameter
        // cannot be followed. The scheme itself is discarded.
        symbol_scheme::make(r.model, s.parameters);
        // A value equals itself unless it is NaN, so this asks whether either setting was given.
        if (c.modulation == c.modulation || c.tone == c.tone)
            throw sweep_error("modulation and tone set the analog sweeps only, not " + r.model);
    }
}

std::vector<double> point_range(double start, double stop, double step) {
    if (!std::isfinite(start) || !std::isfinite(stop) || !std::isfinite(step))
        throw sweep_error("the Es/N0 range needs finite numbers");
    if (!(step > 0.0)) throw sweep_error("the Es/N0 step must be greater than 0");
    if (stop < start) throw sweep_error("the Es/N0 range decreases (its stop is below its start)");
    // The slack of a millionth of a step keeps an end point that rounding would lose: from 0 to
    // 0.3 by 0.1 the quotient is 2.9999999999999996, which floor alone would turn into 2 and drop
    // the last point.
    const double count = std::floor((stop - start) / step + 1e-6);
    // Must come before the cast to int below, which would be undefined for a huge or infinite
    // count.
    if (count > 100000.0) throw sweep_error("the Es/N0 range holds too many points");
    std::vector<double> points;
    // Each point is computed from the start instead of by repeated addition, so rounding errors do
    // not build up along the range.
    for (int k = 0; k <= static_cast<int>(count); ++k) points.push_back(start + k * step);
    return points;
}

// With max_symbols 250000 and chunk 100000, chunks 0 and 1 hold 100000 symbols and chunk 2 holds
// 50000. k must stay below the chunk count that run_point derives, or the result is zero or
// negative.
std::int64_t chunk_symbols(const sweep_request& r, std::int64_t k) {
    const std::int64_t left = r.max_symbols - k * r.chunk;
    return left < r.chunk ? left : r.chunk;
}

int symbol_bits(const sweep_request& r, std::size_t set) {
    if (is_analog(r.model)) return 0;
    return symbol_scheme::make(r.model, r.sets[set].parameters)->bits();
}

// ---------------------------------------------------------------------------------------------
// The chunk log

std::string chunk_log::header(const sweep_request& r) {
    // Log lines refer to sets and points by index alone, so the header spells out both lists in
    // order; a changed list would give the same indices another meaning. Seed and chunk size
    // belong here because they decide what chunk k contains.
    std::string text = "ternwick sweep log 1: model=" + r.model +
                       " seed=" + std::to_string(r.seed) + " chunk=" + std::to_string(r.chunk) +
                       " sets=";
    for (const parameter_set& s : r.sets) text += "[" + set_key(s) + "]";
    text += " esn0=";
    for (double e : r.esn0_db) text += format("%.17g", e) + ";";
    return text;
}

chunk_log::chunk_log(const std::string& path, const sweep_request& r) {
    const std::string expected = header(r);
    // Stays true for a missing or an empty file, and both then get the header line. It turns false
    // once a matching first line has been read.
    bool fresh = true;
    if (std::FILE* in = std::fopen(path.c_str(), "r")) {
        std::string line;
        int c, number = 0;
        bool complete = false;
        // Handles one complete line. The first must equal the expected header exactly; a later one
        // counts only if all nine fields parse and is otherwise skipped. If a chunk appears twice,
        // the later line wins.
        const auto take = [&]() {
            ++number;
            if (number == 1) {
                if (line != expected) {
                    std::fclose(in);
                    throw sweep_error(path + " is the log of another sweep (line 1: \"" +
                                      line.substr(0, 120) + "\")");
                }
                fresh = false;
                return;
            }
            std::size_t set, point;
            long long k, symbols, serr, bits, berr;
            double signal, noise;
            if (std::sscanf(line.c_str(), "%zu %zu %lld %lld %lld %lld %lld %lf %lf", &set, &point,
                            &k, &symbols, &serr, &bits, &berr, &signal, &noise) == 9)
                known_[{set, point, k}] = {symbols, serr, bits, berr, signal, noise};
        };
        // The flag complete tells whether the last character read was a newline, which is how a
        // cut final line is recognised after the loop.
        while ((c = std::fgetc(in)) != EOF) {
            if (c == '\n') {
                take();
                line.clear();
                complete = true;
            } else {
                line += static_cast<char>(c);
                complete = false;
            }
        }
        // A last line cut short by an interruption is left out; its chunk runs again.
        std::fclose(in);
        // Text without a single newline has no full header to compare, so the file is refused
        // before anything is appended to it.
        if (!complete && number == 0 && !line.empty())
            throw sweep_error(path + " is not a sweep log");
        if (!complete && !line.empty()) {
            // Append after a fresh newline so the cut line stays a line of its own.
            file_ = std::fopen(path.c_str(), "a");
            if (file_) std::fputc('\n', file_);
        }
    }
    if (!file_) file_ = std::fopen(path.c_str(), "a");
    if (!file_)
        throw std::runtime_error("cannot write the log " + path + ": " + std::strerror(errno));
    // Flushed at once so the header reaches the file before any chunk line.
    if (fresh) {
        std::fprintf(file_, "%s\n", expected.c_str());
        std::fflush(file_);
    }
}

chunk_log::~chunk_log() {
    if (file_) std::fclose(file_);
}

// Leaves counts untouched when the chunk is unknown. The log has no lock of its own: run_point
// calls both find and add while holding its mutex.
bool chunk_log::find(std::size_t set, std::size_t point, std::int64_t k,
                     chunk_counts& counts) const {
    const auto it = known_.find({set, point, k});
    if (it == known_.end()) return false;
    counts = it->second;
    return true;
}

// Works without a file too: a default-constructed log just remembers the chunks in memory. With a
// file, the flush after each line means an interrupted process keeps the chunks it had logged, and
// the 17 digits let both energies read back exactly.
void chunk_log::add(std::size_t set, std::size_t point, std::int64_t k, const chunk_counts& c) {
    known_[{set, point, k}] = c;
    if (!file_) return;
    std::fprintf(
        file_, "%zu %zu %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %.17g %.17g\n",
        set, point, k, c.symbols, c.symbol_errors, c.bits, c.bit_errors, c.signal, c.noise);
    std::fflush(file_);
}

// ---------------------------------------------------------------------------------------------
// Running

namespace {

// One point: chunks handed out in index order to the threads; the stop is decided on the
// finished prefix, and whatever ran beyond it is dropped.
sweep_row run_point(const host::plugin_library& library, const sweep_request& r, std::size_t set,
                    std::size_t point, int jobs, chunk_log* log, const sweep_events& events) {
    const auto started = std::chrono::steady_clock::now();
    // Rounds up so that a partial last chunk is counted: 250000 symbols in chunks of 100000 make
    // 3.
    const std::int64_t most = (r.max_symbols + r.chunk - 1) / r.chunk;
    std::mutex lock;
    std::condition_variable changed;
    // Finished chunks by index, including those still waiting for an earlier one to finish.
    std::map<std::int64_t, chunk_counts> done;
    std::int64_t next = 0;
    bool stop = false;
    std::exception_ptr failure;

    sweep_row row;
    row.set = set;
    row.point = point;
    row.esn0_db = r.esn0_db[point];
    std::int64_t taken = 0;  // chunks of the prefix already in row

    // Asked before a worker takes a chunk, so a chunk already running is completed first.
    const auto interrupted = [&] { return events.interrupted && events.interrupted->load(); };
    const bool analog = is_analog(r.model);  // runs max_symbols samples, counts no errors
    // Folds the finished prefix into the row; true once the point is decided.
    const auto advance = [&]() {
        bool moved = false;
        while (row.stop_reason.empty()) {
            const auto it = done.find(taken);
            if (it == done.end()) break;
            row.counts += it->second;
            ++taken;
            moved = true;
            if (!analog && row.counts.symbol_errors >= r.min_errors)
                row.stop_reason = "min_errors";
            else if (row.counts.symbols >= r.max_symbols)
                row.stop_reason = "max_symbols";
        }
        // Partial rows are reported while the lock is held, so calls never overlap, but a slow
        // callback holds up the other workers.
        if (moved && row.stop_reason.empty() && events.progress) events.progress(row, false);
        return !row.stop_reason.empty();
    };

    // The body of every worker. The lock is held from taking an index to storing its counts,
    // except around run_chunk, so indices are handed out once each and in order.
    const auto work = [&]() {
        std::unique_lock<std::mutex> guard(lock);
        while (!stop && next < most && !interrupted()) {
            const std::int64_t k = next++;
            chunk_counts counts;
            if (!(log && log->find(set, point, k, counts))) {
                guard.unlock();
                chunk_request request;
                request.model = r.model;
                request.parameters = r.sets[set].parameters;
                request.offsets = r.sets[set].offsets;
                request.esn0_db = r.esn0_db[point];
                request.symbols = chunk_symbols(r, k);
                // The position of the chunk in the point's whole symbol sequence, which depends on
                // k alone and not on which chunks ran before.
                request.first_symbol = k * r.chunk;
                // Seed, set, point and chunk index together name the chunk, so its random draws
                // are the same on any thread and in a resumed sweep.
                request.seed = r.seed;
                request.parameter_set = set;
                request.point = point;
                request.chunk_index = static_cast<std::uint64_t>(k);
                try {
                    counts = run_chunk(library, request);
                } catch (...) {
                    guard.lock();
                    // Keeps the first failure and sets stop, so the other workers finish their
                    // current chunk and take no more. An exception leaving a thread would end the
                    // process, hence the hand-over to the caller.
                    if (!failure) failure = std::current_exception();
                    stop = true;
                    changed.notify_all();
                    return;
                }
                guard.lock();
                // Chunks that finish after the stop are not logged, since the row no longer needs
                // them.
                if (log && !stop) log->add(set, point, k, counts);
            }
            done[k] = counts;
            if (advance()) stop = true;
            changed.notify_all();
        }
    };

    std::vector<std::thread> threads;
    // The calling thread is a worker as well, so jobs - 1 threads are started and jobs of 1 starts
    // none.
    for (int t = 1; t < jobs; ++t) threads.emplace_back(work);
    work();
    // Joining comes before the rethrow and the returns below because the workers refer to local
    // variables of this function. From here on the row can be read without the lock.
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
    if (row.stop_reason.empty()) return row;  // interrupted

    // Counts the chunks folded into the row, not those that were run.
    row.chunks = taken;
    // An analog row keeps max_symbols. For a detector the reason may be replaced by one that makes
    // run_sweep end the set: 120 errors in 2000000 symbols is a rate of 6e-5, so with a target of
    // 1e-4 the row changes from min_errors to target_ser.
    if (analog)
        ;
    else if (row.counts.symbol_errors == 0)
        row.stop_reason = "no_errors";
    else if (r.target_ser > 0.0 &&
             static_cast<double>(row.counts.symbol_errors) / row.counts.symbols < r.target_ser)
        row.stop_reason = "target_ser";
    // Covers this run alone; chunks taken from the log add hardly any time.
    row.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (events.progress) events.progress(row, true);
    return row;
}

}  // namespace

std::vector<sweep_row> run_sweep(const host::plugin_library& library, const sweep_request& r,
                                 int jobs, chunk_log* log, const sweep_events& events) {
    check_request(r);
    std::vector<sweep_row> rows;
    for (std::size_t set = 0; set < r.sets.size(); ++set) {
        for (std::size_t point = 0; point < r.esn0_db.size(); ++point) {
            sweep_row row = run_point(library, r, set, point, jobs < 1 ? 1 : jobs, log, events);
            if (row.stop_reason.empty()) return rows;  // interrupted
            rows.push_back(row);
            // Ends this parameter set, not the sweep: the row just stored is its last, and the
            // next set starts again at the lowest Es/N0.
            if (row.stop_reason == "no_errors" || row.stop_reason == "target_ser") break;
        }
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// The table

std::string set_text(const parameter_set& set) {
    std::string text;
    const auto add = [&](const std::string& name, double v) {
        if (v == v) text += (text.empty() ? "" : ";") + name + "=" + format("%.10g", v);
    };
    for (const auto& p : set.parameters) add(p.first, p.second);
    add("phase_offset", set.offsets.phase_offset);
    add("frequency_offset", set.offsets.frequency_offset);
    add("modulation", set.offsets.modulation);
    add("tone", set.offsets.tone);
    return text;
}

std::string analog_table_header() {
    return "model,parameters,cnr_db,samples,signal_energy,noise_energy,snr_db,theory_snr_db,"
           "chunks,stop_reason,seed,library_version,wall_time_s";
}

// Signal and noise energies are summed over the chunks and divided here, so the ratio is that of
// the whole point. The theory value is a power ratio as well, and both go through 10 log10: a
// ratio of 100 shows as 20 dB.
std::string analog_table_line(const sweep_request& r, const sweep_row& row,
                              const table_facts& facts) {
    const chunk_counts& c = row.counts;
    const double theory = analog_theory(r.model, r.sets[row.set].offsets, row.esn0_db);
    return r.model + "," + set_text(r.sets[row.set]) + "," + format("%.10g", row.esn0_db) + "," +
           std::to_string(c.symbols) + "," + format("%.10g", c.signal) + "," +
           format("%.10g", c.noise) + "," + format("%.6g", 10.0 * std::log10(c.signal / c.noise)) +
           "," + format("%.6g", 10.0 * std::log10(theory)) + "," + std::to_string(row.chunks) +
           "," + row.stop_reason + "," + std::to_string(r.seed) + "," + facts.library_version +
           "," + format("%.3f", row.wall_seconds);
}

// Major number from bit 16 up, then one byte each for minor and patch: 0x40102 gives 4.1.2.
std::string version_number(int v) {
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xff) + "." +
           std::to_string(v & 0xff);
}

// The names must stay in the order in which table_line writes its values; nothing checks that the
// two agree.
std::string table_header() {
    return "model,parameters,esn0_db,ebn0_db,symbols,symbol_errors,bits,bit_errors,ser,ser_low,"
           "ser_high,ber,ber_low,ber_high,theory_ser,theory_ber,chunks,stop_reason,seed,"
           "confidence,interval,library_version,wall_time_s";
}

std::string table_line(const sweep_request& r, const sweep_row& row, const table_facts& facts) {
    const parameter_set& set = r.sets[row.set];
    const chunk_counts& c = row.counts;
    const int bits = symbol_bits(r, row.set);
    // Energy per symbol is shared by its bits: at 10 dB with 3 bits per symbol, Eb/N0 is 10 - 4.77
    // = 5.23 dB.
    const double ebn0 = row.esn0_db - 10.0 * std::log10(static_cast<double>(bits));
    const auto bounds = [&](long long k, long long n) {
        return facts.exact_intervals ? clopper_pearson(k, n, r.confidence)
                                     : wilson(k, n, r.confidence);
    };
    const interval si = bounds(c.symbol_errors, c.symbols), bi = bounds(c.bit_errors, c.bits);
    // Both rates start as NaN and stay so when a phase or frequency offset is in force, because
    // the closed forms assume none. An offset that was not given counts as zero.
    error_rates t{NAN, NAN};
    if (given_or(set.offsets.phase_offset, 0.0) == 0.0 &&
        given_or(set.offsets.frequency_offset, 0.0) == 0.0)
        t = theory(r.model, set.parameters, row.esn0_db);
    // Turns a missing theory value into an empty cell, so the columns after it keep their places.
    const auto maybe = [&](double v) { return std::isnan(v) ? std::string() : format("%.6g", v); };
    std::string text = r.model + "," + set_text(set) + "," + format("%.10g", row.esn0_db) + "," +
                       format("%.10g", ebn0) + "," + std::to_string(c.symbols) + "," +
                       std::to_string(c.symbol_errors) + "," + std::to_string(c.bits) + "," +
                       std::to_string(c.bit_errors) + ",";
    text += format("%.10g", static_cast<double>(c.symbol_errors) / c.symbols) + "," +
            format("%.6g", si.low) + "," + format("%.6g", si.high) + ",";
    text += format("%.10g", static_cast<double>(c.bit_errors) / c.bits) + "," +
            format("%.6g", bi.low) + "," + format("%.6g", bi.high) + ",";
    text += maybe(t.ser) + "," + maybe(t.ber) + "," + std::to_string(row.chunks) + "," +
            row.stop_reason + "," + std::to_string(r.seed) + "," + format("%.10g", r.confidence) +
            "," + (facts.exact_intervals ? "clopper-pearson" : "wilson") + "," +
            facts.library_version + "," + format("%.3f", row.wall_seconds);
    return text;
}

}  // namespace ternwick::sweep
