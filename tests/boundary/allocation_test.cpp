// No model allocates while it processes a sample. This test has an executable of its own, which
// runs on a counting allocator: operator new and delete (all forms) are thin wrappers over
// malloc and free, and, outside sanitizer builds, malloc, calloc and realloc forward to glibc's
// own entries. The library's allocations bind to the executable's definitions, so they are seen
// too. Counting is on only around the process hook, on the thread that calls it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "test_library.h"

namespace {

thread_local bool counting = false;
std::size_t new_calls = 0;
std::size_t malloc_calls = 0;

void* counted_new(std::size_t size) {
    if (counting) ++new_calls;
    return std::malloc(size ? size : 1);
}

void* counted_new_or_throw(std::size_t size) {
    if (void* p = counted_new(size)) return p;
    throw std::bad_alloc();
}

void* counted_aligned_new(std::size_t size, std::align_val_t alignment) {
    if (counting) ++new_calls;
    const std::size_t a = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + a - 1) / a * a;
    return std::aligned_alloc(a, rounded ? rounded : a);
}

void* counted_aligned_new_or_throw(std::size_t size, std::align_val_t alignment) {
    if (void* p = counted_aligned_new(size, alignment)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return counted_new_or_throw(n); }
void* operator new[](std::size_t n) { return counted_new_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_new(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_new(n); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_aligned_new_or_throw(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) {
    return counted_aligned_new_or_throw(n, a);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counted_aligned_new(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counted_aligned_new(n, a);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

// The sanitizers bring their own malloc; elsewhere the C entries are counted as well.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TERNWICK_COUNTS_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TERNWICK_COUNTS_MALLOC 0
#endif
#endif
#ifndef TERNWICK_COUNTS_MALLOC
#define TERNWICK_COUNTS_MALLOC 1
#endif

#if TERNWICK_COUNTS_MALLOC
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);

void* malloc(std::size_t n) {
    if (counting) ++malloc_calls;
    return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) {
    if (counting) ++malloc_calls;
    return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) {
    if (counting) ++malloc_calls;
    return __libc_realloc(p, n);
}
}
#endif

namespace ternwick::test {
namespace {

using host::model_instance;

struct allocation_count {
    std::size_t news = 0;
    std::size_t mallocs = 0;
};

template <class F>
allocation_count count_allocations(F&& body) {
    const std::size_t news_before = new_calls, mallocs_before = malloc_calls;
    counting = true;
    body();
    counting = false;
    return {new_calls - news_before, malloc_calls - mallocs_before};
}

TEST(allocation, the_counter_sees_what_the_library_allocates) {
    void* handle = nullptr;
    const allocation_count made = count_allocations([&] { handle = library().create("amdem"); });
    ASSERT_NE(handle, nullptr);
    library().destroy(handle);
    EXPECT_GT(made.news, 0u);
#if TERNWICK_COUNTS_MALLOC
    EXPECT_GT(made.mallocs, 0u);
#endif
}

// The grid is known from its size alone: reset stores nothing, whatever "M".
TEST(allocation, qamdem_reset_allocates_nothing) {
    for (double m : {4.0, 4096.0, 16777216.0, 16777217.0, 2147483647.0}) {
        SCOPED_TRACE(m);
        model_instance model(library(), "qamdem");
        model.set_parameter("M", m);
        const allocation_count made = count_allocations([&] { EXPECT_EQ(model.reset(), 0); });
        EXPECT_EQ(made.news, 0u);
        EXPECT_EQ(made.mallocs, 0u);
    }
}

// A run of one model: its parameters (stored in this order), whether it is reset first, and
// what the host reports on the ports that every sample may consult.
struct run_setting {
    const char* what;
    std::vector<std::pair<const char*, double>> parameters;
    bool reset = true;
    int samples = 20000;
    double input_carriers[2] = {0.0, 0.0};
    double output_carrier = 0.0;
    double output_time_step = 1e-6;
    bool writes = true;  // some output is expected from the run
};

std::vector<run_setting> settings_for(const std::string& model) {
    std::vector<run_setting> settings;
    auto add = [&](const char* what, std::vector<std::pair<const char*, double>> parameters) {
        run_setting s;
        s.what = what;
        s.parameters = std::move(parameters);
        settings.push_back(s);
        return &settings.back();
    };
    add("construction values, reset", {});
    add("construction values, never reset", {})->reset = false;
    if (model == "pskdem") {
        for (double m : {2.0, 4.0, 8.0, 16.0, 128.0, 1.5, 0.5, 129.0}) add("M", {{"M", m}});
        // Far beyond the accepted range, stored and used: no M-sized storage either.
        run_setting* huge = add("huge M", {{"M", 100000.0}});
        huge->samples = 400;
    } else if (model == "qamdem") {
        for (double m : {2.0, 4.0, 8.0, 16.0, 64.0, 256.0}) add("M", {{"M", m}});
        for (double m : {16777217.0, 2147483647.0}) add("largest M", {{"M", m}})->samples = 2000;
        add("M", {{"M", 1.0}})->writes = false;  // no bits per symbol
        add("MI above the grid after reset", {{"M", 16.0}})->parameters.push_back({"MI", 64.0});
        run_setting* unset = add("M set but not reset", {{"M", 256.0}});
        unset->reset = false;
    } else if (model == "edgedem") {
        add("hard", {{"DECISION", 0.0}});
        add("soft", {{"DECISION", 1.0}});
        add("soft, far into a long run", {{"DECISION", 1.0}, {"M_PHASE_OFFSET", 1e12}});
    } else if (model == "cmult") {
        for (double type : {1.0, 2.0, 3.0, 0.0}) {
            run_setting* passband = add("passband", {{"TYPE", type}});
            passband->writes = type != 0.0;
            passband->input_carriers[0] = 600.0;
            passband->input_carriers[1] = 400.0;
            passband->output_carrier = 1000.0;
            passband->output_time_step = 1e-5;
            run_setting* complex_product = add("complex product", {{"TYPE", type}});
            complex_product->input_carriers[0] = 1e6;
            complex_product->input_carriers[1] = 1e6;
            complex_product->output_carrier = 2e6;
            complex_product->writes = type != 0.0;
        }
    } else if (model == "logdet") {
        add("ripple", {{"SEN", 1.0}, {"PL", 0.01}, {"E", 3.0}});
    } else if (model == "fmdem" || model == "pmdem") {
        add("sensitivity", {{"SEN", 1.0}});
    } else if (model == "envelope") {
        for (double type : {1.0, 2.0, 3.0}) add("TYPE", {{"TYPE", type}, {"PHAS", 0.3}});
    } else if (model == "iqdem") {
        add("imbalance", {{"P", 0.3}, {"PHIQ", 0.01}});
    } else if (model == "amdem") {
        add("quadrature", {{"TYPE", 2.0}, {"PHAS", 0.3}});
    }
    return settings;
}

// Noisy values around the unit circle and the grid, with the awkward ones mixed in.
double input_value(std::uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const std::uint64_t r = state >> 11;
    switch (r % 23) {
        case 0:
            return nan;
        case 1:
            return inf;
        case 2:
            return -inf;
        case 3:
            return 1e300;
        case 4:
            return 4.9e-324;
        case 5:
            return 0.0;
        default:
            return (static_cast<double>(r % 2000001) - 1000000.0) * 2e-5;
    }
}

TEST(allocation, no_model_allocates_while_processing) {
    const std::vector<std::string> names = library().model_names();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        for (const run_setting& s : settings_for(name)) {
            for (bool fixed_point_inputs : {false, true}) {
                SCOPED_TRACE(name + ", " + s.what +
                             (s.parameters.empty() ? std::string()
                                                   : " " + std::to_string(s.parameters[0].second)) +
                             (fixed_point_inputs ? ", fixed-point inputs" : ""));
                model_instance m(library(), name);
                for (const auto& [parameter, value] : s.parameters)
                    m.set_parameter(parameter, value);
                if (s.reset) m.reset();
                for (std::size_t i = 0; i < m.inputs.size() && i < 2; ++i) {
                    m.inputs[i].carrier = s.input_carriers[i];
                    m.inputs[i].time_step = 1e-6;
                    if (fixed_point_inputs) m.inputs[i].kind = ternwick_sample_kind_fixed_point;
                }
                m.propagate_time_step();
                m.propagate_carrier();
                // The host's record of writes keeps its capacity; only the model is counted.
                m.written.reserve(1024);
                std::uint64_t state = 12345;
                std::size_t wrote = 0;
                allocation_count total;
                for (int n = 0; n < s.samples; ++n) {
                    for (host::input_port_state& in : m.inputs) {
                        const double re = input_value(state);
                        in.set(re, input_value(state));
                    }
                    for (host::output_port_state& out : m.outputs) {
                        out.carrier = s.output_carrier;
                        out.time_step = s.output_time_step;
                    }
                    m.sample_index = n;
                    m.written.clear();
                    const allocation_count c = count_allocations([&] { m.process(); });
                    total.news += c.news;
                    total.mallocs += c.mallocs;
                    wrote += m.written.size();
                }
                EXPECT_EQ(total.news, 0u);
                EXPECT_EQ(total.mallocs, 0u);
                // The run went through the model's real work, not an early way out.
                if (s.reset && s.writes) {
                    EXPECT_GT(wrote, 0u);
                }
            }
        }
    }
}

}  // namespace
}  // namespace ternwick::test
