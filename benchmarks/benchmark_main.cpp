// Time per processed sample of every model through the loaded library, of its limit and of
// the floor of each port shape, and of liquid-dsp's equivalents, all registered in one run so
// repetitions can be interleaved (--benchmark_enable_random_interleaving). Before any timing,
// every model and its limit must hand the host the same values, and its floor make the same
// calls: otherwise nothing is timed.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_drivers.h"

namespace ternwick::bench {
namespace {

template <class Driver>
void measure(benchmark::State& state, Driver& driver) {
    for (auto _ : state) driver.step();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Every present row: false, with each difference on stderr, when a limit does another job or
// a floor makes other calls.
bool limits_agree(const std::vector<case_entry>& cases) {
    bool agree = true;
    int rows = 0;
    for (const case_entry& c : cases) {
        if (c.kind != case_kind::model) continue;
        ++rows;
        const std::string difference = check_limit(*c.model, check_samples);
        if (difference.empty()) continue;
        std::fprintf(stderr, "ternwick-bench: %s: %s\n", c.name.c_str(), difference.c_str());
        agree = false;
    }
    if (agree)
        std::fprintf(stderr,
                     "ternwick-bench: %d rows make the calls of their floors and hand the host "
                     "the values of their limits over %zu samples\n",
                     rows, check_samples);
    return agree;
}

}  // namespace
}  // namespace ternwick::bench

int main(int argc, char** argv) {
    using namespace ternwick::bench;
    static const std::vector<case_entry> cases = present_cases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!limits_agree(cases)) return 1;
    for (const case_entry& c : cases)
        benchmark::RegisterBenchmark(c.name.c_str(), [&c](benchmark::State& state) {
            if (!with_driver(c, [&](auto& driver) { measure(state, driver); }))
                state.SkipWithError("model not in the library");
        });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
