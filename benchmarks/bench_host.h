// The cheapest host a benchmark can drive a model with: one global port state (a benchmark runs
// one object at a time), callbacks that only index it, and a driver that feeds a pre-generated
// noisy signal through the process hook of a library loaded as a simulator loads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "reference_host.h"
#include "ternwick/ternwick_abi.h"

namespace ternwick::bench {

// The values of up to two input ports for one sample. A real port reads the real part.
struct bench_frame {
    ternwick_complex_value port[2];
};

// Signals, one frame per processed sample.
enum class signal_shape {
    tone,   // a slowly varying amplitude on a turning phase, noisy: the analogue detectors
    mixer,  // two tones of different frequency: cmult
    fm,     // a frequency-modulated carrier: fmdem
    psk,    // M-PSK symbols on two real ports, the constellation pskdem decides among
    qam,    // square-grid symbols on two real ports: qamdem
    edge,   // 8-PSK symbols advancing by 3π/8 per symbol: edgedem
    dqpsk,  // differentially encoded QPSK: dqpskdem
};

struct signal_recipe {
    signal_shape shape = signal_shape::tone;
    int order = 0;  // M for psk and qam
};

// A power of two, so the driver wraps with a mask.
constexpr std::size_t signal_length = 4096;
// The sample index the host reports runs through this many values and starts again, so a
// phase that grows with it (cmult's passband conversion) spans the same range in every
// measurement, however many samples a repetition takes.
constexpr std::size_t sample_index_period = std::size_t{1} << 20;

std::vector<bench_frame> make_signal(const signal_recipe& recipe);

// What the host reports on the ports; fixed for a run.
struct port_setting {
    double input_carriers[2] = {0.0, 0.0};
    double output_carrier = 0.0;
    double input_time_step = 1e-6;
    double output_time_step = 1e-6;
};

struct model_setting {
    std::vector<std::pair<std::string, double>> parameters;  // set in this order
    bool reset = true;
    port_setting ports;
    signal_recipe signal;
    std::vector<bench_frame> frames;  // when given, the samples instead of the recipe's
};

// One host call of an object: what it hands over (a write, a port setting) or what it was
// answered (a read, a query).
struct host_event {
    int what;  // ternwick_host_callback_id of the call
    int port;
    double value[2];
};

// The state the callbacks read and write. Output carriers and time steps the model sets are
// recorded apart from what the host reports, so a setting holds for the whole run.
struct host_state {
    const ternwick_complex_value* current = nullptr;
    int kinds[2] = {ternwick_sample_kind_complex, ternwick_sample_kind_complex};
    int sample_index = 0;
    port_setting ports;
    double set_carrier = 0.0;
    double set_time_step = 0.0;
    double sink = 0.0;
    double sink_im = 0.0;
    std::vector<host_event>* record = nullptr;  // where the recording callbacks append
};

extern host_state host_ports;

// Installs the benchmark's callbacks into an object of the given library; the recording set
// also appends every call to host_ports.record.
void install_bench_callbacks(const host::plugin_library& library, void* handle,
                             bool recording = false);

// One model object of a library, configured and fed sample by sample.
class boundary_driver {
public:
    // present() is false when the library has no model of that name.
    boundary_driver(const host::plugin_library& library, const std::string& model,
                    const model_setting& setting, bool recording = false);
    ~boundary_driver();
    boundary_driver(const boundary_driver&) = delete;
    boundary_driver& operator=(const boundary_driver&) = delete;

    bool present() const { return handle_ != nullptr; }
    const int* kinds() const { return kinds_; }

    // Makes this driver's ports the ones the callbacks answer from.
    void activate();

    void step() {
        host_ports.current = frames_[cursor_ & (signal_length - 1)].port;
        host_ports.sample_index = static_cast<int>(cursor_ & (sample_index_period - 1));
        ++cursor_;
        process_(handle_);
    }

private:
    const host::plugin_library& library_;
    void* handle_ = nullptr;
    ternwick_hook_int_fn process_ = nullptr;
    std::vector<bench_frame> frames_;
    port_setting ports_;
    int kinds_[2] = {ternwick_sample_kind_complex, ternwick_sample_kind_complex};
    std::size_t cursor_ = 0;
};

// The built libraries, loaded once.
const host::plugin_library& ternwick_library();
const host::plugin_library& floor_library();

}  // namespace ternwick::bench
