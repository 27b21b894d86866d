// The base of every model: the virtual operations the hooks reach, each with its default, the
// object's host callback table and the two default propagation passes.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "host_io/host_callback_table.h"
#include "host_io/signal_sample.h"

namespace corvane::tovask {

class system_model_base {
public:
    system_model_base() = default;
    system_model_base(const system_model_base&) = delete;
    system_model_base& operator=(const system_model_base&) = delete;

    // Declaration order is the contract's slot order: it fixes each operation's place in the
    // object's table of virtual functions, which a host built against this class relies on
    // (so 11 precedes 10 and 16 precedes 15). The hook that reaches each is noted.
    virtual ~system_model_base() = default;
    virtual int input_port_kind(port_ref port);            // hook 4
    virtual int output_port_kind(port_ref port);           // hook 5
    virtual double input_port_resistance(port_ref port);   // hook 6
    virtual double output_port_resistance(port_ref port);  // hook 7
    virtual int num_inputs();                              // hook 0
    virtual int num_outputs();                             // hook 1
    virtual bool input_port_flag(port_ref port);           // hook 2
    virtual bool output_port_flag(port_ref port);          // hook 3
    virtual void reserved_hook_8();
    virtual int reserved_hook_9();
    virtual int reserved_hook_11();
    virtual int reserved_hook_10();
    virtual double reserved_hook_12();
    virtual int propagate_time_step();  // hook 13
    virtual int propagate_carrier();    // hook 14
    virtual bool reserved_hook_16();
    virtual bool reserved_hook_15();
    virtual int process();  // hook 17
    virtual int reset();    // hook 19
    virtual int reserved_hook_20();
    virtual int reserved_hook_22();
    virtual int output_samples_per_input();  // hook 23
    virtual int reserved_unhooked();         // no hook: it holds its slot
    virtual void reserved_hook_18(const std::string& name, void* const values[13]);
    virtual bool exchange_values(std::vector<double>& values, double x);                // hook 21
    virtual std::vector<double>* numeric_list_parameter(const std::string& name);       // 25, 28
    virtual std::vector<std::string>* text_list_parameter(const std::string& name);     // 26
    virtual bool set_text_parameter(const std::string& name, const std::string& text);  // 27
    virtual int set_parameter(const std::string& name, double value);                   // hook 28
    virtual std::string parameter_text(const std::string& name);                        // hook 29
    virtual std::string describe_range(const std::string& name);                        // hook 30
    virtual int parameter_attribute(const std::string& name);                           // hook 31
    virtual int reserved_hook_32();

    // Hook 17: process() under the exception guard, through the entry the object carries.
    // Every object starts with one that calls process() virtually; a model's factory gives it
    // one with that model's own process compiled in (table_model::finish), so the hook needs
    // no frame of its own and jumps straight to it.
    using process_entry = int (*)(system_model_base&);
    int run_process() { return process_entry_(*this); }

    host_callback_table& callbacks() { return callbacks_; }
    const host_callback_table& callbacks() const { return callbacks_; }

    // |a - b| within 1e-10 of |a| (of 0.01 when either is 0); any NaN compares equal.
    static bool approx_equal(double a, double b) {
        const double s = (a == 0.0 || b == 0.0) ? 0.01 : std::fabs(a);
        return !(std::fabs(a - b) > 1e-10 * s);
    }
    // 10^(x / 10).
    static double db_to_power_ratio(double x);

protected:
    // The carrier pass of the demodulators: output port 0 is baseband.
    int zero_output_carrier();

    void set_process_entry(process_entry entry) { process_entry_ = entry; }

    // Read with sample_to_complex or sample_real_part, or convert to a signal_sample.
    input_reading read_input(int port) const { return {callbacks_, port}; }

private:
    static int guarded_virtual_process(system_model_base& object);

    host_callback_table callbacks_;
    process_entry process_entry_ = &guarded_virtual_process;
};

}  // namespace corvane::tovask
