// The shared machinery a model only parameterises: its port row and its parameter table, one
// row per parameter (name, member, range). A model derives from table_model<itself> and states
// only what differs; the factory finishes every object (finish) before the host sees it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/exception_guard.h"
#include "framework/parameter_table.h"
#include "framework/system_model_base.h"

namespace corvane::tovask {

// Port counts, kinds and resistance-key rules of a model class. Every port's category is 0,
// so both flag queries answer false.
struct port_layout {
    static constexpr int max_ports = 2;
    int inputs;
    int outputs;
    std::array<int, max_ports> input_kinds;
    std::array<int, max_ports> output_kinds;
    resistance_key_rule input_rule;
    resistance_key_rule output_rule;
};

// The port rows several models share.
namespace port_layouts {
constexpr port_layout complex_to_complex{1,
                                         1,
                                         {ternwick_sample_kind_complex},
                                         {ternwick_sample_kind_complex},
                                         resistance_key_rule::single,
                                         resistance_key_rule::single};
constexpr port_layout two_real_to_real{2,
                                       1,
                                       {ternwick_sample_kind_real, ternwick_sample_kind_real},
                                       {ternwick_sample_kind_real},
                                       resistance_key_rule::numbered,
                                       resistance_key_rule::single};
constexpr port_layout two_complex_to_complex{
    2,
    1,
    {ternwick_sample_kind_complex, ternwick_sample_kind_complex},
    {ternwick_sample_kind_complex},
    resistance_key_rule::numbered,
    resistance_key_rule::single};
}  // namespace port_layouts

// A parameter's accepted range as its bounds row is built: the brackets and limits that
// make_bound_pair takes. A range without brackets (no_range) gives no row: the parameter is
// never range-checked and its range text is empty.
struct parameter_range {
    char lower_bracket;
    double lower;
    char upper_bracket;
    double upper;
    constexpr bool has_row() const { return lower_bracket != '\0'; }
};

constexpr parameter_range no_range{'\0', 0.0, '\0', 0.0};
constexpr parameter_range closed_range(double lower, double upper) {
    return {'[', lower, ']', upper};
}
constexpr parameter_range closed_open_range(double lower, double upper) {
    return {'[', lower, ')', upper};
}
constexpr parameter_range open_closed_range(double lower, double upper) {
    return {'(', lower, ']', upper};
}
// What most port resistances accept.
constexpr parameter_range resistance_range = closed_range(0.0, largest_double);

// One numeric parameter: its exact (case-sensitive) name, the member that stores it and its
// range. Integer members store the value truncated toward zero (truncate_to_int32).
template <class Model>
struct parameter_row {
    constexpr parameter_row(const char* n, double Model::*m, parameter_range r = no_range)
        : name(n), real(m), range(r) {}
    constexpr parameter_row(const char* n, std::int32_t Model::*m, parameter_range r = no_range)
        : name(n), integer(m), range(r) {}
    const char* name;
    double Model::*real = nullptr;
    std::int32_t Model::*integer = nullptr;
    parameter_range range;
};

// A model's parameter table: a view of its rows, in the order set_parameter compares names.
template <class Model>
class parameter_list {
public:
    template <std::size_t N>
    constexpr parameter_list(const parameter_row<Model> (&rows)[N])
        : begin_(rows), end_(rows + N) {}
    constexpr const parameter_row<Model>* begin() const { return begin_; }
    constexpr const parameter_row<Model>* end() const { return end_; }

private:
    const parameter_row<Model>* begin_;
    const parameter_row<Model>* end_;
};

// A model class provides
//   static constexpr port_layout ports;
//   static parameter_list<Model> parameters();   (its table; each name once)
// and may provide void parameters_changed() to refresh constants derived from parameters; it
// runs when the object is finished and after every store, whatever set_parameter answers.
template <class Model>
class table_model : public system_model_base {
public:
    // Completes construction; the registration factory calls it once, before the object is
    // handed out: derives the constants and copies the construction value of every resistance
    // parameter ("RIN…", "ROUT…") into the port-resistance table.
    void finish() {
        Model& self = static_cast<Model&>(*this);
        this->set_process_entry(&guarded_process);
        self.parameters_changed();
        for (const parameter_row<Model>& row : Model::parameters()) {
            const std::string name = row.name;
            if (row.real && (name.rfind("RIN", 0) == 0 || name.rfind("ROUT", 0) == 0))
                port_resistances_[name] = self.*row.real;
        }
    }

    int input_port_kind(port_ref port) override {
        return kind_at(Model::ports.input_kinds, Model::ports.inputs, *port);
    }
    int output_port_kind(port_ref port) override {
        return kind_at(Model::ports.output_kinds, Model::ports.outputs, *port);
    }
    double input_port_resistance(port_ref port) override {
        return look_up_resistance(port_resistances_,
                                  resistance_key("RIN", Model::ports.input_rule, *port));
    }
    double output_port_resistance(port_ref port) override {
        return look_up_resistance(port_resistances_,
                                  resistance_key("ROUT", Model::ports.output_rule, *port));
    }
    int num_inputs() override { return Model::ports.inputs; }
    int num_outputs() override { return Model::ports.outputs; }
    bool input_port_flag(port_ref) override { return false; }
    bool output_port_flag(port_ref) override { return false; }
    bool set_text_parameter(const std::string&, const std::string&) override { return false; }

    // Store first, then check: a value answered with out_of_range stays stored and is used.
    int set_parameter(const std::string& name, double value) override {
        int result = ternwick_set_parameter_unknown_name;
        Model& self = static_cast<Model&>(*this);
        for (const parameter_row<Model>& row : Model::parameters()) {
            if (name != row.name) continue;
            if (row.real)
                self.*row.real = value;
            else
                self.*row.integer = truncate_to_int32(value);
            // A resistance set later is what the port query reports from then on.
            const auto entry = port_resistances_.find(name);
            if (entry != port_resistances_.end() && row.real) entry->second = self.*row.real;
            self.parameters_changed();
            result = ternwick_set_parameter_accepted;
            break;
        }
        return check_against_bounds(parameter_bounds(), name, value, result);
    }

    std::string describe_range(const std::string& name) override {
        return describe_range_in(parameter_bounds(), name);
    }

    // The class's table, built on first use (guarded static initialisation), then read-only.
    // Rows go in table order with insert-or-replace; as every name occurs once, the table is
    // the same whatever the order.
    static const parameter_bounds_table& parameter_bounds() {
        static const parameter_bounds_table table = [] {
            parameter_bounds_table t;
            for (const parameter_row<Model>& row : Model::parameters()) {
                const parameter_range& r = row.range;
                if (r.has_row())
                    add_bounds_row(t, row.name,
                                   corvane::make_bound_pair(r.lower_bracket, r.lower,
                                                            r.upper_bracket, r.upper));
            }
            return t;
        }();
        return table;
    }

protected:
    table_model() = default;

    // The model's own process under the guard, compiled into one function (flatten), so its
    // frame is the only one between the host and its callbacks.
    [[gnu::flatten]] static int guarded_process(system_model_base& object) {
        return guarded(0, [&] { return static_cast<Model&>(object).Model::process(); });
    }

    void parameters_changed() {}

private:
    // A port outside the model's ports answers kind 0 (real).
    static int kind_at(const std::array<int, port_layout::max_ports>& kinds, int count, int index) {
        return index >= 0 && index < count && index < port_layout::max_ports
                   ? kinds[index]
                   : ternwick_sample_kind_real;
    }

    port_resistance_table port_resistances_;
};

}  // namespace corvane::tovask
