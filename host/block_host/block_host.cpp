#include "block_host.h"

#include <cmath>

namespace ternwick::host {

namespace {

// Callbacks carry no user pointer: each call into the model marks the host it runs for on its
// own thread. Initial-exec: the host usually lives in a shared library (the Python bridge), where
// the default model would cost every callback a call to __tls_get_addr; one pointer fits the
// static TLS that glibc keeps for libraries opened later.
thread_local block_host* running __attribute__((tls_model("initial-exec"))) = nullptr;

struct running_scope {
    explicit running_scope(block_host* host) : previous(running) { running = host; }
    ~running_scope() { running = previous; }
    running_scope(const running_scope&) = delete;
    running_scope& operator=(const running_scope&) = delete;
    block_host* previous;
};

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
T* element(char* slot, std::int64_t at) {
    return reinterpret_cast<T*>(slot) + at;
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
    static const block_host::reading* input(const block_host* h, const int* port) {
        if (!h || !port || *port < 0 || static_cast<std::size_t>(*port) >= h->inputs_.size())
            return nullptr;
        return &h->inputs_[static_cast<std::size_t>(*port)];
    }
    static const input_port_state* input_state(const int* port) {
        const block_host* h = running;
        if (!input(h, port)) return nullptr;
        return &h->model_.inputs[static_cast<std::size_t>(*port)];
    }
    static output_port_state* output_state(const int* port) {
        block_host* h = running;
        if (!h || !port || *port < 0 || static_cast<std::size_t>(*port) >= h->outputs_.size())
            return nullptr;
        return &h->model_.outputs[static_cast<std::size_t>(*port)];
    }
    static double re(const block_host* h, const block_host::reading& in) {
        return in.re[h->k_ * in.re_stride];
    }

    static ternwick_complex_value read_complex(int* port, int*) {
        const block_host* h = running;
        const block_host::reading* in = input(h, port);
        if (!in) return {0.0, 0.0};
        return {re(h, *in), in->im[h->k_ * in->im_stride]};
    }
    static double read_real(int* port, int*) {
        const block_host* h = running;
        const block_host::reading* in = input(h, port);
        return in ? re(h, *in) : 0.0;
    }
    static double read_fixed(int* port, int*, int* word_length, int* fraction_length,
                             int* overflow_mode, int* rounding_mode, int* sign_mode) {
        const input_port_state* state = input_state(port);
        if (!state) return 0.0;
        *word_length = state->word_length;
        *fraction_length = state->fraction_length;
        *overflow_mode = state->overflow_mode;
        *rounding_mode = state->rounding_mode;
        *sign_mode = state->sign_mode;
        return re(running, *input(running, port));
    }
    static int write_real(int* port, double* value) {
        if (block_host* h = running) h->put(port, *value, 0.0);
        return 0;
    }
    static int write_complex(int* port, double* re, double* im) {
        if (block_host* h = running) h->put(port, *re, *im);
        return 0;
    }
    static double get_input_time_step(int* port) {
        const input_port_state* state = input_state(port);
        return state ? state->time_step : 0.0;
    }
    static double get_output_time_step(int* port) {
        const output_port_state* state = output_state(port);
        return state ? state->time_step : 0.0;
    }
    static int set_output_time_step(int* port, double* value) {
        if (output_port_state* state = output_state(port)) state->time_step = *value;
        return running ? running->model_.set_answer : 0;
    }
    static double get_input_carrier(int* port) {
        const input_port_state* state = input_state(port);
        return state ? state->carrier : 0.0;
    }
    static double get_output_carrier(int* port) {
        const output_port_state* state = output_state(port);
        return state ? state->carrier : 0.0;
    }
    static int set_output_carrier(int* port, double* value) {
        if (output_port_state* state = output_state(port)) state->carrier = *value;
        return running ? running->model_.set_answer : 0;
    }
    static int get_sample_index(int*) { return running ? running->sample_index_ : 0; }
    static int get_input_kind(int* port) {
        const input_port_state* state = input_state(port);
        return state ? state->kind : ternwick_sample_kind_real;
    }
    static bool input_port_valid(int* port) {
        const input_port_state* state = input_state(port);
        return state ? state->valid : false;
    }
};

namespace {

template <class F>
ternwick_host_callback_fn as_callback(F f) {
    return reinterpret_cast<ternwick_host_callback_fn>(f);
}

}  // namespace

block_host::block_host(model_instance& model)
    : model_(model),
      handle_(model.handle()),
      process_(model.library().hook_as<ternwick_hook_int_fn>(ternwick_hook_process)),
      description_(model.library().description().find(model.name())),
      real_only_(real_only_inputs(model, description_)),
      inputs_(model.inputs.size()),
      outputs_(model.outputs.size()) {
    for (std::size_t j = 0; j < outputs_.size(); ++j)
        outputs_[j].kind = model.output_port_kind(static_cast<int>(j));
    read_from_instance();
    using c = block_callbacks;
    const std::pair<std::uint32_t, ternwick_host_callback_fn> table[] = {
        {ternwick_callback_read_input_complex, as_callback(&c::read_complex)},
        {ternwick_callback_read_input_real, as_callback(&c::read_real)},
        {ternwick_callback_read_input_fixed, as_callback(&c::read_fixed)},
        {ternwick_callback_write_output_real, as_callback(&c::write_real)},
        {ternwick_callback_write_output_complex, as_callback(&c::write_complex)},
        {ternwick_callback_get_input_time_step, as_callback(&c::get_input_time_step)},
        {ternwick_callback_get_output_time_step, as_callback(&c::get_output_time_step)},
        {ternwick_callback_set_output_time_step, as_callback(&c::set_output_time_step)},
        {ternwick_callback_get_input_carrier, as_callback(&c::get_input_carrier)},
        {ternwick_callback_get_output_carrier, as_callback(&c::get_output_carrier)},
        {ternwick_callback_set_output_carrier, as_callback(&c::set_output_carrier)},
        {ternwick_callback_get_sample_index, as_callback(&c::get_sample_index)},
        {ternwick_callback_get_input_kind, as_callback(&c::get_input_kind)},
        {ternwick_callback_input_port_valid, as_callback(&c::input_port_valid)},
    };
    for (const auto& [id, f] : table) model.install(id, f);
}

block_host::~block_host() { model_.install_callbacks(all_callbacks); }

// Outside a run the model reads what the instance holds for each port, as through the
// reference host: the last sample of the last run, 0 before the first.
void block_host::read_from_instance() {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        const ternwick_complex_value& z = model_.inputs[i].complex;
        inputs_[i] = {&z.re, 0, &z.im, 0};
    }
}

void block_host::start(const stream_settings& settings) {
    running_scope scope(this);
    start_stream(model_, settings);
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

void block_host::put(const int* port, double re, double im) {
    if (!port || *port < 0 || static_cast<std::size_t>(*port) >= outputs_.size()) {
        ++stray_;
        return;
    }
    writing& o = outputs_[static_cast<std::size_t>(*port)];
    const std::int64_t at = o.count++;
    if (at >= per_) return;
    switch (o.format) {
        case block_format::real:
            *element<double>(o.slot, at) = re;
            break;
        case block_format::complex: {
            double* z = element<double>(o.slot, 2 * at);
            z[0] = re;
            z[1] = o.kind == ternwick_sample_kind_complex ? im : 0.0;
            break;
        }
        case block_format::label:
            if (!as_label(re, *element<std::int64_t>(o.slot, at))) {
                *element<std::int64_t>(o.slot, at) = block_no_label;
                ++undecided_;
            }
            break;
        case block_format::bit:
            if (!as_bit(re, *element<std::uint8_t>(o.slot, at))) {
                *element<std::uint8_t>(o.slot, at) = block_no_bit;
                ++undecided_;
            }
            break;
    }
}

void block_host::finish_step(block_counts& counts) {
    bool off = false;
    for (writing& o : outputs_) {
        if (o.count != per_) {
            off = true;
            for (std::int64_t at = o.count; at < per_; ++at) switch (o.format) {
                    case block_format::real:
                        *element<double>(o.slot, at) = missing;
                        break;
                    case block_format::complex:
                        element<double>(o.slot, 2 * at)[0] = missing;
                        element<double>(o.slot, 2 * at)[1] = missing;
                        break;
                    case block_format::label:
                        *element<std::int64_t>(o.slot, at) = block_no_label;
                        ++undecided_;
                        break;
                    case block_format::bit:
                        *element<std::uint8_t>(o.slot, at) = block_no_bit;
                        ++undecided_;
                        break;
                }
        }
        o.count = 0;
        o.slot += o.step;
    }
    counts.mismatched += off;
}

// The instance is left standing where the runner would leave it: holding the last sample.
void block_host::keep_last_sample(std::int64_t n) {
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(n - 1);
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        const reading& in = inputs_[i];
        const double re = in.re[last * in.re_stride];
        const double im = in.im[last * in.im_stride];
        input_port_state& state = model_.inputs[i];
        if (state.kind == ternwick_sample_kind_complex)
            state.set(re, im);
        else
            state.set(re);
    }
    model_.sample_index = sample_index_;
}

block_counts block_host::run(std::int64_t n, int values_per_input, const block_input* inputs,
                             const block_output* outputs) {
    block_counts counts;
    if (n <= 0) return counts;
    running_scope scope(this);
    note_imaginary_parts(n, inputs);
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        const block_input& in = inputs[i];
        inputs_[i] = {in.re ? in.re : &zero, in.re ? in.re_stride : 0, in.im ? in.im : &zero,
                      in.im ? in.im_stride : 0};
    }
    per_ = values_per_input > 0 ? values_per_input : 0;
    for (std::size_t j = 0; j < outputs_.size(); ++j) {
        writing& o = outputs_[j];
        o.slot = static_cast<char*>(outputs[j].data);
        o.format = outputs[j].format;
        o.step = static_cast<std::ptrdiff_t>(per_) *
                 static_cast<std::ptrdiff_t>(block_element_size(o.format));
        o.count = 0;
    }
    undecided_ = 0;
    for (k_ = 0; k_ < n; ++k_) {
        sample_index_ = static_cast<int>(steps_ & 0x7fffffff);
        process_(handle_);
        ++steps_;
        finish_step(counts);
    }
    counts.undecided = undecided_;
    keep_last_sample(n);
    per_ = 0;
    k_ = 0;
    read_from_instance();
    return counts;
}

}  // namespace ternwick::host
