/*
 * Feeds a model one row of input values at a time and sorts what it writes back into columns per
 * output port. The constructor fixes the row layouts from the port kinds, so they hold for the
 * runner's whole life. Call start before the first step: it sets up the ports, resets the model
 * and zeroes the counters. Each step loads the input ports, runs the model once and regroups the
 * instance's log of writes, which fill_row then reads until the next step or start replaces it.
 */
#include "stream_runner.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace ternwick::host {

int port_width(int kind) { return kind == ternwick_sample_kind_complex ? 2 : 1; }

// Keeps a pointer to the instance, which must outlive the runner. The description may be null, and
// then neither kind of warning arises.
stream_runner::stream_runner(model_instance& model)
    : model_(&model), description_(model.library().description().find(model.name())) {
    // The instance sized its port state from the model's answers; any count it refused (a
    // negative or absurd one) shows here as no ports.
    for (std::size_t i = 0; i < model.inputs.size(); ++i) {
        input_kinds_.push_back(model.inputs[i].kind);
        input_width_ += port_width(model.inputs[i].kind);
    }
    for (std::size_t j = 0; j < model.outputs.size(); ++j) {
        const int kind = model.output_port_kind(static_cast<int>(j));
        output_kinds_.push_back(kind);
        // The offset is taken before the width is added: complex, real, complex ports start at 0,
        // 2 and 3 in a row 5 wide.
        output_offsets_.push_back(output_width_);
        output_width_ += port_width(kind);
    }
    values_.resize(output_kinds_.size());
    counts_.resize(output_kinds_.size());
    real_only_inputs_ = real_only_inputs(model, description_);
}

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative char values.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Seventeen significant digits identify a double exactly, so 0.1 reads 0.10000000000000001.
std::string text_of(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The value last set through the model instance (names compared in upper case, as models
// name their parameters), else the construction value the description gives, else NaN.
double parameter_value(const model_instance& model, const described_model* description,
                       const std::string& name) {
    const double* last = nullptr;
    for (const auto& [given, value] : model.parameter_values)
        if (upper(given) == upper(name)) last = &value;
    if (last) return *last;
    if (description)
        if (const described_parameter* p = description->parameter(name)) return p->construction;
    // NaN fails both == and <=, so a warning about a parameter of unknown value is not raised.
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

std::vector<std::string> setting_warnings(const model_instance& model,
                                          const described_model* description) {
    std::vector<std::string> warnings;
    if (!description) return warnings;
    for (const described_warning& w : description->warnings) {
        const auto holds = [&](double v) {
            return w.test == "equals" ? v == w.limit : v <= w.limit;
        };
        double value = std::numeric_limits<double>::quiet_NaN();
        bool applies;
        if (w.subject == "input carriers") {
            // The condition must hold on every input: with a limit of 0, carriers 0 and 5 raise
            // nothing, and neither does a model without inputs.
            applies = !model.inputs.empty();
            for (const input_port_state& in : model.inputs) applies = applies && holds(in.carrier);
        } else {
            value = parameter_value(model, description, w.subject);
            applies = holds(value);
        }
        if (!applies) continue;
        std::string text = w.text;
        const std::size_t at = text.find("{value}");
        if (at != std::string::npos) text.replace(at, 7, text_of(value));
        warnings.push_back(model.name() + ": " + text);
    }
    return warnings;
}

std::vector<bool> real_only_inputs(const model_instance& model,
                                   const described_model* description) {
    // Ports beyond the description stay false, as do ports that carry no imaginary part. A true
    // flag therefore implies a description with an entry for that port.
    std::vector<bool> real_only(model.inputs.size(), false);
    if (description)
        for (std::size_t i = 0; i < description->inputs.size() && i < real_only.size(); ++i)
            real_only[i] = description->inputs[i].real_only &&
                           model.inputs[i].kind == ternwick_sample_kind_complex;
    return real_only;
}

std::string imaginary_part_warning(const model_instance& model, const described_model& description,
                                   const std::vector<bool>& real_only, std::size_t port,
                                   std::int64_t sample) {
    const auto& ports = description.inputs;
    std::string layout;
    for (std::size_t k = 0; k < real_only.size(); ++k)
        if (real_only[k])
            layout += std::string(layout.empty() ? "" : ", ") + ports[k].name +
                      " on the real part of port " + std::to_string(k);
    return model.name() + ": input port " + std::to_string(port) + " (" + ports[port].name +
           ") has a non-zero imaginary part at sample " + std::to_string(sample) + ", which " +
           model.name() + " never reads; give " + layout + ", imaginary parts 0";
}

// The port values go in before the hooks run, because the model can ask for them through its
// callbacks during those hooks.
void start_stream(model_instance& model, const stream_settings& settings) {
    for (std::size_t i = 0; i < model.inputs.size(); ++i) {
        input_port_state& in = model.inputs[i];
        in.time_step = settings.time_step;
        // The last carrier serves the remaining ports: carriers 1 and 2 on three ports give 1, 2,
        // 2.
        in.carrier = settings.carriers.empty()
                         ? 0.0
                         : settings.carriers[std::min(i, settings.carriers.size() - 1)];
    }
    model.reset();
    model.propagate_time_step();
    model.propagate_carrier();
    const int announced = model.output_samples_per_input();
    if (announced > most_values_per_input)
        throw host_error(model.name() + " announces " + std::to_string(announced) +
                         " values per input; this host takes at most " +
                         std::to_string(most_values_per_input));
}

void stream_runner::start(const stream_settings& settings) {
    start_stream(*model_, settings);
    model_->written.clear();
    for (std::vector<double>& v : values_) v.clear();
    std::fill(counts_.begin(), counts_.end(), 0);
    rows_ = 0;
    steps_ = 0;
    stray_ = 0;
    // Must follow start_stream, since carrier warnings test the values it has just put on the
    // ports.
    warnings_ = setting_warnings(*model_, description_);
    imaginary_seen_ = false;
}

// The row holds the ports in order, two doubles for a complex one and one for any other. Returns
// the model's own answer to process.
int stream_runner::step(const double* row) {
    const double* p = row;
    for (std::size_t i = 0; i < model_->inputs.size(); ++i) {
        input_port_state& in = model_->inputs[i];
        if (in.kind == ternwick_sample_kind_complex) {
            in.set(p[0], p[1]);
            // One warning per run, whichever port comes first; later ones stay silent until start
            // clears the flag.
            if (real_only_inputs_[i] && p[1] != 0.0 && !imaginary_seen_) {
                imaginary_seen_ = true;
                warnings_.push_back(
                    imaginary_part_warning(*model_, *description_, real_only_inputs_, i, steps_));
            }
            p += 2;
        } else {
            in.set(p[0]);
            p += 1;
        }
    }
    // Wraps to 0 after 2147483647; the sum is 64-bit because it would overflow an int.
    model_->sample_index =
        static_cast<int>(steps_ % (static_cast<std::int64_t>(std::numeric_limits<int>::max()) + 1));
    model_->written.clear();
    const int answer = model_->process();
    ++steps_;

    for (std::vector<double>& v : values_) v.clear();
    std::fill(counts_.begin(), counts_.end(), 0);
    rows_ = 0;
    const int outputs = output_port_count();
    for (const output_sample& w : model_->written) {
        if (w.port < 0 || w.port >= outputs) {
            ++stray_;
            continue;
        }
        const std::size_t j = static_cast<std::size_t>(w.port);
        std::vector<double>& v = values_[j];
        v.push_back(w.re);
        // A real write to a complex port gets imaginary part 0, which keeps the pairs aligned. A
        // complex write to a real port loses its imaginary part.
        if (output_kinds_[j] == ternwick_sample_kind_complex)
            v.push_back(w.is_complex ? w.im : 0.0);
        // The port with the most samples sets the row count: 3 and 1 samples make 3 rows.
        rows_ = std::max(rows_, ++counts_[j]);
    }
    return answer;
}

// Needs r of at least 0 and room in out for the full output width. Ports that wrote fewer samples
// get NaN: for a complex port, row 3 reads values 6 and 7, both missing if it wrote three samples.
void stream_runner::fill_row(int r, double* out) const {
    const double missing = std::numeric_limits<double>::quiet_NaN();
    for (int j = 0; j < output_port_count(); ++j) {
        const int width = port_width(output_kind(j));
        const std::vector<double>& v = values(j);
        double* cell = out + output_offsets_[static_cast<std::size_t>(j)];
        const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        for (int k = 0; k < width; ++k)
            cell[k] = at + static_cast<std::size_t>(k) < v.size()
                          ? v[at + static_cast<std::size_t>(k)]
                          : missing;
    }
}

}  // namespace ternwick::host
