// The block host against the stream runner, through the loaded libraries: every model gives
// the same values bit for bit, the same warnings and the same gaps over the same samples, read
// in place from arrays of any stride and run in uneven blocks; labels and bits keep what fits
// their type; and the instance gets the reference host's callbacks back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "block_host.h"
#include "reference_host.h"
#include "stream_runner.h"

namespace ternwick::host {
namespace {

// The library is loaded on first use and kept until the process ends, so it outlives each
// model_instance made from it. Initialization of a local static is thread-safe, which the threads
// test needs: its threads may be running when the instances ask for the library.
const plugin_library& library() {
    static const plugin_library lib(TERNWICK_LIBRARY_PATH);
    return lib;
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double largest = std::numeric_limits<double>::max();

// Compares the representation, not the value: a NaN matches a NaN of the same bits, and 0.0 does
// not match -0.0. With == the first pair would fail and the second would pass.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using parameters = std::vector<std::pair<std::string, double>>;

// One stream to run: set is applied in order before the host starts, settings are handed to the
// host's start.
struct stream_case {
    std::string model;
    parameters set;
    stream_settings settings;
};

// GoogleTest finds this by argument-dependent lookup when it prints a test parameter, so it must
// stay in the namespace of stream_case.
void PrintTo(const stream_case& c, std::ostream* out) {
    *out << c.model;
    for (const auto& [name, value] : c.set) *out << " " << name << "=" << value;
}

// Noisy symbols with every pair of awkward values among them (NaN, infinities, signed zeros,
// subnormals, the largest double, values on decision boundaries): input port p's sample k.
struct signal {
    std::vector<ternwick_complex_value> port[2];
};

// Builds 3361 samples per port: 501 noisy ones, the 19 * 19 = 361 pairs of odd values at indices
// 501 to 861, then the remaining 2499 noisy ones. The noise around the pairs shows whether a
// model's state after them still agrees between the two hosts.
signal awkward_and_noisy() {
    const double odd[] = {
        nan,    inf,   -inf,     0.0,     -0.0, 5e-324, -5e-324, 2.2250738585072014e-308,
        1e-310, 1e300, -largest, largest, 1.0,  -1.0,   0.5,     2.0,
        -3.0,   1e-20, 3.3e7};
    signal s;
    std::mt19937_64 random(20250101u);
    std::normal_distribution<double> gauss(0.0, 2.0);
    for (int k = 0; k < 3000; ++k) {
        // The braces fix the order of the two draws, left to right; as arguments in parentheses
        // their order would be unspecified.
        s.port[0].push_back({gauss(random), gauss(random)});
        if (k == 500)
            for (double re : odd)
                for (double im : odd) s.port[0].push_back({re, im});
    }
    // Port 1 is port 0 backwards, which gives both ports the same length and puts the odd pairs at
    // indices 2499 to 2859, where port 0 carries noise. Each port therefore meets awkward values
    // while the other has ordinary ones.
    s.port[1].assign(s.port[0].rbegin(), s.port[0].rend());
    return s;
}

// Both drivers read this one object, so a difference in their results cannot come from the input.
const signal& input_signal() {
    static const signal s = awkward_and_noisy();
    return s;
}

struct outcome {
    std::vector<std::vector<double>> values;  // per output port: re (and im on complex ports)
    std::vector<std::string> warnings;
    std::int64_t mismatched = 0;
};

void configure(model_instance& m, const parameters& set) {
    for (const auto& [name, value] : set) m.set_parameter(name, value);
}

// Produces the reference result one sample at a time, padding and cutting each step's values to
// the fixed slot that the block host is expected to fill.
outcome by_runner(const stream_case& c) {
    model_instance m(library(), c.model);
    configure(m, c.set);
    stream_runner r(m);
    r.start(c.settings);
    const int per = m.output_samples_per_input();
    const signal& s = input_signal();
    outcome o;
    o.values.resize(static_cast<std::size_t>(r.output_port_count()));
    std::vector<double> row(static_cast<std::size_t>(r.input_width()));
    for (std::size_t k = 0; k < s.port[0].size(); ++k) {
        // The row holds the ports one after another, two doubles for a complex port and one for a
        // real port, so cell moves by a different amount per port. The signal has two ports, which
        // limits the models this can drive to two inputs.
        double* cell = row.data();
        for (int p = 0; p < r.input_port_count(); ++p) {
            *cell++ = s.port[p].at(k).re;
            if (r.input_kind(p) == ternwick_sample_kind_complex) *cell++ = s.port[p].at(k).im;
        }
        r.step(row.data());
        bool off = false;
        for (int p = 0; p < r.output_port_count(); ++p) {
            const std::size_t slot = static_cast<std::size_t>(per * port_width(r.output_kind(p)));
            std::vector<double> v = r.values(p);
            // The size has to be compared before the resize below hides the difference. The flag
            // gathers all ports, so a step that is off on several of them still counts once.
            off = off || v.size() != slot;
            // One call covers both cases: a short step is filled up with NaN, a long one loses its
            // extra values.
            v.resize(slot, nan);
            std::vector<double>& all = o.values[static_cast<std::size_t>(p)];
            all.insert(all.end(), v.begin(), v.end());
        }
        o.mismatched += off;
    }
    o.warnings = r.warnings();
    return o;
}

// Port 0 read from one interleaved complex array, port 1 from two arrays of its own stored
// backwards (negative strides); the stream in three uneven blocks.
outcome by_block_host(const stream_case& c) {
    model_instance m(library(), c.model);
    configure(m, c.set);
    block_host h(m);
    h.start(c.settings);
    const int per = h.values_per_input();
    const signal& s = input_signal();
    const std::int64_t n = static_cast<std::int64_t>(s.port[0].size());
    // These hold port 1 in reverse, so its sample 0 is the last element and a stride of -1 walks
    // it forward in time. They must be full before whole takes pointers into them, since push_back
    // may move the storage.
    std::vector<double> re1, im1;
    for (auto z = s.port[1].rbegin(); z != s.port[1].rend(); ++z) {
        re1.push_back(z->re);
        im1.push_back(z->im);
    }
    // Strides count doubles: 2 steps from one re to the next over the im between them.
    const block_input whole[2] = {{&s.port[0][0].re, 2, &s.port[0][0].im, 2},
                                  {&re1.back(), -1, &im1.back(), -1}};
    outcome o;
    o.values.resize(static_cast<std::size_t>(h.output_port_count()));
    // The arrays start out as zeros, not NaN, so a gap the host failed to mark would differ from
    // the runner's NaN.
    for (int p = 0; p < h.output_port_count(); ++p)
        o.values[static_cast<std::size_t>(p)].resize(
            static_cast<std::size_t>(n * per * port_width(h.output_kind(p))));
    // Blocks of 1, 999 and 2361 samples: a block of a single sample is covered, and state has to
    // carry over two block boundaries.
    const std::int64_t cuts[] = {0, 1, 1000, n};
    for (int b = 0; b < 3; ++b) {
        // run takes no start index, so the pointers are moved instead. At first = 1000 port 0
        // starts 2000 doubles on, and port 1 starts 1000 doubles back from the end of its arrays.
        const std::int64_t first = cuts[b], count = cuts[b + 1] - cuts[b];
        block_input in[2];
        for (int p = 0; p < 2; ++p)
            in[p] = {whole[p].re + first * whole[p].re_stride, whole[p].re_stride,
                     whole[p].im + first * whole[p].im_stride, whole[p].im_stride};
        std::vector<block_output> out;
        for (int p = 0; p < h.output_port_count(); ++p) {
            const bool complex = h.output_kind(p) == ternwick_sample_kind_complex;
            // The offset is in doubles: with per = 1 and first = 1000, a complex port continues at
            // double 2000 and a real one at 1000.
            out.push_back(
                {o.values[static_cast<std::size_t>(p)].data() + first * per * (complex ? 2 : 1),
                 complex ? block_format::complex : block_format::real});
        }
        // Each call answers the count of its own block, so the three are added to compare with the
        // runner's total.
        o.mismatched += h.run(count, per, in, out.data()).mismatched;
    }
    o.warnings = h.warnings();
    return o;
}

// The size checks are ASSERTs because the loops index both sides by the wanted sizes. The first
// differing value ends the comparison, which avoids thousands of follow-on failures; an ASSERT
// leaves only this function, not the calling test.
void expect_same(const outcome& got, const outcome& want) {
    EXPECT_EQ(got.warnings, want.warnings);
    EXPECT_EQ(got.mismatched, want.mismatched);
    ASSERT_EQ(got.values.size(), want.values.size());
    for (std::size_t p = 0; p < want.values.size(); ++p) {
        ASSERT_EQ(got.values[p].size(), want.values[p].size()) << "port " << p;
        for (std::size_t i = 0; i < want.values[p].size(); ++i)
            ASSERT_TRUE(same_bits(got.values[p][i], want.values[p][i]))
                << "port " << p << " value " << i << ": " << got.values[p][i] << " for "
                << want.values[p][i];
    }
}

stream_settings ports(double time_step, std::vector<double> carriers = {}) {
    stream_settings s;
    s.time_step = time_step;
    s.carriers = std::move(carriers);
    return s;
}

// Used by the parameterized test and by the threads test. The entries marked as warning keep the
// comparison of warnings from being one of empty lists only.
const stream_case cases[] = {
    {"amdem", {}, {}},
    {"amdem", {{"PHAS", 0.3}, {"SEN", 2.0}, {"TYPE", 2.0}}, {}},
    // The carrier pass reports M_FC, so the first sample goes to passband: the sample index.
    {"cmult", {{"TYPE", 1.0}, {"M_FC", 1000.0}}, ports(1e-5, {600.0, 400.0})},
    {"cmult", {{"TYPE", 2.0}}, {}},  // warns: no carriers
    {"dqpskdem", {}, {}},
    {"edgedem", {{"DECISION", 0.0}}, {}},  // warns: imaginary parts it never reads
    {"edgedem", {{"DECISION", 1.0}}, {}},
    {"envelope", {{"TYPE", 1.0}}, {}},
    {"envelope", {{"TYPE", 3.0}, {"PHAS", 0.3}}, {}},
    {"fmdem", {}, {}},  // warns: SEN 0
    {"fmdem", {{"SEN", 1.0}}, ports(1e-3)},
    {"iqdem", {{"P", 0.3}, {"PHIQ", 0.01}, {"S", 2.0}}, {}},
    {"logdet", {{"SEN", 1.0}, {"PL", 0.01}, {"E", 3.0}}, {}},
    {"logdet", {{"PL", -2.0}}, {}},  // warns, with the value
    {"pmdem", {{"PHAS", 0.3}}, {}},
    {"pskdem", {{"M", 3.0}}, {}},
    {"pskdem", {{"M", 8.0}}, {}},
    {"pskdem", {{"M", 128.0}}, {}},
    {"qamdem", {{"M", 16.0}}, {}},
    {"qamdem", {{"M", 256.0}}, {}},
    {"qamdem", {{"M", 0.0}}, {}},  // no values at all
};

class block_host_stream : public testing::TestWithParam<stream_case> {};

TEST_P(block_host_stream, gives_what_the_stream_runner_gives) {
    expect_same(by_block_host(GetParam()), by_runner(GetParam()));
}

// No name generator is given, so tests are named by their index in cases: an entry inserted in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(every_model, block_host_stream, testing::ValuesIn(cases));

// Many hosts on many threads: each callback reaches the host of its own thread.
TEST(block_host_threads, hosts_on_other_threads_run_apart) {
    // Sized before any thread starts, so each thread writes an element of its own and the vector
    // never reallocates under them.
    std::vector<outcome> got(std::size(cases));
    std::vector<std::thread> threads;
    // i is captured by value because the loop changes it while earlier threads may still be
    // reading it.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        threads.emplace_back([&, i] { got[i] = by_block_host(cases[i]); });
    // All results must be complete before they are read; the reference runs then happen on this
    // thread alone.
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].model);
        expect_same(got[i], by_runner(cases[i]));
    }
}

// The fixture model writes K times its input on port 0: what a label and a bit element make
// of each value a model could write.
TEST(block_host_elements, labels_and_bits_keep_what_fits_their_type) {
    struct element_case {
        double value;
        std::int64_t label;
        std::uint8_t bit;
    };
    const std::int64_t none = block_no_label;
    const std::uint8_t no = block_no_bit;
    // For instance 1.9 truncates to 1 and fits both types, while 255.9 gives label 255 but no bit,
    // even though 255 would fit in the byte.
    const element_case table[] = {
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {5e-324, 0, 0},
        {1.0, 1, 1},
        {1.9, 1, 1},
        {-0.5, 0, 0},
        {2.0, 2, no},
        {-2.7, -2, no},
        {255.9, 255, no},
        {-0x1p63, none, no},
        {0x1p63, none, no},
        {1e300, none, no},
        // -2^63 fits a label: it is a decision that happens to equal the mark.
        {nan, none, no},
        {inf, none, no},
        {-inf, none, no},
    };
    const plugin_library fixture(TERNWICK_FIXTURE_LIBRARY_PATH);
    for (const block_format format : {block_format::label, block_format::bit}) {
        model_instance m(fixture, "fixgain");
        // With a gain of 1 the model writes its input unchanged, so each table value reaches the
        // element conversion as it stands.
        m.set_parameter("K", 1.0);
        block_host h(m);
        h.start({});
        std::vector<double> x;
        for (const element_case& c : table) x.push_back(c.value);
        std::vector<std::int64_t> labels(x.size());
        std::vector<std::uint8_t> bits(x.size());
        std::vector<double> counts(x.size());
        const block_input in{x.data(), 1, nullptr, 0};
        void* first = format == block_format::label ? static_cast<void*>(labels.data())
                                                    : static_cast<void*>(bits.data());
        // The second output port needs an array too; what lands in it is not checked.
        const block_output out[] = {{first, format}, {counts.data(), block_format::real}};
        const block_counts n = h.run(static_cast<std::int64_t>(x.size()), 1, &in, out);
        EXPECT_EQ(n.mismatched, 0);
        std::int64_t marks = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            SCOPED_TRACE(x[i]);
            if (format == block_format::label) {
                EXPECT_EQ(labels[i], table[i].label);
                // The row -2^63 stores the same number as the mark but is a real decision, so it
                // is left out of the expected count. That leaves 5 undecided labels; for bits 9
                // rows count.
                marks += table[i].label == none && x[i] != -0x1p63;
            } else {
                EXPECT_EQ(bits[i], table[i].bit);
                marks += table[i].bit == no;
            }
        }
        EXPECT_EQ(n.undecided, marks);
    }
}

// The flood model writes N values per step on port 0 and announces 1.
TEST(block_host_elements, steps_that_write_another_count_leave_gaps) {
    // Expected results for four steps. mismatched counts steps, not values: three writes against
    // one announced give 4, not 8. undecided counts marks in label and bit arrays only, so a NaN
    // gap in a real or complex array adds nothing.
    struct gap_case {
        double writes;
        block_format format;
        double value;  // of every element, as a double (NaN for a gap in a real array)
        std::int64_t mismatched, undecided;
    };
    const gap_case table[] = {
        {1, block_format::real, 1.0, 0, 0},
        {0, block_format::real, nan, 4, 0},
        {3, block_format::real, 1.0, 4, 0},  // the two further values are dropped
        {0, block_format::complex, nan, 4, 0},
        {0, block_format::label, static_cast<double>(block_no_label), 4, 4},
        {0, block_format::bit, block_no_bit, 4, 4},
        {3, block_format::bit, 1.0, 4, 0},
    };
    const plugin_library flood(TERNWICK_FLOOD_LIBRARY_PATH);
    for (const gap_case& c : table) {
        SCOPED_TRACE(std::to_string(c.writes) + " writes, format " +
                     std::to_string(static_cast<int>(c.format)));
        model_instance m(flood, "flood");
        m.set_parameter("N", c.writes);
        block_host h(m);
        h.start({});
        const double x[4] = {};
        // Room for four elements plus 16 guard bytes. The fill 0x5a is neither a bit, the no-bit
        // mark nor, repeated over eight bytes, a NaN or 1.0, so an element left unwritten shows
        // up. A surplus value stored after the last slot would change the first guard byte.
        std::vector<unsigned char> memory(4 * block_element_size(c.format) + 16, 0x5a);
        const block_input in{x, 1, nullptr, 0};
        const block_output out{memory.data(), c.format};
        const block_counts n = h.run(4, 1, &in, &out);
        EXPECT_EQ(n.mismatched, c.mismatched);
        EXPECT_EQ(n.undecided, c.undecided);
        for (int k = 0; k < 4; ++k) {
            const unsigned char* e = memory.data() + k * block_element_size(c.format);
            double got = 0.0;
            switch (c.format) {
                // A complex element is judged by its real part alone, which is its first double.
                case block_format::real:
                case block_format::complex:
                    std::memcpy(&got, e, sizeof got);
                    break;
                case block_format::label: {
                    std::int64_t label;
                    std::memcpy(&label, e, sizeof label);
                    // Exact for the mark: -2^63 is a power of two and converts to double without
                    // rounding.
                    got = static_cast<double>(label);
                    break;
                }
                case block_format::bit:
                    got = *e;
                    break;
            }
            // A gap only has to be some NaN, hence the second test; its bits are not compared
            // here.
            EXPECT_TRUE(same_bits(got, c.value) || (std::isnan(got) && std::isnan(c.value)))
                << "element " << k << ": " << got;
        }
        // Nothing is written past the room given.
        EXPECT_EQ(memory[4 * block_element_size(c.format)], 0x5a);
    }
}

// One instance serves a block_host and then a stream_runner. The inner scope matters: the block
// host must be destroyed before the runner starts, because that is when the callbacks go back.
TEST(block_host_lifetime, the_instance_gets_the_reference_callbacks_back) {
    const stream_case c{"pskdem", {{"M", 8.0}}, {}};
    model_instance m(library(), c.model);
    configure(m, c.set);
    {
        block_host h(m);
        h.start({});
        const double i = 1.0, q = -0.1;
        // Starts at a value that is no label, so a host that writes nothing is noticed.
        std::int64_t label = -1;
        const block_input in[] = {{&i, 1, nullptr, 0}, {&q, 1, nullptr, 0}};
        const block_output out{&label, block_format::label};
        h.run(1, 1, in, &out);
        // The point (1, -0.1) lies at about 354.3 degrees; in sectors of 45 degrees counted from 0
        // that is 354.3 / 45 = 7.87, sector 7.
        EXPECT_EQ(label, 7);
    }
    stream_runner r(m);
    r.start({});
    // The same point turned by 180 degrees, four sectors of eight away, hence 3 instead of 7: a
    // result left over from the block host could not pass.
    const double row[] = {-1.0, 0.1};
    r.step(row);
    EXPECT_EQ(r.values(0), std::vector<double>{3.0});
}

}  // namespace
}  // namespace ternwick::host
