// Symbols per second of one sweep chunk, and of its two halves: the model alone through the
// chunk's host (reading each label as the model writes it) on the chunk's inputs drawn
// beforehand, and the chunk's own work alone (labels, mapping, noise, counting) on the labels
// the model decided, recorded beforehand. Both halves are the chunk's own code, block by block
// as the chunk runs it.
//
//   ternwick-sweep-bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chunk.h"
#include "constellation.h"
#include "chunk_host.h"
#include "library.h"

namespace {

using namespace ternwick;

const sweep::sweep_library& library() { return sweep::library_at(TERNWICK_LIBRARY_PATH); }

struct bench_case {
    const char* name;
    const char* model;
    sweep::model_settings parameters;
};

const bench_case cases[] = {
    {"8-PSK", "pskdem", {{"M", 8}}},
    {"16-QAM", "qamdem", {{"M", 16}}},
    {"256-QAM", "qamdem", {{"M", 256}}},
    {"EDGE hard", "edgedem", {{"DECISION", 0}}},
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

// One chunk's inputs and labels, drawn as the chunk draws them, and what the model wrote for
// them through the chunk's host.
struct recorded_chunk {
    std::vector<std::uint32_t> sent, decided;
    std::vector<sweep::chunk_input> inputs;
};

recorded_chunk record(const bench_case& c) {
    const sweep::chunk_request request = request_of(c);
    sweep::symbol_work work(c.model, request);
    recorded_chunk r;
    r.sent.resize(chunk_size);
    r.decided.resize(chunk_size);
    r.inputs.resize(chunk_size);
    work.draw(0, static_cast<int>(chunk_size), r.sent.data(), r.inputs.data());
    sweep::chunk_host model(library().plugin(), c.model);
    model.set_parameters(c.parameters);
    model.read_labels(work.scheme().reading());
    model.run_reading(r.inputs.data(), static_cast<int>(chunk_size), 0, r.decided.data());
    return r;
}

// The chunk's block length, so each half runs as it does inside the chunk.
constexpr int block = 256;

void model_alone(benchmark::State& state, const bench_case* c) {
    recorded_chunk r = record(*c);
    sweep::chunk_host model(library().plugin(), c->model);
    model.set_parameters(c->parameters);
    model.read_labels(sweep::symbol_work(c->model, request_of(*c)).scheme().reading());
    for (auto _ : state) {
        for (std::int64_t start = 0; start < chunk_size; start += block) {
            const int m = static_cast<int>(std::min<std::int64_t>(block, chunk_size - start));
            model.run_reading(&r.inputs[start], m, start, &r.decided[start]);
        }
        benchmark::DoNotOptimize(r.decided.data());
    }
    state.SetItemsProcessed(state.iterations() * chunk_size);
}

void chunk_work_alone(benchmark::State& state, const bench_case* c) {
    const recorded_chunk r = record(*c);
    const sweep::chunk_request request = request_of(*c);
    std::vector<std::uint32_t> sent(block);
    std::vector<sweep::chunk_input> inputs(block);
    for (auto _ : state) {
        // The same chunk each time, so the labels match the recorded decisions.
        sweep::symbol_work work(c->model, request);
        sweep::chunk_counts counts;
        for (std::int64_t start = 0; start < chunk_size; start += block) {
            const int m = static_cast<int>(std::min<std::int64_t>(block, chunk_size - start));
            work.draw(start, m, sent.data(), inputs.data());
            benchmark::DoNotOptimize(inputs.data());
            work.count_labels(sent.data(), &r.decided[start], m, counts);
        }
        benchmark::DoNotOptimize(counts);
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
