#include "chunk.h"

#include <algorithm>
#include <cmath>

namespace ternwick::sweep {

namespace {

// Bits set, without the library call the compiler makes of a popcount on the base
// instruction set.
inline std::int64_t ones(std::uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return static_cast<std::int64_t>((((v + (v >> 4)) & 0x0f0f0f0fu) * 0x01010101u) >> 24);
}

// log2(1 + e^-z): what a bit's value loses when z is the value signed toward the bit sent; 1 (no
// information) for NaN.
inline double bit_loss(double z) {
    if (std::isnan(z)) return 1.0;
    return (std::fmax(-z, 0.0) + std::log1p(std::exp(-std::fabs(z)))) / 0.6931471805599453;
}

chunk_random random_of(const chunk_request& r) {
    return chunk_random({r.seed, r.parameter_set, r.point, r.chunk_index});
}

}  // namespace

symbol_work::symbol_work(const std::string& model, const chunk_request& request)
    : scheme_(symbol_scheme::make(model, request.parameters, request.mapping)),
      generator_(request.generator),
      random_(random_of(request)) {
    if (generator_ == 2)
        g2_ = std::make_unique<generator2_streams>(request.seed, request.parameter_set,
                                                   request.point, request.chunk_index);
    scheme_->restart();
    n0_ = channel_n0(*scheme_, request.esn0_db);
    sigma_ = std::sqrt(n0_ / 2.0);
    phase_offset_ = given_or(request.offsets.phase_offset, 0.0);
    frequency_offset_ = given_or(request.offsets.frequency_offset, 0.0);
    turned_ = request.offsets.turns();
    first_symbol_ = request.first_symbol;
    labels_ = scheme_->labels();
    const int bits = scheme_->bits();
    bit_mask_ = bits >= 32 ? ~0u : (1u << bits) - 1;
    per_ = scheme_->values_per_symbol();
}

void symbol_work::draw(std::int64_t start, int m, std::uint32_t* sent, chunk_input* inputs) {
    const std::size_t n = static_cast<std::size_t>(m);
    if (u_.size() < n) {
        u_.resize(n);
        v_.resize(n);
        s_.resize(n);
        f_.resize(n);
        points_.resize(n);
    }
    if (generator_ == 1)
        draw_polar(m, sent);
    else
        draw_ziggurat(m, sent);
    scheme_->next_points(sent, points_.data(), m);
    for (int i = 0; i < m; ++i) {
        point2 s = points_[static_cast<std::size_t>(i)];
        if (turned_) {
            const double turns =
                std::fmod(frequency_offset_ * static_cast<double>(first_symbol_ + start + i), 1.0);
            const double a = phase_offset_ + 6.283185307179586 * turns;
            const double c = std::cos(a), sn = std::sin(a);
            s = {c * s.re - sn * s.im, sn * s.re + c * s.im};
        }
        // The two coordinates on the model's two real ports.
        inputs[i].port[0] = {s.re + sigma_ * u_[i], 0.0};
        inputs[i].port[1] = {s.im + sigma_ * v_[i], 0.0};
    }
}

void symbol_work::draw_polar(int m, std::uint32_t* sent) {
    // First everything that draws, in the generator's order; then the noise's scale, a loop
    // of its own: in one chain with the draws, the logarithm, division and square root would
    // wait on each other symbol by symbol.
    for (int i = 0; i < m; ++i) {
        sent[i] = random_.below(labels_);
        random_.polar_point(u_[i], v_[i], s_[i]);
    }
    polar_scales(s_.data(), f_.data(), m);
    // The pair (u f, v f).
    for (int i = 0; i < m; ++i) {
        u_[i] *= f_[i];
        v_[i] *= f_[i];
    }
}

void symbol_work::draw_ziggurat(int m, std::uint32_t* sent) {
    // Three streams in one loop, each draw's chain beside the others', their states in
    // registers (copies the stores cannot alias).
    generator2_streams& g = *g2_;
    chunk_random labels = g.labels, in_phase = g.in_phase, quadrature = g.quadrature;
    const std::uint32_t n = labels_;
    double *u = u_.data(), *v = v_.data();
    for (int i = 0; i < m; ++i) {
        sent[i] = uniform_label(labels, n);
        u[i] = ziggurat_normal(in_phase, g.in_phase_spare);
        v[i] = ziggurat_normal(quadrature, g.quadrature_spare);
    }
    g.labels = labels;
    g.in_phase = in_phase;
    g.quadrature = quadrature;
}

void symbol_work::count_labels(const std::uint32_t* sent, const std::uint32_t* decided, int m,
                               chunk_counts& counts) const {
    // Without a branch on whether a symbol is wrong: at the error rates swept, a branch would
    // mispredict on most errors.
    std::int64_t symbol_errors = 0, bit_errors = 0;
    for (int i = 0; i < m; ++i) {
        const std::uint32_t d = decided[i], l = sent[i];
        // A write that names no label counts every bit as wrong.
        const std::uint32_t wrong =
            d >= labels_ ? bit_mask_ : scheme_->mapped(d) ^ scheme_->mapped(l);
        symbol_errors += d != l;
        bit_errors += ones(wrong & bit_mask_);
    }
    counts.symbol_errors += symbol_errors;
    counts.bit_errors += bit_errors;
}

void symbol_work::count_soft(const std::uint32_t* sent, const double* values, const int* written,
                             int m, chunk_counts& counts) const {
    const int bits = scheme_->bits();
    const bool negate = scheme_->negated();
    std::int64_t symbol_errors = 0, bit_errors = 0;
    double loss = 0.0, squares = 0.0;
    for (int i = 0; i < m; ++i) {
        const std::uint32_t want = scheme_->mapped(sent[i]);
        std::uint32_t wrong = bit_mask_;
        double lost = bits;
        if (written[i] == per_) {
            const double* v = values + static_cast<std::ptrdiff_t>(i) * per_;
            wrong = 0;
            lost = 0.0;
            for (int k = 0; k < bits; ++k) {
                const bool one = (want >> k) & 1u;
                // A sign bit clear reads as a one (set, for SIGN -1); z is the value signed
                // toward the bit sent.
                const bool read = std::signbit(v[k]) == negate;
                const double z = one != negate ? v[k] : -v[k];
                wrong |= static_cast<std::uint32_t>(read != one || std::isnan(v[k])) << k;
                lost += bit_loss(z);
            }
        }
        symbol_errors += wrong != 0;
        bit_errors += ones(wrong);
        loss += lost;
        squares += lost * lost;
    }
    counts.symbol_errors += symbol_errors;
    counts.bit_errors += bit_errors;
    counts.loss += loss;
    counts.loss_squares += squares;
}

chunk_counts run_chunk(const sweep_library& library, const chunk_request& request,
                       const std::atomic<bool>* stop) {
    const std::string name = library.model(request.model);
    if (request.generator < 1 || request.generator > newest_generator)
        throw sweep_error("generator " + std::to_string(request.generator) +
                          " is not one this engine has (1 to " + std::to_string(newest_generator) +
                          ")");
    if (request.symbols < 0) throw sweep_error("a chunk cannot hold a negative number of symbols");
    if (is_analog(name)) return run_analog_chunk(library.plugin(), name, request, stop);
    symbol_work work(name, request);
    chunk_host model(library.plugin(), name);
    const bool soft = work.scheme().soft_values();
    // A soft demapper is told the channel's N0 unless the sweep gives it one.
    model_settings parameters = request.parameters;
    if (soft && !soft_settings_of(name, parameters).n0_given)
        parameters.emplace_back("N0", work.noise_power());
    model.set_parameters(parameters);

    // The labels read as the model writes them, as symbol_scheme::decided reads them from
    // values kept. A soft demapper's values are kept and counted.
    if (!soft) model.read_labels(work.scheme().reading());

    // In blocks: draw, then run the model, then count, each a tight loop of its own.
    constexpr int block = 256;
    std::uint32_t sent[block], decided[block];
    chunk_input inputs[block];
    std::vector<double> values(soft ? static_cast<std::size_t>(block * work.values_per_symbol())
                                    : 0);
    int written[block];
    chunk_counts counts;
    for (std::int64_t start = 0; start < request.symbols; start += block) {
        if (stop && stop->load(std::memory_order_relaxed)) throw chunk_stopped();
        const int m = static_cast<int>(std::min<std::int64_t>(block, request.symbols - start));
        work.draw(start, m, sent, inputs);
        if (soft) {
            model.run(inputs, m, start, values.data(), work.values_per_symbol(), written);
            work.count_soft(sent, values.data(), written, m, counts);
            continue;
        }
        model.run_reading(inputs, m, start, decided);
        work.count_labels(sent, decided, m, counts);
    }
    counts.symbols = request.symbols;
    counts.bits = request.symbols * work.bits();
    return counts;
}

}  // namespace ternwick::sweep
