// Time per symbol of every soft demapper through the loaded libternwick_soft, of its limit and
// of its floor (both in the floor library), and of liquid-dsp's modem_demodulate_soft on the
// same symbol indices and noise, all registered in one run so that repetitions can be
// interleaved. Before any timing every model and its limit must hand the host the same values,
// bit for bit, and its floor make the same calls. Prints the table of medians at the end.
#include <benchmark/benchmark.h>

#include <complex>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <liquid/liquid.h>

#include "bench_drivers.h"
#include "soft_cases.h"

namespace ternwick::bench {
namespace {

const host::plugin_library& soft_library() {
    static const host::plugin_library library(TERNWICK_SOFT_LIBRARY_PATH);
    return library;
}

// The case's setting: its parameters, its own symbols; for a limit, the model's construction
// values first, as the soft library describes them.
model_setting soft_setting(const soft_case& c, bool for_limit) {
    model_setting s;
    s.parameters = c.parameters();
    s.frames = make_soft_signal(c).frames;
    return for_limit ? limit_setting(soft_library(), c.model, std::move(s)) : s;
}

volatile unsigned liquid_soft_sink = 0;

class liquid_soft_driver {
public:
    liquid_soft_driver(int scheme, std::vector<std::complex<float>> symbols)
        : modem_(modem_create(static_cast<modulation_scheme>(scheme))),
          symbols_(std::move(symbols)) {}
    ~liquid_soft_driver() { modem_destroy(modem_); }
    liquid_soft_driver(const liquid_soft_driver&) = delete;
    liquid_soft_driver& operator=(const liquid_soft_driver&) = delete;

    void step() {
        unsigned s;
        unsigned char soft[8];
        modem_demodulate_soft(modem_, symbols_[cursor_++ & (signal_length - 1)], &s, soft);
        liquid_soft_sink = s + soft[0];
    }

private:
    modem modem_;
    std::vector<std::complex<float>> symbols_;
    std::size_t cursor_ = 0;
};

std::string model_row(const soft_case& c) { return "model/" + c.name(); }
std::string limit_row(const soft_case& c) { return "limit/" + c.name(); }
std::string floor_row(const soft_case& c) { return "floor/" + c.floor; }
std::string liquid_row(const soft_case& c) {
    return "liquid/" + std::string(modulation_types[c.liquid].name) + " soft";
}

// The model, its limit and its floor on the case's symbols: empty when the limit hands over
// the same values and the floor makes the same calls, otherwise what differed first.
std::string check(const soft_case& c, std::size_t samples) {
    boundary_driver model(soft_library(), c.model, soft_setting(c, false), true);
    boundary_driver limit(floor_library(), "limit_" + c.model, soft_setting(c, true), true);
    boundary_driver floor(floor_library(), "floor_" + c.floor, soft_setting(c, false), true);
    return compare_with_limit(model, limit, floor, samples);
}

// The medians of the timed rows, as the runs end.
class median_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

void print_table(const std::map<std::string, double>& ns) {
    const auto at = [&](const std::string& row) {
        const auto it = ns.find(row);
        return it == ns.end() ? -1.0 : it->second;
    };
    std::printf(
        "\n| Model | M | Method | ns / symbol | Floor ns | Limit ns | Model / limit | "
        "liquid-dsp soft ns | Model / liquid-dsp "
        "|\n|---|---:|---|---:|---:|---:|---:|---:|---:|\n");
    int over_limit = 0, behind_liquid = 0;
    for (const soft_case& c : soft_cases()) {
        const double t = at(model_row(c)), l = at(limit_row(c)), f = at(floor_row(c));
        const double q = c.liquid >= 0 ? at(liquid_row(c)) : -1.0;
        over_limit += t / l > 1.25;
        if (c.max_log && q > 0) behind_liquid += t > q;
        std::printf("| %s | %d | %s | %.1f | %.1f | %.1f | %.2f | ", c.model.c_str(), c.m,
                    c.max_log ? "max-log" : "exact", t, f, l, t / l);
        if (q > 0)
            std::printf("%.1f (%s) | %.2f |\n", q, modulation_types[c.liquid].name, t / q);
        else
            std::printf("- | - |\n");
    }
    std::printf("\nRows above 1.25 of their limit: %d; max-log rows slower than liquid-dsp: %d\n",
                over_limit, behind_liquid);
}

}  // namespace
}  // namespace ternwick::bench

int main(int argc, char** argv) {
    using namespace ternwick::bench;
    // Interleaved repetitions unless the command line says otherwise (later flags win).
    std::vector<char*> args = {argv[0]};
    std::string defaults[] = {
        "--benchmark_repetitions=15", "--benchmark_enable_random_interleaving=true",
        "--benchmark_min_time=0.05", "--benchmark_report_aggregates_only=true"};
    for (std::string& d : defaults) args.push_back(d.data());
    for (int k = 1; k < argc; ++k) args.push_back(argv[k]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    bool agree = true;
    for (const soft_case& c : soft_cases()) {
        const std::string difference = check(c, 200000);
        if (difference.empty()) continue;
        std::fprintf(stderr, "ternwick-soft-bench: %s: %s\n", c.name().c_str(), difference.c_str());
        agree = false;
    }
    if (!agree) return 1;
    std::fprintf(stderr,
                 "ternwick-soft-bench: every limit hands the host its model's values and every "
                 "floor makes its calls over 200000 symbols\n");

    std::set<std::string> registered;
    for (const soft_case& c : soft_cases()) {
        const soft_case* p = &c;
        const auto timed = [](const std::string& name, auto make) {
            benchmark::RegisterBenchmark(name.c_str(), [make](benchmark::State& state) {
                auto driver = make();
                for (auto _ : state) driver->step();
            });
        };
        const auto boundary = [p](const ternwick::host::plugin_library& (*library)(),
                                  std::string name, bool for_limit) {
            return [p, library, name, for_limit] {
                auto d =
                    std::make_unique<boundary_driver>(library(), name, soft_setting(*p, for_limit));
                d->activate();
                return d;
            };
        };
        timed(model_row(c), boundary(&soft_library, c.model, false));
        timed(limit_row(c), boundary(&floor_library, "limit_" + c.model, true));
        if (registered.insert(floor_row(c)).second)
            timed(floor_row(c), boundary(&floor_library, "floor_" + c.floor, false));
        if (c.liquid >= 0 && registered.insert(liquid_row(c)).second)
            timed(liquid_row(c), [p] {
                return std::make_unique<liquid_soft_driver>(p->liquid, make_soft_signal(*p).liquid);
            });
    }
    median_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_table(reporter.medians);
    return 0;
}
