#include "stream_runner.h"

#include <algorithm>
#include <limits>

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
        output_offsets_.push_back(output_width_);
        output_width_ += port_width(kind);
    }
    values_.resize(output_kinds_.size());
    counts_.resize(output_kinds_.size());
}

void stream_runner::start(const stream_settings& settings) {
    for (std::size_t i = 0; i < model_->inputs.size(); ++i) {
        input_port_state& in = model_->inputs[i];
        in.time_step = settings.time_step;
        in.carrier = settings.carriers.empty()
                         ? 0.0
                         : settings.carriers[std::min(i, settings.carriers.size() - 1)];
    }
    model_->reset();
    model_->propagate_time_step();
    model_->propagate_carrier();
    model_->written.clear();
    for (std::vector<double>& v : values_) v.clear();
    std::fill(counts_.begin(), counts_.end(), 0);
    rows_ = 0;
    steps_ = 0;
    stray_ = 0;
}

int stream_runner::step(const double* row) {
    const double* p = row;
    for (input_port_state& in : model_->inputs) {
        if (in.kind == ternwick_sample_kind_complex) {
            in.set(p[0], p[1]);
            p += 2;
        } else {
            in.set(p[0]);
            p += 1;
        }
    }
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
        if (output_kinds_[j] == ternwick_sample_kind_complex)
            v.push_back(w.is_complex ? w.im : 0.0);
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
        const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        for (int k = 0; k < width; ++k)
            cell[k] = at + static_cast<std::size_t>(k) < v.size()
                          ? v[at + static_cast<std::size_t>(k)]
                          : missing;
    }
}

}  // namespace ternwick::host
