// The host a chunk drives its model object with: the loaded library's hooks and callbacks, as
// a simulator uses them, but callbacks that read the chunk's own input arrays and write
// straight into its output buffer. Nothing is recorded besides, which is what the general
// reference host spends most of a cheap model's time on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "constellation.h"
#include "reference_host.h"
#include "ternwick/ternwick_abi.h"

namespace ternwick::sweep {

// What the model reads on its first two input ports for one sample (a real port reads the
// real part; further ports read 0).
struct chunk_input {
    ternwick_complex_value port[2];
};

class chunk_host {
public:
    // Creates the model object and asks its ports, as the reference host does. Throws
    // host::host_error when the library answers null.
    chunk_host(const host::plugin_library& library, const std::string& model);
    ~chunk_host();
    chunk_host(const chunk_host&) = delete;
    chunk_host& operator=(const chunk_host&) = delete;

    // The time step every input port answers (1 unless set before set_parameters).
    void set_input_time_step(double step) { input_time_step_ = step; }

    // The parameters in order, then reset and the time-step and carrier passes. Throws
    // sweep_error for a name the model lacks or a value it refuses.
    void set_parameters(const model_settings& parameters);

    // One process call per input. Input i is sample first_index + i (the index the model is
    // told wraps at 2^31); the values the model writes for it, whatever their port, land in
    // values[i * per] onwards and written[i] is their count, or -1 when it wrote more than per.
    void run(const chunk_input* inputs, int n, std::int64_t first_index, double* values, int per,
             int* written);

    // From now on the model's writes are read as labels as they arrive (nothing is kept of
    // them): run_reading then gives the label each input's writes name, as
    // symbol_scheme::decided() reads it from the values run() keeps.
    void read_labels(const label_reading& reading);
    void run_reading(const chunk_input* inputs, int n, std::int64_t first_index,
                     std::uint32_t* labels);

private:
    friend struct chunk_callbacks;
    struct output_port {
        double time_step = 0.0, carrier = 0.0;
    };

    const host::plugin_library& library_;
    std::string name_;
    void* handle_ = nullptr;
    ternwick_hook_int_fn process_ = nullptr;
    ternwick_hook_install_host_callback_fn install_ = nullptr;
    std::vector<int> kinds_;  // of each input port
    std::vector<output_port> outputs_;
    double input_time_step_ = 1.0;

    // The sample being processed, and where its values go.
    static constexpr chunk_input silence_{};
    const chunk_input* current_ = &silence_;
    int sample_index_ = 0;
    double* out_ = nullptr;
    int room_ = 0;
    int count_ = 0;
    // Reading labels: how, and the symbol being read.
    label_reading reading_;
    label_reading::symbol symbol_;
};

}  // namespace ternwick::sweep
