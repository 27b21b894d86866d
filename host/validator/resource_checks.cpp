// What a model shares and keeps: objects on many threads at once, and the memory, mappings and
// descriptors its objects leave behind.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "checks.h"

// Present in sanitizer runtimes: the bytes the program holds, quarantine excluded.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace ternwick::host {

namespace {

// Work of one object in the concurrency check: its range texts (its first calls, so the class's
// bounds table may be built by any thread), one parameter set by its index, then a run.
struct object_work {
    // Each entry is "name=range", in candidate order, so comparing two of these vectors compares
    // both which names are bounded and what their texts say.
    std::vector<std::string> texts;
    // Stays -1 when the object made no set_parameter call.
    int set_answer = -1;
    validation::run_record run;
    std::string error;
};

// The parameter picked and the stimulus follow from index alone, which is what lets two calls with
// the same index be compared. A std::exception is turned into error text here, because one that
// left a worker thread's function would end the process through std::terminate.
object_work do_object_work(const plugin_library& lib, const std::string& model,
                           const std::vector<std::string>& candidates, int index) {
    object_work w;
    try {
        model_instance m(lib, model);
        std::vector<std::string> bounded;
        for (const std::string& name : candidates) {
            const std::string text = m.describe_range(name);
            if (text.empty()) continue;
            w.texts.push_back(name + "=" + text);
            bounded.push_back(name);
        }
        // The divisor is one more than the number of bounded names, so some objects set nothing
        // and it is never zero. With two bounded names, indices 0, 1 and 2 pick the first, the
        // second and none.
        const std::size_t pick = static_cast<std::size_t>(index) % (bounded.size() + 1);
        double v = 0.0;
        // The size test must come first: it keeps bounded[pick] from being read when pick means
        // none.
        if (pick < bounded.size() &&
            validation::modest_inside(parse_range(m.describe_range(bounded[pick])), v))
            w.set_answer = m.set_parameter(bounded[pick], v);
        w.run = validation::drive(
            m, validation::make_stimulus(validation::input_kinds(m),
                                         1000 + static_cast<std::uint64_t>(index)));
    } catch (const std::exception& e) {
        w.error = e.what();
    }
    return w;
}

// The weak symbol is null when no sanitizer runtime defines it, so the source is chosen at run
// time. In the mallinfo2 figures, blocks obtained by mmap are counted in hblkhd and not in
// uordblks, hence the sum.
std::size_t heap_in_use() {
    if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Allocator noise, far below one chunk a cycle.
constexpr std::size_t heap_tolerance = 32 * 1024;
// Address space the allocators map as they go, far below a page a cycle.
constexpr std::size_t mapped_tolerance = 4 << 20;

// What the process holds beyond the heap, from /proc: its open descriptors and its mapped
// address space. Both files are opened once, before the first count, so that counting needs
// no descriptor of its own when a model has used them all up.
class process_holdings {
public:
    struct counts {
        std::size_t heap = 0, descriptors = 0, mapped = 0;
    };

    process_holdings()
        : descriptors_(opendir("/proc/self/fd")),
          statm_(open("/proc/self/statm", O_RDONLY | O_CLOEXEC)) {
        if (!descriptors_ || statm_ < 0)
            error = std::string("cannot read /proc/self: ") + std::strerror(errno);
    }
    ~process_holdings() {
        if (descriptors_) closedir(descriptors_);
        if (statm_ >= 0) close(statm_);
    }
    process_holdings(const process_holdings&) = delete;
    process_holdings& operator=(const process_holdings&) = delete;

    counts now() {
        counts c;
        c.heap = heap_in_use();
        if (!error.empty()) return c;
        rewinddir(descriptors_);
        while (const dirent* e = readdir(descriptors_))
            if (e->d_name[0] != '.') ++c.descriptors;
        char text[256];
        const ssize_t n = pread(statm_, text, sizeof text - 1, 0);
        unsigned long pages = 0;
        if (n <= 0 || (text[n] = '\0', std::sscanf(text, "%lu", &pages)) != 1)
            error = "cannot read /proc/self/statm";
        c.mapped =
            static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        return c;
    }

    std::string error;

private:
    DIR* descriptors_;
    int statm_;
};

}  // namespace

// The work must not let an exception out, since that would terminate the process. Capturing by
// reference is sound because every thread is joined before the locals go; t is copied because the
// loop goes on changing it.
void run_together(int threads, const std::function<void(int)>& work) {
    // Counts down to zero as threads arrive: with three threads it goes 3, 2, 1, 0, and the last
    // to arrive releases the others.
    std::atomic<int> waiting{threads};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Start together, so that first uses race.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            work(t);
        });
    for (std::thread& t : pool) t.join();
}

std::string concurrent_difference(const plugin_library& lib, const std::vector<std::string>& models,
                                  const std::vector<std::string>& candidates, int threads,
                                  int objects_per_thread) {
    // No models would make the divisor in model_of zero.
    if (models.empty() || threads <= 0 || objects_per_thread <= 0) return "";
    const auto model_of = [&](std::size_t i) -> const std::string& {
        return models[i % models.size()];
    };
    // One slot per object, sized before any thread starts, so threads write to separate elements
    // and need no lock. With three objects per thread, thread 2 fills slots 6, 7 and 8.
    std::vector<object_work> concurrent(static_cast<std::size_t>(threads * objects_per_thread));
    run_together(threads, [&](int t) {
        for (int k = 0; k < objects_per_thread; ++k) {
            const std::size_t i = static_cast<std::size_t>(t * objects_per_thread + k);
            concurrent[i] = do_object_work(lib, model_of(i), candidates, static_cast<int>(i));
        }
    });
    // The lone pass has to follow the concurrent one: run first, it would already have done the
    // first uses that the threads are meant to race for.
    for (std::size_t i = 0; i < concurrent.size(); ++i) {
        const object_work alone = do_object_work(lib, model_of(i), candidates, static_cast<int>(i));
        const object_work& c = concurrent[i];
        const std::string which = model_of(i) + " object " + std::to_string(i);
        // An error on either side counts, even when both sides fail with the same text.
        if (!c.error.empty() || !alone.error.empty()) return which + ": " + c.error + alone.error;
        if (c.texts != alone.texts) return which + ": range texts differ";
        if (c.set_answer != alone.set_answer) return which + ": set_parameter answers differ";
        const std::string d = validation::difference(c.run, alone.run);
        if (!d.empty()) return which + ": " + d;
    }
    return "";
}

namespace validation {

outcome check_threads(model_subject& s, const check_target&) {
    const std::string d = concurrent_difference(*s.library, {s.model}, s.candidates, 8, 3);
    return d.empty() ? passed() : failed(d);
}

outcome check_leaks(model_subject& s, const check_target&) {
    const std::vector<setting> settings = modest_settings(s.params);
    std::vector<stimulus> inputs;
    // Values the objects may write in all: a model that announces many per input stops
    // processing early, and its objects are still created, set, reset and destroyed.
    long writes_left = 1L << 24;
    const auto cycles = [&](int count) {
        for (int i = 0; i < count; ++i) {
            model_instance m(*s.library, s.model);
            if (inputs.empty()) inputs.push_back(make_stimulus(input_kinds(m), 505));
            const setting& chosen = settings[static_cast<std::size_t>(i) % settings.size()];
            if (!chosen.name.empty()) m.set_parameter(chosen.name, chosen.value);
            m.describe_range(chosen.name);
            run_record r;
            if (begin_run(m, inputs[0], r))
                for (int n = 0; n < 4 && writes_left > 0; ++n) {
                    step_run(m, inputs[0], n, r);
                    writes_left -= static_cast<long>(m.written.size());
                }
        }
    };
    cycles(200);
    process_holdings holdings;
    const process_holdings::counts before = holdings.now();
    constexpr int rounds = 3000;
    cycles(rounds);
    const process_holdings::counts after = holdings.now();
    const std::string of = " after " + std::to_string(rounds) + " objects";
    std::string faults;
    const auto fault = [&](const std::string& text) {
        faults += (faults.empty() ? "" : "; ") + text + of;
    };
    if (!holdings.error.empty()) return failed(holdings.error);
    if (after.heap > before.heap + heap_tolerance)
        fault(std::to_string(after.heap - before.heap) + " bytes more in use");
    if (after.descriptors != before.descriptors)
        fault(std::to_string(static_cast<long>(after.descriptors) -
                             static_cast<long>(before.descriptors)) +
              " descriptors more open");
    if (after.mapped > before.mapped + mapped_tolerance)
        fault(std::to_string((after.mapped - before.mapped) >> 10) + " KiB more mapped");
    return faults.empty() ? passed() : failed(faults);
}

}  // namespace validation
}  // namespace ternwick::host
