// The block host: drives one model object over whole blocks of samples that live in the
// caller's arrays. Its callbacks read the inputs where they lie and write each value straight
// into the caller's output array in the array's own element type; nothing is recorded besides.
//
// A block host gives exactly what the stream runner gives for the same samples: it starts the
// stream the same way (reset, then the time-step and carrier passes), tells the model the same
// sample index, answers every port query from the same model instance, warns of the same
// settings, and a step that writes another number of values than the caller made room for
// leaves the same gaps (NaN, or no decision for labels and bits).
//
// One object runs on one thread at a time; many block hosts may run on many threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "reference_host.h"
#include "stream_runner.h"
#include "ternwick/ternwick_abi.h"

namespace ternwick::host {

// The samples of one input port, read in place: sample k is (re[k * re_stride],
// im[k * im_stride]), strides in doubles and of either sign. A null pointer reads 0 on every
// sample: a real array on a complex port, or the half of one complex array that another port
// takes (I and Q of one symbol on two ports).
struct block_input {
    const double* re = nullptr;
    std::ptrdiff_t re_stride = 1;
    const double* im = nullptr;
    std::ptrdiff_t im_stride = 1;
};

// The element type of an output array, with what a write puts there.
enum class block_format {
    real,     // double: the real part of each value
    complex,  // two doubles, re then im; im is 0 for a real write and on a real port
    label,    // std::int64_t: the value truncated toward zero
    bit,      // std::uint8_t: the value truncated toward zero, 0 or 1
};

// Bytes of one element of that type.
std::size_t block_element_size(block_format format);

// An output port's array: values_per_input elements per input sample, sample k's from element
// k * values_per_input on.
struct block_output {
    void* data = nullptr;
    block_format format = block_format::real;
};

// What a label or bit element holds where the model gave no decision: it wrote fewer values,
// or one that truncates to no int64 (NaN, infinities, |x| >= 2^63) or to no bit.
constexpr std::int64_t block_no_label = std::numeric_limits<std::int64_t>::min();
constexpr std::uint8_t block_no_bit = 0xff;

struct block_counts {
    // Steps that wrote another number of values than values_per_input on some port: missing
    // values are NaN (no decision for labels and bits), further ones are dropped.
    std::int64_t mismatched = 0;
    // Label and bit elements that hold no decision.
    std::int64_t undecided = 0;
};

class block_host {
public:
    // Takes over the callbacks of the instance's object for the host's lifetime; the instance
    // must outlive the host. Parameters are still set through the instance (its record of them
    // is what the setting warnings judge).
    explicit block_host(model_instance& model);
    // Gives the object the reference host's callbacks back.
    ~block_host();
    block_host(const block_host&) = delete;
    block_host& operator=(const block_host&) = delete;

    int input_port_count() const { return static_cast<int>(inputs_.size()); }
    int output_port_count() const { return static_cast<int>(outputs_.size()); }
    int output_kind(int port) const { return outputs_[static_cast<std::size_t>(port)].kind; }

    // The input ports' time step and carriers, then reset and the time-step and carrier passes;
    // the next sample is sample 0. Collects the setting warnings afresh. Throws host_error when
    // the model announces more values per input than a host takes.
    void start(const stream_settings& settings);

    // The values each step writes per output port, as the model answers now.
    int values_per_input() { return model_.output_samples_per_input(); }

    // One process call per sample for n samples: inputs[p] for each input port, outputs[p] with
    // room for n * values_per_input elements for each output port. The stream continues from
    // the last call.
    block_counts run(std::int64_t n, int values_per_input, const block_input* inputs,
                     const block_output* outputs);

    // The setting warnings of start(), then the first non-zero imaginary part on a port whose
    // model reads only the real part, when one comes; each once per stream.
    const std::vector<std::string>& warnings() const { return warnings_; }
    std::int64_t step_count() const { return steps_; }
    // Writes to port indices the model does not have, since start; they are dropped.
    std::int64_t stray_writes() const { return stray_; }

private:
    friend struct block_callbacks;

    struct reading {
        const double* re;
        std::ptrdiff_t re_stride;
        const double* im;
        std::ptrdiff_t im_stride;
    };
    struct writing {
        char* slot = nullptr;     // the current sample's first element
        std::ptrdiff_t step = 0;  // bytes per sample
        std::int64_t count = 0;   // values the model wrote for the current sample
        block_format format = block_format::real;
        int kind = ternwick_sample_kind_real;  // of the port
    };

    model_instance& model_;
    void* handle_;
    ternwick_hook_int_fn process_;
    const described_model* description_;
    std::vector<bool> real_only_;
    std::vector<reading> inputs_;
    std::vector<writing> outputs_;

    // The sample being processed: its offset in the block, its index in the stream.
    std::ptrdiff_t k_ = 0;
    int sample_index_ = 0;
    std::int64_t per_ = 0;  // room per output port and step; 0 outside run()
    std::int64_t undecided_ = 0;
    std::int64_t steps_ = 0;
    std::int64_t stray_ = 0;
    bool imaginary_seen_ = false;
    std::vector<std::string> warnings_;

    void read_from_instance();
    void note_imaginary_parts(std::int64_t n, const block_input* inputs);
    void put(const int* port, double re, double im);
    void finish_step(block_counts& counts);
    void keep_last_sample(std::int64_t n);
};

}  // namespace ternwick::host
