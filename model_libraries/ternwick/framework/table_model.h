// The shared machinery a model only parameterises: its port rows and its parameter table, one
// row per parameter (name, member, construction value, range, use, unit, meaning). A model derives
// from table_model<itself> and states only what differs; the factory finishes every object (finish)
// before the host sees it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "framework/exception_guard.h"
#include "framework/model_description.h"
#include "framework/parameter_table.h"
#include "framework/system_model_base.h"

namespace corvane::tovask {

// A model's ports, in port order, and its resistance-key rules. Every port's category is 0,
// so both flag queries answer false.
struct port_layout {
    static constexpr int max_ports = 2;
    constexpr port_layout(std::initializer_list<port_row> in, std::initializer_list<port_row> out,
                          resistance_key_rule in_rule, resistance_key_rule out_rule)
        : inputs(static_cast<int>(in.size())),
          outputs(static_cast<int>(out.size())),
          input_rule(in_rule),
          output_rule(out_rule) {
        int i = 0;
        for (const port_row& p : in) input_ports[static_cast<std::size_t>(i++)] = p;
        i = 0;
        for (const port_row& p : out) output_ports[static_cast<std::size_t>(i++)] = p;
    }
    int inputs;
    int outputs;
    std::array<port_row, max_ports> input_ports{};
    std::array<port_row, max_ports> output_ports{};
    resistance_key_rule input_rule;
    resistance_key_rule output_rule;
};

// Port rows by what crosses them.
constexpr port_row real_port(const char* name, port_values values = port_values::quantity) {
    return {name, ternwick_sample_kind_real, false, values};
}
constexpr port_row complex_port(const char* name) {
    return {name, ternwick_sample_kind_complex, false, port_values::quantity};
}
// A complex port of which the model reads only the real part (an input) or to which it writes
// real values (an output).
constexpr port_row real_part_port(const char* name, port_values values = port_values::quantity) {
    return {name, ternwick_sample_kind_complex, true, values};
}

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

// One numeric parameter: its exact (case-sensitive) name, the member that stores it, its
// construction value and range, and the words a front end shows. Integer members store the
// value truncated toward zero (truncate_to_int32).
template <class Model>
struct parameter_row {
    constexpr parameter_row(const char* n, double Model::*m, double c, parameter_range r,
                            parameter_use u, const char* un, const char* mean)
        : name(n), real(m), construction(c), range(r), use(u), unit(un), meaning(mean) {}
    constexpr parameter_row(const char* n, std::int32_t Model::*m, double c, parameter_range r,
                            parameter_use u, const char* un, const char* mean)
        : name(n), integer(m), construction(c), range(r), use(u), unit(un), meaning(mean) {}
    const char* name;
    double Model::*real = nullptr;
    std::int32_t Model::*integer = nullptr;
    double construction;
    parameter_range range;
    parameter_use use;
    const char* unit;     // "-" for selectors and codes, "1" for plain gains
    const char* meaning;  // null for a resistance: its port says it
};

// A port resistance ("RIN", "RIN1", "ROUT", ...): constructed at the largest double for an
// input, 0 for an output.
template <class Model>
constexpr parameter_row<Model> resistance_row(const char* name, double Model::*member,
                                              parameter_range range = resistance_range) {
    const bool input = name[0] == 'R' && name[1] == 'I' && name[2] == 'N';
    return {name,  member, input ? largest_double : 0.0, range, parameter_use::resistance,
            "ohm", nullptr};
}

// A model's parameter table, in the order set_parameter compares names.
template <class Model>
using parameter_rows = rows_view<parameter_row<Model>>;

// A model class provides
//   static constexpr const char* summary;         (one line for the front ends)
//   static constexpr port_layout ports;
//   static parameter_rows<Model> parameters();    (its table; each name once)
// and may provide
//   void parameters_changed();                    (constants derived from parameters; runs
//                                                  when the object is finished and after every
//                                                  store, whatever set_parameter answers)
//   static rows_view<setting_warning> setting_warnings();
//   static rows_view<call_default> call_defaults();
//   static constexpr bool symbol_inputs;          (true: I and Q of one symbol on two ports)
//   static constexpr const char* soft_switch;     (the parameter that makes bits soft values)
template <class Model>
class table_model : public system_model_base {
public:
    // Completes construction; the registration factory calls it once, before the object is
    // handed out: every parameter takes its construction value, the derived constants follow,
    // and the resistances ("RIN…", "ROUT…") fill the port-resistance table.
    void finish() {
        Model& self = static_cast<Model&>(*this);
        this->set_process_entry(&guarded_process);
        for (const parameter_row<Model>& row : Model::parameters())
            store(self, row, row.construction);
        self.parameters_changed();
        for (const parameter_row<Model>& row : Model::parameters())
            if (row.use == parameter_use::resistance) port_resistances_[row.name] = self.*row.real;
    }

    // The model's table as text and numbers, for the description the build writes.
    static model_description describe(const char* name) {
        model_description d;
        d.name = name;
        d.summary = Model::summary;
        for (int i = 0; i < Model::ports.inputs; ++i)
            d.inputs.push_back(port_of(Model::ports.input_ports[i]));
        for (int i = 0; i < Model::ports.outputs; ++i)
            d.outputs.push_back(port_of(Model::ports.output_ports[i]));
        for (const parameter_row<Model>& row : Model::parameters())
            d.parameters.push_back(
                {row.name, row.construction, describe_range_in(parameter_bounds(), row.name),
                 row.use, row.unit, row.meaning ? row.meaning : resistance_meaning(row.name)});
        for (const setting_warning& w : Model::setting_warnings())
            d.warnings.push_back({w.subject, w.test, w.limit, w.text});
        d.symbol_inputs = Model::symbol_inputs;
        d.soft_switch = Model::soft_switch ? Model::soft_switch : "";
        for (const call_default& c : Model::call_defaults())
            d.call_defaults.emplace_back(c.name, c.value);
        return d;
    }

    int input_port_kind(port_ref port) override {
        return kind_at(Model::ports.input_ports, Model::ports.inputs, *port);
    }
    int output_port_kind(port_ref port) override {
        return kind_at(Model::ports.output_ports, Model::ports.outputs, *port);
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
            store(self, row, value);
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

    // The time-step pass of a model that writes several values on output 0 per input sample:
    // the output time step is input 0's divided by their number (output_samples_per_input).
    int time_step_per_value() {
        const double dt = this->callbacks().get_input_time_step(0);
        const int values = static_cast<Model&>(*this).output_samples_per_input();
        return this->callbacks().set_output_time_step(0, dt / static_cast<double>(values));
    }

    // The model's own process under the guard, compiled into one function (flatten), so its
    // frame is the only one between the host and its callbacks.
    [[gnu::flatten]] static int guarded_process(system_model_base& object) {
        return guarded(0, [&] { return static_cast<Model&>(object).Model::process(); });
    }

    void parameters_changed() {}
    static rows_view<setting_warning> setting_warnings() { return {}; }
    static rows_view<call_default> call_defaults() { return {}; }
    static constexpr bool symbol_inputs = false;
    static constexpr const char* soft_switch = nullptr;

private:
    static void store(Model& self, const parameter_row<Model>& row, double value) {
        if (row.real)
            self.*row.real = value;
        else
            self.*row.integer = truncate_to_int32(value);
    }

    // A port outside the model's ports answers kind 0 (real).
    static int kind_at(const std::array<port_row, port_layout::max_ports>& ports, int count,
                       int index) {
        return index >= 0 && index < count && index < port_layout::max_ports
                   ? ports[static_cast<std::size_t>(index)].kind
                   : ternwick_sample_kind_real;
    }

    static model_description::port port_of(const port_row& p) {
        return {p.name, p.kind, p.real_only, p.values};
    }

    // "RIN1" -> "resistance of input port 0"; "ROUT" -> "output port resistance".
    static std::string resistance_meaning(const std::string& name) {
        const bool input = name.rfind("RIN", 0) == 0;
        const std::string side = input ? "input" : "output";
        const std::string number = name.substr(input ? 3 : 4);
        if (number.empty()) return side + " port resistance";
        return "resistance of " + side + " port " + std::to_string(std::stoi(number) - 1);
    }

    port_resistance_table port_resistances_;
};

}  // namespace corvane::tovask
