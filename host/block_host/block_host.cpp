#include "block_host.h"

#include <cmath>

namespace ternwick::host {

namespace {

constexpr double zero = 0.0;
constexpr double missing = std::numeric_limits<double>::quiet_NaN();

// What a label or bit element takes from a value: the value truncated toward zero (as a cast of
// the whole array would give it) where that is an int64 or a bit, else no decision.
bool as_label(double v, std::int64_t& label) {
    if (!(v >= -0x1p63 && v < 0x1p63)) return false;
    label = static_cast<std::int64_t>(v);
    return true;
}

bool as_bit(double v, std::uint8_t& bit) {
    if (!(v > -1.0 && v < 2.0)) return false;
    bit = static_cast<std::uint8_t>(v);
    return true;
}

template <class T>
T* element(char* data, std::int64_t at) {
    return reinterpret_cast<T*>(data) + at;
}

}  // namespace

std::size_t block_element_size(block_format format) {
    switch (format) {
        case block_format::complex:
            return 2 * sizeof(double);
        case block_format::bit:
            return sizeof(std::uint8_t);
        case block_format::label:
            return sizeof(std::int64_t);
        case block_format::real:
            break;
    }
    return sizeof(double);
}

struct block_callbacks {
    // What the callbacks see of the host running on their thread. Callbacks carry no user
    // pointer, so each call into the model puts its host's view here, on its own thread; one
    // object runs on one thread at a time. A copy rather than a pointer to the host, so that a
    // callback reaches its port in one load. With no host running there are no ports: reads
    // give 0 and writes are dropped.
    struct view {
        block_host::input_now* in = nullptr;
        const int* kinds = nullptr;
        const input_port_state* states = nullptr;  // the instance's: time step, carrier, format
        block_host::writing* out = nullptr;
        std::ptrdiff_t k = 0;  // the sample being processed, counted from the block's first
        unsigned in_count = 0, out_count = 0;
        // The end of the current sample's slot on every output port, in elements from the
        // block's first: values written past it are dropped. 0 outside a run.
        std::int64_t end = 0;
        std::int64_t undecided = 0;
        std::int64_t stray = 0;
        int sample_index = 0;
        int set_answer = 0;
    };
    static thread_local view now;

    // The host's ports as they stand, for a call into its model.
    static view of(block_host& h) {
        view v;
        v.in = h.inputs_.data();
        v.kinds = h.kinds_.data();
        v.states = h.model_.inputs.data();
        v.out = h.outputs_.data();
        v.in_count = static_cast<unsigned>(h.inputs_.size());
        v.out_count = static_cast<unsigned>(h.outputs_.size());
        v.sample_index = h.sample_index_;
        v.set_answer = h.model_.set_answer;
        return v;
    }

    // A scope of one call into the model: the host's view on this thread, the previous one
    // back at its end.
    struct scope {
        explicit scope(const view& v) : previous(now) { now = v; }
        ~scope() { now = previous; }
        scope(const scope&) = delete;
        scope& operator=(const scope&) = delete;
        view previous;
    };

    // Every port index the model passes is checked: one it does not have reads 0 and its
    // writes are dropped, as with the reference host.
    static bool has_input(const int* port) {
        return port && static_cast<unsigned>(*port) < now.in_count;
    }
    static output_port_state* output(const int* port) {
        if (!port || static_cast<unsigned>(*port) >= now.out_count) return nullptr;
        return now.out[static_cast<unsigned>(*port)].state;
    }

    // One value the model wrote for the current sample, stored as element `at` of the port's
    // array in the type F; store_any takes the port's own type.
    template <block_format F>
    static void store(block_host::writing& o, std::int64_t at, double re, double im) {
        if constexpr (F == block_format::real) {
            *element<double>(o.data, at) = re;
        } else if constexpr (F == block_format::complex) {
            double* z = element<double>(o.data, 2 * at);
            z[0] = re;
            z[1] = o.kind == ternwick_sample_kind_complex ? im : 0.0;
        } else if constexpr (F == block_format::label) {
            if (!as_label(re, *element<std::int64_t>(o.data, at))) {
                *element<std::int64_t>(o.data, at) = block_no_label;
                ++now.undecided;
            }
        } else {
            if (!as_bit(re, *element<std::uint8_t>(o.data, at))) {
                *element<std::uint8_t>(o.data, at) = block_no_bit;
                ++now.undecided;
            }
        }
    }
    static void store_any(block_host::writing& o, std::int64_t at, double re, double im) {
        switch (o.format) {
            case block_format::real:
                return store<block_format::real>(o, at, re, im);
            case block_format::complex:
                return store<block_format::complex>(o, at, re, im);
            case block_format::label:
                return store<block_format::label>(o, at, re, im);
            case block_format::bit:
                return store<block_format::bit>(o, at, re, im);
        }
    }
    using store_fn = void (*)(block_host::writing&, std::int64_t, double, double);

    template <store_fn Store>
    static void put(const int* port, double re, double im) {
        if (!port || static_cast<unsigned>(*port) >= now.out_count) {
            ++now.stray;
            return;
        }
        block_host::writing& o = now.out[static_cast<unsigned>(*port)];
        const std::int64_t at = o.written++;
        if (at < now.end) Store(o, at, re, im);
    }
    template <store_fn Store>
    static int write_real(int* port, double* value) {
        put<Store>(port, *value, 0.0);
        return 0;
    }
    template <store_fn Store>
    static int write_complex(int* port, double* re, double* im) {
        put<Store>(port, *re, *im);
        return 0;
    }
    // The write callbacks for outputs that all take one type (as a front end's usually do),
    // which spare each write the choice of type; else those that choose per port.
    static std::pair<ternwick_host_callback_fn, ternwick_host_callback_fn> writes(
        const std::vector<block_host::writing>& outputs) {
        bool one = true;
        for (const block_host::writing& o : outputs) one = one && o.format == outputs[0].format;
        switch (one && !outputs.empty() ? outputs[0].format : static_cast<block_format>(-1)) {
            case block_format::real:
                return writes_as<store<block_format::real>>();
            case block_format::complex:
                return writes_as<store<block_format::complex>>();
            case block_format::label:
                return writes_as<store<block_format::label>>();
            case block_format::bit:
                return writes_as<store<block_format::bit>>();
        }
        return writes_as<store_any>();
    }
    template <store_fn Store>
    static std::pair<ternwick_host_callback_fn, ternwick_host_callback_fn> writes_as() {
        return {as_callback(&write_real<Store>), as_callback(&write_complex<Store>)};
    }

    // A step that wrote another number of values than its slot holds: what it left out is NaN,
    // or no decision; what it wrote past the slot is dropped.
    static void close_slot(block_host::writing& o) {
        for (std::int64_t at = o.written; at < now.end; ++at) switch (o.format) {
                case block_format::real:
                    *element<double>(o.data, at) = missing;
                    break;
                case block_format::complex:
                    element<double>(o.data, 2 * at)[0] = missing;
                    element<double>(o.data, 2 * at)[1] = missing;
                    break;
                case block_format::label:
                    *element<std::int64_t>(o.data, at) = block_no_label;
                    ++now.undecided;
                    break;
                case block_format::bit:
                    *element<std::uint8_t>(o.data, at) = block_no_bit;
                    ++now.undecided;
                    break;
            }
        o.written = now.end;
    }

    // Not vectorised: GCC would gather the two parts into one vector register, only to spill
    // it to the stack and load them back one by one for the return.
    __attribute__((optimize("no-tree-slp-vectorize"))) static ternwick_complex_value read_complex(
        int* port, int*) {
        if (!has_input(port)) return {0.0, 0.0};
        const block_host::input_now& in = now.in[*port];
        return {in.re[now.k * in.re_stride], in.im[now.k * in.im_stride]};
    }
    static double read_real(int* port, int*) {
        if (!has_input(port)) return 0.0;
        const block_host::input_now& in = now.in[*port];
        return in.re[now.k * in.re_stride];
    }
    static double read_fixed(int* port, int* sub, int* word_length, int* fraction_length,
                             int* overflow_mode, int* rounding_mode, int* sign_mode) {
        if (!has_input(port)) return 0.0;
        const input_port_state& state = now.states[*port];
        *word_length = state.word_length;
        *fraction_length = state.fraction_length;
        *overflow_mode = state.overflow_mode;
        *rounding_mode = state.rounding_mode;
        *sign_mode = state.sign_mode;
        return read_real(port, sub);
    }
    static double get_input_time_step(int* port) {
        return has_input(port) ? now.states[*port].time_step : 0.0;
    }
    static double get_output_time_step(int* port) {
        const output_port_state* state = output(port);
        return state ? state->time_step : 0.0;
    }
    static int set_output_time_step(int* port, double* value) {
        if (output_port_state* state = output(port)) state->time_step = *value;
        return now.set_answer;
    }
    static double get_input_carrier(int* port) {
        return has_input(port) ? now.states[*port].carrier : 0.0;
    }
    static double get_output_carrier(int* port) {
        const output_port_state* state = output(port);
        return state ? state->carrier : 0.0;
    }
    static int set_output_carrier(int* port, double* value) {
        if (output_port_state* state = output(port)) state->carrier = *value;
        return now.set_answer;
    }
    static int get_sample_index(int*) { return now.sample_index; }
    static int get_input_kind(int* port) {
        return has_input(port) ? now.kinds[*port] : ternwick_sample_kind_real;
    }
    static bool input_port_valid(int* port) { return has_input(port) && now.states[*port].valid; }
};

// Initial-exec: the host usually lives in a shared library (the Python bridge), where the
// default model would cost every callback a call to __tls_get_addr; the view fits the static
// TLS that glibc keeps for libraries opened later.
thread_local block_callbacks::view block_callbacks::now __attribute__((tls_model("initial-exec")));

block_host::block_host(model_instance& model)
    : model_(model),
      handle_(model.handle()),
      process_(model.library().hook_as<ternwick_hook_int_fn>(ternwick_hook_process)),
      description_(model.library().description().find(model.name())),
      real_only_(real_only_inputs(model, description_)),
      inputs_(model.inputs.size()),
      kinds_(model.inputs.size()),
      outputs_(model.outputs.size()) {
    for (std::size_t j = 0; j < outputs_.size(); ++j) {
        outputs_[j].kind = model.output_port_kind(static_cast<int>(j));
        outputs_[j].state = &model.outputs[j];
    }
    for (const auto& [id, f] : callbacks_but_writes<block_callbacks>()) model.install(id, f);
    install_writes();
}

void block_host::install_writes() {
    const auto [real, complex] = block_callbacks::writes(outputs_);
    if (real == write_real_) return;
    model_.install(ternwick_callback_write_output_real, real);
    model_.install(ternwick_callback_write_output_complex, complex);
    write_real_ = real;
}

block_host::~block_host() { model_.install_callbacks(all_callbacks); }

// Outside a run the model reads what the instance holds for each port, as through the
// reference host: the last sample of the last run, 0 before the first.
void block_host::read_from_instance() {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        const input_port_state& state = model_.inputs[i];
        inputs_[i] = {&state.complex.re, &state.complex.im, 0, 0};
        kinds_[i] = state.kind;
    }
}

void block_host::start(const stream_settings& settings) {
    read_from_instance();
    {
        block_callbacks::scope scope(block_callbacks::of(*this));
        start_stream(model_, settings);
    }
    steps_ = 0;
    stray_ = 0;
    warnings_ = setting_warnings(model_, description_);
    imaginary_seen_ = false;
}

// The first non-zero imaginary part, by sample and then by port, on a port whose model reads
// only the real part: the runner warns of it as it takes the sample.
void block_host::note_imaginary_parts(std::int64_t n, const block_input* inputs) {
    if (imaginary_seen_) return;
    std::int64_t first = n;
    std::size_t port = 0;
    for (std::size_t i = 0; i < real_only_.size(); ++i) {
        if (!real_only_[i] || !inputs[i].im) continue;
        for (std::int64_t k = 0; k < first; ++k)
            if (inputs[i].im[k * inputs[i].im_stride] != 0.0) {
                first = k;
                port = i;
                break;
            }
    }
    if (first == n) return;
    imaginary_seen_ = true;
    warnings_.push_back(
        imaginary_part_warning(model_, *description_, real_only_, port, steps_ + first));
}

// The instance is left standing where the runner would leave it: holding the last sample.
void block_host::keep_last_sample(std::ptrdiff_t last) {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        input_port_state& state = model_.inputs[i];
        if (state.kind == ternwick_sample_kind_complex)
            state.set(inputs_[i].re[last * inputs_[i].re_stride],
                      inputs_[i].im[last * inputs_[i].im_stride]);
        else
            state.set(inputs_[i].re[last * inputs_[i].re_stride]);
    }
    model_.sample_index = sample_index_;
}

block_counts block_host::run(std::int64_t n, int values_per_input, const block_input* inputs,
                             const block_output* outputs) {
    block_counts counts;
    if (n <= 0) return counts;
    note_imaginary_parts(n, inputs);
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        const block_input& given = inputs[i];
        inputs_[i].re = given.re ? given.re : &zero;
        inputs_[i].im = given.im ? given.im : &zero;
        inputs_[i].re_stride = given.re ? given.re_stride : 0;
        inputs_[i].im_stride = given.im ? given.im_stride : 0;
        kinds_[i] = model_.inputs[i].kind;
    }
    const std::int64_t per = values_per_input > 0 ? values_per_input : 0;
    for (std::size_t j = 0; j < outputs_.size(); ++j) {
        outputs_[j].data = static_cast<char*>(outputs[j].data);
        outputs_[j].format = outputs[j].format;
        outputs_[j].written = 0;
    }
    install_writes();
    block_callbacks::scope scope(block_callbacks::of(*this));
    block_callbacks::view& now = block_callbacks::now;
    // The loop keeps the ports' extents in locals: the model's process, an opaque call, could
    // otherwise change them as far as the compiler knows.
    writing* const out = outputs_.data();
    const std::size_t out_count = outputs_.size();
    const std::int64_t first = steps_;
    std::int64_t end = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        end += per;
        now.k = static_cast<std::ptrdiff_t>(k);
        now.end = end;
        now.sample_index = static_cast<int>((first + k) & 0x7fffffff);
        process_(handle_);
        bool off = false;
        for (std::size_t j = 0; j < out_count; ++j)
            if (out[j].written != end) {
                off = true;
                block_callbacks::close_slot(out[j]);
            }
        counts.mismatched += off;
    }
    steps_ = first + n;
    sample_index_ = now.sample_index;
    stray_ += now.stray;
    counts.undecided = now.undecided;
    keep_last_sample(static_cast<std::ptrdiff_t>(n - 1));
    read_from_instance();
    return counts;
}

}  // namespace ternwick::host
