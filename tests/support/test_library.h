// The built libternwick.so, loaded once per test process through the reference host, and
// the helpers the test tables share: parameter answers, range texts, feeding one symbol, the
// time-step pass.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "reference_host.h"

namespace ternwick::test {

const host::plugin_library& library();

constexpr double largest = std::numeric_limits<double>::max();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Exact equality that also holds for two NaNs and tells 0 from -0.
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One set_parameter answer: a fresh object of the model answers value under name with answer.
struct parameter_case {
    const char* name;
    double value;
    int answer;
};

template <std::size_t N>
void expect_parameter_answers(const char* model, const parameter_case (&cases)[N]) {
    for (const parameter_case& c : cases) {
        SCOPED_TRACE(std::string(model) + ": " + c.name + " = " + std::to_string(c.value));
        host::model_instance m(library(), model);
        EXPECT_EQ(m.set_parameter(c.name, c.value), c.answer);
    }
}

// Range texts of the two resistance rows the models use.
constexpr const char* any_resistance = "[0,1.7976931348623157e+308]";
constexpr const char* positive_resistance = "(0,1.7976931348623157e+308]";

// One describe_range answer; empty text for a name without a row.
struct range_case {
    const char* name;
    const char* text;
};

template <std::size_t N>
void expect_range_texts(const char* model, const range_case (&cases)[N]) {
    host::model_instance m(library(), model);
    for (const range_case& c : cases)
        EXPECT_EQ(m.describe_range(c.name), c.text) << model << ": " << c.name;
}

// Feeds one symbol, in-phase on input 0 and quadrature on input 1 (imaginary parts for complex
// ports), runs one processing step, which must answer 0, and answers the values written, after
// checking that they all went to output port 0 as real values.
std::vector<double> feed_symbol(host::model_instance& m, double i, double q, double i_im = 0.0,
                                double q_im = 0.0);

// The one value a model that writes one value per symbol wrote; NaN, and a failure, otherwise.
double single_value(const std::vector<double>& values);

// The time-step pass of a model that derives output 0's step from input 0's alone: runs it
// with set_output_time_step answering `answer`, checks that it answers that and makes exactly
// those two calls on port 0, and answers the step it set.
double time_step_pass(host::model_instance& m, int answer);

}  // namespace ternwick::test
