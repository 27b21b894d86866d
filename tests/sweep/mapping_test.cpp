// The sweep's mapping agrees with the models: every label, at every rotation or phase history
// the detector can be in, goes through the loaded library without noise and comes back.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "chunk.h"
#include "constellation.h"
#include "driver.h"
#include "library.h"
#include "local_run.h"
#include "random.h"
#include "reference_host.h"

namespace {

using ternwick::host::model_instance;
using ternwick::sweep::model_settings;
using ternwick::sweep::symbol_scheme;

const ternwick::sweep::sweep_library& library() {
    return ternwick::sweep::library_at(TERNWICK_LIBRARY_PATH);
}
// The library a model lives in: the soft demappers have one of their own.
const ternwick::sweep::sweep_library& library_of(const std::string& model) {
    return ternwick::sweep::is_soft(model) ? ternwick::sweep::library_at(TERNWICK_SOFT_LIBRARY_PATH)
                                           : library();
}

struct mapping_case {
    std::string model;
    model_settings parameters;
};

void PrintTo(const mapping_case& c, std::ostream* out) {
    *out << c.model;
    for (const auto& p : c.parameters) *out << " " << p.first << "=" << p.second;
}

class mapping : public testing::TestWithParam<mapping_case> {};

TEST_P(mapping, every_label_comes_back) {
    const mapping_case& c = GetParam();
    auto scheme = symbol_scheme::make(c.model, c.parameters);
    model_instance model(library_of(c.model).plugin(), c.model);
    for (const auto& p : c.parameters) ASSERT_EQ(model.set_parameter(p.first, p.second), 0);
    model.reset();
    model.propagate_time_step();
    scheme->restart();
    const std::uint32_t m = scheme->labels();
    // Each label once in each of 16 consecutive positions: every rotation edgedem applies
    // and every phase dqpskdem can start a step from.
    for (std::uint32_t n = 0; n < 16 * m; ++n) {
        const std::uint32_t label = (n / 16) % m;
        const ternwick::sweep::point2 s = scheme->next_point(label);
        model.inputs[0].set(s.re);
        model.inputs[1].set(s.im);
        model.written.clear();
        model.process();
        std::vector<double> values;
        for (const auto& w : model.written) values.push_back(w.re);
        ASSERT_EQ(static_cast<int>(values.size()), scheme->values_per_symbol());
        ASSERT_EQ(scheme->decided(values.data(), static_cast<int>(values.size())), label)
            << c.model << " symbol " << n;
    }
}

std::vector<mapping_case> cases() {
    std::vector<mapping_case> all = {{"dqpskdem", {}},
                                     {"edgedem", {{"DECISION", 0}}},
                                     {"edgedem", {{"DECISION", 1}}},
                                     {"pskdem", {}}};
    for (double m : {2, 3, 4, 5, 8, 16, 32, 64, 100, 128}) all.push_back({"pskdem", {{"M", m}}});
    for (double m : {4, 16, 64, 256, 1024, 4096}) all.push_back({"qamdem", {{"M", m}}});
    return all;
}

std::string case_name(const testing::TestParamInfo<mapping_case>& info) {
    std::string name = info.param.model;
    for (const auto& p : info.param.parameters)
        name += "_" + p.first + std::to_string(static_cast<int>(p.second));
    return name;
}

INSTANTIATE_TEST_SUITE_P(sweep, mapping, testing::ValuesIn(cases()), case_name);

// The soft demappers, their values read by their signs: each mapping, sign, scale and method;
// N0 small enough that the exact values' signs are every ideal point's own bits.
std::vector<mapping_case> soft_cases() {
    std::vector<mapping_case> all;
    for (double method : {0, 1})
        for (double mapping : {0, 1}) {
            const model_settings common = {{"N0", 1e-6}, {"METHOD", method}, {"MAPPING", mapping}};
            const auto with = [&](model_settings more) {
                model_settings p = common;
                p.insert(p.end(), more.begin(), more.end());
                return p;
            };
            for (double m : {2, 5, 8, 128}) all.push_back({"pskllr", with({{"M", m}})});
            for (double m : {4, 64, 4096})
                all.push_back({"qamllr", with({{"M", m}, {"UNIT", mapping}, {"SIGN", -1}})});
            all.push_back({"edgellr", with({{"SIGN", method ? -1.0 : 1.0}})});
        }
    return all;
}

std::string soft_case_name(const testing::TestParamInfo<mapping_case>& info) {
    return info.param.model + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(soft, mapping, testing::ValuesIn(soft_cases()), soft_case_name);

// Noise free in effect (300 dB): a whole chunk through the library counts no error, and the
// same chunk again gives the same counts at a rate where errors are many.
TEST(sweep_chunk, clean_and_repeatable) {
    ternwick::sweep::chunk_request request;
    request.model = "qamdem";
    request.parameters = {{"M", 64}};
    request.esn0_db = 300;
    request.symbols = 5000;
    EXPECT_EQ(ternwick::sweep::run_chunk(library(), request).symbol_errors, 0);
    request.esn0_db = 10;
    const auto a = ternwick::sweep::run_chunk(library(), request);
    const auto b = ternwick::sweep::run_chunk(library(), request);
    EXPECT_GT(a.symbol_errors, 0);
    EXPECT_EQ(a.symbol_errors, b.symbol_errors);
    EXPECT_EQ(a.bit_errors, b.bit_errors);
    request.chunk_index = 1;
    EXPECT_NE(ternwick::sweep::run_chunk(library(), request).bit_errors, a.bit_errors);
}

// A chunk's draws symbol by symbol, as each generator defines them: the label, then its noise.
struct plain_draws {
    explicit plain_draws(const ternwick::sweep::chunk_request& r)
        : generator(r.generator),
          polar({r.seed, r.parameter_set, r.point, r.chunk_index}),
          streams(r.seed, r.parameter_set, r.point, r.chunk_index) {}
    std::uint32_t label(std::uint32_t labels) {
        return generator == 1 ? polar.below(labels) : uniform_label(streams.labels, labels);
    }
    void noise(double& a, double& b) {
        if (generator == 1) return polar.normal_pair(a, b);
        a = ziggurat_normal(streams.in_phase, streams.in_phase_spare);
        b = ziggurat_normal(streams.quadrature, streams.quadrature_spare);
    }
    int generator;
    ternwick::sweep::chunk_random polar;
    ternwick::sweep::generator2_streams streams;
};

// The chunk as plainly as it can be written: symbol by symbol, one normal pair at a time, the
// model through the general reference host, which records every write.
ternwick::sweep::chunk_counts plain_chunk(const ternwick::sweep::chunk_request& r) {
    using namespace ternwick::sweep;
    auto scheme = symbol_scheme::make(r.model, r.parameters);
    model_instance model(library_of(r.model).plugin(), r.model);
    for (const auto& p : r.parameters) model.set_parameter(p.first, p.second);
    // A soft demapper is told the channel's N0 unless the chunk names one.
    const bool soft = scheme->soft_values();
    const double n0 = scheme->symbol_energy() / std::pow(10.0, r.esn0_db / 10.0);
    if (soft && !ternwick::sweep::soft_settings_of(r.model, r.parameters).n0_given)
        model.set_parameter("N0", n0);
    model.reset();
    model.propagate_time_step();
    model.propagate_carrier();
    const double sigma = std::sqrt(n0 / 2.0);
    const double phase = given_or(r.offsets.phase_offset, 0.0);
    const double frequency = given_or(r.offsets.frequency_offset, 0.0);
    plain_draws random(r);
    const int per = scheme->values_per_symbol();
    chunk_counts counts;
    for (std::int64_t n = 0; n < r.symbols; ++n) {
        const std::uint32_t label = random.label(scheme->labels());
        point2 s = scheme->next_point(label);
        if (phase != 0.0 || frequency != 0.0) {
            const double turns =
                std::fmod(frequency * static_cast<double>(r.first_symbol + n), 1.0);
            const double a = phase + 6.283185307179586 * turns;
            s = {std::cos(a) * s.re - std::sin(a) * s.im, std::sin(a) * s.re + std::cos(a) * s.im};
        }
        double a, b;
        random.noise(a, b);
        model.inputs.at(0).set(s.re + sigma * a);
        model.inputs.at(1).set(s.im + sigma * b);
        model.sample_index = static_cast<int>(n);
        model.written.clear();
        model.process();
        std::vector<double> values;
        for (const auto& w : model.written) values.push_back(w.re);
        if (soft) {
            // Each value: its bit by its sign, and log2(1 + e^-z), z the value signed toward
            // the bit sent, in extended precision.
            const std::uint32_t want = scheme->mapped(label);
            long double lost = 0.0l;
            std::uint32_t wrong = 0;
            for (int k = 0; k < scheme->bits(); ++k) {
                const bool one = (want >> k) & 1u;
                const double v = values.at(static_cast<std::size_t>(k));
                const bool read = scheme->negated() ? v < 0.0 || (v == 0.0 && std::signbit(v))
                                                    : v > 0.0 || (v == 0.0 && !std::signbit(v));
                wrong |= static_cast<std::uint32_t>(read != one) << k;
                const long double z = one != scheme->negated() ? v : -v;
                lost += std::log2(1.0l + std::exp(-z));
            }
            counts.symbol_errors += wrong != 0;
            counts.bit_errors += __builtin_popcount(wrong);
            counts.loss += static_cast<double>(lost);
            counts.loss_squares += static_cast<double>(lost * lost);
            continue;
        }
        const std::uint32_t decided = values.size() == static_cast<std::size_t>(per)
                                          ? scheme->decided(values.data(), per)
                                          : scheme->labels();
        if (decided == label) continue;
        ++counts.symbol_errors;
        const std::uint32_t mask = (1u << scheme->bits()) - 1;
        counts.bit_errors +=
            __builtin_popcount((decided >= scheme->labels() ? mask : decided ^ label) & mask);
    }
    return counts;
}

// The chunk's blocks, its own host reading labels as the model writes them and its noise
// drawn many at a time count exactly what the plain chunk counts, for each generator, with
// and without the offsets, over a length that ends inside a block.
TEST(sweep_chunk, counts_as_the_plain_chunk) {
    struct plain_case {
        const char* model;
        model_settings parameters;
        double esn0_db;
    };
    const plain_case cases[] = {
        {"pskdem", {{"M", 8}}, 10},
        {"qamdem", {{"M", 256}}, 22},
        {"qamdem", {{"M", 16}}, 8},
        {"edgedem", {{"DECISION", 1}}, 6},
        {"edgedem", {}, 6},
        {"dqpskdem", {}, 4},
        // The soft demappers: the channel's N0 or one of their own, each sign and mapping.
        {"pskllr", {{"M", 8}, {"MAPPING", 1}}, 8},
        {"qamllr", {{"M", 64}, {"UNIT", 1}, {"SIGN", -1}}, 16},
        {"qamllr", {{"M", 16}, {"N0", 3.0}, {"METHOD", 1}}, 10},
        {"edgellr", {{"METHOD", 1}, {"MAPPING", 1}}, 6}};
    for (const plain_case& c : cases)
        for (const int generator : {1, 2})
            for (const bool turned : {false, true}) {
                ternwick::sweep::chunk_request request;
                request.generator = generator;
                request.model = c.model;
                request.parameters = c.parameters;
                request.esn0_db = c.esn0_db;
                request.symbols = 3001;
                request.first_symbol = 7000;
                request.chunk_index = 3;
                if (turned) {
                    request.offsets.phase_offset = 0.05;
                    request.offsets.frequency_offset = 1e-5;
                }
                const auto plain = plain_chunk(request);
                const auto chunk = ternwick::sweep::run_chunk(library_of(c.model), request);
                EXPECT_GT(plain.symbol_errors, 0) << c.model;
                // The loss by log1p in double against the literal logarithm in long double.
                EXPECT_NEAR(chunk.loss, plain.loss, 1e-12 * plain.loss + 1e-300) << c.model;
                EXPECT_NEAR(chunk.loss_squares, plain.loss_squares, 1e-12 * plain.loss_squares)
                    << c.model;
                EXPECT_EQ(chunk.symbol_errors, plain.symbol_errors)
                    << c.model << " generator " << generator << " turned " << turned;
                EXPECT_EQ(chunk.bit_errors, plain.bit_errors)
                    << c.model << " generator " << generator << " turned " << turned;
            }
}

// The reading of labels as the values arrive against decided() on the values kept, for the
// model's own values and for writes that name no label: too few or too many, a hard value
// neither 0 nor 1, -0, NaN, a label out of range or with a fraction.
TEST(sweep_chunk, labels_read_as_written_as_decided) {
    using ternwick::sweep::label_reading;
    const double odd[] = {0.0, 1.0, -0.0,      0.5, 2.0,      -1.0,
                          7.0, 8.0, 3.0000001, NAN, INFINITY, 1e300};
    for (const mapping_case& c : cases()) {
        const auto scheme = symbol_scheme::make(c.model, c.parameters);
        const label_reading reading = scheme->reading();
        const int per = scheme->values_per_symbol();
        ternwick::sweep::chunk_random random({7, per + 0ull});
        for (int trial = 0; trial < 4000; ++trial) {
            const int count = trial < 3000 ? per : static_cast<int>(random.below(per + 3));
            std::vector<double> values(static_cast<std::size_t>(count) + 1);
            for (double& v : values) {
                const std::uint32_t pick = random.below(16);
                v = pick < 12 ? odd[pick] : static_cast<double>(random.below(scheme->labels()));
            }
            label_reading::symbol read;
            for (int k = 0; k < count; ++k) {
                if (reading.kind == label_reading::form::whole)
                    reading.take_whole(read, values[k]);
                else if (reading.kind == label_reading::form::hard_bits)
                    reading.take_bit<false>(read, values[k]);
                else
                    reading.take_bit<true>(read, values[k]);
            }
            const std::uint32_t kept =
                count == per ? scheme->decided(values.data(), count) : scheme->labels();
            ASSERT_EQ(reading.label(read), kept) << c.model << " trial " << trial;
        }
    }
}

// The local run: the same rows from one thread and from five, with the stop of every point
// decided on chunks that finish out of order.
TEST(sweep_threads, same_rows_for_any_jobs) {
    ternwick::sweep::sweep_request request;
    request.model = "pskdem";
    request.sets = {{{{"M", 8}}, {}}, {{{"M", 2}}, {}}};
    request.points = {0, 6, 12};
    request.min_errors = 300;
    request.max_symbols = 40000;
    request.chunk = 500;
    const auto run = [&](int jobs) {
        ternwick::sweep::sweep_driver driver(request, {"test"}, nullptr);
        ternwick::sweep::local_run threads(driver, library(), jobs, 600.0);
        while (!threads.wait(1.0)) {
        }
        threads.stop();
        return driver.rows();
    };
    const auto one = run(1), five = run(5);
    ASSERT_EQ(one.size(), five.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].counts.symbols, five[i].counts.symbols) << i;
        EXPECT_EQ(one[i].counts.symbol_errors, five[i].counts.symbol_errors) << i;
        EXPECT_EQ(one[i].counts.bit_errors, five[i].counts.bit_errors) << i;
        EXPECT_EQ(one[i].stop_reason, five[i].stop_reason) << i;
    }
    EXPECT_EQ(one.back().stop_reason, "no_errors");
}

}  // namespace
