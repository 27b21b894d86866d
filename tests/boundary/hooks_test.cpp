// The hook table: ids, the base defaults behind the reserved hooks, and the marshalling hooks.
#include <gtest/gtest.h>

#include <string>

#include "test_library.h"

namespace ternwick::test {
namespace {

using host::model_instance;

TEST(hooks, are_served_for_ids_0_to_32_only_at_fixed_addresses) {
    for (std::uint32_t id = 0; id < ternwick_hook_count; ++id) {
        SCOPED_TRACE(id);
        EXPECT_NE(library().hook_server(id), nullptr);
        // Asked twice for the same id: a host may keep the pointer, so the answer must not change
        // between calls.
        EXPECT_EQ(library().hook_server(id), library().hook_server(id));
    }
    // 33 is the first id past the table, and 4294967295 would turn into -1 if the id were handled
    // as signed.
    EXPECT_EQ(library().hook_server(33), nullptr);
    EXPECT_EQ(library().hook_server(4294967295u), nullptr);
}

// Defaults every model keeps, on every registered model.
TEST(hooks, reserved_and_text_hooks_answer_their_defaults_on_every_model) {
    for (const std::string& name : library().model_names()) {
        SCOPED_TRACE(name);
        model_instance m(library(), name);
        // These two return nothing to compare, so they only have to come back without disturbing
        // the checks that follow.
        m.reserved_void();
        m.reserved_18("ANY");
        EXPECT_EQ(m.reserved_int(ternwick_hook_reserved_9), 0);
        EXPECT_EQ(m.reserved_int(ternwick_hook_reserved_10), 0);
        EXPECT_EQ(m.reserved_int(ternwick_hook_reserved_11), 0);
        EXPECT_EQ(m.reserved_double(), 0.0);
        EXPECT_FALSE(m.reserved_bool(ternwick_hook_reserved_15));
        // The one default that differs by model: cmult answers true, the others false.
        EXPECT_EQ(m.reserved_bool(ternwick_hook_reserved_16), name == "cmult");
        EXPECT_EQ(m.reserved_int(ternwick_hook_reserved_20), 0);
        EXPECT_EQ(m.reserved_int(ternwick_hook_reserved_22), 1);
        EXPECT_EQ(m.reserved_int(ternwick_hook_reserved_32), 0);
        // A mix of names that some models have and names like "nothing" and "" that are no
        // parameter; the answers must be the same for both.
        for (const char* parameter : {"SEN", "M", "TYPE", "nothing", ""}) {
            EXPECT_EQ(m.parameter_text(parameter), "");
            EXPECT_EQ(m.parameter_attribute(parameter), 16);
            EXPECT_FALSE(m.set_text_parameter(parameter, "text"));
            EXPECT_TRUE(m.numeric_list_parameter(parameter, 1.5, 0));
            EXPECT_TRUE(m.text_list_parameter(parameter, "x", -1));
        }
        // 1 reports an unknown name, where an accepted value answers 0.
        EXPECT_EQ(m.set_parameter("NO_SUCH_PARAMETER", 1.0), 1);
        EXPECT_EQ(m.describe_range("NO_SUCH_PARAMETER"), "");
    }
}

TEST(hooks, exchange_values_copies_back_only_what_the_model_agrees_to) {
    model_instance m(library(), "amdem");
    double values[3] = {1, 2, 3};
    EXPECT_TRUE(m.exchange_values(values, 3, 9.0));
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[2], 3);
    EXPECT_TRUE(m.exchange_values(values, 0, 9.0));
    // A null array is accepted as long as the count is 0.
    EXPECT_TRUE(m.exchange_values(nullptr, 0, 9.0));
    // A negative count reads and writes nothing.
    EXPECT_FALSE(m.exchange_values(values, -1, 9.0));
    // The smallest int, written as a subtraction because 2147483648 does not fit in an int. With a
    // null array, any element access would be invalid.
    EXPECT_FALSE(m.exchange_values(nullptr, -2147483647 - 1, 9.0));
    EXPECT_EQ(values[1], 2);
}

// Calls the hooks through their raw pointers to hold on to the returned addresses. Both calls are
// made before either text is read, so a buffer shared between the two hooks would show up as phas
// reading "".
TEST(hooks, returned_texts_outlive_the_call) {
    model_instance m(library(), "amdem");
    auto describe = library().hook_as<ternwick_hook_name_text_fn>(ternwick_hook_describe_range);
    auto text = library().hook_as<ternwick_hook_name_text_fn>(ternwick_hook_parameter_text);
    const char* phas = describe(m.handle(), "PHAS");
    const char* empty = text(m.handle(), "PHAS");
    EXPECT_STREQ(phas, "[-180,180)");
    EXPECT_STREQ(empty, "");
    EXPECT_STREQ(describe(m.handle(), "SEN"), "[-1000000,1000000]");
}

TEST(hooks, parameter_names_keep_their_case) {
    model_instance m(library(), "amdem");
    // Model names ignore ASCII case on creation, but parameter names do not: "Sen" is unknown and
    // answers 1, and "sen" has an empty range text.
    EXPECT_EQ(m.set_parameter("Sen", 5), 1);
    EXPECT_EQ(m.describe_range("sen"), "");
    EXPECT_EQ(m.describe_range("SEN"), "[-1000000,1000000]");
}

}  // namespace
}  // namespace ternwick::test
