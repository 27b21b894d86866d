// Symbols per second of one sweep chunk, and of its two halves: the model alone through the
// reference host on inputs prepared beforehand, and the chunk's own work alone (labels,
// mapping, noise, reading the decision back and counting) on outputs recorded beforehand.
//
//   ternwick-sweep-bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "chunk.h"
#include "constellation.h"
#include "random.h"
#include "reference_host.h"

namespace {

using namespace ternwick;

const host::plugin_library& library() {
    static host::plugin_library lib(TERNWICK_LIBRARY_PATH);
    return lib;
}

struct bench_case {
    const char* name;
    const char* model;
    sweep::parameter_list parameters;
};

const bench_case cases[] = {
    {"8-PSK", "pskdem", {{"M", 8}}},
    {"16-QAM", "qamdem", {{"M", 16}}},
    {"256-QAM", "qamdem", {{"M", 256}}},
    {"EDGE soft", "edgedem", {{"DECISION", 1}}},
};

constexpr std::int64_t chunk_size = 100000;
constexpr double esn0_db = 12.0;

sweep::chunk_request request_of(const bench_case& c) {
    sweep::chunk_request request;
    request.model = c.model;
    request.parameters = c.parameters;
    request.esn0_db = esn0_db;
    request.symbols = chunk_size;
    return request;
}

void whole_chunk(benchmark::State& state, const bench_case* c) {
    sweep::chunk_request request = request_of(*c);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sweep::run_chunk(library(), request));
        ++request.chunk_index;
    }
    state.SetItemsProcessed(state.iterations() * chunk_size);
}

// The received symbols of one chunk, drawn as the chunk draws them.
std::vector<sweep::point2> received(const bench_case& c, std::vector<std::uint32_t>* labels) {
    auto scheme = sweep::symbol_scheme::make(c.model, c.parameters);
    const double sigma = std::sqrt(scheme->symbol_energy() / std::pow(10.0, esn0_db / 10.0) / 2.0);
    sweep::chunk_random random({0, 0, 0, 0});
    std::vector<sweep::point2> points;
    for (std::int64_t n = 0; n < chunk_size; ++n) {
        const std::uint32_t label = random.below(scheme->labels());
        const sweep::point2 s = scheme->next_point(label);
        double a, b;
        random.normal_pair(a, b);
        points.push_back({s.re + sigma * a, s.im + sigma * b});
        if (labels) labels->push_back(label);
    }
    return points;
}

void model_alone(benchmark::State& state, const bench_case* c) {
    const std::vector<sweep::point2> points = received(*c, nullptr);
    host::model_instance model(library(), c->model);
    sweep::set_parameters(model, c->parameters);
    for (auto _ : state) {
        model.reset();
        for (const sweep::point2& p : points) {
            model.inputs[0].set(p.re);
            model.inputs[1].set(p.im);
            model.written.clear();
            model.process();
        }
        benchmark::DoNotOptimize(model.written.data());
    }
    state.SetItemsProcessed(state.iterations() * chunk_size);
}

void chunk_work_alone(benchmark::State& state, const bench_case* c) {
    // What the model wrote for each symbol of the chunk, recorded once.
    std::vector<std::uint32_t> sent;
    const std::vector<sweep::point2> points = received(*c, &sent);
    host::model_instance model(library(), c->model);
    sweep::set_parameters(model, c->parameters);
    auto scheme = sweep::symbol_scheme::make(c->model, c->parameters);
    const int per = scheme->values_per_symbol();
    std::vector<double> outputs;
    for (const sweep::point2& p : points) {
        model.inputs[0].set(p.re);
        model.inputs[1].set(p.im);
        model.written.clear();
        model.process();
        for (const auto& w : model.written) outputs.push_back(w.re);
    }
    const double sigma = std::sqrt(scheme->symbol_energy() / std::pow(10.0, esn0_db / 10.0) / 2.0);
    std::uint64_t k = 0;
    for (auto _ : state) {
        sweep::chunk_random random({0, 0, 0, ++k});
        scheme->restart();
        std::int64_t errors = 0;
        double sink = 0.0;
        for (std::int64_t n = 0; n < chunk_size; ++n) {
            const std::uint32_t label = random.below(scheme->labels());
            const sweep::point2 s = scheme->next_point(label);
            double a, b;
            random.normal_pair(a, b);
            sink += s.re + sigma * a + s.im + sigma * b;
            const std::uint32_t d =
                scheme->decided(&outputs[static_cast<std::size_t>(n * per)], per);
            errors += d != label ? __builtin_popcount(d ^ label) : 0;
        }
        benchmark::DoNotOptimize(sink);
        benchmark::DoNotOptimize(errors);
    }
    state.SetItemsProcessed(state.iterations() * chunk_size);
}

int register_all() {
    for (const bench_case& c : cases) {
        benchmark::RegisterBenchmark((std::string("chunk/") + c.name).c_str(), whole_chunk, &c)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("model_alone/") + c.name).c_str(), model_alone,
                                     &c)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("chunk_work_alone/") + c.name).c_str(),
                                     chunk_work_alone, &c)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
