// The reference host under a library that would take it down: a hook served as null, a list
// of more models than a host takes, a model that announces more values per input than a host
// takes, and a host callback that runs out of memory while the model calls it. Each is a clear
// error and exit 1 from the tool, never a crash or a result with values missing.
#include <gtest/gtest.h>

#include <string>

#include "tool_process.h"

namespace ternwick::test {
namespace {

TEST(host_safety, a_library_the_host_cannot_take_is_refused_by_every_command) {
    struct library_case {
        const char* fault;
        const char* why;
    };
    const library_case libraries[] = {
        {"null_hook", "library serves no hook 17"},
        // Refused at once, its names never asked.
        {"many_models", "library lists 2147483647 models; this host takes 0 to 65536"},
    };
    for (const library_case& l : libraries) {
        const std::string lib = faulty_variant(l.fault);
        const std::string expected = "\nternwick-host %s: " + lib + ": " + l.why + "\n";
        struct command_case {
            const char* command;
            std::string line;
        };
        const command_case cases[] = {
            {"list", "list --lib " + lib},
            {"info", "info sound --lib " + lib},
            {"run", "run sound --lib " + lib + " --input /dev/null"},
        };
        for (const command_case& c : cases) {
            SCOPED_TRACE(std::string(l.fault) + " " + c.command);
            const process_result r = run_command(tool + " " + c.line + " 2>&1 >/dev/null");
            EXPECT_EQ(r.exit_code, 1) << r.output;
            std::string message = expected;
            message.replace(message.find("%s"), 2, c.command);
            EXPECT_EQ(r.output, message);
        }
    }
}

TEST(host_safety, a_model_announcing_more_values_than_a_host_takes_is_refused) {
    const process_result r =
        run_command("printf '1\\n' | " + tool +
                    " run greedy --lib " FAULTY_LIBRARY_PATH " --input - --output /dev/null 2>&1");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_EQ(r.output,
              "\nternwick-host run: greedy announces 1048577 values per input; this host takes at "
              "most 1048576\n");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TERNWICK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TERNWICK_TEST_SANITIZED 1
#endif
#endif

TEST(host_safety, a_write_callback_out_of_memory_is_an_error_not_missing_values) {
#ifdef TERNWICK_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers end the process on an allocation failure and need more "
                    "address space than the limit this test sets";
#endif
    // 2^27 values on one output in one step need 3 GiB of the host; give it 1 GiB.
    const process_result r =
        run_command("ulimit -v 1048576; printf '1e9\\n' | " + tool +
                    " run flood --lib " FAULTY_LIBRARY_PATH " --input - --output /dev/null 2>&1");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_EQ(r.output, "\nternwick-host run: out of memory\n");
}

}  // namespace
}  // namespace ternwick::test
