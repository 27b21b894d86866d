// Host callbacks: installation by id, the reads behind each input kind, missing callbacks and
// the default time-step and carrier passes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

// Plain function pointers carry no state of their own, so these file-wide counters record the
// reads. A test sets its counter to 0 just before the process call it measures.
int real_reads = 0, fixed_reads = 0;
double custom_real(int*, int*) {
    ++real_reads;
    return 42.0;
}
// Fills in the format through the pointers and returns the value, while checking what the library
// put there before the call.
double custom_fixed(int*, int* sub, int* word_length, int* fraction_length, int*, int*, int*) {
    ++fixed_reads;
    EXPECT_EQ(*sub, 0);
    // The library hands over zeroed format fields for the host to fill.
    EXPECT_EQ(*word_length, 0);
    *word_length = 8;
    *fraction_length = 0;
    // Non-zero on purpose: the test expects amdem to write 0.0 after this read, so a value leaking
    // through to the output would show.
    return 3.7;
}
// 5 is neither 0 (real) nor 1 (complex), so it must lead to the fixed-point read.
int custom_kind(int*) { return 5; }
int custom_kind_real(int*) { return 0; }

// Swaps single entries of the instance's callback table and tells from the counters and the
// written value which entry the model called.
TEST(callbacks, ids_1_and_2_are_the_real_and_fixed_point_reads) {
    model_instance m(library(), "amdem");
    m.install(ternwick_callback_read_input_real,
              reinterpret_cast<ternwick_host_callback_fn>(&custom_real));
    // The kind answer decides which read follows, so it has to say real here or custom_real might
    // not be reached.
    m.install(ternwick_callback_get_input_kind,
              reinterpret_cast<ternwick_host_callback_fn>(&custom_kind_real));
    real_reads = 0;
    m.process();
    EXPECT_EQ(real_reads, 1);
    EXPECT_EQ(m.written.at(0).re, 42.0);

    // Any kind other than 0 and 1 is read as fixed-point; amdem sees it as (0, 0).
    m.install(ternwick_callback_read_input_fixed,
              reinterpret_cast<ternwick_host_callback_fn>(&custom_fixed));
    m.install(ternwick_callback_get_input_kind,
              reinterpret_cast<ternwick_host_callback_fn>(&custom_kind));
    fixed_reads = 0;
    m.process();
    EXPECT_EQ(fixed_reads, 1);
    // Index 1, because written still holds the 42.0 of the first process call; each call adds one
    // entry.
    EXPECT_EQ(m.written.at(1).re, 0.0);
}

TEST(callbacks, ids_above_28_are_ignored) {
    model_instance m(library(), "amdem");
    m.install(29, reinterpret_cast<ternwick_host_callback_fn>(&custom_real));
    // The largest 32-bit id would be -1 as a signed number, so a signed upper-bound check alone
    // would let it through.
    m.install(4294967295u, reinterpret_cast<ternwick_host_callback_fn>(&custom_real));
    m.inputs[0].complex = {1.5, 0};
    m.process();
    // The host's own complex input of 1.5 still arrives, not the 42.0 of custom_real, so neither
    // install replaced a working entry.
    EXPECT_EQ(m.written.at(0).re, 1.5);
}

TEST(callbacks, read_the_kind_then_the_matching_read) {
    model_instance m(library(), "amdem");
    m.log_calls = true;
    // The negative kind shows that the fixed-point read is the fallback for both sides of the
    // range, not just for values above 1.
    const struct {
        int kind;
        std::uint32_t read;
    } cases[] = {{0, ternwick_callback_read_input_real},
                 {1, ternwick_callback_read_input_complex},
                 {2, ternwick_callback_read_input_fixed},
                 {-3, ternwick_callback_read_input_fixed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Emptied for each case so that indexes 0 and 1 are the first two calls of this sample:
        // the kind query, then the read.
        m.calls.clear();
        m.inputs[0].kind = c.kind;
        m.process();
        ASSERT_GE(m.calls.size(), 2u);
        EXPECT_EQ(m.calls[0].id, ternwick_callback_get_input_kind);
        EXPECT_EQ(m.calls[0].port, 0);
        EXPECT_EQ(m.calls[1].id, c.read);
    }
}

// Nothing is called through an entry the host never filled: reads answer 0, writes vanish.
TEST(callbacks, missing_ones_are_never_called) {
    for (const std::string& name : library().model_names()) {
        SCOPED_TRACE(name);
        model_instance m(library(), name, 0);
        m.reset();
        // Several samples in a row, because a model may keep state between them; each must still
        // answer 0 with no host entry to call.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m.process(), 0);
        m.propagate_time_step();
        m.propagate_carrier();
        EXPECT_TRUE(m.written.empty());
    }
}

// Installing null takes a callback away again: it is no longer called, and reads answer 0.
TEST(callbacks, a_null_install_makes_the_entry_missing_again) {
    model_instance m(library(), "amdem");
    m.install(ternwick_callback_read_input_real,
              reinterpret_cast<ternwick_host_callback_fn>(&custom_real));
    m.install(ternwick_callback_get_input_kind,
              reinterpret_cast<ternwick_host_callback_fn>(&custom_kind_real));
    // The kind entry stays installed and still answers real, so the model does head for the entry
    // that was just emptied.
    m.install(ternwick_callback_read_input_real, nullptr);
    real_reads = 0;
    m.process();
    EXPECT_EQ(real_reads, 0);
    ASSERT_EQ(m.written.size(), 1u);
    // Compared by bits because == would also accept -0.0.
    EXPECT_TRUE(same_bits(m.written[0].re, 0.0));

    m.install(ternwick_callback_write_output_complex, nullptr);
    m.process();
    // Still the one entry from the previous process call: the second output had nowhere to go.
    EXPECT_EQ(m.written.size(), 1u);
}

// One row for a time-step or carrier pass. input_values and valid run in parallel, one element per
// input port, and expected is what every output must hold afterwards.
struct pass_case {
    const char* what;
    std::vector<double> input_values;
    std::vector<bool> valid;
    double expected;
};

void expect_pass(model_instance& m, const pass_case& c, bool carrier) {
    SCOPED_TRACE(c.what);
    for (std::size_t i = 0; i < c.input_values.size(); ++i) {
        (carrier ? m.inputs[i].carrier : m.inputs[i].time_step) = c.input_values[i];
        m.inputs[i].valid = c.valid[i];
    }
    // A non-zero answer from the host's setter, so the 5 expected back from the pass cannot be
    // mistaken for a default 0.
    m.set_answer = 5;
    m.log_calls = true;
    m.calls.clear();
    EXPECT_EQ(carrier ? m.propagate_carrier() : m.propagate_time_step(), 5);
    for (const host::output_port_state& out : m.outputs) {
        const double got = carrier ? out.carrier : out.time_step;
        // A bit comparison lets the NaN rows match, since NaN is never equal to itself.
        EXPECT_TRUE(same_bits(got, c.expected)) << got;
    }
    // input_port_valid is asked only for ports whose value is not 0.
    for (const host::callback_call& call : m.calls) {
        if (call.id == ternwick_callback_input_port_valid) {
            EXPECT_NE(c.input_values.at(static_cast<std::size_t>(call.port)), 0.0);
        }
    }
}

TEST(callbacks, default_time_step_pass_takes_the_first_valid_non_zero_input) {
    model_instance m(library(), "amdem");
    const pass_case cases[] = {
        {"valid", {1e-6}, {true}, 1e-6},
        {"not valid", {1e-6}, {false}, 0.0},
        {"zero", {0.0}, {true}, 0.0},
        {"NaN counts as non-zero", {nan}, {true}, nan},
    };
    // Time step only: amdem's carrier pass sets 0 whatever the input, as the port tests check.
    for (const pass_case& c : cases) expect_pass(m, c, false);
}

TEST(callbacks, default_passes_over_two_inputs) {
    model_instance m(library(), "dqpskdem");  // a missing model fails here
    // With {2e-6, 1e-6} and validity {false, true}, port 0 is non-zero but refused, so port 1
    // supplies 1e-6. A valid NaN on port 0 wins over 1e-6 because NaN compares unequal to 0.
    const pass_case cases[] = {
        {"second valid", {0.0, 1e-6}, {true, true}, 1e-6},
        {"second not valid", {0.0, 1e-6}, {true, false}, 0.0},
        {"first qualifying wins", {2e-6, 1e-6}, {true, true}, 2e-6},
        {"first invalid skipped", {2e-6, 1e-6}, {false, true}, 1e-6},
        {"NaN carrier taken over", {nan, 1e-6}, {true, true}, nan},
    };
    for (const pass_case& c : cases) {
        expect_pass(m, c, false);
        expect_pass(m, c, true);
    }
}

}  // namespace
}  // namespace ternwick::test
