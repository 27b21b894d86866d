// libternwick_soft through its exports and hooks: the models it registers, each model's
// parameter protocol, range texts and ports, the number of values per symbol (hook 23) and the
// time-step pass, the rules for symbols and noise levels no formula takes, SIGN, MAPPING and
// UNIT, and edgellr's rotation, its reset and its agreement with edgedem's soft values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "main_library.h"
#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

constexpr double pi = 3.141592653589793;

// A soft model set up with the parameters given, in order.
struct named_value {
    const char* name;
    double value;
};
void set_all(model_instance& m, std::initializer_list<named_value> parameters) {
    for (const named_value& p : parameters) m.set_parameter(p.name, p.value);
}

TEST(soft_library, registers_its_three_models_and_the_main_library_keeps_its_eleven) {
    EXPECT_EQ(library().model_names(), (std::vector<std::string>{"edgellr", "pskllr", "qamllr"}));
    EXPECT_EQ(library().version(), main_library().version());
    EXPECT_EQ(main_library().model_count(), 11);
    // Names ignore the case of ASCII letters; neither library makes the other's models.
    for (const char* name : {"pskllr", "QAMllr", "EdgeLLR"}) {
        void* handle = library().create(name);
        EXPECT_NE(handle, nullptr) << name;
        if (handle) library().destroy(handle);
    }
    EXPECT_EQ(library().create("qamdem"), nullptr);
    EXPECT_EQ(main_library().create("qamllr"), nullptr);
}

TEST(soft_models, answer_the_parameter_protocol) {
    // clang-format off
    const parameter_case shared[] = {
        {"N0", 1e-300, 0}, {"N0", largest, 0}, {"N0", 0, 2}, {"N0", -1, 2}, {"N0", inf, 2},
        {"N0", nan, 2},    {"METHOD", 0, 0},   {"METHOD", 1, 0}, {"METHOD", 1.5, 2},
        {"METHOD", -0.5, 2}, {"SIGN", -1, 0},  {"SIGN", 1, 0},   {"SIGN", -1.5, 2},
        {"SIGN", nan, 2},  {"MAPPING", 1, 0},  {"MAPPING", 2, 2}, {"UNIT", 1, 0},
        {"UNIT", -1, 2},   {"RIN1", 0, 0},     {"RIN1", -1, 2},  {"RIN2", largest, 0},
        {"ROUT", nan, 2},  {"n0", 1, 1},       {"M ", 4, 1},     {"DECISION", 1, 1},
        {"RIN", 1, 1},     {"", 1, 1},
    };
    const parameter_case psk[] = {
        {"M", 2, 0}, {"M", 128, 0}, {"M", 129, 2}, {"M", 1.99, 2}, {"M", nan, 2},
        {"M_DELTA", 0, 1},
    };
    const parameter_case qam[] = {
        {"M", 2, 0}, {"M", 4096, 0}, {"M", 4097, 2}, {"M", 1, 2}, {"MI", 4, 1},
        {"M_NUM_BITS", 4, 1},
    };
    const parameter_case edge[] = {
        {"M", 8, 0}, {"M", 7.9, 2}, {"M", 16, 2}, {"M_DELTA", nan, 0},
        {"M_PHASE_OFFSET", -1e300, 0}, {"M_PHASE", 0, 1},
    };
    // clang-format on
    for (const char* model : {"pskllr", "qamllr", "edgellr"})
        expect_parameter_answers(model, shared);
    expect_parameter_answers("pskllr", psk);
    expect_parameter_answers("qamllr", qam);
    expect_parameter_answers("edgellr", edge);
}

TEST(soft_models, describe_their_ranges) {
    const range_case shared[] = {
        {"N0", "(0,1.7976931348623157e+308]"},
        {"METHOD", "[0,1]"},
        {"SIGN", "[-1,1]"},
        {"MAPPING", "[0,1]"},
        {"UNIT", "[0,1]"},
        {"RIN1", any_resistance},
        {"RIN2", any_resistance},
        {"ROUT", any_resistance},
        {"n0", ""},
    };
    for (const char* model : {"pskllr", "qamllr", "edgellr"}) expect_range_texts(model, shared);
    const range_case psk[] = {{"M", "[2,128]"}};
    const range_case qam[] = {{"M", "[2,4096]"}};
    const range_case edge[] = {{"M", "[8,8]"}, {"M_DELTA", ""}, {"M_PHASE_OFFSET", ""}};
    expect_range_texts("pskllr", psk);
    expect_range_texts("qamllr", qam);
    expect_range_texts("edgellr", edge);
}

struct port_case {
    const char* model;
    int input_kind, output_kind;
};

// The ports of each hard twin: two inputs, one output, resistances by number for the inputs.
TEST(soft_models, have_the_ports_of_their_hard_twins) {
    const port_case cases[] = {{"pskllr", 0, 0}, {"qamllr", 0, 0}, {"edgellr", 1, 1}};
    for (const port_case& c : cases) {
        SCOPED_TRACE(c.model);
        model_instance m(library(), c.model);
        EXPECT_EQ(m.num_inputs(), 2);
        EXPECT_EQ(m.num_outputs(), 1);
        EXPECT_EQ(m.input_port_kind(0), c.input_kind);
        EXPECT_EQ(m.input_port_kind(1), c.input_kind);
        EXPECT_EQ(m.output_port_kind(0), c.output_kind);
        EXPECT_FALSE(m.input_port_flag(0));
        EXPECT_EQ(m.input_port_resistance(0), largest);
        EXPECT_EQ(m.input_port_resistance(1), largest);
        EXPECT_EQ(m.output_port_resistance(0), 0.0);
        m.set_parameter("RIN2", 50);
        EXPECT_EQ(m.input_port_resistance(1), 50.0);
        EXPECT_FALSE(m.set_text_parameter("M", "4"));
    }
}

struct count_case {
    const char* model;
    double m;  // NaN: left at its construction value
    int values;
};

// Each order gives ceil(log2 M) values per symbol, from the moment M is set; an M outside the
// range is used as the nearest order in it. The output time step is the input's divided by
// the count.
TEST(soft_models, write_log2_m_values_per_symbol_and_divide_the_time_step) {
    // clang-format off
    const count_case cases[] = {
        {"pskllr", nan, 1}, {"pskllr", 3, 2},     {"pskllr", 4, 2},    {"pskllr", 8, 3},
        {"pskllr", 128, 7}, {"pskllr", 1000, 7},  {"pskllr", 1, 1},    {"pskllr", -5, 1},
        {"qamllr", nan, 2}, {"qamllr", 2, 1},     {"qamllr", 8, 3},    {"qamllr", 16, 4},
        {"qamllr", 256, 8}, {"qamllr", 4096, 12}, {"qamllr", 1e9, 12}, {"qamllr", 0, 1},
        {"edgellr", nan, 3}, {"edgellr", 16, 3},
    };
    // clang-format on
    for (const count_case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " M " + std::to_string(c.m));
        model_instance m(library(), c.model);
        if (!std::isnan(c.m)) m.set_parameter("M", c.m);
        EXPECT_EQ(m.output_samples_per_input(), c.values);
        EXPECT_EQ(feed_symbol(m, 0.3, -0.7).size(), static_cast<std::size_t>(c.values));
        m.inputs[0].time_step = 6e-6;
        m.inputs[1].time_step = 1.0;  // not consulted
        EXPECT_DOUBLE_EQ(time_step_pass(m, 7), 6e-6 / c.values);
        EXPECT_EQ(m.reset(), 0);
        EXPECT_EQ(m.output_samples_per_input(), c.values);
    }
}

struct symbol_case {
    const char* what;
    double i, q;
    double n0;
    bool finite;
};

// Finite values for every finite symbol and N0 in range, however far out; NaN for a NaN or
// infinite component and for an N0 outside its range.
TEST(soft_models, give_finite_values_for_finite_symbols_and_nan_otherwise) {
    // clang-format off
    const symbol_case cases[] = {
        {"on a point", 0.7071067811865476, 0.7071067811865476, 1e-6, true},
        {"far out at 60 dB", 1e6, -3e6, 1e-6, true},
        {"largest doubles", largest, -largest, 1e-6, true},
        {"largest over the smallest N0", largest, largest, 4.9e-324, true},
        {"tiny over the largest N0", 4.9e-324, 0, largest, true},
        {"the origin", 0, -0.0, 1, true},
        {"NaN", nan, 0, 1, false},
        {"NaN beside the largest double", largest, nan, 1, false},
        {"infinite", 1, -inf, 1, false},
        {"N0 0", 1, 1, 0, false},
        {"N0 negative", 1, 1, -1, false},
        {"N0 NaN", 1, 1, nan, false},
        {"N0 infinite", 1, 1, inf, false},
    };
    // clang-format on
    for (const char* model : {"pskllr", "qamllr", "edgellr"})
        for (double method : {0.0, 1.0})
            for (const symbol_case& c : cases) {
                SCOPED_TRACE(std::string(model) + (method == 1 ? " max-log: " : " exact: ") +
                             c.what);
                model_instance m(library(), model);
                set_all(m, {{"M", 16}, {"METHOD", method}, {"N0", c.n0}});
                for (double v : feed_symbol(m, c.i, c.q)) {
                    EXPECT_EQ(std::isfinite(v), c.finite) << v;
                    EXPECT_EQ(std::isnan(v), !c.finite) << v;
                }
            }
}

// SIGN -1 negates every value bit for bit; UNIT changes nothing on the circle and scales the
// grid; MAPPING and METHOD are selectors truncated toward zero.
TEST(soft_models, apply_sign_unit_and_the_selectors_as_stated) {
    const double symbols[][2] = {{0.3, -0.9}, {2.5, 1.5}, {-0.01, 7}, {0, 0}, {1e8, -3}};
    for (const char* model : {"pskllr", "qamllr", "edgellr"})
        for (double method : {0.0, 1.0}) {
            SCOPED_TRACE(std::string(model) + " METHOD " + std::to_string(method));
            model_instance plain(library(), model), negated(library(), model),
                united(library(), model), truncated(library(), model);
            for (model_instance* m : {&plain, &negated, &united, &truncated})
                set_all(*m, {{"M", 16}, {"N0", 0.2}, {"METHOD", method}});
            negated.set_parameter("SIGN", -1);
            united.set_parameter("UNIT", 1);
            EXPECT_EQ(truncated.set_parameter("METHOD", method + 0.9), method == 1 ? 2 : 0);
            truncated.set_parameter("MAPPING", 0.9);
            const bool circle = std::string(model) != "qamllr";
            for (const auto& y : symbols) {
                const std::vector<double> v = feed_symbol(plain, y[0], y[1]);
                const std::vector<double> minus = feed_symbol(negated, y[0], y[1]);
                const std::vector<double> same = feed_symbol(truncated, y[0], y[1]);
                // A unit-energy 16-QAM symbol is the grid's divided by sqrt 10, its N0 by 10.
                if (!circle) united.set_parameter("N0", 0.02);
                const double g = circle ? 1.0 : 1.0 / std::sqrt(10.0);
                const std::vector<double> unit = feed_symbol(united, y[0] * g, y[1] * g);
                for (std::size_t k = 0; k < v.size(); ++k) {
                    EXPECT_TRUE(same_bits(minus[k], -v[k])) << k;
                    EXPECT_TRUE(same_bits(same[k], v[k])) << k;
                    if (circle)
                        EXPECT_TRUE(same_bits(unit[k], v[k])) << k;
                    else
                        EXPECT_NEAR(unit[k], v[k], 1e-12 * (1 + std::fabs(v[k]))) << k;
                }
            }
        }
}

// On each ideal point, with max-log and Gray labels, the sign of every value is that point's
// bit of the Gray code of its index (per axis for QAM).
TEST(soft_models, label_points_by_gray_code_with_mapping_1) {
    const auto gray = [](int k) { return k ^ (k >> 1); };
    model_instance psk(library(), "pskllr");
    set_all(psk, {{"M", 8}, {"METHOD", 1}, {"MAPPING", 1}});
    for (int i = 0; i < 8; ++i) {
        const double a = ((i + 0.5) * (pi * 2.0)) / 8;
        const std::vector<double> v = feed_symbol(psk, std::cos(a), std::sin(a));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(v[k] > 0, ((gray(i) >> k) & 1) == 1) << i << k;
    }
    model_instance qam(library(), "qamllr");
    set_all(qam, {{"M", 16}, {"METHOD", 1}, {"MAPPING", 1}});
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            const std::vector<double> v = feed_symbol(qam, 2 * c - 3, 2 * r - 3);
            const int label = gray(c) | gray(r) << 2;
            for (int k = 0; k < 4; ++k) EXPECT_EQ(v[k] > 0, ((label >> k) & 1) == 1) << c << r;
        }
}

// A worked value: 16-QAM, I = 1 (level number 2, bits 0 and 1 of the column: 0, 1), N0 0.1:
// max-log -40 and 40; exact -40 + ln 2 (the two levels at distance 2 of the other side).
TEST(soft_models, give_the_textbook_values_of_a_16_qam_symbol) {
    model_instance exact(library(), "qamllr"), max_log(library(), "qamllr");
    set_all(exact, {{"M", 16}, {"N0", 0.1}});
    set_all(max_log, {{"M", 16}, {"N0", 0.1}, {"METHOD", 1}});
    const std::vector<double> e = feed_symbol(exact, 1, 1), m = feed_symbol(max_log, 1, 1);
    EXPECT_EQ(m, (std::vector<double>{-40, 40, -40, 40}));
    EXPECT_NEAR(e[0], -40 + std::log(2.0), 1e-12);
    EXPECT_NEAR(e[1], 40, 1e-12);
}

// edgellr is ready at construction (θ 0, step 3π/8, as reset sets them); symbol n is turned
// back by n·3π/8, M_DELTA 0 stops the rotation, and reset starts it again.
TEST(edgellr, turns_each_symbol_back_as_edgedem_does_from_construction) {
    const int number_at[8] = {7, 3, 2, 0, 1, 5, 4, 6};
    model_instance m(library(), "edgellr");
    set_all(m, {{"METHOD", 1}});
    const auto check = [&](int n, int l, double turn) {
        const double a = l * (pi / 4) + turn;
        const std::vector<double> v = feed_symbol(m, 2 * std::cos(a), 2 * std::sin(a), 9, -9);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(v[k] > 0, ((number_at[l] >> k) & 1) == 1) << n;
    };
    for (int n = 0; n < 40; ++n) check(n, (3 * n) % 8, n * (pi * 3.0 / 8.0));
    EXPECT_EQ(m.reset(), 0);
    for (int n = 0; n < 8; ++n) check(n, n, n * (pi * 3.0 / 8.0));
    m.set_parameter("M_DELTA", 0);
    m.set_parameter("M_PHASE_OFFSET", pi / 4);
    for (int n = 0; n < 8; ++n) check(n, n, pi / 4);
    m.set_parameter("M_PHASE_OFFSET", nan);
    for (double v : feed_symbol(m, 1, 0)) EXPECT_TRUE(std::isnan(v));
}

// With its construction labels, the exact method and N0 = 2, edgellr gives edgedem's soft
// values (the exact ratio at that noise level) for every symbol of a rotating sequence.
TEST(edgellr, gives_edgedem_soft_values_at_n0_2) {
    model_instance soft(library(), "edgellr");
    soft.set_parameter("N0", 2);
    model_instance hard(main_library(), "edgedem");
    hard.set_parameter("DECISION", 1);
    hard.reset();
    for (int n = 0; n < 200; ++n) {
        const double i = 3 * std::cos(0.7 * n), q = 2.5 * std::sin(1.3 * n + 0.2);
        const std::vector<double> a = feed_symbol(soft, i, q), b = feed_symbol(hard, i, q);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-12 * (1 + std::fabs(b[k]))) << n;
    }
}

}  // namespace
}  // namespace ternwick::test
