// Every model's port row: counts, kinds, flags, resistances by key, samples per input, and the
// carrier pass of the models whose outputs are baseband.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

constexpr int real = ternwick_sample_kind_real;
constexpr int cplx = ternwick_sample_kind_complex;

struct port_row {
    const char* model;
    std::vector<int> input_kinds, output_kinds;
    // Resistances at construction of ports 0, 1, 2 (past the ports: a numbered key is absent
    // and answers 0, a single key answers for every port).
    std::vector<double> input_resistances, output_resistances;
    int samples_per_input;  // after a reset
    // A resistance set later and the input port that reports it.
    const char* input_key;
    int keyed_input;
    bool baseband;  // propagate_carrier sets every output's carrier to 0
};

const port_row rows[] = {
    {"amdem", {cplx}, {cplx}, {largest, largest, largest}, {0, 0, 0}, 1, "RIN", 2, true},
    {"cmult", {cplx, cplx}, {cplx}, {largest, largest, 0}, {0, 0, 0}, 1, "RIN2", 1, false},
    {"dqpskdem", {real, real}, {real}, {largest, largest, 0}, {0, 0, 0}, 1, "RIN2", 1, false},
    {"edgedem", {cplx, cplx}, {cplx}, {largest, largest, 0}, {0, 0, 0}, 3, "RIN1", 0, false},
    {"envelope", {cplx}, {cplx}, {largest, largest, largest}, {0, 0, 0}, 1, "RIN", 0, true},
    {"fmdem", {cplx}, {cplx}, {largest, largest, largest}, {0, 0, 0}, 1, "RIN", 0, true},
    {"iqdem", {cplx}, {real, real}, {largest, largest, largest}, {0, 0, 0}, 1, "RIN", 0, true},
    {"logdet", {cplx}, {cplx}, {largest, largest, largest}, {0, 0, 0}, 1, "RIN", 0, true},
    {"pmdem", {cplx}, {cplx}, {largest, largest, largest}, {0, 0, 0}, 1, "RIN", 0, true},
    {"pskdem", {real, real}, {real}, {largest, largest, 0}, {0, 0, 0}, 1, "RIN2", 1, false},
    {"qamdem", {real, real}, {real}, {largest, largest, 0}, {0, 0, 0}, 2, "RIN1", 0, false},
};

TEST(ports, every_model_answers_its_port_row) {
    for (const port_row& row : rows) {
        SCOPED_TRACE(row.model);
        model_instance m(library(), row.model);
        ASSERT_EQ(m.num_inputs(), static_cast<int>(row.input_kinds.size()));
        ASSERT_EQ(m.num_outputs(), static_cast<int>(row.output_kinds.size()));
        for (int port = 0; port < m.num_inputs(); ++port) {
            EXPECT_EQ(m.input_port_kind(port), row.input_kinds[port]);
            EXPECT_FALSE(m.input_port_flag(port));
        }
        for (int port = 0; port < m.num_outputs(); ++port) {
            EXPECT_EQ(m.output_port_kind(port), row.output_kinds[port]);
            EXPECT_FALSE(m.output_port_flag(port));
        }
        for (int port = 0; port < 3; ++port) {
            EXPECT_EQ(m.input_port_resistance(port), row.input_resistances[port]) << port;
            EXPECT_EQ(m.output_port_resistance(port), row.output_resistances[port]) << port;
        }
        EXPECT_EQ(m.reset(), 0);
        EXPECT_EQ(m.output_samples_per_input(), row.samples_per_input);
        EXPECT_FALSE(m.set_text_parameter(row.input_key, "50"));
    }
}

TEST(ports, a_resistance_set_later_is_reported) {
    for (const port_row& row : rows) {
        SCOPED_TRACE(row.model);
        model_instance m(library(), row.model);
        EXPECT_EQ(m.set_parameter(row.input_key, 50), 0);
        EXPECT_EQ(m.input_port_resistance(row.keyed_input), 50);
        // Stored even when out of range (ROUT's lower bound is open on some models).
        m.set_parameter(m.num_outputs() == 2 ? "ROUT2" : "ROUT", 25);
        EXPECT_EQ(m.output_port_resistance(m.num_outputs() - 1), 25);
    }
}

TEST(ports, baseband_outputs_get_carrier_0_whatever_the_input_carrier) {
    for (const port_row& row : rows) {
        if (!row.baseband) continue;
        SCOPED_TRACE(row.model);
        model_instance m(library(), row.model);
        m.inputs[0].carrier = 1e6;
        m.set_answer = 7;
        m.log_calls = true;
        EXPECT_EQ(m.propagate_carrier(), 7);  // the host's answer, passed back
        ASSERT_EQ(m.calls.size(), row.output_kinds.size());
        for (std::size_t j = 0; j < m.calls.size(); ++j) {
            EXPECT_EQ(m.calls[j].id, ternwick_callback_set_output_carrier);
            EXPECT_EQ(m.calls[j].port, static_cast<int>(j));
            EXPECT_EQ(m.calls[j].value, 0.0);
        }
    }
}

}  // namespace
}  // namespace ternwick::test
