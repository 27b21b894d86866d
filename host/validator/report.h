// How a check's outcome travels from the child that runs it to the validator: one line per
// event, written at once, so nothing is lost when the model crashes in the next check.
//
//   B <check>            a check begins
//   P|F <check> <why>    it passed or failed
//   M <model>            a model for the validator to check next
//   E                    the child has said all it had to say
#pragma once

#include <functional>
#include <string>

namespace ternwick::host::validation {

struct outcome {
    char tag;  // 'P' passed, 'F' failed
    std::string detail;
};
inline outcome passed() { return {'P', ""}; }
inline outcome failed(const std::string& detail) { return {'F', detail}; }

// Names may hold any byte; keep report lines printable.
std::string printable(const std::string& s);

// Child side.
class reporter {
public:
    explicit reporter(int fd) : fd_(fd) {}
    void line(char tag, const std::string& a, const std::string& b = "");
    // Runs body as the check of that name; an exception fails it. Answers whether it passed.
    bool check(const std::string& name, const std::function<outcome()>& body);
    void model(const std::string& name) { line('M', name); }
    void end() { line('E', ""); }

private:
    int fd_;
};

// Parent side: one line as the child wrote it.
struct report_line {
    char tag = 0;
    std::string name;
    std::string detail;
};
report_line parse_report_line(const std::string& line);

}  // namespace ternwick::host::validation
