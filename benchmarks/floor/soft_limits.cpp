/*
 * Turns each received symbol into one log-likelihood value per bit, for points on a circle and for
 * square grids. Set-up reads the parameters, fills tables of labels, signs and nearest
 * opposite-bit points, and picks one instance of a symbol template as the process function. Per
 * symbol, that function reads two inputs, gets its bit values from the circle base or from two
 * independent grid axes, and sends them through one shared writer that clamps and signs them.
 * Exact sums are taken about the strongest term so that they neither overflow nor vanish; max-log
 * needs only a decided point and the tables. The tables must be rebuilt whenever a parameter
 * changes, since the per-symbol code reads nothing else, and only the edge variant carries state
 * from symbol to symbol.
 */
#include "soft_limits.h"

#include "limit.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace ternwick::bench {
namespace {

// Terms whose exponent lies below -800 are +0 and are left out.
constexpr double skip_exponent = 800.0;

// Neighbouring k give codes that differ in one bit: 1, 2, 3 become 1, 3, 2.
std::uint32_t gray(std::uint32_t k) { return k ^ (k >> 1); }
// Written as v > 0 so that -0 and NaN both come out as +0.
double not_below_zero(double v) { return v > 0.0 ? v : 0.0; }
// Beyond the largest double the largest double, then the sign.
double finish(double v, bool negate) {
    // Infinities become ±DBL_MAX; a NaN fails both compares and passes through.
    const double clamped = DBL_MAX < v ? DBL_MAX : v < -DBL_MAX ? -DBL_MAX : v;
    return negate ? -clamped : clamped;
}
// The value of a bit from its two sides' sums about the decided term, times the decided
// point's sign (1 for bit 1); the other side summed again about its own largest where its sum
// is not a normal number.
template <class Gap, class Again>
double from_sides(double sign, double own_sum, double other_sum, const Gap& gap,
                  const Again& again) {
    // With own sum 1 and other sum exp(-3) this gives 3, or -3 when the decided bit is 0. Below
    // DBL_MIN the other sum has lost digits or is 0, whose logarithm would be infinite.
    if (other_sum >= DBL_MIN) return (std::log(own_sum) - std::log(other_sum)) * sign;
    // gap is the exponent distance between the two sides' largest terms and again() the other
    // side's sum relative to its own largest, so the small factor is never formed. Both are
    // callables so that the second pass over the points is paid for only here.
    return (gap() + (std::log(own_sum) - std::log(again()))) * sign;
}

// A soft demapper's limit: its values per symbol and their sign, on the shared limit's
// parameters.
class soft_limit : public limit {
public:
    int values_per_output() const override { return bits_; }

protected:
    using limit::limit;
    // The parameter is cut to an integer before the compare, so a fractional setting still selects
    // a code.
    bool selects(const char* name, int code) const {
        return truncate_to_int32(parameter(name)) == code;
    }
    // Bit 0 goes out first, all on port 0; v must hold bits_ values.
    void write_values(const double* v) const {
        for (int k = 0; k < bits_; ++k) write_real(calls, 0, finish(v[k], negate_));
    }

    int bits_ = 0;
    bool negate_ = false;
    double n0_ = 1.0;
};

// Points on the unit circle: projections a·re + b·im; exact sums about the largest, max-log
// on the decided point with the other side's largest from its two points next to it.
class circle_limit : public soft_limit {
protected:
    using soft_limit::soft_limit;

    // Points must come in order round the circle, with at most 128 of them, because neighbours in
    // index are taken as neighbours in angle. Each bit must be 0 in some label and 1 in another,
    // or the searches below find no opposite point.
    void build(const std::vector<ternwick_complex_value>& points,
               const std::vector<std::uint32_t>& labels) {
        size_ = static_cast<int>(points.size());
        for (int i = 0; i < size_; ++i) {
            re_[i] = points[i].re;
            im_[i] = points[i].im;
            labels_[i] = labels[i];
        }
        // The smallest count that can number all points: 5 points need 3 bits.
        bits_ = 0;
        while ((1 << bits_) < size_) ++bits_;
        for (int k = 0; k < bits_; ++k)
            for (int i = 0; i < size_; ++i) {
                // The value i stands for "not found yet", so the first hit in each direction is
                // kept. With 8 points labelled by index, point 1 and bit 2 give down = 7 and up =
                // 4.
                int down = i, up = i;
                for (int s = 1; s < size_; ++s) {
                    // The remainder of a negative number is negative in C++, hence the added size_
                    // and second remainder.
                    if (down == i && bit(((i - s) % size_ + size_) % size_, k) != bit(i, k))
                        down = ((i - s) % size_ + size_) % size_;
                    if (up == i && bit((i + s) % size_, k) != bit(i, k)) up = (i + s) % size_;
                }
                below_[k][i] = down;
                above_[k][i] = up;
                sign_[k][i] = bit(i, k) ? 1.0 : -1.0;
            }
        n0_ = parameter("N0");
        negate_ = selects("SIGN", -1);
        // The cut-off is put in projection units so that a term is dropped before it is scaled:
        // with N0 = 0.5 it is -200, and -200 times the factor 4 is -800.
        skip_ = -(skip_exponent * 0.5) * n0_;
        // All points have magnitude 1, so squared distances differ by -2 times the difference in
        // projection; the rest of the distance cancels.
        factor_ = 2.0 / n0_;
    }
    int bit(int i, int k) const { return static_cast<int>((labels_[i] >> k) & 1u); }
    double projection(double a, double b, int i) const { return a * re_[i] + b * im_[i]; }

    // Finds the largest projection first, then sums exponentials relative to it. The top point's
    // own term is exp(0) = 1, so its side's sum is at least 1 and no term exceeds 1.
    void exact(double a, double b) const {
        std::array<double, 128> p;
        p[0] = projection(a, b, 0);
        int top = 0;
        for (int i = 1; i < size_; ++i) {
            p[i] = projection(a, b, i);
            if (p[i] > p[top]) top = i;
        }
        const double own = p[top];
        double sums[7][2] = {};
        for (int i = 0; i < size_; ++i) {
            const double d = p[i] - own;
            if (d < skip_) continue;
            const double e = std::exp(d * factor_);
            // One exponential serves every bit, added to the side its label names.
            for (int k = 0; k < bits_; ++k) sums[k][bit(i, k)] += e;
        }
        double v[7];
        for (int k = 0; k < bits_; ++k) {
            const int mine = bit(top, k);
            // Projection falls with angle from the symbol, so the best point with the opposite bit
            // is the first one met going either way round from the top.
            const double largest = std::max(p[below_[k][top]], p[above_[k][top]]);
            v[k] = from_sides(
                sign_[k][top], sums[k][mine], sums[k][1 - mine],
                [&] { return (own - largest) * factor_; },
                [&] {
                    // Measured from the other side's largest, the sum starts near 1 even where
                    // every term was too small relative to the top point.
                    double sum = 0.0;
                    for (int i = 0; i < size_; ++i) {
                        const double d = p[i] - largest;
                        if (bit(i, k) != mine && !(d < skip_)) sum += std::exp(d * factor_);
                    }
                    return sum;
                });
        }
        write_values(v);
    }
    // Needs the point already decided; only its two table neighbours per bit are projected, not
    // the whole circle.
    void max_log(double a, double b, int decided) const {
        const double own = projection(a, b, decided);
        double v[7];
        for (int k = 0; k < bits_; ++k) {
            const double other = std::max(projection(a, b, below_[k][decided]),
                                          projection(a, b, above_[k][decided]));
            // Near a boundary rounding can put the other point slightly ahead; the floor at zero
            // keeps that from turning the bit's sign. Projections 0.9 and 0.4 with N0 = 0.5 give
            // 0.5 * 4 = 2.
            const double g = not_below_zero((own - other) * factor_);
            v[k] = g * sign_[k][decided];
        }
        write_values(v);
    }

    int size_ = 0;
    double skip_ = 0.0, factor_ = 0.0;  // 2 / N0
    // 128 points is the largest size used, which makes 7 bits the most per symbol.
    std::array<double, 128> re_{}, im_{};
    std::array<std::uint32_t, 128> labels_{};
    // For bit k and point i, the first point with the opposite bit going down and going up in
    // index, wrapping at the ends.
    int below_[7][128] = {}, above_[7][128] = {};
    double sign_[7][128] = {};  // 1 where bit k of point i is 1, else -1
};

// Phase points for any M from 2 to 128. Exact mode finds its own strongest point, so the sector
// decision and its fallback search serve max-log only.
class pskllr_limit final : public circle_limit {
public:
    // The call sits in the final class's constructor because a virtual call from a base
    // constructor would not reach this override.
    pskllr_limit() : circle_limit({2, ternwick_sample_kind_real, 1, false}) { configure(); }

private:
    void configure() override {
        m_ = std::clamp(truncate_to_int32(parameter("M")), 2, 128);
        std::vector<ternwick_complex_value> points;
        std::vector<std::uint32_t> labels;
        for (int i = 0; i < m_; ++i) {
            points.push_back(psk_point(m_, i));
            labels.push_back(selects("MAPPING", 1) ? gray(i) : static_cast<std::uint32_t>(i));
        }
        build(points, labels);
        sectors_.configure(m_);
        // The fold test comes first: where the sectors do not fold, no METHOD writes any output.
        process_ = !sectors_.folds()      ? &nothing
                   : selects("METHOD", 1) ? &step<pskllr_limit, &pskllr_limit::symbol<true>>
                                          : &step<pskllr_limit, &pskllr_limit::symbol<false>>;
    }
    // The twin's point, by the signs for 2 and 4 points and otherwise by the fold; where the
    // symbol is not clear of a boundary, the twin's full search.
    std::int32_t nearest(double i, double q) const {
        double margin;
        std::int32_t point;
        if (m_ == 2) {
            // The only boundary for two points is i = 0, so |i| is the margin; signbit sends -0 to
            // point 1.
            margin = std::fabs(i);
            point = std::signbit(i) ? 1 : 0;
        } else if (m_ == 4) {
            // The boundaries are the two axes, so the nearer one sets the margin.
            margin = std::min(std::fabs(i), std::fabs(q));
            point = reflect(std::signbit(q), 4, reflect(std::signbit(i), 2, 0));
        } else {
            point = sectors_.fold(i, q, margin);
        }
        return sectors_.clear(margin, i, q) ? point : search(i, q);
    }
    // Full distance search; the strict compare keeps the lowest index on a tie. Kept out of line
    // so that the usual path stays short.
    [[gnu::cold, gnu::noinline]] std::int32_t search(double i, double q) const {
        std::int32_t best = 0;
        double minimum = 0.0;
        for (std::int32_t k = 0; k < m_; ++k) {
            const double d = std::sqrt(std::pow(re_[k] - i, 2.0) + std::pow(im_[k] - q, 2.0));
            if (k == 0 || minimum > d) {
                minimum = d;
                best = k;
            }
        }
        return best;
    }
    template <bool MaxLog>
    void symbol() {
        const double i = read_real_view(calls, 0);
        const double q = read_real_view(calls, 1);
        if constexpr (MaxLog)
            max_log(i, q, nearest(i, q));
        else
            exact(i, q);
    }
    std::int32_t m_ = 2;
    psk_sectors sectors_;
};

// Eight points 45 degrees apart, seen through a rotation that moves on with every symbol. The
// symbol is turned back first, so the tables stay fixed.
class edgellr_limit final : public circle_limit {
public:
    edgellr_limit() : circle_limit({2, ternwick_sample_kind_complex, 1, false}) { configure(); }

private:
    // Rotation is the only state between symbols; it must return to its start for a repeated run
    // to give the same values.
    void restart() override { rotation_.restart(); }
    void configure() override {
        const double h = std::sqrt(0.5);
        // Anticlockwise from (1, 0), the order build relies on; nearest returns indexes into this
        // same list.
        const std::vector<ternwick_complex_value> points = {{1, 0},  {h, h},   {0, 1},  {-h, h},
                                                            {-1, 0}, {-h, -h}, {0, -1}, {h, -h}};
        static constexpr std::uint32_t number[8] = {7, 3, 2, 0, 1, 5, 4, 6};
        std::vector<std::uint32_t> labels;
        for (std::uint32_t l = 0; l < 8; ++l)
            labels.push_back(selects("MAPPING", 1) ? gray(l) : number[l]);
        build(points, labels);
        process_ = selects("METHOD", 1) ? &step<edgellr_limit, &edgellr_limit::symbol<true>>
                                        : &step<edgellr_limit, &edgellr_limit::symbol<false>>;
    }
    // edgedem's hard table: the row and the signs, as the point index l.
    int nearest(double x, double y) const {
        // The row picks a line through the origin and a sign picks its end: row 2 gives point 0
        // for x > 0 and point 4 otherwise, while rows 0 and 4 look at y alone.
        const unsigned row = rotation_.row(x, y);
        // [row][x > 0][y > 0]
        static constexpr unsigned char point[5][2][2] = {{{6, 2}, {6, 2}},
                                                         {{3, 3}, {7, 7}},
                                                         {{4, 4}, {0, 0}},
                                                         {{5, 5}, {1, 1}},
                                                         {{6, 2}, {6, 2}}};
        return point[row][x > 0.0][y > 0.0];
    }
    template <bool MaxLog>
    void symbol() {
        const double i = read_real_view(calls, 0);
        const double q = read_real_view(calls, 1);
        double x, y;
        rotation_.turn_back(i, q, x, y);
        if constexpr (MaxLog)
            max_log(x, y, nearest(x, y));
        else
            exact(x, y);
        // Must run once per symbol in both methods, after the turn back, or later symbols are
        // turned by the wrong angle.
        rotation_.advance();
    }
    edge_rotation rotation_{0.0, edge_rotation::start_step};
};

// One axis of the grid: levels 2k - L + 1, exact sums about the nearest level, max-log on it
// with the other side's nearest from the two levels next to it.
struct grid_axis {
    int levels = 2, bits = 1;
    std::uint32_t labels[64] = {};
    int below[12][64] = {}, above[12][64] = {};
    double sign[12][64] = {};  // 1 where bit j of level k is 1, else -1

    void build(int l, bool use_gray, int axis_bits) {
        levels = l;
        bits = axis_bits;
        for (int k = 0; k < l; ++k) labels[k] = use_gray ? gray(k) : static_cast<std::uint32_t>(k);
        for (int j = 0; j < bits; ++j)
            for (int k = 0; k < l; ++k) {
                // Unlike the circle, an axis has ends, so a side may have no opposite bit; -1
                // marks that until it is filled below. With 4 levels labelled by index, level 0
                // and bit 1 find only level 2 above.
                below[j][k] = above[j][k] = -1;
                for (int lo = k - 1; lo >= 0 && below[j][k] < 0; --lo)
                    if (bit(lo, j) != bit(k, j)) below[j][k] = lo;
                for (int hi = k + 1; hi < l && above[j][k] < 0; ++hi)
                    if (bit(hi, j) != bit(k, j)) above[j][k] = hi;
                // Where one side has none, the other side's: the choice needs no test.
                if (below[j][k] < 0) below[j][k] = above[j][k];
                if (above[j][k] < 0) above[j][k] = below[j][k];
                sign[j][k] = bit(k, j) ? 1.0 : -1.0;
            }
    }
    int bit(int k, int j) const { return static_cast<int>((labels[k] >> j) & 1u); }
    // Odd numbers centred on zero: 4 levels lie at -3, -1, 1, 3.
    double level(int k) const { return static_cast<double>(2 * k - levels + 1); }
    int nearest(double x) const {
        // Level k covers t from k to k + 1. With 4 levels, x = 0.4 gives t = 2.2 and level 2,
        // which lies at 1. The clamp comes before the cast so that x beyond the grid lands on an
        // end level.
        const double t = (x + levels) * 0.5;
        return static_cast<int>(std::clamp(t, 0.0, levels - 1.0));
    }
    // Squared distance to level k minus that to level ref, factored so that the square of x
    // cancels. For x = 0.4 and levels at -1 and 1 it is 2 * 0.8 = 1.6, the same as 1.96 - 0.36.
    double excess(double x, int k, int ref) const {
        return (level(ref) - level(k)) * (2.0 * x - (level(k) + level(ref)));
    }
    // Takes hi when x lies past the midpoint of the two candidates, else lo, by arithmetic instead
    // of a branch. Where both entries are the same level the difference is 0 and the compare has
    // no effect.
    int other(double x, int k, int j) const {
        const int lo = below[j][k], hi = above[j][k];
        return lo + (hi - lo) * static_cast<int>(2.0 * x > level(lo) + level(hi));
    }
    // With 4 levels labelled by index, x = 0.4, N0 = 0.8 and d = 2, bit 0 compares against level
    // 1: 1.6 / 0.8 = 2, and as the decided bit is 0 the value is -2.
    void max_log(double x, double n0, int d, double* v) const {
        const double factor = 1.0 / n0;
        for (int j = 0; j < bits; ++j) {
            const double g = not_below_zero(excess(x, other(x, d, j), d) * factor);
            v[j] = g * sign[j][d];
        }
    }
    void exact(double x, double n0, double* v) const {
        const int d = nearest(x);
        const double skip = skip_exponent * n0, factor = 1.0 / n0;
        double sums[12][2] = {};
        for (int k = 0; k < levels; ++k) {
            const double t = excess(x, k, d);
            // The exponent is -t / N0, so t above 800 * N0 is a term that would be +0.
            if (t > skip) continue;
            const double e = std::exp(-(t * factor));
            for (int j = 0; j < bits; ++j) sums[j][bit(k, j)] += e;
        }
        for (int j = 0; j < bits; ++j) {
            const int mine = bit(d, j);
            const int o = other(x, d, j);
            v[j] = from_sides(
                sign[j][d], sums[j][mine], sums[j][1 - mine],
                [&] { return excess(x, o, d) * factor; },
                [&] {
                    double sum = 0.0;
                    for (int k = 0; k < levels; ++k) {
                        // Now relative to the other side's nearest level o, whose own term is 1.
                        const double t = excess(x, k, o);
                        if (bit(k, j) != mine && !(t > skip)) sum += std::exp(-(t * factor));
                    }
                    return sum;
                });
        }
    }
};

// Squared distance on a grid is a column part plus a row part, so each axis is demapped alone, and
// a symbol costs two passes over the levels rather than one over all M points.
class qamllr_limit final : public soft_limit {
public:
    qamllr_limit() : soft_limit({2, ternwick_sample_kind_real, 1, false}) { configure(); }

private:
    void configure() override {
        const std::int32_t m = std::clamp(truncate_to_int32(parameter("M")), 2, 4096);
        bits_ = 0;
        while ((1 << bits_) < m) ++bits_;
        int levels = 2;
        while (levels * levels < m) levels *= 2;
        // M = 16 gives 4 bits, split 2 and 2. M = 2 has a single bit, whose half is 0, so the
        // column takes it and the row is left with none.
        const int column_bits = bits_ / 2 > 0 ? bits_ / 2 : bits_;
        const bool use_gray = selects("MAPPING", 1);
        column_.build(levels, use_gray, column_bits);
        row_.build(levels, use_gray, bits_ - column_bits);
        // Mean energy of a full grid with odd integer levels: 4 levels per axis give 2 * 15 / 3 =
        // 10.
        const double energy = 2.0 * (static_cast<double>(levels) * levels - 1.0) / 3.0;
        const bool unit = selects("UNIT", 1);
        to_grid_ = unit ? std::sqrt(energy) : 1.0;
        // Noise power scales with the square of the amplitude: where the inputs are multiplied by
        // sqrt(10), N0 is multiplied by 10.
        n0_ = unit ? parameter("N0") * energy : parameter("N0");
        negate_ = selects("SIGN", -1);
        process_ = selects("METHOD", 1) ? &step<qamllr_limit, &qamllr_limit::symbol<true>>
                                        : &step<qamllr_limit, &qamllr_limit::symbol<false>>;
    }
    // The twin's point: each axis's nearest level where the symbol lies clear of every
    // midpoint by 1e-6 (the twin's own rule for deciding without a search), else its search.
    void decide(double x, double y, int& column, int& row) const {
        // Levels are 2 apart, so 5e-7 in level numbers is 1e-6 on the axis.
        const double limit = 4096.0, clearance = 5e-7;  // in level numbers
        const double tx = (x + column_.levels) * 0.5, ty = (y + row_.levels) * 0.5;
        column = column_.nearest(x);
        row = row_.nearest(y);
        // Counted without a branch: the symbol decides each compare.
        const auto clear = [&](double t, int k, int levels) {
            // t - k and k + 1 - t are the distances to the midpoints on either side; an end level
            // has no midpoint on its outer side, so that test is waived. With 4 levels, x = 0
            // gives t = 2 and distance 0, which goes to the search.
            return ((k == 0) | (t - k >= clearance)) &
                   ((k == levels - 1) | (k + 1 - t >= clearance));
        };
        // A NaN input fails the fabs compares and so reaches the search.
        if ((std::fabs(x) <= limit) & (std::fabs(y) <= limit) & clear(tx, column, column_.levels) &
            clear(ty, row, row_.levels))
            return;
        search(x, y, column, row);
    }
    [[gnu::cold, gnu::noinline]] void search(double x, double y, int& column, int& row) const {
        // Starting from point 0, 0 and a strict compare, ties go to the lowest column, then the
        // lowest row, and a NaN symbol keeps 0, 0.
        double minimum = 1e30;
        column = row = 0;
        for (int c = 0; c < column_.levels; ++c)
            for (int r = 0; r < row_.levels; ++r) {
                const double d = std::sqrt(std::pow(row_.level(r) - y, 2.0) +
                                           std::pow(column_.level(c) - x, 2.0));
                if (minimum > d) {
                    minimum = d;
                    column = c;
                    row = r;
                }
            }
    }
    template <bool MaxLog>
    void symbol() {
        const double x = read_real_view(calls, 0) * to_grid_;
        const double y = read_real_view(calls, 1) * to_grid_;
        // Column bits fill the front and row bits follow; together they are bits_, at most 12 for
        // M = 4096.
        double v[12];
        if constexpr (MaxLog) {
            int column, row;
            decide(x, y, column, row);
            column_.max_log(x, n0_, column, v);
            row_.max_log(y, n0_, row, v + column_.bits);
        } else {
            column_.exact(x, n0_, v);
            row_.exact(y, n0_, v + column_.bits);
        }
        write_values(v);
    }
    grid_axis column_, row_;
    double to_grid_ = 1.0;
};

using factory = plugin_object* (*)() noexcept;
// Must stay in the order of soft_limit_models, since one index picks both the name and the
// factory.
constexpr factory factories[soft_limit_count] = {&make_limit_object<edgellr_limit>,
                                                 &make_limit_object<pskllr_limit>,
                                                 &make_limit_object<qamllr_limit>};

}  // namespace

// An index outside the table gives null instead of reading past it.
plugin_object* make_soft_limit(int index) noexcept {
    return index >= 0 && index < soft_limit_count ? factories[index]() : nullptr;
}

}  // namespace ternwick::bench
