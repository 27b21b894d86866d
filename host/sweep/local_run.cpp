/*
 * Runs a sweep_driver's chunks on a fixed set of threads. Each thread takes a chunk from the
 * driver under the shared lock, runs it with the lock released, and gives the counts back under
 * the lock again. The owner calls wait(), which reports the end, rethrows the first failure and
 * watches the time limit, and then stop() or the destructor. Threads hold the shared state by
 * shared_ptr, so one that hangs in a model can outlive the run.
 */
#include "local_run.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace ternwick::sweep {

using clock_type = std::chrono::steady_clock;

struct local_run::shared {
    std::mutex lock;
    std::condition_variable changed;
    sweep_driver* driver;  // null once the run is over: a late thread leaves it alone
    const sweep_library* library;
    // Atomic because run_chunk() is given its address and runs without the lock; the other fields
    // that change are touched under the lock.
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    double time_limit;
    struct running {
        bool busy = false;
        chunk_request chunk;
        clock_type::time_point since;
    };
    std::vector<running> slots;
    std::vector<std::thread> threads;
    int active = 0;  // threads that have not returned
};

namespace {

std::string chunk_name(const chunk_request& c) {
    char text[160];
    std::snprintf(text, sizeof text, "chunk %llu of point %llu (set %llu, %g dB)",
                  static_cast<unsigned long long>(c.chunk_index),
                  static_cast<unsigned long long>(c.point),
                  static_cast<unsigned long long>(c.parameter_set), c.esn0_db);
    return text;
}

// All ways out of the loop hold the lock, which the decrement of active at the end relies on.
void work(const std::shared_ptr<local_run::shared>& s, std::size_t slot) {
    std::unique_lock<std::mutex> guard(s->lock);
    for (;;) {
        chunk_request chunk;
        bool have = false;
        try {
            // next() returning false without finished() means that the missing counts are with
            // other threads, so this one sleeps until a give() or a stop wakes it.
            while (!s->stop && s->driver && !(have = s->driver->next(chunk))) {
                if (s->driver->finished()) break;
                s->changed.wait(guard);
            }
        } catch (...) {  // the store could not be read
            if (!s->failure) s->failure = std::current_exception();
            s->stop = true;
        }
        if (!have || s->stop || !s->driver) break;
        // Records the start under the lock, so that wait() can measure how long the chunk has been
        // running.
        s->slots[slot] = {true, chunk, clock_type::now()};
        const sweep_library& library = *s->library;
        guard.unlock();
        chunk_counts counts;
        std::exception_ptr failed;
        try {
            counts = run_chunk(library, chunk, &s->stop);
        } catch (const chunk_stopped&) {
        } catch (...) {
            failed = std::current_exception();
        }
        guard.lock();
        s->slots[slot].busy = false;
        // stop() may have ended the run while the chunk was computing; the driver may no longer
        // exist, so its counts are dropped.
        if (!s->driver) break;
        // A stopped chunk leaves counts empty, and those must not reach give().
        if (!failed && !s->stop) {
            try {
                s->driver->give(chunk, counts);
            } catch (...) {
                failed = std::current_exception();
            }
        }
        if (failed && !s->failure) {
            s->failure = failed;
            s->stop = true;
        }
        // New counts can open the next point or finish the sweep, which concerns the sleeping
        // threads as well as wait().
        s->changed.notify_all();
    }
    --s->active;
    s->changed.notify_all();
}

}  // namespace

local_run::local_run(sweep_driver& driver, const sweep_library& library, int jobs,
                     double time_limit)
    : state_(std::make_shared<shared>()) {
    state_->driver = &driver;
    state_->library = &library;
    state_->time_limit = time_limit;
    // Clamped to 1 .. most_jobs, so jobs of 0 or less still gets one thread.
    const int n = jobs < 1 ? 1 : jobs > most_jobs ? most_jobs : jobs;
    state_->slots.resize(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t) {
        try {
            // The new thread blocks on this lock at its start, so it cannot lower active before it
            // has been counted below.
            std::lock_guard<std::mutex> guard(state_->lock);
            state_->threads.emplace_back(work, state_, static_cast<std::size_t>(t));
            ++state_->active;
        } catch (const std::system_error& e) {
            // The destructor does not run for an object whose constructor throws, so the threads
            // already started are ended here. The guard above is released by then, and stop() can
            // take the lock.
            stop();
            throw std::runtime_error("cannot start thread " + std::to_string(t + 1) + " of " +
                                     std::to_string(n) + ": " + e.code().message());
        }
    }
}

local_run::~local_run() { stop(); }

// True once the sweep is finished or the run stopped, false when the time is up first; seconds of
// 0 takes one look without sleeping. A failure is kept, so it is thrown again on each later call
// and comes before a finished sweep.
bool local_run::wait(double seconds) {
    shared& s = *state_;
    std::unique_lock<std::mutex> guard(s.lock);
    const auto until = clock_type::now() + std::chrono::duration_cast<clock_type::duration>(
                                               std::chrono::duration<double>(seconds));
    for (;;) {
        if (s.failure) std::rethrow_exception(s.failure);
        if (!s.driver || s.driver->finished()) return true;
        const auto now = clock_type::now();
        for (const auto& r : s.slots)
            if (r.busy && std::chrono::duration<double>(now - r.since).count() > s.time_limit) {
                char limit[32];
                std::snprintf(limit, sizeof limit, "%g", s.time_limit);
                s.failure = std::make_exception_ptr(
                    std::runtime_error(chunk_name(r.chunk) +
                                       " ran longer than the chunk time limit of " + limit + " s"));
                s.stop = true;
                s.changed.notify_all();
                std::rethrow_exception(s.failure);
            }
        if (now >= until) return false;
        // Wakes at least every 50 ms to look at the time limit.
        s.changed.wait_until(guard, std::min(until, now + std::chrono::milliseconds(50)));
    }
}

void local_run::stop() {
    shared& s = *state_;
    std::unique_lock<std::mutex> guard(s.lock);
    if (!s.driver) return;  // stopped before
    s.stop = true;
    s.changed.notify_all();
    // A chunk notices within one block (microseconds); one that does not within a quarter of
    // a second hangs in its model.
    s.changed.wait_for(guard, std::chrono::milliseconds(250), [&] { return s.active == 0; });
    // From here on a late thread finds no driver, so the caller may destroy it once stop() has
    // returned.
    s.driver = nullptr;
    std::vector<std::thread> threads;
    threads.swap(s.threads);
    const bool all_returned = s.active == 0;
    guard.unlock();
    // One hung thread means that all are detached, as active tells only how many remain and not
    // which.
    for (std::thread& t : threads) {
        if (all_returned)
            t.join();
        else
            t.detach();  // the shared state outlives the run for the thread that hangs
    }
}

// Gives nothing after stop(), so the last lines have to be fetched before it, or from the driver
// itself.
std::vector<sweep_driver::progress_event> local_run::take_progress() {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->driver ? state_->driver->take_progress()
                          : std::vector<sweep_driver::progress_event>{};
}

}  // namespace ternwick::sweep
