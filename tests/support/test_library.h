// The built libternwick.so, loaded once per test process through the reference host, and
// small helpers shared by the test tables.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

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

}  // namespace ternwick::test
