// How a check's outcome travels from the child that runs it to the validator: one line per
// event, written at once, so nothing is lost when the model crashes in the next check.
//
//   NONCE B <check>          a check begins
//   NONCE P|F <check> <why>  it passed or failed
//   NONCE M <model>          a model for the validator to check next
//   NONCE E                  the child has said all it had to say
//
// Fields are separated by tabs. A field keeps its bytes as they are (a model's name is given
// back exactly as the library wrote it), except that a backslash, a tab and a line break are
// written \\, \t and \n. NONCE is the report channel's own (sandbox.h): the library loaded in
// the child does not know it, so a line it writes on a descriptor it finds is told apart.
#pragma once

#include <functional>
#include <string>

#include "sandbox.h"

namespace ternwick::host::validation {

struct outcome {
    char tag;  // 'P' passed, 'F' failed
    std::string detail;
};
inline outcome passed() { return {'P', ""}; }
inline outcome failed(const std::string& detail) { return {'F', detail}; }

// Child side.
class reporter {
public:
    explicit reporter(const report_channel& channel) : channel_(channel) {}
    void line(char tag, const std::string& a, const std::string& b = "");
    // Runs body as the check of that name; an exception fails it. Answers whether it passed.
    bool check(const std::string& name, const std::function<outcome()>& body);
    void model(const std::string& name) { line('M', name); }
    void end() { line('E', ""); }

private:
    report_channel channel_;
};

// Validator side: one line as the child wrote it, its nonce already taken off by the sandbox.
struct report_line {
    char tag = 0;
    std::string name;
    std::string detail;
};
report_line parse_report_line(const std::string& line);

}  // namespace ternwick::host::validation
