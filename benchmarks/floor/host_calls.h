// The host calls of one object of the floor library, made the plainest way the interface
// allows: one function pointer per callback, filled with a stand-in answering 0 until the host
// installs its own, so no call is preceded by a test. Reads, writes and queries pass the
// address of a local holding the port index, as the interface asks. Nothing here comes from
// libternwick: this is the cost of the protocol itself.
#pragma once

#include <cstdint>

#include "ternwick/ternwick_abi.h"

namespace ternwick::bench {

namespace stand_in {
inline ternwick_complex_value read_complex(int*, int*) { return {0.0, 0.0}; }
inline double read_real(int*, int*) { return 0.0; }
inline double read_fixed(int*, int*, int*, int*, int*, int*, int*) { return 0.0; }
inline int write_real(int*, double*) { return 0; }
inline int write_complex(int*, double*, double*) { return 0; }
inline double port_double(int*) { return 0.0; }
inline int set_port_double(int*, double*) { return 0; }
inline int port_int(int*) { return 0; }
}  // namespace stand_in

struct host_calls {
    ternwick_read_input_complex_fn read_complex = &stand_in::read_complex;
    ternwick_read_input_real_fn read_real = &stand_in::read_real;
    ternwick_read_input_fixed_fn read_fixed = &stand_in::read_fixed;
    ternwick_write_output_real_fn write_real = &stand_in::write_real;
    ternwick_write_output_complex_fn write_complex = &stand_in::write_complex;
    ternwick_get_port_double_fn input_time_step = &stand_in::port_double;
    ternwick_get_port_double_fn output_time_step = &stand_in::port_double;
    ternwick_set_port_double_fn set_output_time_step = &stand_in::set_port_double;
    ternwick_get_port_double_fn input_carrier = &stand_in::port_double;
    ternwick_get_port_double_fn output_carrier = &stand_in::port_double;
    ternwick_set_port_double_fn set_output_carrier = &stand_in::set_port_double;
    ternwick_get_port_int_fn sample_index = &stand_in::port_int;
    ternwick_get_port_int_fn input_kind = &stand_in::port_int;

    // A null function puts the stand-in back; ids this library never calls are ignored.
    void install(std::uint32_t id, ternwick_host_callback_fn f);
};

// A fixed-point port: read with its format, which the benchmark host never reports. Its
// value is taken unquantised; the complex view of such a sample is (0, 0).
[[gnu::cold, gnu::noinline]] double read_fixed_value(const host_calls& calls, int* port,
                                                     int* sub_index);

// get_input_kind, then the read of that kind.
inline ternwick_complex_value read_complex_view(const host_calls& calls, int port) {
    int p = port, sub_index = 0;
    const int kind = calls.input_kind(&p);
    if (kind == ternwick_sample_kind_complex) return calls.read_complex(&p, &sub_index);
    if (kind == ternwick_sample_kind_real) return {calls.read_real(&p, &sub_index), 0.0};
    read_fixed_value(calls, &p, &sub_index);
    return {0.0, 0.0};
}

inline double read_real_view(const host_calls& calls, int port) {
    int p = port, sub_index = 0;
    const int kind = calls.input_kind(&p);
    if (kind == ternwick_sample_kind_real) return calls.read_real(&p, &sub_index);
    if (kind == ternwick_sample_kind_complex) return calls.read_complex(&p, &sub_index).re;
    return read_fixed_value(calls, &p, &sub_index);
}

inline void write_real(const host_calls& calls, int port, double value) {
    int p = port;
    calls.write_real(&p, &value);
}

inline void write_complex(const host_calls& calls, int port, double re, double im) {
    int p = port;
    calls.write_complex(&p, &re, &im);
}

inline double query(ternwick_get_port_double_fn f, int port) {
    int p = port;
    return f(&p);
}

inline int sample_index(const host_calls& calls) {
    int p = 0;
    return calls.sample_index(&p);
}

inline void set_output_carrier(const host_calls& calls, int port, double value) {
    int p = port;
    calls.set_output_carrier(&p, &value);
}

}  // namespace ternwick::bench
