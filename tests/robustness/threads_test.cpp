// Many threads on one library at once: the first use of each class's bounds table, and the
// creation and processing of objects of every model, agree with the same work on one thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "test_library.h"
#include "validator/validator.h"

namespace ternwick::test {
namespace {

using host::model_instance;
using host::plugin_library;

// A private copy of the built library: the loader treats it as a new library, so its
// function-local statics (the bounds tables) are unbuilt, whatever this process did before.
class fresh_library {
public:
    fresh_library() : path_(copy()), library_(path_) { std::filesystem::remove(path_); }
    const plugin_library& get() const { return library_; }

private:
    static std::string copy() {
        static std::atomic<int> counter{0};
        const std::filesystem::path to =
            std::filesystem::temp_directory_path() / ("ternwick-fresh-" + std::to_string(getpid()) +
                                                      "-" + std::to_string(counter++) + ".so");
        std::filesystem::copy_file(TERNWICK_LIBRARY_PATH, to,
                                   std::filesystem::copy_options::overwrite_existing);
        return to.string();
    }
    std::string path_;
    plugin_library library_;
};

const std::vector<std::string>& candidates() {
    static const std::vector<std::string> names =
        host::candidate_parameter_names(TERNWICK_LIBRARY_PATH);
    return names;
}

// Every range text of the model, and the answers to a few settings of each bounded name.
std::vector<std::string> parameter_answers(const plugin_library& lib, const std::string& model) {
    std::vector<std::string> answers;
    model_instance m(lib, model);
    for (const std::string& name : candidates()) {
        const std::string text = m.describe_range(name);
        if (text.empty()) continue;
        answers.push_back(name + "=" + text);
        for (double v : {0.5, nan, -largest, 1e9})
            answers.push_back(std::to_string(m.set_parameter(name, v)));
    }
    return answers;
}

TEST(robustness_threads, first_use_of_every_bounds_table_from_many_threads) {
    constexpr int threads = 16;
    bool any_bounds = false;
    for (const std::string& model : library().model_names()) {
        SCOPED_TRACE(model);
        const std::vector<std::string> expected = parameter_answers(library(), model);
        any_bounds = any_bounds || !expected.empty();
        const fresh_library fresh;
        std::vector<std::vector<std::string>> seen(threads);
        host::run_together(threads, [&](int t) {
            seen[static_cast<std::size_t>(t)] = parameter_answers(fresh.get(), model);
        });
        for (const auto& answers : seen) EXPECT_EQ(answers, expected);
    }
    EXPECT_TRUE(any_bounds);
}

TEST(robustness_threads, creation_and_processing_of_every_model_at_once) {
    const fresh_library fresh;
    const std::vector<std::string> models = fresh.get().model_names();
    ASSERT_FALSE(models.empty());
    // Every thread drives two objects of every model.
    const int per_thread = static_cast<int>(2 * models.size());
    EXPECT_EQ(host::concurrent_difference(fresh.get(), models, candidates(), 8, per_thread), "");
}

}  // namespace
}  // namespace ternwick::test
