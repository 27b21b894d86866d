// The order a child's report must follow, tested in-process: the boundary cannot show it, as a
// library that does not know the report channel's nonce cannot write a line the validator
// takes. A report that passes here has every listed check exactly where the table puts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "validator/report_order.h"

namespace ternwick::host::validation {
namespace {

const std::vector<listed_check> table = {
    {"load", check_scope::once, true},
    {"range", check_scope::each_bounded_parameter, false},
    {"NaN", check_scope::once, false},
    {"count", check_scope::each_setting, false},
    {"reset", check_scope::each_setting, false},
    {"leaks", check_scope::once, false},
};

struct order_case {
    const char* what;
    std::vector<std::string> passes;  // reported in this order, each as passed
    std::string fault;                // the first fault, or "missing: X" at the end
};

TEST(report_order, takes_exactly_the_listed_checks_in_table_order) {
    const order_case cases[] = {
        {"every check, two parameters, two settings",
         {"load", "range A", "range B", "NaN", "count (c)", "reset (c)", "count (A = 1)",
          "reset (A = 1)", "leaks"},
         ""},
        {"no bounded parameter, one setting",
         {"load", "NaN", "count (c)", "reset (c)", "leaks"},
         ""},
        {"the end without its last check",
         {"load", "NaN", "count (c)", "reset (c)"},
         "missing: 'leaks'"},
        {"the end inside a round of settings",
         {"load", "NaN", "count (c)"},
         "missing: 'reset (c)'"},
        {"no setting at all", {"load", "NaN", "leaks"}, "'leaks' where 'count (SETTING)' was due"},
        {"nothing but the end", {}, "missing: 'load'"},
        {"a check skipped", {"load", "count (c)"}, "'count (c)' where 'NaN' was due"},
        {"a round with another setting's check",
         {"load", "NaN", "count (c)", "reset (d)"},
         "'reset (d)' where 'reset (c)' was due"},
        {"a check twice", {"load", "load"}, "'load' where 'NaN' was due"},
        {"a check of no table",
         {"load", "NaN", "count (c)", "reset (c)", "leaks", "extra"},
         "'extra' reported after the last check"},
        {"a parameter without its name", {"load", "range ", "NaN"}, "'range ' where 'NaN' was due"},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.what);
        report_order order(table);
        std::string fault;
        for (const std::string& name : c.passes)
            if (fault.empty()) fault = order.take(name, true);
        if (fault.empty() && !order.missing().empty()) fault = "missing: " + order.missing();
        EXPECT_EQ(fault, c.fault);
    }
}

TEST(report_order, ends_after_a_required_check_that_failed) {
    report_order order(table);
    EXPECT_EQ(order.take("load", false), "");
    EXPECT_EQ(order.missing(), "");
    EXPECT_EQ(order.take("NaN", true), "'NaN' reported after a required check failed");
}

}  // namespace
}  // namespace ternwick::host::validation
