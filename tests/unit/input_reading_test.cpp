// A model's one-call read of an input (sample_to_complex or sample_real_part of read_input)
// against the plain two steps, read_input_sample and then the conversion: the same host calls
// in the same order and the same value, bit for bit, for every kind and format.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "decision_test_support.h"
#include "host_io/signal_sample.h"

namespace corvane::tovask {
namespace {

// The host side: what the next read answers, and every call made, in order.
struct host_state {
    int kind = 0;
    // The complex read returns both parts; the real and fixed reads return re alone.
    ternwick_complex_value value{0.0, 0.0};
    int format[5] = {0, 0, 0, 0, 0};
    // Grows with each callback, so a test clears it before the read it wants to look at. The state
    // is global because the callbacks are plain function pointers and cannot carry it.
    std::vector<std::string> calls;
} host;

extern "C" {
int host_kind(int* port) {
    host.calls.push_back("kind " + std::to_string(*port));
    return host.kind;
}
ternwick_complex_value host_read_complex(int* port, int* sub) {
    host.calls.push_back("complex " + std::to_string(*port) + " " + std::to_string(*sub));
    return host.value;
}
double host_read_real(int* port, int* sub) {
    host.calls.push_back("real " + std::to_string(*port) + " " + std::to_string(*sub));
    return host.value.re;
}
double host_read_fixed(int* port, int* sub, int* w, int* f, int* o, int* r, int* s) {
    // The five fields are logged as one sum before the loop below overwrites them, so the log also
    // reflects the values the reader passed in. A reader therefore has to initialise them, and one
    // that starts them with another sum fails the call comparison.
    host.calls.push_back("fixed " + std::to_string(*port) + " " + std::to_string(*sub) + " " +
                         std::to_string(*w + *f + *o + *r + *s));
    int* fields[] = {w, f, o, r, s};
    for (int k = 0; k < 5; ++k) *fields[k] = host.format[k];
    return host.value.re;
}
}

template <class Fn>
ternwick_host_callback_fn entry(Fn f) {
    // The callbacks are installed under one pointer type; each has to be cast back to its true
    // signature before it is called, as a call through another type is undefined.
    return reinterpret_cast<ternwick_host_callback_fn>(f);
}

using decision_test::same_bits;

TEST(input_reading, one_call_reads_match_the_plain_read_and_conversion) {
    host_callback_table callbacks;
    callbacks.install(ternwick_callback_get_input_kind, entry(&host_kind));
    callbacks.install(ternwick_callback_read_input_complex, entry(&host_read_complex));
    callbacks.install(ternwick_callback_read_input_real, entry(&host_read_real));
    callbacks.install(ternwick_callback_read_input_fixed, entry(&host_read_fixed));

    const double specials[] = {0.0,
                               -0.0,
                               1.5,
                               -3.7,
                               7.95,
                               1e-310,
                               1e300,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN()};
    const int kinds[] = {0, 1, 2, 5, -3};
    const unsigned seed = 20261223;
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> pick(0, sizeof specials / sizeof specials[0] - 1);
    std::normal_distribution<double> normal(0.0, 100.0);
    // One range serves all five format fields, so word lengths can go negative and modes can fall
    // outside 0 to 2.
    std::uniform_int_distribution<int> small(-3, 40);
    SCOPED_TRACE("seed " + std::to_string(seed));

    // The moduli 3, 4 and 5 share no factor, so within 60 rounds every kind meets every pairing of
    // special and normal parts; round 0 has kind 0 with both parts special.
    for (int n = 0; n < 20000; ++n) {
        host.kind = kinds[n % 5];
        host.value = {n % 3 ? normal(random) : specials[pick(random)],
                      n % 4 ? normal(random) : specials[pick(random)]};
        for (int& field : host.format) field = small(random);
        const int port = n % 2;

        host.calls.clear();
        const complex_value plain = sample_to_complex(read_input_sample(callbacks, port));
        // Copied before the log is cleared for the second read. The callbacks leave kind, value
        // and format alone, so both reads get the same answers.
        const std::vector<std::string> plain_calls = host.calls;
        host.calls.clear();
        const complex_value fast = sample_to_complex(input_reading{callbacks, port});
        ASSERT_EQ(host.calls, plain_calls) << "kind " << host.kind;
        // Plain == would reject a NaN against itself and accept 0.0 for -0.0.
        ASSERT_TRUE(same_bits(fast.re, plain.re) && same_bits(fast.im, plain.im))
            << "kind " << host.kind << ": (" << fast.re << ", " << fast.im << ") for (" << plain.re
            << ", " << plain.im << ")";

        host.calls.clear();
        const double plain_real = sample_real_part(read_input_sample(callbacks, port));
        host.calls.clear();
        const double fast_real = sample_real_part(input_reading{callbacks, port});
        // plain_calls comes from the complex read above: asking for the real part alone must still
        // make the same host calls, for a complex input too.
        ASSERT_EQ(host.calls, plain_calls);
        ASSERT_TRUE(same_bits(fast_real, plain_real))
            << "kind " << host.kind << ": " << fast_real << " for " << plain_real;
    }
}

TEST(input_reading, converts_to_the_plain_sample) {
    host_callback_table callbacks;
    callbacks.install(ternwick_callback_get_input_kind, entry(&host_kind));
    // Kind 1 leads to the complex read, so the real and fixed callbacks are not needed here.
    callbacks.install(ternwick_callback_read_input_complex, entry(&host_read_complex));
    host.kind = 1;
    host.value = {2.0, -4.0};
    host.calls.clear();
    const signal_sample sample = input_reading{callbacks, 1};
    EXPECT_EQ(sample.kind, ternwick_sample_kind_complex);
    EXPECT_EQ(sample.complex.im, -4.0);
    // The kind is asked once and before the value, and the conversion makes no further call.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"kind 1", "complex 1 0"}));
}

}  // namespace
}  // namespace corvane::tovask
