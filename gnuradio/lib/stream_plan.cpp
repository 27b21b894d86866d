/*
 * Turns a model's port kinds, its description and the soft switch into the item type, block host
 * format and name of each stream. The choice is made in one pass with no state kept, so equal
 * arguments give equal plans. A description counts separately for inputs and outputs, and only for
 * a side where its port count agrees with the model's.
 */
#include "stream_plan.h"

#include "ternwick/ternwick_abi.h"

namespace gr {
namespace ternwick {

using ::ternwick::host::block_format;
using ::ternwick::host::described_port;

const char* item_name(item_type item) {
    switch (item) {
        case item_type::complex:
            return "complex";
        case item_type::byte:
            return "byte";
        case item_type::real:
            break;
    }
    return "float";
}

int item_size(item_type item) {
    switch (item) {
        case item_type::complex:
            return 8;
        case item_type::byte:
            return 1;
        case item_type::real:
            break;
    }
    return 4;
}

// NaN fails both comparisons and counts as off; 1.9 is on, 0.5 and 2.0 are off.
bool soft_switch_on(double value) { return value >= 1.0 && value < 2.0; }

namespace {

// The described ports, where the description has as many as the model: else none.
const std::vector<described_port>* matching(const std::vector<described_port>& described,
                                            std::size_t count) {
    return described.size() == count ? &described : nullptr;
}

// The port must lie below the count that matching() checked, as the index is not tested here. An
// unnamed port 1 with fallback "in" becomes "in1".
std::string port_name(const std::vector<described_port>* described, std::size_t port,
                      const char* fallback) {
    if (described && !(*described)[port].name.empty()) return (*described)[port].name;
    return fallback + std::to_string(port);
}

}  // namespace

stream_plan plan_streams(const std::vector<int>& input_kinds, const std::vector<int>& output_kinds,
                         const ::ternwick::host::described_model* description, bool soft) {
    stream_plan plan;
    const std::vector<described_port>* ins =
        description ? matching(description->inputs, input_kinds.size()) : nullptr;
    const std::vector<described_port>* outs =
        description ? matching(description->outputs, output_kinds.size()) : nullptr;

    // A non-null ins implies a non-null description, so it has to be tested before symbol_inputs
    // is read.
    plan.symbol_pair = ins && description->symbol_inputs && input_kinds.size() == 2;
    if (plan.symbol_pair) {
        plan.inputs.push_back(
            {port_name(ins, 0, "in") + "+j" + port_name(ins, 1, "in"), item_type::complex});
    } else {
        for (std::size_t i = 0; i < input_kinds.size(); ++i) {
            // Fixed point ports become float streams too, since only the complex kind is singled
            // out.
            const bool complex =
                input_kinds[i] == ternwick_sample_kind_complex && !(ins && (*ins)[i].real_only);
            plan.inputs.push_back(
                {port_name(ins, i, "in"), complex ? item_type::complex : item_type::real});
        }
    }

    for (std::size_t j = 0; j < output_kinds.size(); ++j) {
        const std::string values = outs ? (*outs)[j].values : "quantity";
        output_stream s{port_name(outs, j, "out"), item_type::real, block_format::real};
        // The order matters: a label or hard bit takes a byte stream whatever the port's kind.
        // With soft on, a bit port falls through to the kind test and stays float unless it is
        // complex and not marked real_only.
        if (values == "label") {
            s.item = item_type::byte;
            s.format = block_format::label;
        } else if (values == "bit" && !soft) {
            s.item = item_type::byte;
            s.format = block_format::bit;
        } else if (output_kinds[j] == ternwick_sample_kind_complex &&
                   !(outs && (*outs)[j].real_only)) {
            s.item = item_type::complex;
            s.format = block_format::complex;
        }
        plan.outputs.push_back(s);
    }
    return plan;
}

}  // namespace ternwick
}  // namespace gr
