/*
 * Plays the host for benchmark objects: callbacks answer from the global host_ports, and generated
 * signals supply the samples. A boundary_driver creates an object, installs the callbacks, applies
 * the setting and then, at each step, points host_ports at the next frame and calls the process
 * hook. The recording callbacks wrap the plain ones and log to host_ports.record while it is set.
 * All drivers share this state, so activate must be called on a driver before stepping it whenever
 * another one has been in use.
 */
#include "bench_host.h"

#include <cmath>
#include <random>

namespace ternwick::bench {

// The callbacks receive a port but no object handle, so what they answer from has to be global.
host_state host_ports;

namespace {

constexpr double pi = 3.141592653589793;

extern "C" {
// Masking with 1 keeps the index inside the two-entry array without a branch.
ternwick_complex_value read_complex(int* port, int*) { return host_ports.current[*port & 1]; }
double read_real(int* port, int*) { return host_ports.current[*port & 1].re; }
// The format is the same for every port and sample, 32 bits with 16 of them fraction, and the
// value is handed over as it stands, without being rounded to that format.
double read_fixed(int* port, int*, int* word_length, int* fraction_length, int* overflow_mode,
                  int* rounding_mode, int* sign_mode) {
    *word_length = 32;
    *fraction_length = 16;
    *overflow_mode = ternwick_overflow_mode_saturate;
    *rounding_mode = ternwick_rounding_mode_half_up;
    *sign_mode = ternwick_sign_mode_signed;
    return host_ports.current[*port & 1].re;
}
// The port is ignored and the last write wins; the value only has to land somewhere outside the
// object.
int write_real(int*, double* value) {
    host_ports.sink = *value;
    return 0;
}
int write_complex(int*, double* re, double* im) {
    host_ports.sink = *re;
    host_ports.sink_im = *im;
    return 0;
}
double input_time_step(int*) { return host_ports.ports.input_time_step; }
double output_time_step(int*) { return host_ports.ports.output_time_step; }
int set_output_time_step(int*, double* value) {
    host_ports.set_time_step = *value;
    return 0;
}
double input_carrier(int* port) { return host_ports.ports.input_carriers[*port & 1]; }
double output_carrier(int*) { return host_ports.ports.output_carrier; }
int set_output_carrier(int*, double* value) {
    host_ports.set_carrier = *value;
    return 0;
}
int sample_index(int*) { return host_ports.sample_index; }

int input_kind(int* port) { return host_ports.kinds[*port & 1]; }
bool input_valid(int*) { return true; }

// The same callbacks, each also noting the call (and the value it hands over or answers) in
// host_ports.record. Calls made while the driver sets an object up are not compared.
double record(int what, const int* port, double a, double b = 0.0) {
    // Returning the first value lets a query log and answer in one expression. With one value b
    // stays 0.0, so the byte comparison of events never meets an unset half.
    if (host_ports.record) host_ports.record->push_back({what, *port, {a, b}});
    return a;
}
ternwick_complex_value recorded_read_complex(int* port, int* sub) {
    const ternwick_complex_value z = read_complex(port, sub);
    record(ternwick_callback_read_input_complex, port, z.re, z.im);
    return z;
}
double recorded_read_real(int* port, int* sub) {
    return record(ternwick_callback_read_input_real, port, read_real(port, sub));
}
// Only the value is logged; the five format fields are filled in for the caller but take no part
// in the comparison.
double recorded_read_fixed(int* port, int* sub, int* w, int* f, int* o, int* r, int* s) {
    return record(ternwick_callback_read_input_fixed, port, read_fixed(port, sub, w, f, o, r, s));
}
int recorded_write_real(int* port, double* value) {
    record(ternwick_callback_write_output_real, port, *value);
    return write_real(port, value);
}
int recorded_write_complex(int* port, double* re, double* im) {
    record(ternwick_callback_write_output_complex, port, *re, *im);
    return write_complex(port, re, im);
}
double recorded_input_time_step(int* port) {
    return record(ternwick_callback_get_input_time_step, port, input_time_step(port));
}
double recorded_output_time_step(int* port) {
    return record(ternwick_callback_get_output_time_step, port, output_time_step(port));
}
int recorded_set_output_time_step(int* port, double* value) {
    record(ternwick_callback_set_output_time_step, port, *value);
    return set_output_time_step(port, value);
}
double recorded_input_carrier(int* port) {
    return record(ternwick_callback_get_input_carrier, port, input_carrier(port));
}
double recorded_output_carrier(int* port) {
    return record(ternwick_callback_get_output_carrier, port, output_carrier(port));
}
int recorded_set_output_carrier(int* port, double* value) {
    record(ternwick_callback_set_output_carrier, port, *value);
    return set_output_carrier(port, value);
}
int recorded_sample_index(int* port) {
    const int n = sample_index(port);
    record(ternwick_callback_get_sample_index, port, n);
    return n;
}
int recorded_input_kind(int* port) {
    const int k = input_kind(port);
    record(ternwick_callback_get_input_kind, port, k);
    return k;
}
bool recorded_input_valid(int* port) {
    record(ternwick_callback_input_port_valid, port, 1.0);
    return input_valid(port);
}
}

template <class F>
ternwick_host_callback_fn as_callback(F f) {
    // The cast erases the signature, so the receiver must cast back to the type that belongs to
    // the id before calling. A function paired with the wrong id would compile all the same.
    return reinterpret_cast<ternwick_host_callback_fn>(f);
}

}  // namespace

void install_bench_callbacks(const host::plugin_library& library, void* handle, bool recording) {
    const auto install = library.hook_as<ternwick_hook_install_host_callback_fn>(
        ternwick_hook_install_host_callback);
    const std::pair<std::uint32_t, ternwick_host_callback_fn> table[] = {
        {ternwick_callback_read_input_complex, as_callback(&read_complex)},
        {ternwick_callback_read_input_real, as_callback(&read_real)},
        {ternwick_callback_read_input_fixed, as_callback(&read_fixed)},
        {ternwick_callback_write_output_real, as_callback(&write_real)},
        {ternwick_callback_write_output_complex, as_callback(&write_complex)},
        {ternwick_callback_get_input_time_step, as_callback(&input_time_step)},
        {ternwick_callback_get_output_time_step, as_callback(&output_time_step)},
        {ternwick_callback_set_output_time_step, as_callback(&set_output_time_step)},
        {ternwick_callback_get_input_carrier, as_callback(&input_carrier)},
        {ternwick_callback_get_output_carrier, as_callback(&output_carrier)},
        {ternwick_callback_set_output_carrier, as_callback(&set_output_carrier)},
        {ternwick_callback_get_sample_index, as_callback(&sample_index)},
        {ternwick_callback_get_input_kind, as_callback(&input_kind)},
        {ternwick_callback_input_port_valid, as_callback(&input_valid)},
    };
    // Must keep the same number of entries as the plain table: the loop below picks one of the two
    // arrays with a conditional, which needs them to have the same type.
    const std::pair<std::uint32_t, ternwick_host_callback_fn> recording_table[] = {
        {ternwick_callback_read_input_complex, as_callback(&recorded_read_complex)},
        {ternwick_callback_read_input_real, as_callback(&recorded_read_real)},
        {ternwick_callback_read_input_fixed, as_callback(&recorded_read_fixed)},
        {ternwick_callback_write_output_real, as_callback(&recorded_write_real)},
        {ternwick_callback_write_output_complex, as_callback(&recorded_write_complex)},
        {ternwick_callback_get_input_time_step, as_callback(&recorded_input_time_step)},
        {ternwick_callback_get_output_time_step, as_callback(&recorded_output_time_step)},
        {ternwick_callback_set_output_time_step, as_callback(&recorded_set_output_time_step)},
        {ternwick_callback_get_input_carrier, as_callback(&recorded_input_carrier)},
        {ternwick_callback_get_output_carrier, as_callback(&recorded_output_carrier)},
        {ternwick_callback_set_output_carrier, as_callback(&recorded_set_output_carrier)},
        {ternwick_callback_get_sample_index, as_callback(&recorded_sample_index)},
        {ternwick_callback_get_input_kind, as_callback(&recorded_input_kind)},
        {ternwick_callback_input_port_valid, as_callback(&recorded_input_valid)},
    };
    for (const auto& [id, f] : recording ? recording_table : table) install(handle, id, f);
}

std::vector<bench_frame> make_signal(const signal_recipe& recipe) {
    // The seed depends on shape and order alone, so drivers with equal recipes see identical
    // samples, which the bit-for-bit check relies on. For qam (shape 4) of order 16 it is 20240611
    // + 3908 + 16 = 20244535. Another standard library may draw other values from the same seed,
    // as the distributions are not specified exactly.
    std::mt19937_64 random(20240611u + static_cast<unsigned>(recipe.shape) * 977u +
                           static_cast<unsigned>(recipe.order));
    std::normal_distribution<double> gauss(0.0, 1.0);
    // An order of 0 becomes 1, so the symbol range below is never empty and nothing divides by
    // zero.
    const int m = recipe.order > 0 ? recipe.order : 1;
    std::uniform_int_distribution<int> symbol(0, m - 1);
    std::uniform_int_distribution<int> octant(0, 7);
    std::uniform_int_distribution<int> quadrant(0, 3);
    std::vector<bench_frame> frames(signal_length);
    // Carried from frame to frame by fm and dqpsk, whose phase is a running sum; the other shapes
    // compute theirs from the frame number or the symbol.
    double phase = 0.0;
    // Braced initialisation evaluates left to right, so the real part's noise is drawn first;
    // changing the order of draws changes every later sample.
    auto noisy = [&](double re, double im, double sigma) {
        return ternwick_complex_value{re + sigma * gauss(random), im + sigma * gauss(random)};
    };
    auto two_real_ports = [](bench_frame& f, ternwick_complex_value z) {
        f.port[0] = {z.re, 0.0};
        f.port[1] = {z.im, 0.0};
    };
    for (std::size_t n = 0; n < frames.size(); ++n) {
        bench_frame& f = frames[n];
        const double t = static_cast<double>(n);
        switch (recipe.shape) {
            case signal_shape::tone: {
                // The amplitude swings between 1 and 2, so it stays well away from zero.
                const double a = 1.5 + 0.5 * std::sin(0.01 * t);
                f.port[0] = noisy(a * std::cos(0.05 * t), a * std::sin(0.05 * t), 0.05);
                f.port[1] = f.port[0];
                break;
            }
            case signal_shape::mixer:
                f.port[0] = noisy(std::cos(0.03 * t), std::sin(0.03 * t), 0.05);
                f.port[1] = noisy(std::cos(0.07 * t), std::sin(0.07 * t), 0.05);
                break;
            case signal_shape::fm:
                // The step peaks at 0.1π, about 0.314 rad per sample, and sums to zero over 256
                // samples. The 4096 frames hold 16 whole periods, so the phase is continuous, up
                // to rounding, when the driver wraps.
                phase += 2.0 * pi * 0.05 * std::sin(2.0 * pi * t / 256.0);
                f.port[0] = noisy(std::cos(phase), std::sin(phase), 0.02);
                f.port[1] = f.port[0];
                break;
            case signal_shape::psk: {
                const int k = symbol(random);
                // Two phases lie at 0 and π; larger orders are turned by half a step, so order 4
                // starts at π/4 and no point falls on an axis there.
                const double a = m == 2 ? k * pi : ((k + 0.5) * (pi * 2.0)) / m;
                // Neighbouring points on the unit circle are 2·sin(π/m) apart, so sigma is a fifth
                // of the distance from a point to its decision boundary: about 0.14 for order 4.
                two_real_ports(f, noisy(std::cos(a), std::sin(a), 0.2 * std::sin(pi / m)));
                break;
            }
            case signal_shape::qam: {
                // Rounding guards against a square root that lands just below a whole number. The
                // order should be a perfect square: 16 gives 4 levels, which the next lines map to
                // -3, -1, 1 and 3.
                const int levels = static_cast<int>(std::lround(std::sqrt(static_cast<double>(m))));
                std::uniform_int_distribution<int> level(0, levels - 1);
                const double i = 2 * level(random) - levels + 1, q = 2 * level(random) - levels + 1;
                two_real_ports(f, noisy(i, q, 0.15));
                break;
            }
            case signal_shape::edge: {
                // Over 4096 frames the rotation adds 1536π, a whole number of turns, so it carries
                // on unbroken when the driver wraps.
                const double a = octant(random) * (pi / 4.0) + t * (pi * 3.0 / 8.0);
                two_real_ports(f, noisy(std::cos(a), std::sin(a), 0.1));
                break;
            }
            case signal_shape::dqpsk:
                // Each symbol advances the phase by π/4, 3π/4, 5π/4 or 7π/4; the information is in
                // the change, so the sum has to persist.
                phase += (2 * quadrant(random) + 1) * (pi / 4.0);
                two_real_ports(f, noisy(std::cos(phase), std::sin(phase), 0.1));
                break;
        }
    }
    return frames;
}

boundary_driver::boundary_driver(const host::plugin_library& library, const std::string& model,
                                 const model_setting& setting, bool recording)
    : library_(library),
      frames_(setting.frames.empty() ? make_signal(setting.signal) : setting.frames),
      ports_(setting.ports) {
    handle_ = library.create(model.c_str());
    // Without a handle process_ stays null, so callers must test present() before they step.
    if (!handle_) return;
    process_ = library.hook_as<ternwick_hook_int_fn>(ternwick_hook_process);
    install_bench_callbacks(library, handle_, recording);
    for (int port = 0; port < 2; ++port)
        kinds_[port] = library.hook_as<ternwick_hook_port_int_fn>(ternwick_hook_input_port_kind)(
            handle_, &port);
    // Comes after the kinds are read, since it copies them into host_ports for the calls that
    // follow.
    activate();
    // Gives any read made during set-up a valid frame; otherwise current could be null or still
    // point into the frames of an earlier, destroyed driver.
    host_ports.current = frames_[0].port;
    const auto set = library.hook_as<ternwick_hook_set_parameter_fn>(ternwick_hook_set_parameter);
    // Applied in the given order, so a name that occurs twice ends at its later value. The result
    // of the hook is not looked at: the floors are given the model's parameters too.
    for (const auto& [name, value] : setting.parameters) set(handle_, name.c_str(), value);
    if (setting.reset) library.hook_as<ternwick_hook_int_fn>(ternwick_hook_reset)(handle_);
    library.hook_as<ternwick_hook_int_fn>(ternwick_hook_propagate_time_step)(handle_);
    library.hook_as<ternwick_hook_int_fn>(ternwick_hook_propagate_carrier)(handle_);
}

boundary_driver::~boundary_driver() {
    if (handle_) library_.destroy(handle_);
}

// Copies only what holds for a whole run; the frame and the sample index are set by step. The
// cursor is not touched, so drivers can alternate without losing their place.
void boundary_driver::activate() {
    host_ports.ports = ports_;
    host_ports.kinds[0] = kinds_[0];
    host_ports.kinds[1] = kinds_[1];
}

// Loaded on the first call and kept until the program exits, which matters because every driver
// holds a reference to its library.
const host::plugin_library& ternwick_library() {
    static const host::plugin_library library(TERNWICK_LIBRARY_PATH);
    return library;
}

const host::plugin_library& floor_library() {
    static const host::plugin_library library(TERNWICK_FLOOR_LIBRARY_PATH);
    return library;
}

}  // namespace ternwick::bench
