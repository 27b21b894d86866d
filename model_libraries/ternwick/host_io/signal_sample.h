// The library's view of one input sample: a tagged plain value (real, complex or fixed-point),
// read through the host callbacks and converted for the models.
#pragma once

#include "host_io/host_callback_table.h"

namespace corvane::tovask {

struct fixed_point_sample {
    int word_length = 0;      // total bits
    int fraction_length = 0;  // fraction bits
    double code = 0.0;        // quantised value in units of 2^-fraction_length
    int overflow_mode = 0;
    int rounding_mode = 0;
    int sign_mode = 0;
};

// A sample owns its payload by value: nothing is allocated per sample. read_input_sample and
// the conversions of a signal_sample are the plain form of a model's read; the inline reads
// below (input_reading) are its fast twin, held to it by tests/unit/input_reading_test.cpp.
struct signal_sample {
    sample_kind kind = ternwick_sample_kind_real;
    union {
        double real;
        complex_value complex;
        fixed_point_sample fixed;
    };

    signal_sample() : real(0.0) {}
    static signal_sample make_real(double x) {
        signal_sample s;
        s.kind = ternwick_sample_kind_real;
        s.real = x;
        return s;
    }
    static signal_sample make_complex(complex_value z) {
        signal_sample s;
        s.kind = ternwick_sample_kind_complex;
        s.complex = z;
        return s;
    }
    static signal_sample make_fixed(const fixed_point_sample& f) {
        signal_sample s;
        s.kind = ternwick_sample_kind_fixed_point;
        s.fixed = f;
        return s;
    }
};

// get_input_kind, then the read that matches it (any kind other than 0 and 1 is fixed-point,
// quantised to the format the host reports).
signal_sample read_input_sample(const host_callback_table& callbacks, int port);

// Real x -> (x, 0); complex unchanged; fixed-point -> (0, 0).
complex_value sample_to_complex(const signal_sample& sample);

// Real -> its value; complex -> its real part; fixed-point -> the value its code stands for,
// code x 2^-fraction_length (the quantised input, as a fixed-point port carries it).
double sample_real_part(const signal_sample& sample);

// A model's read of one input, made when the reading is converted: sample_to_complex or
// sample_real_part of it is one call that asks the kind, makes the read of that kind and
// returns the value in registers, without a tagged sample in between. It converts only as a
// temporary, so each reading makes its host calls exactly once.
struct input_reading {
    const host_callback_table& callbacks;
    int port;
    operator signal_sample() && { return read_input_sample(callbacks, port); }
};

// The fixed-point reads, kept out of line and cold so that the real and complex reads inline
// into the models without the register traffic of this path. The complex view of a
// fixed-point input is (0, 0), but the host still sees the read.
[[gnu::cold, gnu::noinline]] complex_value fixed_point_input_as_complex(
    const host_callback_table& callbacks, int port);
[[gnu::cold, gnu::noinline]] double fixed_point_input_value(const host_callback_table& callbacks,
                                                            int port);

// The value read, hidden from the optimiser: the model's arithmetic then sees one value from
// one place, as it did from an out-of-line read, and is compiled the same way on every path
// (a known zero imaginary part on the real path would otherwise let the compiler specialise
// and reorder the model's multiplies, which changes the sign and payload of NaN results).
inline double opaque_sample(double x) {
    asm("" : "+x"(x));
    return x;
}
inline complex_value opaque_sample(complex_value z) {
    asm("" : "+x"(z.re), "+x"(z.im));
    return z;
}

// read_input_sample, then sample_to_complex or sample_real_part, in one step.
inline complex_value sample_to_complex(input_reading&& reading) {
    const host_callback_table& callbacks = reading.callbacks;
    const int port = reading.port;
    const int kind = callbacks.get_input_kind(port);
    complex_value z;
    // Laid out for the kind the view is named after: the one a host mostly sends.
    if (__builtin_expect(kind == ternwick_sample_kind_complex, 1))
        z = callbacks.read_input_complex(port);
    else if (kind == ternwick_sample_kind_real)
        z = {callbacks.read_input_real(port), 0.0};
    else
        z = fixed_point_input_as_complex(callbacks, port);
    return opaque_sample(z);
}
inline double sample_real_part(input_reading&& reading) {
    const host_callback_table& callbacks = reading.callbacks;
    const int port = reading.port;
    const int kind = callbacks.get_input_kind(port);
    double x;
    if (__builtin_expect(kind == ternwick_sample_kind_real, 1))
        x = callbacks.read_input_real(port);
    else if (kind == ternwick_sample_kind_complex)
        x = callbacks.read_input_complex(port).re;
    else
        x = fixed_point_input_value(callbacks, port);
    return opaque_sample(x);
}

fixed_point_sample quantise_fixed_point(int word_length, int fraction_length, double value,
                                        int overflow_mode, int rounding_mode, int sign_mode);

// Overflow handling of a scaled value s (already multiplied by 2^fraction_length).
double apply_overflow(int word_length, double s, int overflow_mode, int sign_mode);

}  // namespace corvane::tovask
