// A host thread cancelled (pthread_cancel) while it is inside a callback that the library
// called: the forced unwind passes through the hook back to the host's cleanup, the process
// goes on, and the library still serves other objects afterwards. A C++ exception thrown by a
// callback, by contrast, stops at the hook, which gives its neutral answer, in every model's
// process as in the other hooks.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "test_library.h"

namespace ternwick::test {
namespace {

// Drives hooks whose host callbacks either wait until their thread is cancelled or throw. In the
// first test a second thread runs drive, which calls one hook; the waiting callback raises this
// flag, and the main thread then cancels and joins. The driven_hook record tells whether the
// cleanup handler ran and whether the hook returned. The second test calls hooks on its own thread
// with throwing callbacks and checks that no exception comes out and that the answer is 0.
std::atomic<bool> inside_callback{false};

// Waits in the callback at a cancellation point until the thread is cancelled.
[[noreturn]] void wait_for_cancellation() {
    // Raised before the wait begins, so the main thread cancels only once the hook is inside its
    // callback.
    inside_callback = true;
    // sleep is a cancellation point. The loop keeps the callback from returning when a sleep runs
    // out before the cancel arrives.
    for (;;) sleep(1);
}

extern "C" {
int complex_kind(int*) { return ternwick_sample_kind_complex; }
// Needs no return statement because wait_for_cancellation never returns.
int blocking_kind(int*) { wait_for_cancellation(); }
ternwick_complex_value read_complex(int*, int*) { return {1.0, 0.5}; }
double read_real(int*, int*) { return 0.25; }
int blocking_write_complex(int*, double*, double*) { wait_for_cancellation(); }
int blocking_write_real(int*, double*) { wait_for_cancellation(); }
double one_microsecond(int*) { return 1e-6; }
bool valid(int*) { return true; }
int blocking_set(int*, double*) { wait_for_cancellation(); }
int throwing_set(int*, double*) { throw std::runtime_error("host failure"); }
int throwing_kind(int*) { throw std::runtime_error("host failure"); }
}

// One hook to run on one model, with the callback that is to wait. The id and the function must
// belong together, since the cast to the generic type hides a mismatch from the compiler.
struct cancellation_case {
    const char* what;
    const char* model;
    std::uint32_t hook;
    std::uint32_t blocking_callback;  // the callback id that waits
    ternwick_host_callback_fn blocking;
};

template <class Fn>
ternwick_host_callback_fn callback(Fn f) {
    // Callbacks of different signatures travel as one generic pointer type; they must be converted
    // back to their own type before being called.
    return reinterpret_cast<ternwick_host_callback_fn>(f);
}

const cancellation_case cases[] = {
    {"process, in write_output_complex", "amdem", ternwick_hook_process,
     ternwick_callback_write_output_complex, callback(&blocking_write_complex)},
    {"process, in write_output_real", "edgedem", ternwick_hook_process,
     ternwick_callback_write_output_real, callback(&blocking_write_real)},
    {"process, in get_input_kind", "pskdem", ternwick_hook_process,
     ternwick_callback_get_input_kind, callback(&blocking_kind)},
    {"propagate_time_step, in set_output_time_step", "fmdem", ternwick_hook_propagate_time_step,
     ternwick_callback_set_output_time_step, callback(&blocking_set)},
    {"propagate_carrier, in set_output_carrier", "cmult", ternwick_hook_propagate_carrier,
     ternwick_callback_set_output_carrier, callback(&blocking_set)},
};

// Shared by the main thread and the driven one, hence the atomic flags. It lives on the test's
// stack, so the thread has to be joined before the record goes out of scope.
struct driven_hook {
    ternwick_hook_int_fn hook;
    void* handle;
    std::atomic<bool> cleaned_up{false};
    std::atomic<bool> returned{false};
};

void mark_cleaned_up(void* run) { static_cast<driven_hook*>(run)->cleaned_up = true; }

void* drive(void* argument) {
    auto* run = static_cast<driven_hook*>(argument);
    // Push and pop are macros that must be paired in the same block. The handler runs if the
    // thread is cancelled between them.
    pthread_cleanup_push(mark_cleaned_up, run);
    run->hook(run->handle);
    // Reached only if the hook returns normally; a cancelled thread unwinds past this line.
    run->returned = true;
    // The argument 0 removes the handler without running it, so cleaned_up stays false after a
    // normal return.
    pthread_cleanup_pop(0);
    return nullptr;
}

void install_all(void* handle, const cancellation_case& c) {
    const auto install = library().hook_as<ternwick_hook_install_host_callback_fn>(
        ternwick_hook_install_host_callback);
    const std::pair<std::uint32_t, ternwick_host_callback_fn> callbacks[] = {
        {ternwick_callback_get_input_kind, callback(&complex_kind)},
        {ternwick_callback_read_input_complex, callback(&read_complex)},
        {ternwick_callback_read_input_real, callback(&read_real)},
        {ternwick_callback_get_input_time_step, callback(&one_microsecond)},
        {ternwick_callback_get_input_carrier, callback(&one_microsecond)},
        {ternwick_callback_input_port_valid, callback(&valid)},
    };
    for (const auto& [id, f] : callbacks) install(handle, id, f);
    // Installed last, so that it replaces the ordinary callback when both have the same id, as
    // blocking_kind does for pskdem.
    install(handle, c.blocking_callback, c.blocking);
}

TEST(robustness_cancellation, a_thread_cancelled_in_a_callback_unwinds_through_the_hook) {
    for (const cancellation_case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.what);
        void* handle = library().create(c.model);
        ASSERT_NE(handle, nullptr);
        install_all(handle, c);
        library().hook_as<ternwick_hook_reset_fn>(ternwick_hook_reset)(handle);

        // Must be cleared before the thread starts. Left true from the previous case, it would let
        // the cancel arrive before the hook reached its callback.
        inside_callback = false;
        driven_hook run;
        run.hook = library().hook_as<ternwick_hook_int_fn>(c.hook);
        run.handle = handle;
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, &drive, &run), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The deadline turns a hook that never calls the waiting callback into a failed assertion
        // instead of an endless wait.
        while (!inside_callback && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(inside_callback) << "the hook never reached the waiting callback";

        ASSERT_EQ(pthread_cancel(thread), 0);
        void* result = nullptr;
        // Waits until the unwind has finished, so the flags checked below are final.
        ASSERT_EQ(pthread_join(thread, &result), 0);
        // A normal end of drive would give a null pointer here; PTHREAD_CANCELED confirms that the
        // cancel ended the thread.
        EXPECT_EQ(result, PTHREAD_CANCELED);
        EXPECT_TRUE(run.cleaned_up) << "the host's cleanup handler did not run";
        EXPECT_FALSE(run.returned) << "the hook returned instead of unwinding";

        library().destroy(handle);
    }

    // The library goes on serving: a new object takes a parameter as before.
    void* handle = library().create("amdem");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(library().hook_as<ternwick_hook_set_parameter_fn>(ternwick_hook_set_parameter)(
                  handle, "SEN", 2.0),
              ternwick_set_parameter_accepted);
    library().destroy(handle);
}

TEST(robustness_cancellation, a_callback_exception_stops_at_the_hook) {
    const auto install = library().hook_as<ternwick_hook_install_host_callback_fn>(
        ternwick_hook_install_host_callback);
    void* handle = library().create("amdem");
    ASSERT_NE(handle, nullptr);
    install(handle, ternwick_callback_set_output_carrier, callback(&throwing_set));
    // Starts at a value other than the neutral answer, so the 0 expected below must have come from
    // the hook. If an exception escaped, the assignment would not happen and -1 would remain.
    int answer = -1;
    EXPECT_NO_THROW(answer = library().hook_as<ternwick_hook_propagate_carrier_fn>(
                        ternwick_hook_propagate_carrier)(handle));
    EXPECT_EQ(answer, 0);
    library().destroy(handle);

    // Every model's process stops it too: the first thing each asks is an input's kind.
    for (const std::string& name : library().model_names()) {
        SCOPED_TRACE(name);
        void* object = library().create(name.c_str());
        ASSERT_NE(object, nullptr);
        library().hook_as<ternwick_hook_reset_fn>(ternwick_hook_reset)(object);
        // Installed after reset, so the exception is first met in process.
        install(object, ternwick_callback_get_input_kind, callback(&throwing_kind));
        // Set anew for each model; otherwise the 0 left by the previous call would hide a missing
        // answer.
        answer = -1;
        EXPECT_NO_THROW(
            answer = library().hook_as<ternwick_hook_process_fn>(ternwick_hook_process)(object));
        EXPECT_EQ(answer, 0);
        library().destroy(object);
    }
}

}  // namespace
}  // namespace ternwick::test
