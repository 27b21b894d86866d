// A sweep as a state machine: it hands out chunk requests in index order, point after point,
// takes their counts back in any order, and decides each point on its chunks taken in index
// order, so that the table does not depend on what ran the chunks, how many at once, or in
// which order they finished. Every front end runs its sweeps through one of these.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "chunk.h"
#include "request.h"
#include "store.h"
#include "table.h"

namespace ternwick::sweep {

// Symbols of chunk k of a point: the chunk size, less at the end of max_symbols.
std::int64_t chunk_symbols(const sweep_request& request, std::int64_t k);

class sweep_driver {
public:
    // The request is checked (the model the library's name); the store may be null.
    sweep_driver(sweep_request request, table_facts facts, std::unique_ptr<chunk_store> store);

    const sweep_request& request() const { return request_; }

    // The next chunk to run; false when none is needed until more counts come back, or when
    // the sweep is finished. Chunks the store holds are taken from it, not handed out.
    bool next(chunk_request& chunk);
    // The counts of a chunk handed out, in any order; they are stored. Throws sweep_error for
    // a chunk that was not handed out or counts no chunk can have, std::runtime_error when
    // the store cannot keep them.
    void give(const chunk_request& chunk, const chunk_counts& counts);
    // A chunk handed out that will not come back (its worker was lost): it is handed out
    // again, when its point still needs it.
    void give_back(const chunk_request& chunk);

    bool finished() const { return finished_; }
    std::size_t in_flight() const { return handed_.size(); }

    // The rows of the points decided so far, and the table of them (header and lines, each
    // ending in a newline).
    const std::vector<sweep_row>& rows() const { return rows_; }
    std::string table() const;

    // What happened since the last call: a line on a point that moved on (final false) or
    // was decided (final true).
    struct progress_event {
        std::string line;
        bool final;
    };
    std::vector<progress_event> take_progress();

private:
    using chunk_key = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
    static chunk_key key_of(const chunk_request& c) {
        return {c.parameter_set, c.point, c.chunk_index};
    }
    chunk_request request_of(std::int64_t k) const;
    void start_point();
    void advance();
    void finish_point();

    sweep_request request_;
    table_facts facts_;
    std::unique_ptr<chunk_store> store_;
    bool analog_;
    std::int64_t most_;  // chunks a point may take

    std::size_t set_ = 0, point_ = 0;
    std::int64_t next_ = 0, taken_ = 0;
    std::map<std::int64_t, chunk_counts> done_;  // of the current point, beyond the prefix
    sweep_row row_;
    std::chrono::steady_clock::time_point started_;
    std::set<chunk_key> handed_;
    std::vector<chunk_request> again_;
    bool finished_ = false;

    std::vector<sweep_row> rows_;
    std::vector<progress_event> progress_;
};

}  // namespace ternwick::sweep
