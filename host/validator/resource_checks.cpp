// What a model shares and keeps: objects on many threads at once, and memory left in use.
#include <malloc.h>

#include <atomic>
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
    const auto cycles = [&](int count) {
        for (int i = 0; i < count; ++i) {
            model_instance m(*s.library, s.model);
            // Built in the first warm-up cycle, as it needs a live object's input kinds, and kept
            // outside the lambda so its memory is already part of the first measurement.
            if (inputs.empty()) inputs.push_back(make_stimulus(input_kinds(m), 505));
            const setting& chosen = settings[static_cast<std::size_t>(i) % settings.size()];
            if (!chosen.name.empty()) m.set_parameter(chosen.name, chosen.value);
            m.describe_range(chosen.name);
            run_record r;
            if (begin_run(m, inputs[0], r))
                for (int n = 0; n < 4; ++n) step_run(m, inputs[0], n, r);
        }
    };
    // Lets one-time allocations happen before measuring; otherwise they would be taken for growth.
    cycles(200);
    const std::size_t before = heap_in_use();
    constexpr int rounds = 3000;
    cycles(rounds);
    const std::size_t after = heap_in_use();
    // Spread over 3000 objects this allows about 10.9 bytes each, so a single 16-byte block lost
    // per object (48000 bytes) already fails.
    constexpr std::size_t tolerance = 32 * 1024;  // allocator noise, far below one chunk a cycle
    // The tolerance is added rather than before subtracted, because the unsigned difference would
    // wrap if the heap had shrunk.
    if (after > before + tolerance)
        return failed(std::to_string(after - before) + " bytes more in use after " +
                      std::to_string(rounds) + " objects");
    return passed();
}

}  // namespace validation
}  // namespace ternwick::host
