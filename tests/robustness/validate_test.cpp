// ternwick-host validate, run as a user runs it: on the built library, which must pass; on a
// small library with one deliberate fault per model, each of which it must name; and on
// libraries that end the check early, forge its report, leave nothing to check or are no
// library file at all, which must fail.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tool_process.h"

namespace ternwick::test {
namespace {

// Whether the process is gone (or a zombie only waiting for its parent to reap it).
bool gone(int pid) {
    // Opening fails once the process has been reaped and its /proc entry is gone, which the return
    // below counts as gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    // The words of stat are the pid, the command name in brackets and the state letter, so after
    // three reads field holds the state. This relies on a command name without spaces.
    for (int i = 0; i < 3 && stat >> field; ++i) {
    }
    return !stat || field == "Z" || field == "X";
}

TEST(validate, the_built_library_passes) {
    // The main library and the soft demappers that ship beside it.
    for (const char* library : {TERNWICK_LIBRARY_PATH, TERNWICK_SOFT_LIBRARY_PATH}) {
        SCOPED_TRACE(library);
        const process_result r = run_command(tool + " validate --lib " + library);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        const std::string summary = last_line(r.output);
        // The comma and space before the 0 pin the count: "10 failed" does not match.
        EXPECT_NE(summary.find(" passed, 0 failed"), std::string::npos) << r.output;
        // rfind from position 0 matches only at the very start, so "10 passed" is not taken for "0
        // passed".
        EXPECT_EQ(summary.rfind("0 passed", 0), std::string::npos) << "nothing was checked";
    }
}

TEST(validate, names_each_fault_of_a_faulty_library) {
    struct expected_failure {
        const char* model;
        const char* check;        // the line starts "MODEL: CHECK"
        // Left empty it is found in any line, so the row then asks only for the model and check.
        const char* detail = "";  // and holds this further on
    };
    // check is matched as a prefix and detail anywhere in the same line. Splitting the two leaves
    // out what varies between runs, such as the number of bytes leaked.
    const expected_failure faults[] = {
        {"badrange", "range GAIN"},
        {"boundoff", "range GAIN"},
        {"caseless", "unknown parameter names"},
        {"casesensitive", "create in any case"},
        {"crasher", "threads"},  // a crash, or an exit where a sanitizer reports it
        {"escaper", "run: left 1 process running (killed)"},
        {"exiter", "threads: ended without its report"},
        {"forger", "threads: ended without its report; ",
         " on its report channel not from the validator"},
        {"forker", "threads: hung"},
        {"greedy",
         "output count (construction): announces 1048577 values per input; a host takes at most "
         "1048576"},
        {"hanger", "threads: hung"},
        {"leaky", "no leaks: ", " bytes more in use after 3000 objects"},
        {"mapper", "no leaks: ", " KiB more mapped after 3000 objects"},
        {"miscount",
         "output count (construction): sample 0 writes 1 values on output 0, announced 2"},
        {"nannable", "NaN out of range"},
        {"opener", "no leaks: ", " descriptors more open after 3000 objects"},
        {"portkind", "ports"},
        {"shared", "independent objects"},
        {"sticky", "reset repeats (construction)"},
        {"vast",
         "output count (construction): sample 0 writes 1 values on output 0, announced 5000"},
    };
    // The test's own pid in the name keeps simultaneous runs from reading each other's pid files.
    const std::string pid_dir = testing::TempDir() + "faulty-children-" + std::to_string(getpid());
    mkdir(pid_dir.c_str(), 0700);
    // The assignment before the command puts the variable in the tool's environment alone, and the
    // processes it starts inherit it from there. Each pid file is read back after the tool has
    // ended.
    const process_result r = run_command("FAULTY_CHILD_PID_DIR=" + pid_dir + " " + tool +
                                         " validate --timeout 5 --lib " FAULTY_LIBRARY_PATH);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    for (const expected_failure& f : faults) {
        SCOPED_TRACE(f.model);
        // The leading newline ties the match to the start of a line. The first line of output can
        // match too, because run_command puts a newline before it.
        const std::size_t at = r.output.find(std::string("\n") + f.model + ": " + f.check);
        // This has to end the test rather than go on, as the next line calculates with the
        // position found.
        ASSERT_NE(at, std::string::npos) << r.output;
        // Takes the line without its newlines: with at = 10 and the next newline at 30, it is 19
        // characters from 11. If no newline follows, the length is huge and substr stops at the
        // end of the text.
        const std::string line = r.output.substr(at + 1, r.output.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find(f.detail), std::string::npos) << line;
    }
    // These must have no failure line, so a fault in one model is not blamed on a sound one or on
    // the library as a whole.
    for (const char* sound : {"\nsound: ", "\nd\xc3\xa9mod: ", "\nflood: ", "\nlibrary: "})
        EXPECT_EQ(r.output.find(sound), std::string::npos) << r.output;
    EXPECT_NE(last_line(r.output).find(" failed"), std::string::npos);

    // What the hung model forked was killed with it, and so was what a model started in a
    // session of its own.
    for (const char* model : {"forker", "escaper"}) {
        SCOPED_TRACE(model);
        const std::string pid_file = pid_dir + "/" + model + ".pid";
        // Stays 0 if the pid file is absent or empty, which the assertion below reports as no
        // fork.
        int child = 0;
        std::ifstream(pid_file) >> child;
        // Removed before the assertion can leave the test, and because rmdir below takes only an
        // empty directory.
        std::remove(pid_file.c_str());
        // Also guards the kill below: a pid of 0 or less would signal a whole process group.
        ASSERT_GT(child, 0) << "the model did not fork";
        // A killed process may take a moment to disappear, so this polls for up to 100 times 50
        // ms, or 5 seconds.
        for (int i = 0; i < 100 && !gone(child); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(gone(child)) << "process " << child << " outlived the validator";
        // A survivor has already failed the test; it is killed so that it does not run on
        // afterwards.
        if (!gone(child)) kill(child, SIGKILL);
    }
    rmdir(pid_dir.c_str());
}

TEST(validate, fails_a_library_it_cannot_trust_or_has_nothing_to_check) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so the refusal has to come from the file's type.
    const std::string fifo = testing::TempDir() + "faulty-fifo-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct library_case {
        const char* what;
        // Owns its text, since faulty_variant returns a temporary that a plain pointer would
        // outlive.
        std::string library;
        std::string expected;
    };
    const library_case cases[] = {
        {"closes every descriptor when loaded", faulty_variant("closes_descriptors"),
         "\nlibrary: load: ended without its report"},
        {"writes a report of passes and ends when loaded", faulty_variant("forges_report"),
         "\nlibrary: load: ended without its report; 5 lines on its report channel not from the "
         "validator"},
        {"lists no models", faulty_variant("no_models"),
         "\nlibrary: model names: the library lists no models"},
        {"lists more models than a host takes", faulty_variant("many_models"),
         "\nlibrary: load: " + faulty_variant("many_models") +
             ": library lists 2147483647 models; this host takes 0 to 65536"},
        {"serves a null hook", faulty_variant("null_hook"),
         "\nlibrary: load: " + faulty_variant("null_hook") + ": library serves no hook 17"},
        {"a FIFO", fifo, "\nlibrary: load: " + fifo + ": is a FIFO, not a library file"},
        {"an endless device", "/dev/zero",
         "\nlibrary: load: /dev/zero: is a character device, not a library file"},
        {"a folder", FAULTY_LIBRARY_DIR,
         "\nlibrary: load: " FAULTY_LIBRARY_DIR ": is a folder, not a library file"},
    };
    for (const library_case& c : cases) {
        SCOPED_TRACE(c.what);
        const process_result r = run_command(tool + " validate --timeout 10 --lib " + c.library);
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
        // Exactly one failure: a library that cannot be used is reported once, not again for later
        // checks. ", 11 failed" would not match.
        EXPECT_NE(last_line(r.output).find(", 1 failed"), std::string::npos) << r.output;
    }
    // Reached even when a case fails, because the loop uses only EXPECT.
    std::remove(fifo.c_str());
}

TEST(validate, checks_only_the_models_named_and_fails_an_unknown_one) {
    // A name beyond ASCII reaches the library as the bytes it listed.
    const process_result r = run_command(tool + " validate --verbose --lib " FAULTY_LIBRARY_PATH
                                                " sound d\xc3\xa9mod nosuchmodel");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    // The newline at both ends pins the whole line, so nothing may follow the message.
    EXPECT_NE(r.output.find("\nnosuchmodel: create: no model of that name\n"), std::string::npos)
        << r.output;
    for (const char* model : {"sound", "d\xc3\xa9mod"})
        for (const char* check : {"create", "no leaks"})
            EXPECT_NE(r.output.find(std::string("\npassed ") + model + ": " + check + "\n"),
                      std::string::npos)
                << model << " " << check << r.output;
    // A model of the same library that was not named must not appear, even among the passes that
    // --verbose prints.
    EXPECT_EQ(r.output.find("crasher"), std::string::npos) << r.output;
    EXPECT_NE(last_line(r.output).find(" passed, 1 failed"), std::string::npos) << r.output;
}

TEST(validate, lists_every_check_it_reports) {
    const process_result r = run_command(tool + " validate --list");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The two spaces in front tell an entry from the tail of a longer one: "  model names " is not
    // found inside "  unknown model names ".
    for (const char* check :
         {"  load ", "  hook table ", "  model names ", "  unknown model names ", "  create ",
          "  threads ", "  parameters ", "  create in any case ", "  ports ",
          "  independent objects ", "  unknown parameter names ", "  range NAME ",
          "  NaN out of range ", "  output count (SETTING) ", "  reset repeats (SETTING) ",
          "  no leaks "})
        EXPECT_NE(r.output.find(check), std::string::npos) << check << r.output;
}

}  // namespace
}  // namespace ternwick::test
