// What a model says of itself beyond what the hooks answer: each parameter's construction
// value, use, unit and meaning, each port's name and what crosses it, the settings that make
// its output useless, and how an array call lays data on its ports. A model states these once,
// in its tables (framework/table_model.h); the build writes them into the library file as
// text (describe/), where every front end reads them without loading a model.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ternwick/ternwick_abi.h"

namespace corvane::tovask {

// How a front end should treat a parameter.
enum class parameter_use : std::uint8_t {
    setting,        // read whenever the model uses it: a value set takes effect at once
    read_at_reset,  // read by reset: a value set takes effect at the next reset
    running_state,  // kept between samples; reset gives its start value, a set overwrites it
    stored_only,    // stored and held to its range; nothing reads it
    resistance,     // a port's resistance, answered by the port queries
};

// What the values crossing a port stand for.
enum class port_values : std::uint8_t {
    quantity,  // a measured value (a level, a frequency, a soft value)
    label,     // a whole number naming a decided symbol
    bit,       // 0 or 1, one per value
};

// One port. real_only on a complex port: an input of which only the real part is read, an
// output that receives real values.
struct port_row {
    const char* name = nullptr;
    int kind = ternwick_sample_kind_real;
    bool real_only = false;
    port_values values = port_values::quantity;
};

// A setting that makes a run's output useless, and what to do about it.
enum class warning_test : std::uint8_t { equals, at_most };
struct setting_warning {
    const char* subject;  // a parameter name, or every_input_carrier
    warning_test test;
    double limit;
    const char* text;  // "{value}" stands for the subject's value
};
// The subject of a warning about the carriers of all input ports at once.
constexpr const char* every_input_carrier = "input carriers";

// A value an array call gives a parameter when its caller gives none, where the construction
// value would make the output useless (fmdem's SEN).
struct call_default {
    const char* name;
    double value;
};

// A contiguous run of rows of a model's table.
template <class Row>
class rows_view {
public:
    constexpr rows_view() = default;
    template <std::size_t N>
    constexpr rows_view(const Row (&rows)[N]) : begin_(rows), end_(rows + N) {}
    constexpr const Row* begin() const { return begin_; }
    constexpr const Row* end() const { return end_; }
    constexpr std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }

private:
    const Row* begin_ = nullptr;
    const Row* end_ = nullptr;
};

// Everything a model states, as plain text and numbers: what the description text is made
// from. Range texts are the model's own answers (describe_range).
struct model_description {
    struct parameter {
        std::string name;
        double construction;
        std::string range;
        parameter_use use;
        std::string unit;
        std::string meaning;
    };
    struct port {
        std::string name;
        int kind;
        bool real_only;
        port_values values;
    };
    struct warning {
        std::string subject;
        warning_test test;
        double limit;
        std::string text;
    };
    std::string name;
    std::string summary;
    std::vector<port> inputs, outputs;
    std::vector<parameter> parameters;  // in the order set_parameter compares names
    std::vector<warning> warnings;
    bool symbol_inputs = false;  // the inputs carry one symbol, I + jQ, over two ports
    std::string soft_switch;     // a parameter whose value 1 makes bit outputs soft values
    std::vector<std::pair<std::string, double>> call_defaults;
};

}  // namespace corvane::tovask
