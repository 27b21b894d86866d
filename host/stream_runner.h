// Drives one model over a stream of samples the way the simulator does: reset, time-step and
// carrier propagation, then one process call per input row, with the sample index counting
// the rows from 0. The interface is plain doubles so that any front end (the ternwick-host
// tool, a scripting binding) can feed it rows and take the written values per output port.
//
// Row layout, for inputs and outputs alike: ports in index order, one double for a real or
// fixed-point port, two (re, im) for a complex port.
//
// After the first few steps a step allocates nothing: the per-port buffers and the model
// instance's record of writes are cleared, never shrunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reference_host.h"

namespace ternwick::host {

// Doubles one sample of a port of this kind takes in a row: 2 for complex, 1 otherwise.
int port_width(int kind);

struct stream_settings {
    double time_step = 1.0;  // the time step of every input port
    // Carrier of input port i is carriers[i]; ports past the end take the last value given,
    // so one value serves every port. Empty: carrier 0 everywhere.
    std::vector<double> carriers;
};

// What every host that drives a model over a stream shares (the runner below, the block host):
//
// The start of a stream: the input ports' time step and carrier, then reset,
// propagate_time_step and propagate_carrier, in that order. Throws host_error when the model
// then announces more values per input than a host takes.
void start_stream(model_instance& model, const stream_settings& settings);
// Settings that make the output useless, each with its fix, as the library's description of
// the model names them (fmdem with SEN 0, ...): judged on the values set through the instance,
// else the construction values. None for a model without a description.
std::vector<std::string> setting_warnings(const model_instance& model,
                                          const described_model* description);
// Per input port: complex, and the model reads only its real part.
std::vector<bool> real_only_inputs(const model_instance& model, const described_model* description);
// The warning for a non-zero imaginary part on such a port at the given sample, with the layout
// the model wants.
std::string imaginary_part_warning(const model_instance& model, const described_model& description,
                                   const std::vector<bool>& real_only, std::size_t port,
                                   std::int64_t sample);

class stream_runner {
public:
    // The model stays owned by the caller and must outlive the runner. Port counts and
    // kinds are taken once here.
    explicit stream_runner(model_instance& model);

    int input_port_count() const { return static_cast<int>(input_kinds_.size()); }
    int output_port_count() const { return static_cast<int>(output_kinds_.size()); }
    int input_kind(int port) const { return input_kinds_[static_cast<std::size_t>(port)]; }
    int output_kind(int port) const { return output_kinds_[static_cast<std::size_t>(port)]; }
    int input_width() const { return input_width_; }    // doubles per input row
    int output_width() const { return output_width_; }  // doubles per output row

    // Sets the input ports' time step and carrier, then reset, propagate_time_step and
    // propagate_carrier, in that order; the next step is sample 0.
    void start(const stream_settings& settings);

    // One process call on input_width() doubles; answers what process answered. The sample
    // index is the number of steps since start, wrapped into the non-negative int range.
    int step(const double* row);

    // What the last step wrote to an output port, in the order written: one double per
    // sample on a real port, re then im per sample on a complex port. A real write to a
    // complex port counts as (value, 0); a complex write to a real port keeps its real part.
    const std::vector<double>& values(int port) const {
        return values_[static_cast<std::size_t>(port)];
    }
    int samples(int port) const { return counts_[static_cast<std::size_t>(port)]; }
    // Output rows of the last step: the most samples any port received.
    int rows() const { return rows_; }
    // Row r (< rows()) of the last step as output_width() doubles: sample r of every port, in
    // port order; a port that received fewer samples gives NaN in its columns.
    void fill_row(int r, double* out) const;

    // Settings that make the output useless, each said once per run with its fix: those the
    // library's description of the model names (fmdem with SEN 0, ...), and a non-zero
    // imaginary part on an input port its model reads only the real part of. start() collects
    // the first afresh (from the values set through the model instance, else the construction
    // values), step() adds the last when it first happens.
    const std::vector<std::string>& warnings() const { return warnings_; }

    std::int64_t step_count() const { return steps_; }
    // Writes to port indices the model does not have, since start; they are dropped.
    std::int64_t stray_writes() const { return stray_; }

private:
    model_instance* model_;
    std::vector<int> input_kinds_, output_kinds_;
    std::vector<int> output_offsets_;
    int input_width_ = 0, output_width_ = 0;
    std::vector<std::vector<double>> values_;
    std::vector<int> counts_;
    int rows_ = 0;
    std::int64_t steps_ = 0;
    std::int64_t stray_ = 0;
    const described_model* description_;  // null for a model the library does not describe
    std::vector<bool> real_only_inputs_;
    bool imaginary_seen_ = false;
    std::vector<std::string> warnings_;
};

}  // namespace ternwick::host
