/*
 * Drives one model object through the library's hooks, a symbol at a time, and gathers what it
 * writes. The constructor creates the object, installs the callbacks and sizes the port tables;
 * set_parameters comes next, since it ends with the reset and the two propagation passes that
 * precede processing. The run methods then point shared members at the current symbol and call
 * process, during which the callbacks find the host through the thread's pointer, read inputs from
 * it and put outputs into it. One path keeps raw values; the other, once read_labels has swapped
 * the write callbacks, folds each value into a label as it arrives.
 */
#include "chunk_host.h"

#include <type_traits>

namespace ternwick::sweep {

namespace {

// Callbacks carry no user pointer: each call into the model marks the host it runs for on its
// own thread, and one object runs on one thread at a time. Initial-exec: in the Python bridge,
// a shared library, the default model would cost every callback a call to __tls_get_addr;
// one pointer fits the static TLS that glibc keeps for libraries opened later.
thread_local chunk_host* running __attribute__((tls_model("initial-exec"))) = nullptr;

// Puts back the earlier pointer rather than null, so a scope opened inside another on the same
// thread leaves the outer host marked when it ends, also when an exception leaves the scope.
struct running_scope {
    explicit running_scope(chunk_host* host) : previous(running) { running = host; }
    ~running_scope() { running = previous; }
    running_scope(const running_scope&) = delete;
    running_scope& operator=(const running_scope&) = delete;
    chunk_host* previous;
};

// Besides the input values, the answers are what the reference host gives for ports in their
// initial state, so a model counts the same through either host: input ports take 1 as time
// step (unless the chunk sets another) and 0 as carrier, fixed-point reads come as Q16.8 with modes
// 0, an output port answers what the model last set on it (0 before), and a port beyond the model's
// own reads 0.
}  // namespace

// A callback that arrives while no host is marked finds a null pointer and answers with a neutral
// default or does nothing, so each entry tests it before use.
struct chunk_callbacks {
    // The table has one entry per model input: with two inputs, ports 0 and 1 pass while 2 and -1
    // fail. It is empty until the constructor has the input count, so earlier reads are answered
    // as for a port that does not exist.
    static bool has_input(const chunk_host* h, const int* port) {
        return h && port && *port >= 0 && static_cast<std::size_t>(*port) < h->kinds_.size();
    }
    static ternwick_complex_value input(const int* port) {
        const chunk_host* h = running;
        // The chunk's symbols fill ports 0 and 1, so a model's third input is a valid port that
        // still reads zero.
        if (!has_input(h, port) || *port > 1) return {0.0, 0.0};
        return h->current_->port[*port];
    }
    static chunk_host::output_port* output(const int* port) {
        chunk_host* h = running;
        if (!h || !port || *port < 0 || static_cast<std::size_t>(*port) >= h->outputs_.size())
            return nullptr;
        return &h->outputs_[static_cast<std::size_t>(*port)];
    }
    static void write(double value) {
        chunk_host* h = running;
        if (!h) return;
        // Values beyond the symbol's room are counted but not stored, which keeps them out of the
        // next symbol's slots and still lets run see the excess: with room for 4, a sixth write
        // leaves a count of 6.
        if (h->count_ < h->room_) h->out_[h->count_] = value;
        ++h->count_;
    }

    // The writes read as labels as they arrive: take reads one value into the symbol.
    template <void (*take)(chunk_host&, double)>
    static int label_write_real(int*, double* value) {
        if (chunk_host* h = running) take(*h, *value);
        return 0;
    }
    // The reader is a template argument, so the form of the labels is settled when the callback is
    // installed and not tested again on each write.
    template <void (*take)(chunk_host&, double)>
    static int label_write_complex(int*, double* re, double*) {
        if (chunk_host* h = running) take(*h, *re);
        return 0;
    }
    static void take_whole(chunk_host& h, double v) { h.reading_.take_whole(h.symbol_, v); }
    template <bool soft>
    static void take_bit(chunk_host& h, double v) {
        h.reading_.take_bit<soft>(h.symbol_, v);
    }

    static ternwick_complex_value read_complex(int* port, int*) { return input(port); }
    static double read_real(int* port, int*) { return input(port).re; }
    static double read_fixed(int* port, int*, int* word_length, int* fraction_length,
                             int* overflow_mode, int* rounding_mode, int* sign_mode) {
        // For a port the model does not have, the format arguments keep whatever the model passed
        // in.
        if (!has_input(running, port)) return 0.0;
        *word_length = 16;
        *fraction_length = 8;
        *overflow_mode = 0;
        *rounding_mode = 0;
        *sign_mode = 0;
        return input(port).re;
    }
    static int write_real(int*, double* value) {
        write(*value);
        return 0;
    }
    // The port and the imaginary part are ignored: a complex write counts as one value, in order
    // of arrival.
    static int write_complex(int*, double* re, double*) {
        write(*re);
        return 0;
    }
    static double get_input_time_step(int* port) {
        return has_input(running, port) ? running->input_time_step_ : 0.0;
    }
    static double get_output_time_step(int* port) {
        const chunk_host::output_port* out = output(port);
        return out ? out->time_step : 0.0;
    }
    static int set_output_time_step(int* port, double* value) {
        if (chunk_host::output_port* out = output(port)) out->time_step = *value;
        return 0;
    }
    static double get_input_carrier(int*) { return 0.0; }
    static double get_output_carrier(int* port) {
        const chunk_host::output_port* out = output(port);
        return out ? out->carrier : 0.0;
    }
    static int set_output_carrier(int* port, double* value) {
        if (chunk_host::output_port* out = output(port)) out->carrier = *value;
        return 0;
    }
    static int get_sample_index(int*) { return running ? running->sample_index_ : 0; }
    static int get_input_kind(int* port) {
        const chunk_host* h = running;
        return has_input(h, port) ? h->kinds_[static_cast<std::size_t>(*port)]
                                  : ternwick_sample_kind_real;
    }
    static bool input_port_valid(int* port) { return has_input(running, port); }
};

chunk_host::chunk_host(const host::plugin_library& library, const std::string& model)
    : library_(library), name_(model) {
    handle_ = library.create(model.c_str());
    // A null handle means no object was made, so there is nothing to destroy when this throws.
    if (!handle_) throw host::host_error("unknown model '" + model + "' in " + library.path());
    process_ = library.hook_as<ternwick_hook_int_fn>(ternwick_hook_process);
    install_ = library.hook_as<ternwick_hook_install_host_callback_fn>(
        ternwick_hook_install_host_callback);
    using c = chunk_callbacks;
    for (const auto& [id, f] : host::callbacks_but_writes<c>()) install_(handle_, id, f);
    install_(handle_, ternwick_callback_write_output_real, host::as_callback(&c::write_real));
    install_(handle_, ternwick_callback_write_output_complex, host::as_callback(&c::write_complex));

    // The hooks below may call back while they answer, so the callbacks are installed and this
    // host is marked before the first of them runs.
    running_scope scope(this);
    const int in = library.hook_as<ternwick_hook_int_fn>(ternwick_hook_num_inputs)(handle_);
    const int out = library.hook_as<ternwick_hook_int_fn>(ternwick_hook_num_outputs)(handle_);
    // A count past any real model's is taken as none, as the reference host does.
    kinds_.resize(in > 0 && in < 1024 ? static_cast<std::size_t>(in) : 0);
    outputs_.resize(out > 0 && out < 1024 ? static_cast<std::size_t>(out) : 0);
    const auto kind = library.hook_as<ternwick_hook_port_int_fn>(ternwick_hook_input_port_kind);
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        int port = static_cast<int>(i);
        kinds_[i] = kind(handle_, &port);
    }
}

chunk_host::~chunk_host() {
    if (handle_) library_.destroy(handle_);
}

// Settings are applied in list order; a throw leaves the earlier ones applied and skips the reset
// and passes, so the object is not ready to run.
void chunk_host::set_parameters(const model_settings& parameters) {
    running_scope scope(this);
    const auto set = library_.hook_as<ternwick_hook_set_parameter_fn>(ternwick_hook_set_parameter);
    for (const auto& p : parameters) {
        const int answer = set(handle_, p.first.c_str(), p.second);
        if (answer == ternwick_set_parameter_unknown_name)
            throw sweep_error(name_ + " has no parameter \"" + p.first + "\"");
        if (answer != ternwick_set_parameter_accepted) {
            // The range text may be null, which the message below turns into an empty string.
            const char* range = library_.hook_as<ternwick_hook_name_text_fn>(
                ternwick_hook_describe_range)(handle_, p.first.c_str());
            throw sweep_error(name_ + " refuses " + p.first + " = " + std::to_string(p.second) +
                              " (range " + (range ? range : "") + ")");
        }
    }
    library_.hook_as<ternwick_hook_int_fn>(ternwick_hook_reset)(handle_);
    library_.hook_as<ternwick_hook_int_fn>(ternwick_hook_propagate_time_step)(handle_);
    library_.hook_as<ternwick_hook_int_fn>(ternwick_hook_propagate_carrier)(handle_);
}

// Symbol i owns the slots from i * per, so with per = 4 symbol 3 starts at slot 12. Slots the
// model does not write keep their old contents, so the caller must check written[i] before reading
// them.
void chunk_host::run(const chunk_input* inputs, int n, std::int64_t first_index, double* values,
                     int per, int* written) {
    running_scope scope(this);
    room_ = per;
    for (int i = 0; i < n; ++i) {
        current_ = &inputs[i];
        // The mask keeps the index a non-negative int: 2147483648 becomes 0.
        sample_index_ = static_cast<int>((first_index + i) & 0x7fffffff);
        out_ = values + static_cast<std::ptrdiff_t>(i) * per;
        count_ = 0;
        process_(handle_);
        written[i] = count_ <= per ? count_ : -1;
    }
    // The inputs belong to the caller and may be gone after the return, so later reads get the
    // silent input instead.
    current_ = &silence_;
}

// Needed before run_reading. It replaces the storing write callbacks, so a later run would receive
// no values.
void chunk_host::read_labels(const label_reading& reading) {
    reading_ = reading;
    using c = chunk_callbacks;
    using form = label_reading::form;
    // Each branch passes an empty object whose type carries the function, because a template
    // argument cannot come from a run-time pointer.
    const auto set = [&](auto take) {
        install_(handle_, ternwick_callback_write_output_real,
                 host::as_callback(&c::label_write_real<decltype(take)::value>));
        install_(handle_, ternwick_callback_write_output_complex,
                 host::as_callback(&c::label_write_complex<decltype(take)::value>));
    };
    if (reading.kind == form::whole)
        set(std::integral_constant<void (*)(chunk_host&, double), &c::take_whole>{});
    else if (reading.kind == form::hard_bits)
        set(std::integral_constant<void (*)(chunk_host&, double), &c::take_bit<false>>{});
    else
        set(std::integral_constant<void (*)(chunk_host&, double), &c::take_bit<true>>{});
}

void chunk_host::run_reading(const chunk_input* inputs, int n, std::int64_t first_index,
                             std::uint32_t* labels) {
    running_scope scope(this);
    for (int i = 0; i < n; ++i) {
        current_ = &inputs[i];
        sample_index_ = static_cast<int>((first_index + i) & 0x7fffffff);
        // Starts afresh, so a symbol with missing writes cannot inherit bits from the one before.
        symbol_ = {};
        process_(handle_);
        labels[i] = reading_.label(symbol_);
    }
    current_ = &silence_;
}

}  // namespace ternwick::sweep
