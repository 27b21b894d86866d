// A sweep's chunks on threads of this process: the tool's way, and Python's default. A chunk
// asked to stop returns within one block of symbols; one that overruns the time limit fails
// the sweep with its name, and a chunk that never returns (a model that hangs) is left to its
// thread, which touches nothing of the sweep's afterwards.
#pragma once

#include <memory>
#include <vector>

#include "driver.h"
#include "library.h"

namespace ternwick::sweep {

class local_run {
public:
    // Starts the threads. Throws std::runtime_error naming the thread that could not be
    // started (the ones before it are stopped again).
    local_run(sweep_driver& driver, const sweep_library& library, int jobs, double time_limit);
    // Stops what still runs.
    ~local_run();
    local_run(const local_run&) = delete;
    local_run& operator=(const local_run&) = delete;

    // Waits up to `seconds`; true once the sweep is finished. Throws the first failure: a
    // chunk's own, or a chunk past the time limit.
    bool wait(double seconds);
    // Asks every chunk to stop and waits for them a moment; rows decided so far stay.
    void stop();
    // The driver's progress since the last call, taken under the threads' lock.
    std::vector<sweep_driver::progress_event> take_progress();

    struct shared;

private:
    std::shared_ptr<shared> state_;
};

// Most threads a local run starts.
constexpr int most_jobs = 4096;

}  // namespace ternwick::sweep
