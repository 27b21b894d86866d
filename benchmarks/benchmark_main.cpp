// Time per processed sample of every model through the loaded library, of the floor of each
// port shape and of liquid-dsp's equivalents, all registered in one run so repetitions can be
// interleaved (--benchmark_enable_random_interleaving).
#include <benchmark/benchmark.h>

#include "bench_drivers.h"

namespace ternwick::bench {
namespace {

template <class Driver>
void measure(benchmark::State& state, Driver& driver) {
    for (auto _ : state) driver.step();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace
}  // namespace ternwick::bench

int main(int argc, char** argv) {
    using namespace ternwick::bench;
    static const std::vector<case_entry> cases = present_cases();
    for (const case_entry& c : cases)
        benchmark::RegisterBenchmark(c.name.c_str(), [&c](benchmark::State& state) {
            if (!with_driver(c, [&](auto& driver) { measure(state, driver); }))
                state.SkipWithError("model not in the library");
        });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
