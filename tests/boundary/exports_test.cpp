// The eight exports: build facts, the model list and object creation by name.
#include <gtest/gtest.h>

#include <string>

#include "test_library.h"

namespace ternwick::test {
namespace {

TEST(exports, report_the_build_facts) {
    // Compared with the constant from the header this test was compiled with, so a library built
    // with a different version number fails here.
    EXPECT_EQ(library().version(), TERNWICK_VERSION);
    EXPECT_STREQ(library().build_type(), "Release");
    EXPECT_STREQ(library().compiler_name(), "msvc");
}

TEST(exports, list_the_registered_models_in_byte_order) {
    const int count = library().model_count();
    ASSERT_GE(count, 1);
    // A strict comparison of neighbours also rules out a name listed twice.
    for (int i = 1; i < count; ++i)
        EXPECT_LT(std::string(library().model_name(i - 1)), std::string(library().model_name(i)));
    // count is the first index past the end; it, a negative index and the largest int must all
    // answer null.
    EXPECT_EQ(library().model_name(count), nullptr);
    EXPECT_EQ(library().model_name(-1), nullptr);
    EXPECT_EQ(library().model_name(2147483647), nullptr);
}

TEST(exports, list_all_eleven_models) {
    const char* const names[] = {"amdem", "cmult",  "dqpskdem", "edgedem", "envelope", "fmdem",
                                 "iqdem", "logdet", "pmdem",    "pskdem",  "qamdem"};
    ASSERT_EQ(library().model_count(), 11);
    // Position matters as well as presence: a new model changes the count and has to be put in its
    // sorted place in this table.
    for (int i = 0; i < 11; ++i) EXPECT_STREQ(library().model_name(i), names[i]);
}

TEST(exports, create_models_by_name_ignoring_ascii_case) {
    // Only ASCII case is forgiven: a space on either side or a cut-off name finds nothing. The
    // rows with use_sized pass two extra numbers, and even 7 and -1 do not change whether the
    // object is made.
    const struct {
        const char* name;
        bool use_sized;
        int first, second;
        bool created;
    } cases[] = {
        {"amdem", false, 0, 0, true},       {"AMDEM", false, 0, 0, true},
        {"AmDeM", false, 0, 0, true},       {"amdem ", false, 0, 0, false},
        {" amdem", false, 0, 0, false},     {"amde", false, 0, 0, false},
        {"", false, 0, 0, false},           {"nosuchmodel", false, 0, 0, false},
        {"nosuchmodel", true, 3, 4, false}, {"amdem", true, 7, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.name + "'");
        void* handle = library().create(c.name, c.use_sized, c.first, c.second);
        EXPECT_EQ(handle != nullptr, c.created);
        // Rows that create nothing pass null here, which destroy has to accept.
        library().destroy(handle);
    }
    EXPECT_EQ(library().create(nullptr), nullptr);
}

TEST(exports, every_listed_name_creates_a_model) {
    for (const std::string& name : library().model_names()) {
        SCOPED_TRACE(name);
        void* handle = library().create(name.c_str());
        EXPECT_NE(handle, nullptr);
        library().destroy(handle);
    }
}

TEST(exports, two_objects_of_one_model_are_independent) {
    host::model_instance a(library(), "amdem"), b(library(), "amdem");
    EXPECT_NE(a.handle(), b.handle());
    EXPECT_EQ(a.set_parameter("SEN", 3), 0);
    // Both get the same input, so only the SEN set on a can separate the results: 2 * 3 = 6 for a,
    // while b keeps its construction value and writes 2.
    a.inputs[0].complex = b.inputs[0].complex = {2, 0};
    a.process();
    b.process();
    EXPECT_EQ(a.written.at(0).re, 6);
    EXPECT_EQ(b.written.at(0).re, 2);
}

// There is no result to compare; the test passes if the call returns normally.
TEST(exports, destroying_null_does_nothing) { library().destroy(nullptr); }

}  // namespace
}  // namespace ternwick::test
