// Reads its input as a sequence of host actions on the loaded library: create (any name, any
// case, garbage), install callbacks, set parameters to any double, reset, propagate, process
// with inputs of any kind and any fixed-point format, ask texts, call every hook with odd
// counts and indices, destroy. Any crash, sanitizer report, hang, leak or excess of the memory
// limits that tools/run-fuzz sets is a finding.
//
// Parameters take their whole range, those that size the work of a sample ("M" of pskdem and
// qamdem, "M_NUM_BITS") included. The outputs are counted, not kept, so a model may write as
// many values as it announces; processing is skipped only where a host refuses the announced
// count: more than most_values_per_input values per input, as the reference host's runs do.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reference_host.h"
#include "validator/validator.h"

namespace {

using ternwick::host::model_instance;
using ternwick::host::plugin_library;

// Creating one more object than this drops the oldest, so a long input cannot pile up instances
// without limit.
constexpr std::size_t most_objects = 6;
// Bounds the time of one input. An action eats at least its own opcode byte, so a short input ends
// before this.
constexpr int most_actions = 512;
// Whether a host would process a step of a model that announces this many values per input.
bool host_takes(int announced) { return announced <= ternwick::host::most_values_per_input; }

// The writes are counted and their arguments read (so a bad address shows), nothing is kept.
struct write_count {
    std::uint64_t count = 0;
    int port = 0;
    double re = 0.0, im = 0.0;
} writes;

// Takes the place of the reference host's real write, which would append to the instance's list.
// The answer is 0, as from the callback it replaces.
extern "C" int count_real_write(int* port, double* value) {
    ++writes.count;
    writes.port = *port;
    writes.re = *value;
    return 0;
}

extern "C" int count_complex_write(int* port, double* re, double* im) {
    ++writes.count;
    writes.port = *port;
    writes.re = *re;
    writes.im = *im;
    return 0;
}

// The reference host's callback for an id, with the counting writes in place of its own.
ternwick_host_callback_fn fuzz_callback(std::uint32_t id) {
    // Only the two write ids differ; the others, unknown ids included, go on to
    // reference_callback, which answers null for an id it does not serve.
    if (id == ternwick_callback_write_output_real)
        return reinterpret_cast<ternwick_host_callback_fn>(&count_real_write);
    if (id == ternwick_callback_write_output_complex)
        return reinterpret_cast<ternwick_host_callback_fn>(&count_complex_write);
    return ternwick::host::reference_callback(id);
}

// Hands out the input front to back and never fails: once the bytes are used up, byte() keeps
// answering 0. An action that starts near the end therefore still completes, with zeros for what
// is missing.
class byte_reader {
public:
    byte_reader(const std::uint8_t* data, std::size_t size) : p_(data), left_(size) {}
    bool empty() const { return left_ == 0; }
    std::uint8_t byte() {
        if (!left_) return 0;
        --left_;
        return *p_++;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        // Most significant byte first: 00 00 01 02 gives 258. One byte is read per pass, so the
        // order does not hang on how an expression is evaluated.
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    double raw_double() {
        std::uint64_t bits = static_cast<std::uint64_t>(u32()) << 32 | u32();
        double v;
        // Copies the bit pattern unchanged, so NaNs with odd payloads and subnormal numbers can
        // come out as well.
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // The first byte gives the length modulo longest + 1: with longest 12, a byte of 30 asks for
    // 30 % 13 = 4 characters. The text is shorter when the input ends first. Setting the low bit
    // keeps every character nonzero, so c_str() shows the library the whole text.
    std::string text(std::size_t longest) {
        std::string s;
        for (std::size_t n = byte() % (longest + 1); n > 0 && left_; --n)
            s += static_cast<char>(byte() | 1);
        return s;
    }

private:
    const std::uint8_t* p_;
    std::size_t left_;
};

// The library fuzzed: the main one, or the one $TERNWICK_FUZZ_LIBRARY names (tools/run-fuzz
// gives the soft demappers their turn so).
const char* fuzzed_library() {
    const char* named = std::getenv("TERNWICK_FUZZ_LIBRARY");
    return named && *named ? named : TERNWICK_LIBRARY_PATH;
}

struct library_facts {
    plugin_library library{fuzzed_library()};
    std::vector<std::string> models = library.model_names();
    std::vector<std::string> parameters;  // every name some model knows

    library_facts() {
        std::set<std::string> known;
        const auto candidates = ternwick::host::candidate_parameter_names(fuzzed_library());
        for (const std::string& model : models) {
            model_instance scratch(library, model);
            for (const std::string& name : candidates)
                if (!scratch.describe_range(name).empty() ||
                    scratch.set_parameter(name, 0.0) != ternwick_set_parameter_unknown_name)
                    known.insert(name);
        }
        parameters.assign(known.begin(), known.end());
    }
};

// Loaded at the first call and kept until the process ends, so the library outlives the objects of
// each input.
library_facts& facts() {
    static library_facts f;
    return f;
}

double any_double(byte_reader& in) {
    // clang-format off
    static const double special[] = {
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        0.0, -0.0,
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(),
        1.0, -1.0, 0.5, 2.0, 3.0, 4.0, 8.0, 16.0, 128.0, 129.0, 180.0, -180.0,
        2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 1e30, -1e30, 1e-12, 1e-13,
    };
    // clang-format on
    const std::uint8_t k = in.byte();
    // The table holds 31 values, so bytes 0 to 61 pick one of them: 33 gives entry 2, plus
    // infinity. Bytes 62 to 239 give a quarter step between -32 and 31.75, for instance 0xFC as -4
    // / 4 = -1. The rest take eight more bytes as a raw double. An exhausted input reads 0 here
    // and so yields NaN.
    if (k < 2 * std::size(special)) return special[k % std::size(special)];
    if (k < 240) return static_cast<double>(static_cast<std::int8_t>(in.byte())) / 4.0;
    return in.raw_double();
}

// Upper or lower case per letter, as the next byte's bits say.
std::string recase(const std::string& name, std::uint8_t bits) {
    std::string s = name;
    // Letter i follows bit i % 8, so from the ninth letter on the bits repeat. With bits 0x05,
    // "qamdem" becomes "QaMdem".
    for (std::size_t i = 0; i < s.size(); ++i) {
        // toupper and tolower are undefined for negative values other than EOF, which a plain char
        // above 127 could be.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        s[i] = static_cast<char>(bits >> (i % 8) & 1 ? std::toupper(c) : std::tolower(c));
    }
    return s;
}

std::string any_model_name(byte_reader& in) {
    const std::uint8_t k = in.byte();
    const auto& models = facts().models;
    // Bytes up to 127 give a listed name as it is, 128 to 223 the same with its case changed by
    // one more byte, and 224 upwards free text. Without any model, it is always free text.
    if (k < 224 && !models.empty()) {
        const std::string& name = models[k % models.size()];
        return k & 0x80 ? recase(name, in.byte()) : name;
    }
    return in.text(12);
}

std::string any_parameter_name(byte_reader& in) {
    const std::uint8_t k = in.byte();
    const auto& names = facts().parameters;
    // Below 200 the name is used as spelled, from 200 to 229 it is recased, and from 230 on it is
    // free text of at most 12 characters.
    if (k < 200 && !names.empty()) return names[k % names.size()];
    if (k < 230 && !names.empty()) return recase(names[k % names.size()], in.byte());
    return in.text(12);
}

// Owns its instance through a pointer, so growing or erasing the vector moves the owner and leaves
// the instance at its address.
struct object {
    std::unique_ptr<model_instance> instance;
};

// Draws a fresh state for the sample index and each input port. How many bytes that takes depends
// on the bytes themselves.
void feed_inputs(model_instance& m, byte_reader& in) {
    static const int kinds[] = {ternwick_sample_kind_real, ternwick_sample_kind_complex,
                                ternwick_sample_kind_fixed_point, 5, -1};
    m.sample_index = in.i32();
    for (ternwick::host::input_port_state& port : m.inputs) {
        const std::uint8_t k = in.byte();
        port.kind = k < 250 ? kinds[k % std::size(kinds)] : in.i32();
        // Read in a statement of its own, so the real part comes from the input before the
        // imaginary part.
        const double re = any_double(in);
        port.set(re, any_double(in));
        if (port.kind != ternwick_sample_kind_real && port.kind != ternwick_sample_kind_complex) {
            const std::uint8_t f = in.byte();
            // Each bit of f decides for one field: set, it is any 32-bit value; clear, it is a
            // small one from a single byte. The small word length runs from -2 to 67, so a byte of
            // 75 gives 75 % 70 - 2 = 3.
            port.word_length = f & 1 ? in.i32() : in.byte() % 70 - 2;
            port.fraction_length = f & 2 ? in.i32() : in.byte() % 70 - 20;
            port.overflow_mode = f & 4 ? in.i32() : in.byte() % 4;
            port.rounding_mode = f & 8 ? in.i32() : in.byte() % 4;
            port.sign_mode = f & 16 ? in.i32() : in.byte() % 3;
        }
        // When this bit is clear, the port keeps the time step, carrier and validity of an earlier
        // call.
        if (in.byte() & 1) {
            port.time_step = any_double(in);
            port.carrier = any_double(in);
            port.valid = in.byte() & 1;
        }
    }
}

void act(std::vector<object>& objects, byte_reader& in) {
    const plugin_library& lib = facts().library;
    const std::uint8_t op = in.byte();
    if (op % 16 == 0) {  // create
        const std::string name = any_model_name(in);
        const std::uint32_t mask = in.byte() & 1 ? ternwick::host::all_callbacks : in.u32();
        // Tried on the library directly first, because the constructor of model_instance throws
        // for a name the library refuses, while here a null simply ends the action.
        void* raw = lib.create(name.c_str(), in.byte() & 1, in.i32(), in.i32());
        if (!raw) return;
        lib.destroy(raw);
        if (objects.size() >= most_objects) objects.erase(objects.begin());
        auto instance = std::make_unique<model_instance>(lib, name, mask);
        // Replaces the writes only where the mask had them installed, so an object created without
        // a write callback stays without it.
        for (std::uint32_t id :
             {ternwick_callback_write_output_real, ternwick_callback_write_output_complex})
            if (mask & (1u << id)) instance->install(id, fuzz_callback(id));
        objects.push_back({std::move(instance)});
        return;
    }
    if (objects.empty()) return;
    object& o = objects[in.byte() % objects.size()];
    model_instance& m = *o.instance;
    switch (op % 16) {
        case 1:
            // The index is recovered from the address of o. Both o and m dangle after the erase,
            // so nothing may use them before the break.
            objects.erase(objects.begin() + static_cast<long>(&o - objects.data()));
            break;
        case 2: {
            const std::string name = any_parameter_name(in);
            m.set_parameter(name, any_double(in));
            break;
        }
        case 3:
            m.reset();
            break;
        case 4:
            // This is what the set callbacks will answer the model during the pass that follows.
            m.set_answer = in.i32();
            m.propagate_time_step();
            break;
        case 5:
            m.set_answer = in.i32();
            m.propagate_carrier();
            break;
        case 6:
        case 7: {
            feed_inputs(m, in);
            // Asked right before processing, for the object as it now stands; a refusal leaves the
            // action with the inputs set but no sample run.
            if (!host_takes(m.output_samples_per_input())) break;
            m.process();
            break;
        }
        case 8: {
            const std::string name = any_parameter_name(in);
            m.describe_range(name);
            m.parameter_text(name);
            m.parameter_attribute(name);
            break;
        }
        case 9: {
            double values[16];
            for (double& v : values) v = any_double(in);
            const std::uint8_t k = in.byte();
            // Gives 0 to 16 below 200, -1 to -5 from 200 to 249, and any integer above that.
            // Negative counts go through as they are, while large ones are cut to the 16 values
            // the array holds. A null array goes only with count 0: k = 17 passes null, k = 34 the
            // array.
            const int count = k < 200 ? k % 17 : k < 250 ? -static_cast<int>(k % 5) - 1 : in.i32();
            double* where = count == 0 && (k & 1) ? nullptr : values;
            m.exchange_values(where, std::min(count, 16), any_double(in));
            break;
        }
        case 10: {
            const std::string name = any_parameter_name(in);
            m.numeric_list_parameter(name, any_double(in), in.i32());
            m.text_list_parameter(name, in.text(8), in.i32());
            m.set_text_parameter(name, in.text(8));
            break;
        }
        case 11: {
            // reserved_int calls whatever id it is given through the int hook type, so an id
            // belongs in this list only if its hook has that signature.
            static const std::uint32_t reserved[] = {9, 10, 11, 20, 22, 32};
            m.reserved_void();
            m.reserved_double();
            m.reserved_bool(ternwick_hook_reserved_15);
            m.reserved_bool(ternwick_hook_reserved_16);
            m.reserved_int(reserved[in.byte() % std::size(reserved)]);
            m.reserved_18(in.text(8));
            break;
        }
        case 12: {
            const int port = in.byte() & 1 ? in.i32() : in.byte() % 4;
            m.input_port_kind(port);
            m.output_port_kind(port);
            m.input_port_flag(port);
            m.output_port_flag(port);
            m.input_port_resistance(port);
            m.output_port_resistance(port);
            m.num_inputs();
            m.num_outputs();
            break;
        }
        case 13: {
            // Half of the time any 32-bit id, otherwise one from 0 to 31; the callback may be null
            // in both cases.
            const std::uint32_t id = in.byte() & 1 ? in.u32() : in.byte() % 32;
            m.install(id, in.byte() & 1 ? fuzz_callback(id) : nullptr);
            break;
        }
        case 14:
            m.output_samples_per_input();
            break;
        default: {  // a parameter that exists, then a run of samples
            const std::string name = any_parameter_name(in);
            m.set_parameter(name, any_double(in));
            m.reset();
            m.propagate_time_step();
            m.propagate_carrier();
            for (int n = in.byte() % 8; n > 0; --n) {
                feed_inputs(m, in);
                // Leaves only the loop over the samples, at most seven of them.
                if (!host_takes(m.output_samples_per_input())) break;
                m.process();
            }
            break;
        }
    }
}

}  // namespace

// Loads the library and probes the names before the first input, so that this work is not charged
// to it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    facts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    byte_reader in(data, size);
    std::vector<object> objects;
    // No exception is caught here, so one that escapes an action ends the process. The objects die
    // with this call, and a leak shows up with the input that caused it.
    for (int i = 0; i < most_actions && !in.empty(); ++i) act(objects, in);
    return 0;
}
