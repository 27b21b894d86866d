#include "chunk.h"

#include <cctype>
#include <algorithm>
#include <cmath>

#include "random.h"

namespace ternwick::sweep {

std::string library_model(const host::plugin_library& library, const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string all;
    for (const std::string& m : library.model_names()) {
        if (m == lower) return lower;
        all += (all.empty() ? "" : ", ") + m;
    }
    throw sweep_error("unknown model \"" + name + "\" (models: " + all + ")");
}

void set_parameters(host::model_instance& model, const parameter_list& parameters) {
    for (const auto& p : parameters) {
        const int answer = model.set_parameter(p.first, p.second);
        if (answer == 1) throw sweep_error(model.name() + " has no parameter \"" + p.first + "\"");
        if (answer != 0)
            throw sweep_error(model.name() + " refuses " + p.first + " = " +
                              std::to_string(p.second) + " (range " +
                              model.describe_range(p.first) + ")");
    }
    model.reset();
    model.propagate_time_step();
    model.propagate_carrier();
}

chunk_counts run_chunk(const host::plugin_library& library, const chunk_request& request) {
    const std::string name = library_model(library, request.model);
    if (request.symbols < 0) throw sweep_error("a chunk cannot hold a negative number of symbols");
    if (is_analog(name)) return run_analog_chunk(library, name, request);
    std::unique_ptr<symbol_scheme> scheme = symbol_scheme::make(name, request.parameters);

    host::model_instance model(library, name);
    set_parameters(model, request.parameters);
    scheme->restart();

    const double n0 = scheme->symbol_energy() / std::pow(10.0, request.esn0_db / 10.0);
    const double sigma = std::sqrt(n0 / 2.0);
    const double phase_offset = given_or(request.offsets.phase_offset, 0.0);
    const double frequency_offset = given_or(request.offsets.frequency_offset, 0.0);
    const bool turned = phase_offset != 0.0 || frequency_offset != 0.0;
    chunk_random random({request.seed, request.parameter_set, request.point, request.chunk_index});

    const std::uint32_t labels = scheme->labels();
    const int bits = scheme->bits();
    const std::uint32_t bit_mask = bits >= 32 ? ~0u : (1u << bits) - 1;
    host::input_port_state& in_i = model.inputs.at(0);
    host::input_port_state& in_q = model.inputs.at(1);
    // In blocks: draw, then run the model, then count, each a tight loop of its own.
    constexpr int block = 256;
    const int per = scheme->values_per_symbol();
    std::vector<std::uint32_t> sent(block);
    std::vector<point2> received(block);
    std::vector<double> values(static_cast<std::size_t>(block) * per);
    std::vector<int> value_counts(block);
    model.written.reserve(static_cast<std::size_t>(per) + 8);

    chunk_counts counts;
    for (std::int64_t start = 0; start < request.symbols; start += block) {
        const int m = static_cast<int>(std::min<std::int64_t>(block, request.symbols - start));
        for (int i = 0; i < m; ++i) {
            const std::uint32_t label = random.below(labels);
            point2 s = scheme->next_point(label);
            if (turned) {
                const double turns = std::fmod(
                    frequency_offset * static_cast<double>(request.first_symbol + start + i), 1.0);
                const double a = phase_offset + 6.283185307179586 * turns;
                const double c = std::cos(a), sn = std::sin(a);
                s = {c * s.re - sn * s.im, sn * s.re + c * s.im};
            }
            double noise_i, noise_q;
            random.normal_pair(noise_i, noise_q);
            sent[i] = label;
            received[i] = {s.re + sigma * noise_i, s.im + sigma * noise_q};
        }
        for (int i = 0; i < m; ++i) {
            in_i.set(received[i].re);
            in_q.set(received[i].im);
            model.sample_index = static_cast<int>((start + i) & 0x7fffffff);
            model.written.clear();
            model.process();
            // More values than a symbol has, or fewer, name no label.
            const std::size_t written = model.written.size();
            value_counts[i] = written == static_cast<std::size_t>(per) ? per : -1;
            if (value_counts[i] < 0) continue;
            double* to = &values[static_cast<std::size_t>(i) * per];
            for (int k = 0; k < per; ++k) to[k] = model.written[k].re;
        }
        for (int i = 0; i < m; ++i) {
            const std::uint32_t decided =
                value_counts[i] < 0
                    ? labels
                    : scheme->decided(&values[static_cast<std::size_t>(i) * per], per);
            if (decided == sent[i]) continue;
            ++counts.symbol_errors;
            // A write that names no label counts every bit as wrong.
            const std::uint32_t wrong = decided >= labels ? bit_mask : (decided ^ sent[i]);
            counts.bit_errors += __builtin_popcount(wrong & bit_mask);
        }
    }
    counts.symbols = request.symbols;
    counts.bits = request.symbols * bits;
    return counts;
}

}  // namespace ternwick::sweep
