// A sweep: points of Es/N0 for one or more parameter sets of a detector, each point run in
// chunks until enough errors or symbols, decided on the chunks in index order so that the
// table does not depend on how many threads ran them or in which order they finished.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "chunk.h"
#include "theory.h"

namespace ternwick::sweep {

struct parameter_set {
    parameter_list parameters;  // given to the model
    channel offsets;
};

struct sweep_request {
    std::string model;
    std::vector<parameter_set> sets;
    std::vector<double> esn0_db;
    std::int64_t min_errors = 100;
    std::int64_t max_symbols = 10000000;
    std::int64_t chunk = 100000;
    double target_ser = 0.0;  // 0: no target
    std::uint64_t seed = 0;
    double confidence = 0.95;
};

// Throws sweep_error naming the first argument that cannot be run.
void check_request(const sweep_request& request);

// The points START, START + STEP, ... up to STOP (inclusive, within a millionth of a step).
std::vector<double> point_range(double start, double stop, double step);

struct sweep_row {
    std::size_t set = 0, point = 0;
    double esn0_db = 0.0;
    chunk_counts counts;
    std::int64_t chunks = 0;
    std::string stop_reason;  // "min_errors", "max_symbols", "no_errors", "target_ser"
    double wall_seconds = 0.0;
};

// Symbols of chunk k of a point: the chunk size, less at the end of max_symbols.
std::int64_t chunk_symbols(const sweep_request& request, std::int64_t k);

// Chunk counts kept in a log file, one line per chunk, so an interrupted sweep can resume.
// The first line names the sweep; a log of another sweep is refused.
class chunk_log {
public:
    chunk_log() = default;
    // Reads what the file holds (a missing file holds nothing) and opens it for appending.
    chunk_log(const std::string& path, const sweep_request& request);
    ~chunk_log();
    chunk_log(const chunk_log&) = delete;
    chunk_log& operator=(const chunk_log&) = delete;

    bool find(std::size_t set, std::size_t point, std::int64_t k, chunk_counts& counts) const;
    void add(std::size_t set, std::size_t point, std::int64_t k, const chunk_counts& counts);

    // The first line of a log of this sweep.
    static std::string header(const sweep_request& request);

private:
    std::FILE* file_ = nullptr;
    std::map<std::tuple<std::size_t, std::size_t, std::int64_t>, chunk_counts> known_;
};

struct sweep_events {
    // After each chunk that moves a point on (partial row), and once with its final row.
    std::function<void(const sweep_row&, bool final)> progress;
    const std::atomic<bool>* interrupted = nullptr;  // set from outside to stop early
};

// Runs the sweep on `jobs` threads; answers the finished points' rows in order. When
// interrupted, the rows of the points finished so far.
std::vector<sweep_row> run_sweep(const host::plugin_library& library, const sweep_request& request,
                                 int jobs, chunk_log* log, const sweep_events& events);

// The table, as CSV: the header line and one line per row.
// "4.0.0" for 0x40000: the table's library_version.
std::string version_number(int version);
struct table_facts {
    std::string library_version;
    bool exact_intervals = true;  // Clopper-Pearson; Wilson otherwise
};
std::string table_header();
// The analog demodulators' table: output SNR against CNR (in esn0_db).
std::string analog_table_header();
std::string analog_table_line(const sweep_request& request, const sweep_row& row,
                              const table_facts& facts);
std::string table_line(const sweep_request& request, const sweep_row& row,
                       const table_facts& facts);
// "M=8;phase_offset=0.1": the parameters of a set as the table shows them.
std::string set_text(const parameter_set& set);
// Bits a symbol of the request's model carries.
int symbol_bits(const sweep_request& request, std::size_t set);

}  // namespace ternwick::sweep
