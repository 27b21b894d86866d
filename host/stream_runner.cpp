/*
 * Feeds a model one row of doubles per process call and sorts what it wrote into one buffer per
 * output port, from which output rows are laid out. The constructor fixes the port kinds, widths
 * and column offsets that the later calls index by. start() puts the model and the counters at the
 * beginning of a run, and each step() then replaces the buffers, counts and row total of the step
 * before. Warnings gather beside the data and do not stop a run.
 */
#include "stream_runner.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "model_catalogue.h"

namespace ternwick::host {

int port_width(int kind) { return kind == ternwick_sample_kind_complex ? 2 : 1; }

stream_runner::stream_runner(model_instance& model) : model_(&model) {
    // The instance sized its port state from the model's answers; any count it refused (a
    // negative or absurd one) shows here as no ports.
    for (std::size_t i = 0; i < model.inputs.size(); ++i) {
        input_kinds_.push_back(model.inputs[i].kind);
        input_width_ += port_width(model.inputs[i].kind);
    }
    for (std::size_t j = 0; j < model.outputs.size(); ++j) {
        const int kind = model.output_port_kind(static_cast<int>(j));
        output_kinds_.push_back(kind);
        // The offset is taken before this port's width is added: kinds complex, real, complex give
        // offsets 0, 2, 3 and a row width of 5.
        output_offsets_.push_back(output_width_);
        output_width_ += port_width(kind);
    }
    values_.resize(output_kinds_.size());
    counts_.resize(output_kinds_.size());
    // Sized by the model's ports, not the note's, so step() can index it for every input even when
    // the catalogue has no note or lists fewer inputs.
    real_only_inputs_.assign(input_kinds_.size(), false);
    if (const model_note* note = find_model_note(model.name()))
        for (std::size_t i = 0; i < note->inputs.size() && i < input_kinds_.size(); ++i)
            real_only_inputs_[i] =
                note->inputs[i].real_values && input_kinds_[i] == ternwick_sample_kind_complex;
}

namespace {

std::string upper(std::string text) {
    // toupper is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string text_of(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

}  // namespace

// The value last set through the model instance (names compared in upper case, as the
// catalogue has them), else the construction value the catalogue gives, else NaN.
double stream_runner::parameter_value(const char* name) const {
    // Only the stored names are converted, so the argument must already be in upper case to match.
    const double* last = nullptr;
    for (const auto& [given, value] : model_->parameter_values)
        if (upper(given) == name) last = &value;
    if (last) return *last;
    if (const model_note* note = find_model_note(model_->name()))
        for (const parameter_note& p : note->parameters)
            if (upper(p.name) == name) return std::strtod(p.construction, nullptr);
    // NaN compares false with everything, so a parameter with no known value raises no warning in
    // check_settings().
    return std::numeric_limits<double>::quiet_NaN();
}

void stream_runner::check_settings() {
    const std::string model = upper(model_->name());
    if (model == "FMDEM" && parameter_value("SEN") == 0.0)
        warnings_.push_back(
            "fmdem: SEN is 0, so every output is 0; set SEN (SEN = 1 gives the frequency in "
            "cycles per unit of time)");
    if (model == "LOGDET") {
        const double pl = parameter_value("PL");
        if (pl <= 0.0)
            warnings_.push_back("logdet: PL is " + text_of(pl) +
                                ", so there is no reference level (sqrt(PL*100) is not above 0) "
                                "and the outputs are NaN or 0; set PL to the reference power, "
                                "above 0");
    }
    if (model == "CMULT" && model_->inputs.size() >= 2 && model_->inputs[0].carrier == 0.0 &&
        model_->inputs[1].carrier == 0.0)
        warnings_.push_back(
            "cmult: both input carriers are 0, so the product drops both imaginary parts; give "
            "the input ports their carriers");
}

void stream_runner::start(const stream_settings& settings) {
    for (std::size_t i = 0; i < model_->inputs.size(); ++i) {
        input_port_state& in = model_->inputs[i];
        in.time_step = settings.time_step;
        // With carriers {5, 7} and three ports the ports get 5, 7, 7. The empty case must be split
        // off first, as size() - 1 would wrap around on an empty vector.
        in.carrier = settings.carriers.empty()
                         ? 0.0
                         : settings.carriers[std::min(i, settings.carriers.size() - 1)];
    }
    model_->reset();
    model_->propagate_time_step();
    model_->propagate_carrier();
    const int announced = model_->output_samples_per_input();
    // A throw here comes after the model was reset but before the runner's own state is cleared,
    // so rows, counters and warnings still describe the earlier run.
    if (announced > most_values_per_input)
        throw host_error(model_->name() + " announces " + std::to_string(announced) +
                         " values per input; this host takes at most " +
                         std::to_string(most_values_per_input));
    model_->written.clear();
    for (std::vector<double>& v : values_) v.clear();
    std::fill(counts_.begin(), counts_.end(), 0);
    rows_ = 0;
    steps_ = 0;
    stray_ = 0;
    warnings_.clear();
    imaginary_seen_ = false;
    // Runs last because it appends to the list just cleared and reads the carriers stored in the
    // ports above.
    check_settings();
}

int stream_runner::step(const double* row) {
    const double* p = row;
    for (std::size_t i = 0; i < model_->inputs.size(); ++i) {
        input_port_state& in = model_->inputs[i];
        if (in.kind == ternwick_sample_kind_complex) {
            in.set(p[0], p[1]);
            if (real_only_inputs_[i] && p[1] != 0.0 && !imaginary_seen_) {
                imaginary_seen_ = true;
                // Not null here: a flag is set only where the constructor found a note with an
                // entry for that port.
                const model_note* note = find_model_note(model_->name());
                std::string layout;
                for (std::size_t k = 0; k < real_only_inputs_.size(); ++k)
                    if (real_only_inputs_[k])
                        layout += std::string(layout.empty() ? "" : ", ") + note->inputs[k].name +
                                  " on the real part of port " + std::to_string(k);
                warnings_.push_back(model_->name() + ": input port " + std::to_string(i) + " (" +
                                    note->inputs[i].name + ") has a non-zero imaginary part at " +
                                    "sample " + std::to_string(steps_) + ", which " +
                                    model_->name() + " never reads; give " + layout +
                                    ", imaginary parts 0");
            }
            p += 2;
        } else {
            in.set(p[0]);
            p += 1;
        }
    }
    // The sum is done in 64 bits because max() + 1 does not fit an int. With a 32-bit int, step
    // 2147483647 keeps its number and the next one gets 0.
    model_->sample_index =
        static_cast<int>(steps_ % (static_cast<std::int64_t>(std::numeric_limits<int>::max()) + 1));
    model_->written.clear();
    const int answer = model_->process();
    // Counted only once process has returned; if it throws, the count and the buffers stay as the
    // previous step left them.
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
        // A complex port always stores two doubles per sample, which the index arithmetic in
        // fill_row() relies on.
        if (output_kinds_[j] == ternwick_sample_kind_complex)
            v.push_back(w.is_complex ? w.im : 0.0);
        // The longest port sets the row count: ports with 3 and 1 samples give 3 rows.
        rows_ = std::max(rows_, ++counts_[j]);
    }
    return answer;
}

void stream_runner::fill_row(int r, double* out) const {
    const double missing = std::numeric_limits<double>::quiet_NaN();
    for (int j = 0; j < output_port_count(); ++j) {
        const int width = port_width(output_kind(j));
        const std::vector<double>& v = values(j);
        double* cell = out + output_offsets_[static_cast<std::size_t>(j)];
        // Row 1 of a complex port starts at index 2; if the port received one sample, its buffer
        // ends there and both cells become NaN.
        const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        for (int k = 0; k < width; ++k)
            cell[k] = at + static_cast<std::size_t>(k) < v.size()
                          ? v[at + static_cast<std::size_t>(k)]
                          : missing;
    }
}

}  // namespace ternwick::host
