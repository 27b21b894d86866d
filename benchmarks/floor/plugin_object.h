// One object of the floor library: its host calls, its ports and the function its process
// hook jumps to, chosen when the object is set up (nothing is decided per sample that the
// set-up can decide). Floors and limits both derive from it.
#pragma once

#include "host_calls.h"

namespace ternwick::bench {

struct port_shape {
    int inputs;           // ports read on every sample
    int input_kind;       // ternwick_sample_kind the input ports declare
    int output_ports;     //
    bool complex_output;  // write_output_complex, else write_output_real
};

class plugin_object {
public:
    using process_fn = int (*)(plugin_object&) noexcept;

    explicit plugin_object(port_shape ports) : ports_(ports) {}
    virtual ~plugin_object() = default;
    plugin_object(const plugin_object&) = delete;
    plugin_object& operator=(const plugin_object&) = delete;

    const port_shape& ports() const { return ports_; }
    int process() noexcept { return process_(*this); }

    // Set-up only. set_parameter answers 0 for a name the object knows, 1 otherwise.
    virtual int set_parameter(const char*, double) { return ternwick_set_parameter_unknown_name; }
    virtual void reset() {}
    virtual int values_per_output() const { return 1; }

    host_calls calls;

protected:
    static int nothing(plugin_object&) noexcept { return 0; }
    process_fn process_ = &nothing;

private:
    port_shape ports_;
};

}  // namespace ternwick::bench
