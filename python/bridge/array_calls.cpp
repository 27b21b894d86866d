// The bridge's array calls over the block host; their contracts are in ternwick_bridge.h.
#include "ternwick_bridge.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "block_host.h"
#include "bridge_internal.h"

namespace {

using namespace ternwick;
using bridge::clear;
using bridge::record_failure;

// Binds a block host to a model instance that stays owned by its bridge handle. The model must
// outlive the block, since closing the block hands the model object its own callbacks back.
struct array_block {
    explicit array_block(host::model_instance& model) : host(model) {}
    host::block_host host;
    // The current call's views, kept so that a run allocates nothing.
    std::vector<host::block_input> inputs;
    std::vector<host::block_output> outputs;
};

array_block* block_of(void* block) { return static_cast<array_block*>(block); }

// Maps the C enum to the host's element type. An unknown number throws, and
// ternwick_bridge_array_run calls this for each output before the host runs, so a bad format
// leaves the stream where it was.
host::block_format format_of(std::int32_t format) {
    switch (format) {
        case ternwick_bridge_array_real:
            return host::block_format::real;
        case ternwick_bridge_array_complex:
            return host::block_format::complex;
        case ternwick_bridge_array_label:
            return host::block_format::label;
        case ternwick_bridge_array_bit:
            return host::block_format::bit;
    }
    throw host::host_error("unknown output element type " + std::to_string(format));
}

// The view of a whole array, moved on to sample first.
const double* from(const double* values, std::int64_t stride, std::int64_t first) {
    // Null must stay null, because it means "reads 0 on every sample"; adding an offset would turn
    // it into a wild pointer. A negative stride walks backwards: stride -2 and first 3 give values
    // - 6.
    return values ? values + first * stride : nullptr;
}

}  // namespace

TERNWICK_BRIDGE void* ternwick_bridge_array_open(void* model, ternwick_bridge_error* error) {
    clear(error);
    try {
        if (!model) throw host::host_error("no model");
        // The handle is cast without a type check, so it must come from ternwick_bridge_create.
        return new array_block(bridge::instance_of(model));
    } catch (...) {
        record_failure(error);
        return nullptr;
    }
}

// Deleting null does nothing, so a null block is accepted.
TERNWICK_BRIDGE void ternwick_bridge_array_close(void* block) { delete block_of(block); }

TERNWICK_BRIDGE int ternwick_bridge_array_start(void* block, double time_step,
                                                const double* carriers, int carrier_count,
                                                ternwick_bridge_error* error) {
    clear(error);
    try {
        if (!block) throw host::host_error("no block");
        block_of(block)->host.start(bridge::start_settings(time_step, carriers, carrier_count));
        return 0;
    } catch (...) {
        record_failure(error);
        return -1;
    }
}

TERNWICK_BRIDGE std::int64_t ternwick_bridge_array_run(
    void* block, std::int64_t first, std::int64_t count, const ternwick_bridge_array_input* inputs,
    int input_count, const ternwick_bridge_array_output* outputs, int output_count,
    std::int64_t per_input, std::int64_t* mismatched, std::int64_t* undecided,
    ternwick_bridge_error* error) {
    clear(error);
    // Zeroed before any check, so a run that fails leaves 0 in both counts.
    if (mismatched) *mismatched = 0;
    if (undecided) *undecided = 0;
    try {
        if (!block) throw host::host_error("no block");
        array_block& b = *block_of(block);
        host::block_host& h = b.host;
        // Checked before any view is built. The INT_MAX bound makes the later cast of per_input to
        // int lossless, and a count of 0 passes.
        if (first < 0 || count < 0 || per_input < 0 || per_input > INT_MAX ||
            input_count != h.input_port_count() || output_count != h.output_port_count() ||
            (input_count > 0 && !inputs) || (output_count > 0 && !outputs))
            throw host::host_error("invalid run arguments");
        // The port counts were just matched with the model's, so after the first run these resizes
        // keep their size and storage.
        b.inputs.resize(static_cast<std::size_t>(input_count));
        for (std::size_t p = 0; p < b.inputs.size(); ++p) {
            const ternwick_bridge_array_input& in = inputs[p];
            // Both halves move on to sample first while their strides stay as given, so the host
            // can count this call's samples from 0.
            b.inputs[p] = {from(in.re, in.re_stride, first), in.re_stride,
                           from(in.im, in.im_stride, first), in.im_stride};
        }
        b.outputs.resize(static_cast<std::size_t>(output_count));
        for (std::size_t p = 0; p < b.outputs.size(); ++p) {
            const host::block_format format = format_of(outputs[p].format);
            // The offset is in bytes, hence the char pointer below: first 100 with 4 labels of 8
            // bytes per sample starts at byte 3200.
            const std::size_t offset =
                static_cast<std::size_t>(first * per_input) * host::block_element_size(format);
            b.outputs[p] = {static_cast<char*>(outputs[p].data) + offset, format};
        }
        // All views and formats are ready by now, so argument errors have been thrown before the
        // model takes a step.
        const host::block_counts counts =
            h.run(count, static_cast<int>(per_input), b.inputs.data(), b.outputs.data());
        if (mismatched) *mismatched = counts.mismatched;
        if (undecided) *undecided = counts.undecided;
        return count;
    } catch (...) {
        record_failure(error);
        return -1;
    }
}

TERNWICK_BRIDGE int ternwick_bridge_array_warning_count(void* block) {
    return block ? static_cast<int>(block_of(block)->host.warnings().size()) : 0;
}

// A size of 0 copies nothing and still answers the length, which lets a caller size its buffer
// first.
TERNWICK_BRIDGE int ternwick_bridge_array_warning(void* block, int index, char* text, int size) {
    return block ? bridge::copy_indexed_text(block_of(block)->host.warnings(), index, text, size)
                 : -1;
}
