#include "drive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

namespace ternwick::host::validation {

namespace {

// Comparing bytes makes a NaN equal to itself when its bits match, and tells 0.0 from -0.0; the
// operator == would do the reverse in both cases.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// n must be below samples_per_run, the number of rows make_stimulus fills. Each port gets its own
// time step and carrier, 1e-6 and 1e6 for port 0, 3e-6 and 3e6 for port 2, so a model that mixes
// up its ports gives a visible difference.
void apply_sample(model_instance& m, const stimulus& s, int n) {
    m.sample_index = n;
    for (std::size_t p = 0; p < m.inputs.size() && p < s.kinds.size(); ++p) {
        input_port_state& in = m.inputs[p];
        in.kind = s.kinds[p];
        const port_format& f = s.formats[p];
        in.word_length = f.word_length;
        in.fraction_length = f.fraction_length;
        in.overflow_mode = f.overflow_mode;
        in.rounding_mode = f.rounding_mode;
        in.sign_mode = f.sign_mode;
        in.time_step = 1e-6 * static_cast<double>(p + 1);
        in.carrier = 1e6 * static_cast<double>(p + 1);
        in.valid = true;
        const ternwick_complex_value& v = s.values[static_cast<std::size_t>(n)][p];
        in.set(v.re, v.im);
    }
}

// Equal call counts are established before the loop, and difference relies on that too when it
// indexes both lists with one n.
bool same_answers(const run_record& a, const run_record& b) {
    if (a.reset_answer != b.reset_answer || a.time_step_answer != b.time_step_answer ||
        a.carrier_answer != b.carrier_answer || a.announced != b.announced ||
        a.calls.size() != b.calls.size())
        return false;
    for (std::size_t n = 0; n < a.calls.size(); ++n)
        if (a.calls[n].answer != b.calls[n].answer) return false;
    return true;
}

}  // namespace

// Seventeen significant digits are enough to tell any two finite doubles apart, so a mismatch in
// the last bit still shows in the message.
std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::vector<int> input_kinds(model_instance& m) {
    std::vector<int> kinds;
    for (std::size_t p = 0; p < m.inputs.size(); ++p)
        kinds.push_back(m.input_port_kind(static_cast<int>(p)));
    return kinds;
}

// The same kinds and seed give the same stimulus within one build, which lets a failure be
// repeated. The fraction length is drawn from 0 to the word length just drawn: a word of 8 bits
// gets 0 to 8.
stimulus make_stimulus(const std::vector<int>& kinds, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> plain(-3.0, 3.0), wide(-1000.0, 1000.0);
    std::uniform_int_distribution<int> pick(0, 9), small(-2, 2), length(1, 24), mode(0, 2);
    stimulus s;
    s.kinds = kinds;
    for (std::size_t p = 0; p < kinds.size(); ++p) {
        const int w = length(random);
        s.formats.push_back({w, std::uniform_int_distribution<int>(0, w)(random), mode(random),
                             mode(random), pick(random) % 2});
    }
    // Of ten picks, one gives a whole number from -2 to 2, where exact zeros and ties turn up, one
    // a value within 1000 of zero, and eight a value within 3.
    const auto value = [&] {
        const int k = pick(random);
        return k == 0 ? static_cast<double>(small(random)) : k == 1 ? wide(random) : plain(random);
    };
    for (int n = 0; n < samples_per_run; ++n) {
        std::vector<ternwick_complex_value> row;
        for (std::size_t p = 0; p < kinds.size(); ++p) {
            const double re = value();
            row.push_back({re, value()});
        }
        s.values.push_back(row);
    }
    return s;
}

bool begin_run(model_instance& m, const stimulus& s, run_record& r) {
    r = run_record{};
    apply_sample(m, s, 0);
    for (output_port_state& out : m.outputs) out = output_port_state{};
    r.reset_answer = m.reset();
    r.time_step_answer = m.propagate_time_step();
    r.carrier_answer = m.propagate_carrier();
    r.propagated = m.outputs;
    r.announced = m.output_samples_per_input();
    r.processed = r.announced >= 0 && r.announced <= most_values_per_input;
    return r.processed;
}

int calls_in_run(int announced, std::size_t outputs) {
    const long per_call = static_cast<long>(announced) * static_cast<long>(outputs);
    if (per_call <= 0) return samples_per_run;
    return static_cast<int>(
        std::clamp(recorded_values_per_run / per_call, 1L, static_cast<long>(samples_per_run)));
}

void step_run(model_instance& m, const stimulus& s, int n, run_record& r) {
    apply_sample(m, s, n);
    // Without this, the record of a call would also hold what earlier calls wrote.
    m.written.clear();
    process_call call;
    call.answer = m.process();
    call.written = m.written;
    r.calls.push_back(std::move(call));
}

run_record drive(model_instance& m, const stimulus& s) {
    run_record r;
    if (begin_run(m, s, r))
        for (int n = 0; n < calls_in_run(r.announced, m.outputs.size()); ++n) step_run(m, s, n, r);
    return r;
}

std::string difference(const run_record& a, const run_record& b, bool port_values) {
    // Answers come first because the later loops assume equally many calls; port values and
    // written samples follow.
    if (!same_answers(a, b)) return "hook answers differ";
    for (std::size_t p = 0; port_values && p < a.propagated.size() && p < b.propagated.size();
         ++p) {
        const output_port_state &x = a.propagated[p], &y = b.propagated[p];
        // Numbered as a flat list: the time step of port p is value 2p, its carrier 2p + 1.
        const struct {
            std::size_t index;
            double first, second;
        } values[] = {{2 * p, x.time_step, y.time_step}, {2 * p + 1, x.carrier, y.carrier}};
        for (const auto& v : values)
            if (!same_bits(v.first, v.second))
                return "propagated port value " + std::to_string(v.index) +
                       " differs: " + number(v.first) + " against " + number(v.second);
    }
    for (std::size_t n = 0; n < a.calls.size(); ++n) {
        const auto& x = a.calls[n].written;
        const auto& y = b.calls[n].written;
        if (x.size() != y.size())
            return "sample " + std::to_string(n) + ": " + std::to_string(x.size()) +
                   " values against " + std::to_string(y.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].port != y[i].port || x[i].is_complex != y[i].is_complex ||
                !same_bits(x[i].re, y[i].re) || !same_bits(x[i].im, y[i].im))
                return "sample " + std::to_string(n) + ", value " + std::to_string(i) + ": " +
                       number(x[i].re) + "," + number(x[i].im) + " against " + number(y[i].re) +
                       "," + number(y[i].im);
    }
    return "";
}

}  // namespace ternwick::host::validation
