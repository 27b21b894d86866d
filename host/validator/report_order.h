// What the validator expects a child to report: every check of its table, in table order, and
// nothing else. A check that runs once reports under its name; one per bounded parameter as
// "NAME PARAMETER", as many times as the model has such parameters (none included); a group of
// per-setting checks in rounds, each round every check of the group as "NAME (SETTING)" with
// one setting, at least one round. After a required check that failed, nothing more.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ternwick::host::validation {

enum class check_scope { once, each_bounded_parameter, each_setting };

struct listed_check {
    std::string name;
    check_scope scope;
    bool required;
};

class report_order {
public:
    explicit report_order(std::vector<listed_check> checks) : checks_(std::move(checks)) {}

    // Takes the next outcome reported; answers empty text, or what is wrong with it.
    std::string take(const std::string& name, bool passed);
    // At the end of the report: empty text, or the first check that was not reported.
    std::string missing() const;

private:
    std::size_t group_end(std::size_t first) const;

    std::vector<listed_check> checks_;
    std::size_t next_ = 0;    // the entry due (the first of its group for per-setting checks)
    std::size_t within_ = 0;  // per-setting group: checks of the current round reported
    std::string setting_;     // per-setting group: the current round's setting
    int rounds_ = 0;          // per-setting group: rounds begun
    bool stopped_ = false;    // a required check failed
};

}  // namespace ternwick::host::validation
