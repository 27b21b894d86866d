// The per-object table of host callbacks and typed calls through it.
#pragma once

#include <array>
#include <cstdint>

#include "ternwick/ternwick_abi.h"

namespace corvane::tovask {

// The boundary's value types under the library's own names.
using complex_value = ::ternwick_complex_value;
using sample_kind = ::ternwick_sample_kind;
using hook_id = ::ternwick_hook_id;
using host_callback_id = ::ternwick_host_callback_id;

// Input and output port indices are passed to the host by address.
using port_ref = int*;
using sub_index = int*;

// Stand-ins for the entries a host has not filled: reads answer 0 (kind 0 for
// get_input_kind, false for input_port_valid), writes and sets are dropped and answer 0. Every
// entry always holds a function, so a call needs no test, and a missing callback is never
// called.
namespace missing_callback {
extern "C" {
inline ternwick_complex_value read_complex(int*, int*) { return {0.0, 0.0}; }
inline double read_real(int*, int*) { return 0.0; }
inline double read_fixed(int*, int*, int*, int*, int*, int*, int*) { return 0.0; }
inline int write_real(int*, double*) { return 0; }
inline int write_complex(int*, double*, double*) { return 0; }
inline double get_double(int*) { return 0.0; }
inline int set_double(int*, double*) { return 0; }
inline int get_int(int*) { return 0; }
inline bool get_bool(int*) { return false; }
inline void never_called() {}
}
}  // namespace missing_callback

class host_callback_table {
public:
    static constexpr std::uint32_t size = ternwick_callback_count;

    host_callback_table() noexcept : entries_(stand_ins()) {}

    // Hook 24. Ids 1 and 2 are stored crosswise (the real read sits at position 2, the
    // fixed-point read at position 1): the positions keep the layout of the table every
    // object carries, in which the fixed-point read came first, while the ids number the two
    // reads the other way round. Ids above 28 are ignored. A null callback makes the entry
    // missing again.
    void install(std::uint32_t id, ternwick_host_callback_fn callback) noexcept {
        if (id >= size) return;
        const std::uint32_t position = position_of(id);
        entries_[position] = callback ? callback : stand_ins()[position];
    }

    // Position in the table for a callback id (its own number but for 1 and 2).
    static constexpr std::uint32_t position_of(std::uint32_t id) noexcept {
        return id == 1 ? 2 : id == 2 ? 1 : id;
    }

    complex_value read_input_complex(int port) const {
        int sub = 0;
        return get<ternwick_read_input_complex_fn>(ternwick_callback_read_input_complex)(&port,
                                                                                         &sub);
    }
    double read_input_real(int port) const {
        int sub = 0;
        return get<ternwick_read_input_real_fn>(ternwick_callback_read_input_real)(&port, &sub);
    }
    double read_input_fixed(int port, int* word_length, int* fraction_length, int* overflow_mode,
                            int* rounding_mode, int* sign_mode) const {
        int sub = 0;
        return get<ternwick_read_input_fixed_fn>(ternwick_callback_read_input_fixed)(
            &port, &sub, word_length, fraction_length, overflow_mode, rounding_mode, sign_mode);
    }
    void write_output_real(int port, double value) const {
        get<ternwick_write_output_real_fn>(ternwick_callback_write_output_real)(&port, &value);
    }
    void write_output_complex(int port, double re, double im) const {
        get<ternwick_write_output_complex_fn>(ternwick_callback_write_output_complex)(&port, &re,
                                                                                      &im);
    }
    double get_input_time_step(int port) const {
        return get_double(ternwick_callback_get_input_time_step, port);
    }
    double get_output_time_step(int port) const {
        return get_double(ternwick_callback_get_output_time_step, port);
    }
    int set_output_time_step(int port, double value) const {
        return set_double(ternwick_callback_set_output_time_step, port, value);
    }
    double get_input_carrier(int port) const {
        return get_double(ternwick_callback_get_input_carrier, port);
    }
    double get_output_carrier(int port) const {
        return get_double(ternwick_callback_get_output_carrier, port);
    }
    int set_output_carrier(int port, double value) const {
        return set_double(ternwick_callback_set_output_carrier, port, value);
    }
    int get_sample_index(int port) const {
        return get<ternwick_get_port_int_fn>(ternwick_callback_get_sample_index)(&port);
    }
    int get_input_kind(int port) const {
        return get<ternwick_get_port_int_fn>(ternwick_callback_get_input_kind)(&port);
    }
    bool input_port_valid(int port) const {
        return get<ternwick_get_port_bool_fn>(ternwick_callback_input_port_valid)(&port);
    }

private:
    using entries = std::array<ternwick_host_callback_fn, size>;

    template <class Fn>
    static ternwick_host_callback_fn entry(Fn f) noexcept {
        return reinterpret_cast<ternwick_host_callback_fn>(f);
    }
    // The stand-in of each position, by the type of the callback that belongs there.
    static const entries& stand_ins() noexcept {
        static const entries table = [] {
            entries t;
            t.fill(&missing_callback::never_called);
            t[position_of(ternwick_callback_read_input_complex)] =
                entry(&missing_callback::read_complex);
            t[position_of(ternwick_callback_read_input_real)] = entry(&missing_callback::read_real);
            t[position_of(ternwick_callback_read_input_fixed)] =
                entry(&missing_callback::read_fixed);
            t[position_of(ternwick_callback_write_output_real)] =
                entry(&missing_callback::write_real);
            t[position_of(ternwick_callback_write_output_complex)] =
                entry(&missing_callback::write_complex);
            for (std::uint32_t id :
                 {ternwick_callback_get_input_time_step, ternwick_callback_get_output_time_step,
                  ternwick_callback_get_input_carrier, ternwick_callback_get_output_carrier})
                t[position_of(id)] = entry(&missing_callback::get_double);
            for (std::uint32_t id :
                 {ternwick_callback_set_output_time_step, ternwick_callback_set_output_carrier})
                t[position_of(id)] = entry(&missing_callback::set_double);
            for (std::uint32_t id :
                 {ternwick_callback_get_sample_index, ternwick_callback_get_input_kind})
                t[position_of(id)] = entry(&missing_callback::get_int);
            t[position_of(ternwick_callback_input_port_valid)] = entry(&missing_callback::get_bool);
            return t;
        }();
        return table;
    }

    template <class Fn>
    Fn get(std::uint32_t id) const noexcept {
        return reinterpret_cast<Fn>(entries_[position_of(id)]);
    }
    double get_double(std::uint32_t id, int port) const {
        return get<ternwick_get_port_double_fn>(id)(&port);
    }
    int set_double(std::uint32_t id, int port, double value) const {
        return get<ternwick_set_port_double_fn>(id)(&port, &value);
    }

    entries entries_;
};

}  // namespace corvane::tovask
