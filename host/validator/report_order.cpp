#include "report_order.h"

namespace ternwick::host::validation {

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The setting of "NAME (SETTING)", or false when name is not of that form.
bool setting_of(const std::string& reported, const std::string& name, std::string& setting) {
    const std::string head = name + " (";
    if (reported.size() <= head.size() + 1 || reported.compare(0, head.size(), head) != 0 ||
        reported.back() != ')')
        return false;
    setting = reported.substr(head.size(), reported.size() - head.size() - 1);
    return true;
}

}  // namespace

std::size_t report_order::group_end(std::size_t first) const {
    std::size_t end = first;
    while (end < checks_.size() && checks_[end].scope == check_scope::each_setting) ++end;
    return end;
}

std::string report_order::take(const std::string& name, bool passed) {
    if (stopped_) return quoted(name) + " reported after a required check failed";
    while (next_ < checks_.size()) {
        const listed_check& due = checks_[next_];
        switch (due.scope) {
            case check_scope::once:
                if (name != due.name)
                    return quoted(name) + " where " + quoted(due.name) + " was due";
                ++next_;
                stopped_ = due.required && !passed;
                return "";
            case check_scope::each_bounded_parameter:
                if (name.size() > due.name.size() + 1 &&
                    name.compare(0, due.name.size() + 1, due.name + " ") == 0)
                    return "";
                ++next_;
                continue;
            case check_scope::each_setting: {
                const std::size_t end = group_end(next_);
                if (within_ > 0) {
                    const std::string expected =
                        checks_[next_ + within_].name + " (" + setting_ + ")";
                    if (name != expected)
                        return quoted(name) + " where " + quoted(expected) + " was due";
                    if (++within_ == end - next_) within_ = 0;
                    return "";
                }
                std::string setting;
                if (setting_of(name, due.name, setting)) {
                    setting_ = setting;
                    ++rounds_;
                    within_ = end - next_ == 1 ? 0 : 1;
                    return "";
                }
                if (rounds_ == 0)
                    return quoted(name) + " where " + quoted(due.name + " (SETTING)") + " was due";
                next_ = end;
                rounds_ = 0;
                continue;
            }
        }
    }
    return quoted(name) + " reported after the last check";
}

std::string report_order::missing() const {
    if (stopped_) return "";
    for (std::size_t i = next_; i < checks_.size();) {
        const listed_check& c = checks_[i];
        if (c.scope == check_scope::once) return quoted(c.name);
        if (c.scope == check_scope::each_bounded_parameter) {
            ++i;
            continue;
        }
        const std::size_t end = group_end(i);
        if (i == next_ && within_ > 0)
            return quoted(checks_[i + within_].name + " (" + setting_ + ")");
        if (i != next_ || rounds_ == 0) return quoted(c.name + " (SETTING)");
        i = end;
    }
    return "";
}

}  // namespace ternwick::host::validation
