#include "constellation.h"

#include <cmath>
#include <cstdio>

namespace ternwick::sweep {

namespace {

constexpr double pi = 3.141592653589793;

// The value of a parameter, the fallback when it is not given; the last setting wins, as it
// would on the model.
double parameter(const model_settings& parameters, const char* name, double fallback) {
    double value = fallback;
    for (const auto& p : parameters)
        if (p.first == name) value = p.second;
    return value;
}

// Only these names may be set: anything else would change a decision the mapping mirrors.
void allow_only(const std::string& model, const model_settings& parameters,
                std::initializer_list<const char*> allowed) {
    for (const auto& p : parameters) {
        bool ok = false;
        for (const char* a : allowed) ok = ok || p.first == a;
        if (!ok) {
            std::string names;
            for (const char* a : allowed) names += std::string(names.empty() ? "" : ", ") + a;
            throw sweep_error("a sweep of " + model + " cannot set \"" + p.first +
                              "\" (settable: " + names + ")");
        }
    }
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

int bits_for(std::uint32_t labels) {
    int n = 0;
    while ((std::uint64_t{1} << n) < labels) ++n;
    return n;
}

// The label a detector wrote as one number.
std::uint32_t whole_label(const double* values, int count, std::uint32_t labels) {
    if (count != 1 || !(values[0] >= 0.0) || values[0] >= labels) return labels;
    const auto label = static_cast<std::uint32_t>(values[0]);
    return label == values[0] ? label : labels;
}

// One output value per bit, bit 0 first: 1.0 (or, for soft values, above 0) is a one.
std::uint32_t bit_label(const double* values, int count, int bits, bool soft) {
    if (count != bits) return std::uint32_t{1} << bits;
    // Without a branch on the bits: they are random, a branch would mispredict half the time.
    std::uint32_t label = 0;
    bool other = false;  // a hard value neither 0 nor 1
    for (int k = 0; k < bits; ++k) {
        const double v = values[k];
        const bool one = soft ? v > 0.0 : v == 1.0;
        other |= !soft & !one & (v != 0.0);
        label |= static_cast<std::uint32_t>(one) << k;
    }
    return other ? std::uint32_t{1} << bits : label;
}

// A scheme's block form of next_point, through its own (final) one.
template <class Scheme>
class block_scheme : public symbol_scheme {
public:
    block_scheme(std::uint32_t labels, int bits, double energy, int values)
        : symbol_scheme(labels, bits, energy, values) {}
    void next_points(const std::uint32_t* labels, point2* points, int n) final {
        Scheme& self = static_cast<Scheme&>(*this);
        for (int i = 0; i < n; ++i) points[i] = self.next_point(labels[i]);
    }
};

// pskdem: point i at ((i + 0.5) * 2 pi) / M, or antipodal on the real axis for M = 2.
class psk_scheme final : public block_scheme<psk_scheme> {
public:
    explicit psk_scheme(std::uint32_t m) : block_scheme(m, bits_for(m), 1.0, 1) {
        for (std::uint32_t i = 0; i < m; ++i) {
            if (m == 2) {
                points_.push_back({i == 0 ? 1.0 : -1.0, 0.0});
            } else {
                const double a = ((i + 0.5) * (pi * 2.0)) / m;
                points_.push_back({std::cos(a), std::sin(a)});
            }
        }
    }
    point2 next_point(std::uint32_t label) override { return points_[label]; }
    std::uint32_t decided(const double* values, int count) const override {
        return whole_label(values, count, labels());
    }
    label_reading reading() const override { return {label_reading::form::whole, labels(), 1}; }
    std::vector<std::uint32_t> gray_labels() const override {
        std::vector<std::uint32_t> g(labels());
        for (std::uint32_t i = 0; i < labels(); ++i) g[i] = gray_code(i);
        return g;
    }

private:
    std::vector<point2> points_;
};

// qamdem: odd-integer grid; the label's low half of bits is the column, the high half the row.
class qam_scheme final : public block_scheme<qam_scheme> {
public:
    qam_scheme(std::uint32_t m, int side)
        : block_scheme(m, bits_for(m), 2.0 * (m - 1.0) / 3.0, bits_for(m)), side_(side) {}
    point2 next_point(std::uint32_t label) override {
        const std::uint32_t column = label & ((1u << (bits() / 2)) - 1);
        const std::uint32_t row = label >> (bits() / 2);
        return {2.0 * column - side_ + 1.0, 2.0 * row - side_ + 1.0};
    }
    std::uint32_t decided(const double* values, int count) const override {
        return bit_label(values, count, bits(), false);
    }
    label_reading reading() const override {
        return {label_reading::form::hard_bits, labels(), bits()};
    }
    // Each axis's level number through its own Gray code.
    std::vector<std::uint32_t> gray_labels() const override {
        const int half = bits() / 2;
        std::vector<std::uint32_t> g(labels());
        for (std::uint32_t l = 0; l < labels(); ++l)
            g[l] = gray_code(l & ((1u << half) - 1)) | gray_code(l >> half) << half;
        return g;
    }

private:
    int side_;
};

// dqpskdem: each label is a phase step (+pi/4, +3pi/4, -pi/4, -3pi/4 for 0..3) from the
// previous symbol; after reset the model's reference has phase +pi/4.
class dqpsk_scheme final : public block_scheme<dqpsk_scheme> {
public:
    dqpsk_scheme() : block_scheme(4, 2, 1.0, 1) {
        for (int k = 0; k < 8; ++k) ring_[k] = {std::cos(k * (pi / 4.0)), std::sin(k * (pi / 4.0))};
    }
    void restart() override { phase_ = 1; }
    point2 next_point(std::uint32_t label) override {
        phase_ = (phase_ + dqpsk_steps[label]) & 7;
        return ring_[phase_];
    }
    std::uint32_t decided(const double* values, int count) const override {
        return whole_label(values, count, labels());
    }
    label_reading reading() const override { return {label_reading::form::whole, labels(), 1}; }

private:
    point2 ring_[8];
    int phase_ = 1;
};

// edgedem: point l at l pi/4 carries symbol number number_of[l]; symbol n after reset is
// turned on by n 3pi/8, which the model takes off again.
class edge_scheme final : public block_scheme<edge_scheme> {
public:
    explicit edge_scheme(bool soft) : block_scheme(8, 3, 1.0, 3), soft_(soft) {
        for (int l = 0; l < 8; ++l) position_[edge_numbers[l]] = l;
        for (int k = 0; k < 16; ++k)
            ring_[k] = {std::cos(k * (pi / 8.0)), std::sin(k * (pi / 8.0))};
    }
    void restart() override { turn_ = 0; }
    point2 next_point(std::uint32_t label) override {
        const point2 p = ring_[(2 * position_[label] + turn_) & 15];
        turn_ = (turn_ + 3) & 15;
        return p;
    }
    std::uint32_t decided(const double* values, int count) const override {
        return bit_label(values, count, 3, soft_);
    }
    label_reading reading() const override {
        return {soft_ ? label_reading::form::soft_bits : label_reading::form::hard_bits, 8, 3};
    }
    // The Gray code of each label's position l (edgellr's other labels).
    std::vector<std::uint32_t> position_gray_labels() const {
        std::vector<std::uint32_t> g(8);
        for (std::uint32_t n = 0; n < 8; ++n)
            g[n] = gray_code(static_cast<std::uint32_t>(position_[n]));
        return g;
    }

private:
    bool soft_;
    int position_[8];
    point2 ring_[16];
    int turn_ = 0;
};

// A soft demapper on its twin's scheme: the twin's labels are drawn and placed as for the twin
// (scaled to unit average energy for UNIT 1: times 1.0 otherwise, which changes no point), and
// the model's values stand for the bits mapped() gives each label.
class soft_scheme final : public symbol_scheme {
public:
    soft_scheme(std::unique_ptr<symbol_scheme> twin, std::vector<std::uint32_t> bits_of,
                double scale, bool negate)
        : symbol_scheme(twin->labels(), twin->bits(), twin->symbol_energy() * scale * scale,
                        twin->bits()),
          twin_(std::move(twin)),
          scale_(scale),
          negate_(negate),
          label_of_(std::size_t{1} << bits(), labels()) {
        for (std::uint32_t l = 0; l < labels(); ++l) label_of_[bits_of[l]] = l;
        set_mapped(std::move(bits_of));
    }
    bool soft_values() const override { return true; }
    bool negated() const override { return negate_; }
    void restart() override { twin_->restart(); }
    point2 next_point(std::uint32_t label) override {
        const point2 p = twin_->next_point(label);
        return {p.re * scale_, p.im * scale_};
    }
    void next_points(const std::uint32_t* labels, point2* points, int n) override {
        twin_->next_points(labels, points, n);
        for (int i = 0; i < n; ++i) points[i] = {points[i].re * scale_, points[i].im * scale_};
    }
    // The label whose bits the values' signs give (a NaN value gives none).
    std::uint32_t decided(const double* values, int count) const override {
        if (count != bits()) return labels();
        std::uint32_t pattern = 0;
        for (int k = 0; k < bits(); ++k) {
            if (std::isnan(values[k])) return labels();
            pattern |= static_cast<std::uint32_t>(std::signbit(values[k]) == negate_) << k;
        }
        return label_of_[pattern];
    }
    // Not how the chunk reads them (it counts the values, symbol_work::count_soft); the form
    // of the twin's soft values, for a host that reads only the signs.
    label_reading reading() const override {
        return {label_reading::form::soft_bits, labels(), bits()};
    }

private:
    std::unique_ptr<symbol_scheme> twin_;
    double scale_;
    bool negate_;
    std::vector<std::uint32_t> label_of_;  // by bit pattern: the label, or labels() for none
};

// UNIT 1 scales the twin's points to unit average energy.
double point_scale(const soft_settings& s, const symbol_scheme& twin) {
    return s.unit ? 1.0 / std::sqrt(twin.symbol_energy()) : 1.0;
}

double selector(const model_settings& parameters, const char* name) {
    return std::trunc(parameter(parameters, name, 0.0));
}

}  // namespace

bool is_soft(const std::string& model) {
    return model == "pskllr" || model == "qamllr" || model == "edgellr";
}

soft_settings soft_settings_of(const std::string& model, const model_settings& parameters) {
    allow_only(model, parameters,
               {"M", "N0", "METHOD", "SIGN", "MAPPING", "UNIT", "RIN1", "RIN2", "ROUT"});
    soft_settings s;
    s.max_log = selector(parameters, "METHOD") == 1.0;
    s.negate = selector(parameters, "SIGN") == -1.0;
    s.gray = selector(parameters, "MAPPING") == 1.0;
    s.unit = selector(parameters, "UNIT") == 1.0;
    for (const auto& p : parameters)
        if (p.first == "N0") s.n0_given = true, s.n0 = p.second;
    if (s.n0_given && !(s.n0 > 0.0 && std::isfinite(s.n0)))
        throw sweep_error(model + " needs an N0 above 0, not " + number(s.n0));
    if (model == "pskllr") {
        s.twin = "pskdem";
        const double m = parameter(parameters, "M", 2.0);
        if (!(m >= 2.0 && m <= 128.0) || m != std::floor(m))
            throw sweep_error("pskllr needs a whole M from 2 to 128, not " + number(m));
        s.m = static_cast<std::int64_t>(m);
    } else if (model == "qamllr") {
        s.twin = "qamdem";
        const double m = parameter(parameters, "M", 4.0);
        int side = 2;
        while (side < 64 && static_cast<double>(side) * side < m) side *= 2;
        if (static_cast<double>(side) * side != m)
            throw sweep_error("qamllr needs a square M (4, 16, 64, ... 4096), not " + number(m));
        s.m = static_cast<std::int64_t>(m);
    } else {
        s.twin = "edgedem";
        const double m = parameter(parameters, "M", 8.0);
        if (m != 8.0) throw sweep_error("edgellr needs M 8, not " + number(m));
        s.m = 8;
    }
    return s;
}

double channel_n0(const symbol_scheme& scheme, double esn0_db) {
    return scheme.symbol_energy() / std::pow(10.0, esn0_db / 10.0);
}

qam_grid qam_grid_of(std::int64_t m) {
    qam_grid g;
    if (m <= 1) return g;
    while ((std::int64_t{1} << g.bits) < m) ++g.bits;
    g.levels = 2;
    while (static_cast<std::int64_t>(g.levels) * g.levels < m) g.levels *= 2;
    int axis = 0, shift = 0;
    for (int k = 0; k < g.bits; ++k) {
        if (k > 0 && k == g.bits / 2) axis = 1, shift = 0;
        g.sources.emplace_back(axis, shift++);
    }
    return g;
}

constellation constellation_of(const std::string& model, const model_settings& parameters) {
    if (is_soft(model)) {
        // The twin's points, scaled as the sweep feeds them, each with the bits the model's
        // values stand for.
        const soft_settings s = soft_settings_of(model, parameters);
        const std::unique_ptr<symbol_scheme> scheme = symbol_scheme::make(model, parameters);
        const double scale = point_scale(s, *symbol_scheme::make(s.twin, twin_parameters(s)));
        constellation c = constellation_of(s.twin, twin_parameters(s));
        for (labelled_point& p : c.points) {
            p.at = {p.at.re * scale, p.at.im * scale};
            p.label = scheme->mapped(p.label);
        }
        return c;
    }
    constellation c;
    if (model == "qamdem") {
        const double m = parameter(parameters, "M", 4.0);
        if (!(m >= 0.0 && m <= 65536.0))
            throw sweep_error("qamdem's points are listed for M from 0 to 65536, not " + number(m));
        const qam_grid g = qam_grid_of(static_cast<std::int64_t>(m));
        c.bits = g.bits;
        // Column by column: point u * levels + v.
        for (int u = 0; u < g.levels; ++u)
            for (int v = 0; v < g.levels; ++v) {
                std::uint32_t label = 0;
                for (int k = 0; k < g.bits; ++k) {
                    const auto [axis, shift] = g.sources[static_cast<std::size_t>(k)];
                    label |= static_cast<std::uint32_t>(((axis == 0 ? u : v) >> shift) & 1) << k;
                }
                c.points.push_back({{2.0 * u - g.levels + 1.0, 2.0 * v - g.levels + 1.0}, label});
            }
        return c;
    }
    std::unique_ptr<symbol_scheme> scheme = symbol_scheme::make(model, parameters);
    c.bits = scheme->bits();
    scheme->restart();
    if (model == "dqpskdem") {
        // The points are the labels' phase steps from the reference.
        for (std::uint32_t l = 0; l < 4; ++l)
            c.points.push_back(
                {{std::cos(dqpsk_steps[l] * (pi / 4.0)), std::sin(dqpsk_steps[l] * (pi / 4.0))},
                 l});
        c.phase = pi / 4.0;
        return c;
    }
    if (model == "edgedem") {
        // Symbol 0 after reset is not turned: point l at l pi/4.
        for (int l = 0; l < 8; ++l)
            c.points.push_back({{std::cos((2 * l) * (pi / 8.0)), std::sin((2 * l) * (pi / 8.0))},
                                static_cast<std::uint32_t>(edge_numbers[l])});
        c.phase = (pi * 3.0) * 0.125;
        return c;
    }
    for (std::uint32_t l = 0; l < scheme->labels(); ++l)
        c.points.push_back({scheme->next_point(l), l});
    return c;
}

const char* mapping_name(bit_mapping mapping) {
    return mapping == bit_mapping::gray ? "gray" : "natural";
}

bit_mapping mapping_of(const std::string& name) {
    if (name == "natural") return bit_mapping::natural;
    if (name == "gray") return bit_mapping::gray;
    throw sweep_error("the bit mapping is natural or gray, not '" + name + "'");
}

const char* symbol_scheme::symbol_models() {
    return "dqpskdem, edgedem, pskdem, qamdem; soft demappers: edgellr, pskllr, qamllr";
}

model_settings twin_parameters(const soft_settings& s) {
    if (s.twin == "edgedem") return {};
    return {{"M", static_cast<double>(s.m)}};
}

std::unique_ptr<symbol_scheme> symbol_scheme::make(const std::string& model,
                                                   const model_settings& parameters,
                                                   bit_mapping mapping) {
    if (is_soft(model)) {
        if (mapping != bit_mapping::natural)
            throw sweep_error(model +
                              "'s values stand for the bits of its MAPPING (1: Gray); "
                              "a bit mapping converts the hard detectors' labels");
        return make_soft(model, parameters);
    }
    std::unique_ptr<symbol_scheme> scheme = make_natural(model, parameters);
    if (mapping == bit_mapping::gray) scheme->mapped_ = scheme->gray_labels();
    return scheme;
}

std::unique_ptr<symbol_scheme> symbol_scheme::make_soft(const std::string& model,
                                                        const model_settings& parameters) {
    const soft_settings s = soft_settings_of(model, parameters);
    std::unique_ptr<symbol_scheme> twin = make_natural(s.twin, twin_parameters(s));
    std::vector<std::uint32_t> bits_of(twin->labels());
    for (std::uint32_t l = 0; l < twin->labels(); ++l) bits_of[l] = l;
    if (s.gray)
        bits_of = s.twin == "edgedem" ? static_cast<edge_scheme&>(*twin).position_gray_labels()
                                      : twin->gray_labels();
    const double scale = point_scale(s, *twin);
    return std::make_unique<soft_scheme>(std::move(twin), std::move(bits_of), scale, s.negate);
}

std::unique_ptr<symbol_scheme> symbol_scheme::make_natural(const std::string& model,
                                                           const model_settings& parameters) {
    if (model == "pskdem") {
        allow_only(model, parameters, {"M", "RIN1", "RIN2", "ROUT"});
        const double m = parameter(parameters, "M", 2.0);
        if (!(m >= 2.0 && m <= 128.0) || m != std::floor(m))
            throw sweep_error("pskdem needs a whole M from 2 to 128, not " + number(m));
        return std::make_unique<psk_scheme>(static_cast<std::uint32_t>(m));
    }
    if (model == "qamdem") {
        allow_only(model, parameters, {"M", "RIN1", "RIN2", "ROUT"});
        const double m = parameter(parameters, "M", 4.0);
        int side = 2;
        while (side < 256 && static_cast<double>(side) * side < m) side *= 2;
        if (static_cast<double>(side) * side != m)
            throw sweep_error("qamdem needs a square M (4, 16, 64, ... 65536), not " + number(m));
        return std::make_unique<qam_scheme>(static_cast<std::uint32_t>(m), side);
    }
    if (model == "dqpskdem") {
        allow_only(model, parameters, {"RIN1", "RIN2", "ROUT"});
        return std::make_unique<dqpsk_scheme>();
    }
    if (model == "edgedem") {
        allow_only(model, parameters, {"DECISION", "RIN1", "RIN2", "ROUT"});
        const double d = parameter(parameters, "DECISION", 0.0);
        if (d != 0.0 && d != 1.0)
            throw sweep_error("edgedem needs DECISION 0 (hard) or 1 (soft), not " + number(d));
        return std::make_unique<edge_scheme>(d == 1.0);
    }
    throw sweep_error("model \"" + model + "\" has no symbol labels to count (symbol models: " +
                      symbol_models() + "; output SNR: amdem, envelope, fmdem)");
}

}  // namespace ternwick::sweep
