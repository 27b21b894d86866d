// The sweep's entry points of ternwick_bridge.h: a front end opens a sweep of the engine,
// either lets the engine run it on threads of this process or carries its chunk requests to
// workers of its own and their counts back, and takes the table the engine writes.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge_internal.h"
#include "chunk_text.h"
#include "driver.h"
#include "library.h"
#include "local_run.h"
#include "request.h"
#include "store.h"
#include "theory.h"
#include "ternwick_bridge.h"

namespace {

using namespace ternwick;
using bridge::clear;
using bridge::copy_text;
using bridge::record_failure;

// State behind a sweep handle, used in one of two ways: the caller fetches chunks through pending,
// or run works on the driver with threads. The order of members matters: run is declared after
// driver and so destroyed before it, while the driver it refers to still exists.
struct open_sweep {
    const sweep::sweep_library* library = nullptr;
    std::unique_ptr<sweep::sweep_driver> driver;
    std::unique_ptr<sweep::local_run> run;
    std::optional<sweep::chunk_request> pending;  // handed out, its text not yet taken
    bool stopped = false;  // the local run is over: the driver is this thread's again
    std::deque<sweep::sweep_driver::progress_event> progress;

    // Appends new events to the queue from whichever side owns the driver: the local run while it
    // is active, otherwise the driver itself.
    void take_progress() {
        auto events = run && !stopped ? run->take_progress() : driver->take_progress();
        progress.insert(progress.end(), events.begin(), events.end());
    }
    // Ends the local run once; later calls return at the first line. The run object is kept, so
    // ternwick_bridge_sweep_next still hands out nothing and a second local run is still refused.
    void stop_run() {
        if (!run || stopped) return;
        // Must come before stopped is set, since take_progress then asks the driver instead of the
        // run.
        take_progress();
        run->stop();
        stopped = true;
    }
};

open_sweep* sweep_of(void* handle) { return static_cast<open_sweep*>(handle); }

// Copies text when it fits and answers its length.
int answer_text(const std::string& text, char* out, int size) {
    // All or nothing, unlike copy_text, because a cut request or table would be useless. The
    // strict comparison leaves room for the null: 10 characters need a size of 11. The length is
    // answered either way, so the caller can retry with a larger buffer.
    if (size > 0 && text.size() < static_cast<std::size_t>(size))
        copy_text(text, out, static_cast<std::size_t>(size));
    return static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX));
}

// Must stay the same test as in answer_text: callers drop a pending chunk or progress line on its
// word, and a mismatch would lose text that was never copied.
bool fits(const std::string& text, int size) {
    return size > 0 && text.size() < static_cast<std::size_t>(size);
}

sweep::option_list options_of(const char* const* options, int count) {
    sweep::option_list list;
    for (int i = 0; i < count; ++i) {
        // A null list or entry reads as empty text, which has no '=' and is therefore refused
        // below.
        const std::string item = options && options[i] ? options[i] : "";
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos)
            throw sweep::sweep_error("a sweep option '" + item + "' without '='");
        // Splits at the first '=', so a value may hold more of them: "a=b=c" gives the name "a"
        // and the value "b=c".
        list.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    }
    return list;
}

}  // namespace

TERNWICK_BRIDGE void* ternwick_bridge_sweep_open(const char* library_path,
                                                 const char* const* options, int count,
                                                 ternwick_bridge_error* error) {
    clear(error);
    try {
        sweep::sweep_request request =
            sweep::read_request(options_of(options, count), sweep::option_style::python);
        auto handle = std::make_unique<open_sweep>();
        handle->library = &sweep::library_at(library_path ? library_path : "");
        // The model name is replaced by the library's answer before the request is checked and the
        // store is chosen, so both work with the same name.
        request.model = handle->library->model(request.model);
        sweep::check_request(request);
        // The store has to be made while the request is still whole; the driver's constructor call
        // below moves it away.
        std::unique_ptr<sweep::chunk_store> store = sweep::store_for(request, *handle->library);
        sweep::table_facts facts{sweep::version_number(handle->library->version())};
        handle->driver = std::make_unique<sweep::sweep_driver>(std::move(request), std::move(facts),
                                                               std::move(store));
        // Ownership passes to the caller, who returns it through ternwick_bridge_sweep_close.
        // Until here a throw frees the handle.
        return handle.release();
    } catch (...) {
        record_failure(error);
        return nullptr;
    }
}

TERNWICK_BRIDGE void ternwick_bridge_sweep_close(void* sweep) { delete sweep_of(sweep); }

TERNWICK_BRIDGE int ternwick_bridge_sweep_next(void* handle, char* chunk, int size,
                                               ternwick_bridge_error* error) {
    clear(error);
    open_sweep* s = sweep_of(handle);
    // A sweep with a local run gives out no chunks, even after that run was stopped, since run
    // stays set.
    if (!s || s->run) return 0;
    try {
        // A chunk is taken from the driver once and kept in pending until its text fits the
        // caller's buffer. With a text of 300 characters and a size of 256 the answer is 300 and
        // the chunk stays; the next call with size 301 or more gets the same chunk.
        if (!s->pending) {
            sweep::chunk_request c;
            if (!s->driver->next(c)) return 0;
            s->pending = std::move(c);
        }
        const std::string text = sweep::request_text(*s->pending);
        if (fits(text, size)) s->pending.reset();
        return answer_text(text, chunk, size);
    } catch (...) {
        record_failure(error);
        return -1;
    }
}

TERNWICK_BRIDGE int ternwick_bridge_sweep_give(void* handle, const char* chunk, const char* counts,
                                               ternwick_bridge_error* error) {
    clear(error);
    open_sweep* s = sweep_of(handle);
    try {
        if (!s || !chunk || !counts) throw sweep::sweep_error("no sweep, chunk or counts");
        // The caller sends the request text back with the counts, so results can be matched to
        // their chunk without any record of it here. Text that cannot be read ends up in the error
        // record.
        s->driver->give(sweep::read_request_text(chunk), sweep::read_counts_text(counts));
        return 0;
    } catch (...) {
        record_failure(error);
        return -1;
    }
}

// Returns a chunk without counts, for a caller whose worker did not deliver them.
TERNWICK_BRIDGE int ternwick_bridge_sweep_give_back(void* handle, const char* chunk,
                                                    ternwick_bridge_error* error) {
    clear(error);
    open_sweep* s = sweep_of(handle);
    try {
        if (!s || !chunk) throw sweep::sweep_error("no sweep or chunk");
        s->driver->give_back(sweep::read_request_text(chunk));
        return 0;
    } catch (...) {
        record_failure(error);
        return -1;
    }
}

TERNWICK_BRIDGE int ternwick_bridge_sweep_finished(void* handle) {
    const open_sweep* s = sweep_of(handle);
    return s && s->driver->finished() ? 1 : 0;
}

TERNWICK_BRIDGE int64_t ternwick_bridge_sweep_table(void* handle, char* text, int64_t size) {
    open_sweep* s = sweep_of(handle);
    if (!s) return -1;
    try {
        // A local run holds the driver until it is stopped, so asking for the table ends such a
        // run first.
        s->stop_run();
        const std::string table = s->driver->table();
        // A table that does not fit is not copied, but its length is answered, so a call with size
        // 0 asks for the size needed.
        if (size > 0 && table.size() < static_cast<std::uint64_t>(size))
            copy_text(table, text, static_cast<std::size_t>(size));
        return static_cast<int64_t>(table.size());
    } catch (...) {
        return -1;
    }
}

TERNWICK_BRIDGE int ternwick_bridge_sweep_progress(void* handle, char* text, int size, int* final) {
    open_sweep* s = sweep_of(handle);
    if (!s) return -1;
    try {
        // Refills only when the queue is empty, so events queued earlier are answered before newer
        // ones are fetched.
        if (s->progress.empty()) s->take_progress();
        if (s->progress.empty()) return -1;
        const sweep::sweep_driver::progress_event& e = s->progress.front();
        // Written even when the line does not fit; the same event then comes again on the next
        // call.
        if (final) *final = e.final ? 1 : 0;
        const int length = answer_text(e.line, text, size);
        // The length is taken before this because e refers to the front element, which the pop
        // destroys.
        if (fits(e.line, size)) s->progress.pop_front();
        return length;
    } catch (...) {
        return -1;
    }
}

TERNWICK_BRIDGE int ternwick_bridge_sweep_run_local(void* handle, int jobs, double time_limit,
                                                    ternwick_bridge_error* error) {
    clear(error);
    open_sweep* s = sweep_of(handle);
    try {
        if (!s) throw sweep::sweep_error("no sweep");
        // Holds for a stopped run too, so a sweep gets at most one local run. If starting it
        // throws, run stays null and the call can be repeated.
        if (s->run) throw sweep::sweep_error("the sweep runs already");
        s->run = std::make_unique<sweep::local_run>(*s->driver, *s->library, jobs, time_limit);
        return 0;
    } catch (...) {
        record_failure(error);
        return -1;
    }
}

TERNWICK_BRIDGE int ternwick_bridge_sweep_wait(void* handle, double seconds,
                                               ternwick_bridge_error* error) {
    clear(error);
    open_sweep* s = sweep_of(handle);
    try {
        // Waiting needs an active run: after ternwick_bridge_sweep_stop or
        // ternwick_bridge_sweep_table this is an error, not a finished wait.
        if (!s || !s->run || s->stopped) throw sweep::sweep_error("no local run of the sweep");
        return s->run->wait(seconds) ? 1 : 0;
    } catch (...) {
        record_failure(error);
        return -1;
    }
}

TERNWICK_BRIDGE void ternwick_bridge_sweep_stop(void* handle) {
    if (open_sweep* s = sweep_of(handle)) s->stop_run();
}

// Needs no sweep handle: the library path and the chunk's text carry all the input, so a worker
// process can call it by itself.
TERNWICK_BRIDGE int ternwick_bridge_sweep_chunk(const char* library_path, const char* chunk,
                                                char* counts, int size,
                                                ternwick_bridge_error* error) {
    clear(error);
    try {
        if (!chunk) throw sweep::sweep_error("no chunk request");
        const sweep::chunk_counts c = sweep::run_chunk(
            sweep::library_at(library_path ? library_path : ""), sweep::read_request_text(chunk));
        // The counts are not kept after the call. If they do not fit, the caller learns the length
        // but must run the chunk again.
        return answer_text(sweep::counts_text(c), counts, size);
    } catch (...) {
        record_failure(error);
        return -1;
    }
}

TERNWICK_BRIDGE int ternwick_bridge_sweep_theory(const char* const* options, int count,
                                                 double esn0_db, double* ser, double* ber,
                                                 ternwick_bridge_error* error) {
    clear(error);
    try {
        const sweep::detector_choice d =
            sweep::read_detector(options_of(options, count), sweep::option_style::python);
        const sweep::error_rates t = sweep::theory(d.model, d.set.parameters, esn0_db, d.mapping);
        // Either rate may be left out by passing null.
        if (ser) *ser = t.ser;
        if (ber) *ber = t.ber;
        return 0;
    } catch (...) {
        record_failure(error);
        return -1;
    }
}

TERNWICK_BRIDGE int ternwick_bridge_sweep_constellation(const char* const* options, int count,
                                                        double* re, double* im, uint32_t* labels,
                                                        int capacity, int* bits, double* phase,
                                                        ternwick_bridge_error* error) {
    clear(error);
    try {
        const sweep::detector_choice d =
            sweep::read_detector(options_of(options, count), sweep::option_style::python);
        const sweep::constellation c = sweep::constellation_of(d.model, d.set.parameters);
        // Fills at most capacity points but answers the full number: with 16 points and a capacity
        // of 4, four are written and 16 is answered. A capacity of 0 therefore asks for the size.
        for (std::size_t i = 0; i < c.points.size() && i < static_cast<std::size_t>(capacity);
             ++i) {
            if (re) re[i] = c.points[i].at.re;
            if (im) im[i] = c.points[i].at.im;
            if (labels) labels[i] = c.points[i].label;
        }
        if (bits) *bits = c.bits;
        if (phase) *phase = c.phase;
        return static_cast<int>(c.points.size());
    } catch (...) {
        record_failure(error);
        return -1;
    }
}
