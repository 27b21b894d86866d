// The shared test helpers: the loaded library and what the model tests repeat.
#include "test_library.h"

namespace ternwick::test {

const host::plugin_library& library() {
    // Loaded on the first call; later calls, from any thread, get the same object.
    static const host::plugin_library loaded(TERNWICK_LIBRARY_PATH);
    return loaded;
}

std::vector<double> feed_symbol(host::model_instance& m, double i, double q, double i_im,
                                double q_im) {
    // Drops what earlier steps wrote, so the result holds this step's values alone, in the order
    // written.
    m.written.clear();
    m.inputs[0].set(i, i_im);
    m.inputs[1].set(q, q_im);
    EXPECT_EQ(m.process(), 0);
    std::vector<double> values;
    for (const host::output_sample& s : m.written) {
        EXPECT_EQ(s.port, 0);
        EXPECT_FALSE(s.is_complex);
        values.push_back(s.re);
    }
    return values;
}

double single_value(const std::vector<double>& values) {
    EXPECT_EQ(values.size(), 1u);
    // EXPECT_EQ does not stop the function, so the size is tested again before indexing. NaN
    // equals nothing, so a caller's equality check fails too.
    return values.size() == 1 ? values[0] : nan;
}

double time_step_pass(host::model_instance& m, int answer) {
    // The answer must be in place before the pass runs, and the log emptied, or earlier calls
    // would upset the count of two.
    m.set_answer = answer;
    m.log_calls = true;
    m.calls.clear();
    EXPECT_EQ(m.propagate_time_step(), answer);
    m.log_calls = false;
    EXPECT_EQ(m.calls.size(), 2u);
    // Returns before the indexing below could run past a shorter log.
    if (m.calls.size() != 2) return nan;
    EXPECT_EQ(m.calls[0].id, ternwick_callback_get_input_time_step);
    EXPECT_EQ(m.calls[0].port, 0);
    EXPECT_EQ(m.calls[1].id, ternwick_callback_set_output_time_step);
    EXPECT_EQ(m.calls[1].port, 0);
    return m.calls[1].value;
}

}  // namespace ternwick::test
