// How the sweep feeds a symbol detector: which labels a model decides, the ideal received
// point of each label as the model itself places it, and how to read a label back from what
// the model wrote. One scheme per detector; the models' own decision rules stay in the library.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ternwick::sweep {

using model_settings = std::vector<std::pair<std::string, double>>;

// A sweep asked for something it cannot run: unknown model, a model without labels, a
// parameter the mapping cannot follow. The text is meant for the person who asked.
struct sweep_error : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

struct point2 {
    double re, im;
};

// How a sweep counts bit errors: "natural" on the model's own labels, "gray" on the label
// converted through the Gray code of its constellation (the index's for pskdem, each axis's
// level number for square qamdem; edgedem's and dqpskdem's own labels are Gray already, so
// both count them as they are).
enum class bit_mapping { natural, gray };
const char* mapping_name(bit_mapping mapping);
// Throws sweep_error for a name other than "natural" or "gray".
bit_mapping mapping_of(const std::string& name);

// dqpskdem: the phase step of labels 0 .. 3, in eighths of a turn (+pi/4, +3pi/4, -pi/4,
// -3pi/4).
constexpr int dqpsk_steps[4] = {1, 3, 7, 5};
// edgedem: the symbol number the model writes for the point at l pi/4 (Gray: neighbours differ
// in one bit).
constexpr int edge_numbers[8] = {7, 3, 2, 0, 1, 5, 4, 6};

// The soft demappers (pskllr, qamllr, edgellr) and what their parameters select, read as the
// models read them (each selector truncated toward zero): the hard twin whose points they
// take, with its labels or their Gray code, on its grid or scaled to unit average energy, exact
// or max-log values, their sign, and N0 when the sweep is given one (else the channel's).
struct soft_settings {
    std::string twin;  // pskdem, qamdem, edgedem
    std::int64_t m = 0;
    bool max_log = false, negate = false, gray = false, unit = false;
    bool n0_given = false;
    double n0 = 0.0;
};
bool is_soft(const std::string& model);
// Throws sweep_error for a parameter the sweep cannot follow or a size the model has not.
soft_settings soft_settings_of(const std::string& model, const model_settings& parameters);
// The twin's parameters for the same points (its M).
model_settings twin_parameters(const soft_settings& settings);

// How a label is read from the values a detector writes for one symbol, value by value as
// they arrive: the twin of symbol_scheme::decided() for a host that reads while the model
// writes, with no values kept. Gives the same label for the same writes.
struct label_reading {
    enum class form { whole, hard_bits, soft_bits };
    form kind = form::whole;
    std::uint32_t labels = 0;
    int values = 1;

    struct symbol {
        std::uint32_t label = 0;
        int count = 0;
        bool other = false;  // a value that names no label
    };
    // The number itself is the label (a whole number below labels).
    void take_whole(symbol& s, double v) const {
        const bool in_range = v >= 0.0 && v < static_cast<double>(labels);
        const std::uint32_t label = in_range ? static_cast<std::uint32_t>(v) : 0;
        s.other |= !in_range || static_cast<double>(label) != v;
        s.label = label;
        ++s.count;
    }
    // Value k is bit k: 1.0 a one, 0.0 a zero, anything else no label; soft: above 0 a one.
    template <bool soft>
    void take_bit(symbol& s, double v) const {
        const int k = s.count++;
        if (k >= values) return;
        if (soft) {
            s.label |= static_cast<std::uint32_t>(v > 0.0) << k;
            return;
        }
        // On the value's bits: 1.0 is one pattern, 0.0 and -0.0 are those without the sign.
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        const bool one = b == 0x3ff0000000000000ull;
        s.other |= !one & ((b << 1) != 0);
        s.label |= static_cast<std::uint32_t>(one) << k;
    }
    // The label read, or labels when the values name none.
    std::uint32_t label(const symbol& s) const {
        return s.count == values && !s.other ? s.label : labels;
    }
};

class symbol_scheme {
public:
    virtual ~symbol_scheme() = default;

    // Labels 0 .. labels() - 1; each carries bits() bits, bit k being the model's k-th output
    // value of the symbol (one output value for the detectors that write the label itself).
    std::uint32_t labels() const { return labels_; }
    int bits() const { return bits_; }
    // Mean energy of the ideal points, so that Es/N0 sets the noise.
    double symbol_energy() const { return energy_; }
    // Output values the model writes per symbol.
    int values_per_symbol() const { return values_; }
    // The bits a label carries under the sweep's mapping (label < labels()); for a soft
    // demapper the bits its values stand for, bit k the model's k-th value.
    std::uint32_t mapped(std::uint32_t label) const {
        return mapped_.empty() ? label : mapped_[label];
    }
    // A soft demapper: its values are log-likelihood ratios, one per bit, a value's sign bit
    // clear for a one (negated, SIGN -1: set for a one). Such values are counted as they are
    // (symbol_work::count_soft), not read as labels.
    virtual bool soft_values() const { return false; }
    virtual bool negated() const { return false; }

    // Back to the first symbol after the model's reset.
    virtual void restart() {}
    // The ideal point of the next symbol, carrying this label.
    virtual point2 next_point(std::uint32_t label) = 0;
    // The label the model decided, from the values it wrote for one symbol; labels() when
    // they name no label.
    virtual std::uint32_t decided(const double* values, int count) const = 0;

    // The same for n symbols at once: their ideal points in label order.
    virtual void next_points(const std::uint32_t* labels, point2* points, int n) = 0;
    // How the labels are read as the model writes them.
    virtual label_reading reading() const = 0;

    // The scheme of a model with these parameters (given to the model as they stand); throws
    // sweep_error when the model has no labels or the mapping cannot follow a parameter.
    static std::unique_ptr<symbol_scheme> make(const std::string& model,
                                               const model_settings& parameters,
                                               bit_mapping mapping = bit_mapping::natural);

    // Every model a sweep can count symbol errors of, comma-joined.
    static const char* symbol_models();

protected:
    symbol_scheme(std::uint32_t labels, int bits, double energy, int values)
        : labels_(labels), bits_(bits), energy_(energy), values_(values) {}

    static std::unique_ptr<symbol_scheme> make_natural(const std::string& model,
                                                       const model_settings& parameters);
    static std::unique_ptr<symbol_scheme> make_soft(const std::string& model,
                                                    const model_settings& parameters);
    void set_mapped(std::vector<std::uint32_t> mapped) { mapped_ = std::move(mapped); }
    // The Gray label of each label, for a scheme whose labels are not Gray already.
    virtual std::vector<std::uint32_t> gray_labels() const { return {}; }

private:
    std::uint32_t labels_;
    int bits_;
    double energy_;
    int values_;
    std::vector<std::uint32_t> mapped_;  // empty: the label itself
};

// The noise power E|w|^2 per complex symbol at this Es/N0 for the scheme's points.
double channel_n0(const symbol_scheme& scheme, double esn0_db);

// n XOR (n >> 1).
inline std::uint32_t gray_code(std::uint32_t n) { return n ^ (n >> 1); }

// The ideal points of a symbol detector as the model places them, each with the label the
// model writes for it (bit k of the label is the model's k-th output value of the symbol, or
// the label is the number it writes). Where a grid holds more points than labels (qamdem of a
// size that is not a power of four) several points share a label.
struct labelled_point {
    point2 at;
    std::uint32_t label;
};
struct constellation {
    std::vector<labelled_point> points;
    int bits = 0;
    // edgedem: the turn added per symbol (radians); dqpskdem: the reference phase after
    // reset, the points being the phase steps of the labels; 0 otherwise.
    double phase = 0.0;
};
// Throws sweep_error for a model without labels or a size the listing does not cover.
constellation constellation_of(const std::string& model, const model_settings& parameters);

// qamdem's grid for a size M, as the model derives it at reset: the fewest levels per axis, a
// power of two, whose square holds M points; ceil(log2 M) bits; output bit k taken from bit
// shift[k] of the column's level number (axis 0) or the row's (axis 1), the row from bit
// bits / 2 on. M of 1 or less: one point, no bits.
struct qam_grid {
    int levels = 1, bits = 0;
    std::vector<std::pair<int, int>> sources;  // (axis, shift) per output bit
};
qam_grid qam_grid_of(std::int64_t m);

}  // namespace ternwick::sweep
