// How a model's ports meet GNU Radio streams: the item type of each stream and the block
// host's element type behind it. The block and the block descriptions (GRC) both take it from
// here, so the YAML's ports are the block's.
#pragma once

#include <string>
#include <vector>

#include "block_host.h"
#include "library_description.h"

namespace gr {
namespace ternwick {

enum class item_type { complex, real, byte };  // gr_complex, float, unsigned char

const char* item_name(item_type item);  // "complex", "float", "byte", as GRC names them
int item_size(item_type item);

// Input stream s feeds model input port s, or, for a symbol pair, its real part port 0 and its
// imaginary part port 1. A complex stream on a port of its own gives the port both parts; a
// float stream gives the real part, the imaginary part reading 0.
struct input_stream {
    std::string name;
    item_type item;
};

// Output stream j takes what model output port j writes, in the block host's element type.
struct output_stream {
    std::string name;
    item_type item;
    ::ternwick::host::block_format format;
};

struct stream_plan {
    bool symbol_pair = false;  // one complex stream of symbols I + jQ on the model's two inputs
    std::vector<input_stream> inputs;
    std::vector<output_stream> outputs;
};

// The streams of a model with these port kinds (sample kinds 0 real, 1 complex, 2 fixed
// point). The description, where it has as many ports, says which complex ports carry only
// real values, which outputs are labels or bits and whether the inputs are a symbol pair;
// soft: the soft switch is on, so bit outputs carry soft values.
stream_plan plan_streams(const std::vector<int>& input_kinds, const std::vector<int>& output_kinds,
                         const ::ternwick::host::described_model* description, bool soft);

// Whether a value of the soft switch turns soft values on: it truncates to 1, as in the model.
bool soft_switch_on(double value);

}  // namespace ternwick
}  // namespace gr
