// The reference host: a small stand-in for the simulator. It loads a model library with the
// system's dynamic loader, resolves the exports, fetches the hooks, creates models through
// RAII handles, installs its callbacks and holds the host side of every port, recording all
// that a model writes, in order.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "library_description.h"
#include "ternwick/ternwick_abi.h"

namespace ternwick::host {

struct host_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A host callback ran out of memory while the model called it. The callback returned to the
// model as usual (nothing crosses the C boundary as an exception); the hook that called into
// the model throws this once it has returned, and what that call delivered is incomplete.
struct host_out_of_memory : host_error {
    host_out_of_memory() : host_error("out of memory") {}
};

// Values per input the reference host takes from one process call on one port; a model that
// announces more is refused.
constexpr int most_values_per_input = 1 << 20;
// Models the reference host takes from one library; a library that lists more is refused.
constexpr int most_models = 1 << 16;

// The model libraries that ship with ternwick, in the order a front end looks a model up by
// name: the main library at main_library, then each companion beside it (the soft demappers,
// libternwick_soft.so) that is there as a regular file.
std::vector<std::string> shipped_libraries(const std::string& main_library);

// What a file of this mode is ("a FIFO", "a folder", ...), for a message that refuses it.
const char* file_kind(unsigned mode);

class plugin_library {
public:
    // Throws host_error naming the file when it cannot be loaded, is no regular file (a FIFO
    // would block the loader, a device feed it for ever), lacks an export, serves no entry
    // point for one of the hooks 0 to 32, or lists fewer than 0 or more than most_models
    // models. The model names are read here, once.
    explicit plugin_library(const std::string& path);
    ~plugin_library();
    plugin_library(const plugin_library&) = delete;
    plugin_library& operator=(const plugin_library&) = delete;

    const std::string& path() const { return path_; }
    // The file the loader loaded.
    const std::string& file() const { return file_; }
    // What the file says of its models; none for a library without a description.
    const library_description& description() const { return description_; }
    const char* build_type() const { return get_build_type_(); }
    const char* compiler_name() const { return get_compiler_name_(); }
    int version() const { return get_version_(); }
    int model_count() const { return num_models_supported_(); }
    const char* model_name(int index) const { return model_name_(index); }
    // The names model_name gave at load, in index order (an index answered with null left out).
    const std::vector<std::string>& model_names() const { return names_; }

    void* create(const char* name, bool use_sized = false, int first = 0, int second = 0) const {
        return get_element_handle_(name, use_sized, first, second);
    }
    void destroy(void* handle) const { destroy_element_(handle); }

    // The hook as fetched at load (null for ids the library does not serve).
    void* hook(std::uint32_t id) const { return id < ternwick_hook_count ? hooks_[id] : nullptr; }
    template <class Fn>
    Fn hook_as(std::uint32_t id) const {
        return reinterpret_cast<Fn>(hook(id));
    }
    // A fresh call of get_model_hook_server, for any id.
    void* hook_server(std::uint32_t id) const { return get_model_hook_server_(id); }

private:
    std::string path_;
    std::string file_;
    library_description description_;
    void* dl_ = nullptr;
    ternwick_get_build_type_fn get_build_type_ = nullptr;
    ternwick_get_compiler_name_fn get_compiler_name_ = nullptr;
    ternwick_get_version_fn get_version_ = nullptr;
    ternwick_num_models_supported_fn num_models_supported_ = nullptr;
    ternwick_model_name_fn model_name_ = nullptr;
    ternwick_get_element_handle_fn get_element_handle_ = nullptr;
    ternwick_destroy_element_fn destroy_element_ = nullptr;
    ternwick_get_model_hook_server_fn get_model_hook_server_ = nullptr;
    std::array<void*, ternwick_hook_count> hooks_{};
    std::vector<std::string> names_;
};

// Host side of one input port.
struct input_port_state {
    int kind = ternwick_sample_kind_complex;   // answered to get_input_kind
    double real = 0.0;                         // read_input_real
    ternwick_complex_value complex{0.0, 0.0};  // read_input_complex
    double fixed = 0.0;                        // read_input_fixed (unquantised) and its format
    int word_length = 16, fraction_length = 8, overflow_mode = 0, rounding_mode = 0, sign_mode = 0;
    double time_step = 1.0;
    double carrier = 0.0;
    bool valid = true;
    // Sets the value of whatever kind the port carries (the imaginary part only for complex).
    void set(double re, double im = 0.0);
};

struct output_port_state {
    double time_step = 0.0;
    double carrier = 0.0;
};

struct output_sample {
    int port;
    bool is_complex;
    double re;
    double im;
};

struct callback_call {
    std::uint32_t id;
    int port;
    double value;  // the value passed to a write or set, 0 for reads
};

constexpr std::uint32_t all_callbacks = 0xffffffffu;

class model_instance {
public:
    // Creates the model by name and installs the callbacks in the mask (bit i: callback id i).
    // Throws host_error when the library answers null.
    model_instance(const plugin_library& library, const std::string& name,
                   std::uint32_t callback_mask = all_callbacks);
    ~model_instance();
    model_instance(const model_instance&) = delete;
    model_instance& operator=(const model_instance&) = delete;

    void* handle() const { return handle_; }
    const plugin_library& library() const { return *library_; }
    const std::string& name() const { return name_; }

    void install_callbacks(std::uint32_t mask);
    void install(std::uint32_t id, ternwick_host_callback_fn callback);

    // Hooks.
    int num_inputs();
    int num_outputs();
    bool input_port_flag(int port);
    bool output_port_flag(int port);
    int input_port_kind(int port);
    int output_port_kind(int port);
    double input_port_resistance(int port);
    double output_port_resistance(int port);
    int propagate_time_step();
    int propagate_carrier();
    int process();
    int reset();
    int output_samples_per_input();
    int set_parameter(const std::string& name, double value);
    std::string describe_range(const std::string& name);
    std::string parameter_text(const std::string& name);
    int parameter_attribute(const std::string& name);
    bool set_text_parameter(const std::string& name, const std::string& text);
    bool exchange_values(double* values, int count, double x);
    bool numeric_list_parameter(const std::string& name, double value, int index);
    bool text_list_parameter(const std::string& name, const std::string& text, int index);
    bool reserved_bool(std::uint32_t id);  // hooks 15, 16
    int reserved_int(std::uint32_t id);    // hooks 9, 10, 11, 20, 22, 32
    double reserved_double();              // hook 12
    void reserved_void();                  // hook 8
    void reserved_18(const std::string& name);

    // Host-side port state, sized from the model's port counts and kinds at creation.
    std::vector<input_port_state> inputs;
    std::vector<output_port_state> outputs;
    int sample_index = 0;
    int set_answer = 0;  // what set_output_time_step and set_output_carrier answer
    // The last value set_parameter gave each name the model knows, by name as given: what a
    // front end can tell of the settings, as the library does not answer them.
    std::map<std::string, double> parameter_values;

    // Everything the model wrote, in call order.
    std::vector<output_sample> written;
    // Every callback the model made, when logging is on.
    bool log_calls = false;
    std::vector<callback_call> calls;

    // The written values of one port, real parts (complex writes give their real part).
    std::vector<double> written_on(int port) const;

    // Host callbacks route here through the instance that is running a hook on this thread.
    static model_instance* current();

    // A callback that fails records why instead of throwing through the model; the hook
    // rethrows it when the model has returned (host_out_of_memory for an allocation). Later
    // callbacks of the same hook call do no work.
    void record_callback_failure(std::exception_ptr failure) noexcept;
    bool callback_failed() const { return static_cast<bool>(callback_failure_); }

private:
    friend struct call_scope;
    template <class Fn, class... Args>
    auto call(std::uint32_t id, Args... args);

    const plugin_library* library_;
    std::string name_;
    void* handle_ = nullptr;
    std::exception_ptr callback_failure_;
};

// The host's callback for an id, or null for ids it does not implement.
ternwick_host_callback_fn reference_callback(std::uint32_t id);

// A callback of any type, as the install hook takes it.
template <class F>
ternwick_host_callback_fn as_callback(F f) {
    return reinterpret_cast<ternwick_host_callback_fn>(f);
}

// Every callback but the two writes, for a host whose callbacks are the static members of C
// named after them (read_complex, ..., input_port_valid). The writes are left to the host, which
// chooses them for where its values go.
template <class C>
std::array<std::pair<std::uint32_t, ternwick_host_callback_fn>, 12> callbacks_but_writes() {
    return {{
        {ternwick_callback_read_input_complex, as_callback(&C::read_complex)},
        {ternwick_callback_read_input_real, as_callback(&C::read_real)},
        {ternwick_callback_read_input_fixed, as_callback(&C::read_fixed)},
        {ternwick_callback_get_input_time_step, as_callback(&C::get_input_time_step)},
        {ternwick_callback_get_output_time_step, as_callback(&C::get_output_time_step)},
        {ternwick_callback_set_output_time_step, as_callback(&C::set_output_time_step)},
        {ternwick_callback_get_input_carrier, as_callback(&C::get_input_carrier)},
        {ternwick_callback_get_output_carrier, as_callback(&C::get_output_carrier)},
        {ternwick_callback_set_output_carrier, as_callback(&C::set_output_carrier)},
        {ternwick_callback_get_sample_index, as_callback(&C::get_sample_index)},
        {ternwick_callback_get_input_kind, as_callback(&C::get_input_kind)},
        {ternwick_callback_input_port_valid, as_callback(&C::input_port_valid)},
    }};
}

}  // namespace ternwick::host
