/*
 * Decides each point of a sweep on an unbroken run of chunks from index 0, whatever order their
 * counts arrive in. next() hands out a chunk or takes its counts from the store, and give() brings
 * counts back; both put them in done_ and call advance(), which adds them to the row in index
 * order. Once a stop reason is set, control goes through finish_point() to start_point() for the
 * next point or set. There is no locking here, so a caller with several threads has to serialise
 * its calls.
 */
#include "driver.h"

#include "chunk_text.h"

namespace ternwick::sweep {

// With max_symbols 2500 and a chunk of 1000, chunks 0 and 1 get 1000 symbols and chunk 2 gets 500.
// k has to stay below most_, or the result is zero or negative.
std::int64_t chunk_symbols(const sweep_request& r, std::int64_t k) {
    const std::int64_t left = r.max_symbols - k * r.chunk;
    return left < r.chunk ? left : r.chunk;
}

sweep_driver::sweep_driver(sweep_request request, table_facts facts,
                           std::unique_ptr<chunk_store> store)
    : request_(std::move(request)), facts_(std::move(facts)), store_(std::move(store)) {
    check_request(request_);
    analog_ = is_analog(request_.model);
    // Rounded up so that a short last chunk counts: (2500 + 999) / 1000 = 3.
    most_ = (request_.max_symbols + request_.chunk - 1) / request_.chunk;
    start_point();
}

chunk_request sweep_driver::request_of(std::int64_t k) const {
    chunk_request c;
    c.model = request_.model;
    c.parameters = request_.sets[set_].parameters;
    c.offsets = request_.sets[set_].offsets;
    c.esn0_db = row_.esn0_db;  // the point's, set when it started
    c.mapping = request_.mapping;
    c.symbols = chunk_symbols(request_, k);
    c.first_symbol = k * request_.chunk;
    c.seed = request_.seed;
    c.generator = request_.generator;
    c.parameter_set = set_;
    c.point = point_;
    c.chunk_index = static_cast<std::uint64_t>(k);
    return c;
}

// handed_ is left as it is: chunks of an earlier point may still be running, and give() must
// recognise them when they return.
void sweep_driver::start_point() {
    next_ = taken_ = 0;
    done_.clear();
    again_.clear();
    row_ = sweep_row{};
    row_.set = set_;
    row_.point = point_;
    row_.esn0_db = esn0_of(request_, set_, point_);
    if (analog_)
        row_.click_energy =
            click_energy(analog_signal_of(request_.model, request_.sets[set_].offsets));
    started_ = std::chrono::steady_clock::now();
}

bool sweep_driver::next(chunk_request& chunk) {
    while (!finished_) {
        if (!again_.empty()) {
            chunk = again_.back();
            again_.pop_back();
            handed_.insert(key_of(chunk));
            return true;
        }
        if (next_ >= most_) return false;
        chunk_request c = request_of(next_++);
        chunk_counts counts;
        // A store hit can decide the point; advance() has then already reset next_ and moved set_
        // or point_, so the loop starts over from the test of finished_.
        if (store_ && store_->find(c, counts)) {
            done_[static_cast<std::int64_t>(c.chunk_index)] = counts;
            advance();
            continue;
        }
        handed_.insert(key_of(c));
        chunk = std::move(c);
        return true;
    }
    return false;
}

void sweep_driver::give(const chunk_request& chunk, const chunk_counts& counts) {
    const auto it = handed_.find(key_of(chunk));
    if (it == handed_.end())
        throw sweep_error("counts of a chunk this sweep did not hand out: " + request_text(chunk));
    const std::string why = implausible(counts);
    if (!why.empty() || counts.symbols != chunk.symbols)
        throw sweep_error("implausible counts (" + (why.empty() ? "another size" : why) +
                          ") for the chunk " + request_text(chunk) + ": " + counts_text(counts));
    // Erased only after both checks: rejected counts leave the chunk handed out, while a second
    // delivery of accepted ones throws above.
    handed_.erase(it);
    // Stored before the test for the current point, so counts that arrive after their point was
    // decided still reach the store.
    if (store_) store_->add(chunk, counts);
    if (finished_ || chunk.parameter_set != set_ || chunk.point != point_) return;
    done_[static_cast<std::int64_t>(chunk.chunk_index)] = counts;
    advance();
}

void sweep_driver::give_back(const chunk_request& chunk) {
    if (!handed_.erase(key_of(chunk))) return;
    if (!finished_ && chunk.parameter_set == set_ && chunk.point == point_) again_.push_back(chunk);
}

// With chunks 0, 1 and 3 in done_, this takes 0 and 1 and stops at the gap. Chunks beyond the one
// that sets the stop reason stay out of the row even if their counts are here.
void sweep_driver::advance() {
    bool moved = false;
    while (row_.stop_reason.empty()) {
        const auto it = done_.find(taken_);
        if (it == done_.end()) break;
        row_.counts += it->second;
        const chunk_counts& c = it->second;
        // Noise per symbol of this chunk, less the clicks' share. It is computed before the erase
        // below because c refers into the map's node.
        const double power = (c.noise - row_.click_energy * static_cast<double>(c.clicks)) /
                             static_cast<double>(c.symbols);
        row_.batch_sum += power;
        row_.batch_squares += power * power;
        done_.erase(it);
        ++taken_;
        moved = true;
        if (!analog_ && row_.counts.symbol_errors >= request_.min_errors)
            row_.stop_reason = "min_errors";
        else if (row_.counts.symbols >= request_.max_symbols)
            row_.stop_reason = "max_symbols";
    }
    if (!row_.stop_reason.empty()) {
        finish_point();
        return;
    }
    if (moved) progress_.push_back({progress_line(request_, row_), false});
}

// The reason found by advance() gives way to the error rate: 3 errors in 100000 symbols are 3e-5,
// so a target_ser of 1e-4 turns max_symbols into target_ser. Analog rows keep max_symbols, so
// their curves run through all points.
void sweep_driver::finish_point() {
    row_.chunks = taken_;
    if (analog_)
        ;
    else if (row_.counts.symbol_errors == 0)
        row_.stop_reason = "no_errors";
    else if (request_.target_ser > 0.0 &&
             static_cast<double>(row_.counts.symbol_errors) / row_.counts.symbols <
                 request_.target_ser)
        row_.stop_reason = "target_ser";
    row_.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    rows_.push_back(row_);
    progress_.push_back({progress_line(request_, row_), true});
    // A curve ends after its first point with no errors or below the target.
    const bool curve_ends = row_.stop_reason == "no_errors" || row_.stop_reason == "target_ser";
    if (!curve_ends && point_ + 1 < request_.points.size()) {
        ++point_;
    } else if (set_ + 1 < request_.sets.size()) {
        ++set_;
        point_ = 0;
    } else {
        finished_ = true;
        return;
    }
    start_point();
}

std::string sweep_driver::table() const {
    std::string text = table_header(request_) + "\n";
    for (const sweep_row& row : rows_) text += table_line(request_, row, facts_) + "\n";
    return text;
}

std::vector<sweep_driver::progress_event> sweep_driver::take_progress() {
    std::vector<progress_event> out;
    out.swap(progress_);
    return out;
}

}  // namespace ternwick::sweep
