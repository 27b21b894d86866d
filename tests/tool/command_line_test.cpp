// The command line of every ternwick-host command: --help on standard output with exit 0,
// --version, numbers read strictly (a usage error, exit 2), the library taken from
// $TERNWICK_LIBRARY when --lib is not given, and standard output checked (/dev/full: exit 1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tool_process.h"

namespace {

using namespace ternwick::tool_test;

// Runs the tool once per table row through tool() and compares what comes back with the row.
// check() hands the outcome on, so a test can look further into the same run without starting
// another. The environment test differs: it changes this process's own environment, which the tool
// inherits through the shell, and has to undo that before other tests run. The last test sends
// standard output to a device that refuses data, so there the exit code and standard error carry
// the result.
struct line_case {
    const char* what;
    std::string args;
    int code;
    std::string out_start;  // what standard output starts with
    std::string err;        // the first line of standard error
};

// Runs the case and checks its exit code, the start of standard output (all of it when
// out_start is empty) and the first line of standard error.
outcome check(const line_case& c) {
    SCOPED_TRACE(c.what);
    const outcome r = tool(c.args);
    EXPECT_EQ(r.code, c.code);
    if (c.out_start.empty()) {
        EXPECT_EQ(r.out, "");
    } else {
        EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start) << r.out;
    }
    // Keeps the line break, so the expected text ends in \n. With no line break find gives npos,
    // npos + 1 wraps to 0 and the compared text is empty, which is how the rows with an empty err
    // match a silent run.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err);
    return r;
}

TEST(tool_command_line, help_on_every_command) {
    const line_case cases[] = {
        {"tool", "--help", 0, "usage: ternwick-host COMMAND", ""},
        {"list", "list --help", 0, "usage: ternwick-host list [OPTION]...\n", ""},
        {"info", "info -h", 0, "usage: ternwick-host info MODEL [OPTION]...\n", ""},
        {"run", "run amdem --help", 0, "usage: ternwick-host run MODEL [OPTION]...\n", ""},
        {"demo", "demo --help", 0, "usage: ternwick-host demo [OPTION]...\n", ""},
        {"validate", "validate --help", 0, "usage: ternwick-host validate [MODEL]... [OPTION]...\n",
         ""},
        {"version", "--version", 0, "ternwick-host 4.0.0 (0x40000)\nlibrary ", ""},
    };
    for (const line_case& c : cases) {
        const outcome r = check(c);
        // The whole argument text is compared, so "list --help" and "info -h" still go in; just
        // the tool's own help and version are left out, as they are not the help of one command.
        if (c.args != "--version" && c.args != "--help") {
            EXPECT_NE(r.out.find("  --lib PATH"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("  --help"), std::string::npos) << r.out;
        }
    }
    // The tool's own version starts at index 13, right after "ternwick-host". Searching from 20
    // skips it, so a match has to come from the library line that follows.
    EXPECT_NE(tool("--version").out.find(" 4.0.0 (0x40000)\n", 20), std::string::npos);
}

TEST(tool_command_line, numbers_and_options_are_read_strictly) {
    // Several values start with something a lenient reader would take: 5abc as 5, 1.5 as 1, 2x as
    // 2. The empty out_start also demands that nothing reaches standard output before the refusal.
    const line_case cases[] = {
        {"validate: a count with letters", "validate --timeout 5abc", 2, "",
         "ternwick-host validate: --timeout: '5abc' is not a whole number from 1 to 2147483647\n"},
        {"validate: a count of 0", "validate --timeout 0", 2, "",
         "ternwick-host validate: --timeout: '0' is not a whole number from 1 to 2147483647\n"},
        {"validate: a fraction", "validate --timeout=1.5", 2, "",
         "ternwick-host validate: --timeout: '1.5' is not a whole number from 1 to 2147483647\n"},
        {"run: a time step with letters", "run amdem --time-step 1e", 2, "",
         "ternwick-host run: --time-step: '1e' is not a number\n"},
        {"run: a parameter value", "run amdem --set SEN=2x", 2, "",
         "ternwick-host run: SEN: '2x' is not a number\n"},
        {"run: a carrier", "run cmult --carrier 1,2x", 2, "",
         "ternwick-host run: --carrier: '2x' is not a number\n"},
        {"run: a value missing", "run amdem --time-step", 2, "",
         "ternwick-host run: --time-step needs a value (S)\n"},
        {"run: given twice", "run amdem --input a --input b", 2, "",
         "ternwick-host run: --input is given twice\n"},
        {"run: a flag with a value", "run amdem --raw=1", 2, "",
         "ternwick-host run: --raw takes no value\n"},
        {"info: no model", "info", 2, "",
         "ternwick-host info: missing MODEL (ternwick-host info MODEL ...)\n"},
        {"list: an argument", "list amdem", 2, "",
         "ternwick-host list: unexpected argument 'amdem'\n"},
        {"demo: an unknown option", "demo --plots x", 2, "",
         "ternwick-host demo: unknown option '--plots' (see ternwick-host demo --help)\n"},
        {"tool: an unknown command", "lst", 2, "", "ternwick-host: unknown command 'lst'\n"},
    };
    for (const line_case& c : cases) check(c);
}

TEST(tool_command_line, library_from_the_environment_unless_given) {
    const std::string missing = path_of("no-such-library.so");
    // The last argument replaces a value the caller's environment may already hold. All four runs
    // are made before the expectations, and the variable is removed right after them.
    setenv("TERNWICK_LIBRARY", missing.c_str(), 1);
    const outcome from_env = tool("list");
    // The variable still names the missing file here, so this run can succeed only if --lib wins
    // over it.
    const outcome given = tool(std::string("list --lib ") + TERNWICK_LIBRARY_FILE);
    const outcome version = tool("--version");
    setenv("TERNWICK_LIBRARY", "", 1);  // empty: the library beside the tool
    const outcome empty = tool("list");
    // Later tests in this process would otherwise start the tool with the empty value.
    unsetenv("TERNWICK_LIBRARY");

    EXPECT_EQ(from_env.code, 1);
    EXPECT_NE(from_env.err.find(missing), std::string::npos) << from_env.err;
    EXPECT_EQ(given.code, 0) << given.err;
    // --version reports the path it would use and still exits 0, although no library can be loaded
    // from it.
    EXPECT_EQ(version.code, 0);
    EXPECT_NE(version.out.find("library " + missing), std::string::npos) << version.out;
    EXPECT_EQ(empty.code, 0) << empty.err;
}

TEST(tool_command_line, every_command_checks_its_standard_output) {
    const char* commands[] = {"--help",     "--version", "list",          "info amdem",
                              "run --help", "demo",      "validate amdem"};
    for (const char* args : commands) {
        SCOPED_TRACE(args);
        // With a stdout path given, tool() returns an empty out, so there is no output text to
        // check.
        const outcome r = tool(args, "", "/dev/full");
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("write error: No space left on device"), std::string::npos) << r.err;
    }
    // run needs a sample to have a result to write; here the whole of standard error is compared,
    // not a part.
    const outcome run = tool("run amdem", "1,0\n", "/dev/full");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "ternwick-host run: <stdout>: write error: No space left on device\n");
}

}  // namespace
