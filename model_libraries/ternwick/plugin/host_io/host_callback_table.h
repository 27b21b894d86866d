// The per-object table of host callbacks and typed, null-safe calls through it.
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

class host_callback_table {
public:
    static constexpr std::uint32_t size = ternwick_callback_count;

    // Hook 24. Ids 1 and 2 are stored crosswise (the real read sits at position 2, the
    // fixed-point read at position 1); ids above 28 are ignored.
    void install(std::uint32_t id, ternwick_host_callback_fn callback) noexcept {
        if (id >= size) return;
        entries_[position_of(id)] = callback;
    }

    // Position in the table for a callback id (its own number but for 1 and 2).
    static constexpr std::uint32_t position_of(std::uint32_t id) noexcept {
        return id == 1 ? 2 : id == 2 ? 1 : id;
    }

    ternwick_host_callback_fn at_position(std::uint32_t position) const noexcept {
        return position < size ? entries_[position] : nullptr;
    }

    // Calls through an entry the host never installed are not made: reads answer 0 (kind 0
    // for get_input_kind, false for input_port_valid), writes and sets are dropped.
    complex_value read_input_complex(int port) const {
        auto f = get<ternwick_read_input_complex_fn>(ternwick_callback_read_input_complex);
        int sub = 0;
        return f ? f(&port, &sub) : complex_value{0.0, 0.0};
    }
    double read_input_real(int port) const {
        auto f = get<ternwick_read_input_real_fn>(ternwick_callback_read_input_real);
        int sub = 0;
        return f ? f(&port, &sub) : 0.0;
    }
    double read_input_fixed(int port, int* word_length, int* fraction_length, int* overflow_mode,
                            int* rounding_mode, int* sign_mode) const {
        auto f = get<ternwick_read_input_fixed_fn>(ternwick_callback_read_input_fixed);
        int sub = 0;
        return f ? f(&port, &sub, word_length, fraction_length, overflow_mode, rounding_mode,
                     sign_mode)
                 : 0.0;
    }
    void write_output_real(int port, double value) const {
        if (auto f = get<ternwick_write_output_real_fn>(ternwick_callback_write_output_real))
            f(&port, &value);
    }
    void write_output_complex(int port, double re, double im) const {
        if (auto f = get<ternwick_write_output_complex_fn>(ternwick_callback_write_output_complex))
            f(&port, &re, &im);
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
        auto f = get<ternwick_get_port_int_fn>(ternwick_callback_get_sample_index);
        return f ? f(&port) : 0;
    }
    int get_input_kind(int port) const {
        auto f = get<ternwick_get_port_int_fn>(ternwick_callback_get_input_kind);
        return f ? f(&port) : ternwick_sample_kind_real;
    }
    bool input_port_valid(int port) const {
        auto f = get<ternwick_get_port_bool_fn>(ternwick_callback_input_port_valid);
        return f ? f(&port) : false;
    }

private:
    template <class Fn>
    Fn get(std::uint32_t id) const noexcept {
        return reinterpret_cast<Fn>(entries_[position_of(id)]);
    }
    double get_double(std::uint32_t id, int port) const {
        auto f = get<ternwick_get_port_double_fn>(id);
        return f ? f(&port) : 0.0;
    }
    int set_double(std::uint32_t id, int port, double value) const {
        auto f = get<ternwick_set_port_double_fn>(id);
        return f ? f(&port, &value) : 0;
    }

    std::array<ternwick_host_callback_fn, size> entries_{};
};

}  // namespace corvane::tovask
