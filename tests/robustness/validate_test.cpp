// ternwick-host validate, run as a user runs it: on the built library, which must pass, and on
// a small library with one deliberate fault per model, each of which it must name.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct run_result {
    int exit_code;
    std::string output;
};

run_result run(const std::string& command) {
    run_result r{-1, ""};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        r.output.append(chunk, n);
    const int status = pclose(pipe);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output.insert(0, "\n");  // every report line then starts after a newline
    return r;
}

std::string last_line(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const std::size_t begin = text.rfind('\n', end);
    return text.substr(begin == std::string::npos ? 0 : begin + 1,
                       end - (begin == std::string::npos ? 0 : begin + 1) + 1);
}

const std::string tool = TERNWICK_HOST_TOOL;

TEST(validate, the_built_library_passes) {
    const run_result r = run(tool + " validate --lib " TERNWICK_LIBRARY_PATH);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string summary = last_line(r.output);
    EXPECT_NE(summary.find(" passed, 0 failed"), std::string::npos) << r.output;
    EXPECT_EQ(summary.rfind("0 passed", 0), std::string::npos) << "nothing was checked";
}

TEST(validate, names_each_fault_of_a_faulty_library) {
    struct expected_failure {
        const char* model;
        const char* check;
    };
    const expected_failure faults[] = {
        {"badrange", "range GAIN"},
        {"boundoff", "range GAIN"},
        {"caseless", "unknown parameter names"},
        {"casesensitive", "create in any case"},
        {"crasher", "threads"},
        {"hanger", "threads"},
        {"leaky", "no leaks"},
        {"miscount", "output count (construction)"},
        {"nannable", "NaN out of range"},
        {"portkind", "ports"},
        {"shared", "independent objects"},
        {"sticky", "reset repeats (construction)"},
    };
    const run_result r = run(tool + " validate --timeout 5 --lib " FAULTY_LIBRARY_PATH);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    for (const expected_failure& f : faults) {
        SCOPED_TRACE(f.model);
        EXPECT_NE(r.output.find(std::string("\n") + f.model + ": " + f.check), std::string::npos)
            << r.output;
    }
    EXPECT_EQ(r.output.find("\nsound: "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("\nlibrary: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("hanger: threads: hung"), std::string::npos) << r.output;
    EXPECT_NE(last_line(r.output).find(" failed"), std::string::npos);
}

TEST(validate, checks_only_the_models_named_and_fails_an_unknown_one) {
    const run_result r = run(tool + " validate --lib " FAULTY_LIBRARY_PATH " sound nosuchmodel");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("nosuchmodel: create"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("crasher"), std::string::npos) << r.output;
    EXPECT_NE(last_line(r.output).find(" passed, 1 failed"), std::string::npos) << r.output;
}

}  // namespace
